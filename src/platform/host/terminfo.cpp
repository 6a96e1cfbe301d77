/*
 * Looks up and expands capabilities through curses, whose current entry is shared by the whole
 * process; until a load succeeds, lookups by name report the capability absent.
 */
#include "platform/host/terminfo.h"

#include <curses.h>
#include <term.h>

namespace host {

namespace {
bool loaded = false;
}  // namespace

bool terminfo_load(int fd) {
    if (cur_term) del_curterm(cur_term);
    // Given a null error pointer, setupterm would print a message and exit the process on failure.
    int error = 0;
    loaded = setupterm(nullptr, fd, &error) == OK;
    return loaded;
}

std::string terminfo_without_padding(std::string s) {
    for (size_t at = s.find("$<"); at != std::string::npos; at = s.find("$<", at)) {
        size_t end = s.find('>', at);
        if (end == std::string::npos) break;
        // Only well-formed padding goes: "a$<5>b" has at 1 and end 4, leaving "ab", while "$<x>"
        // is kept and stepped over.
        if (s.find_first_not_of("0123456789.*/", at + 2) != end) {
            at += 2;
            continue;
        }
        s.erase(at, end - at + 1);
    }
    return s;
}

std::string terminfo_string(const char* name) {
    if (!loaded) return "";
    const char* s = tigetstr(name);
    // tigetstr returns -1, not null, for a name that is no string capability.
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
    return terminfo_without_padding(s);
}

int terminfo_number(const char* name) {
    if (!loaded) return -1;
    int n = tigetnum(name);
    return n < 0 ? -1 : n;
}

bool terminfo_flag(const char* name) { return loaded && tigetflag(name) > 0; }

std::string terminfo_expand(const std::string& cap, int p1, int p2) {
    if (cap.empty()) return "";
    // The result lies in a buffer curses reuses, so it is copied out at once.
    const char* s = tiparm(cap.c_str(), p1, p2);
    return s ? s : "";
}

}  // namespace host
