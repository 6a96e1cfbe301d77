/*
 * Turns typed or stored text into the TNC's settings and back again. One table describes each
 * parameter by name, kind, range and the Settings member it fills; lookup, setting, display,
 * loading and saving all work from it, so a new number or switch needs just a row here. Typed
 * commands and file lines both pass through set_parameter, so a loaded value meets the same checks
 * as a typed one. Saving writes what parameter_value returns, which set_parameter must be able to
 * read back.
 */
#include "platform/tnc/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/text.h"

namespace tnc {

using pc::upper;

namespace {

constexpr std::string_view NOCALL = "NOCALL";
constexpr std::string_view UNPROTO_DEFAULT = "CQ";

constexpr std::string_view ON = "ON";
constexpr std::string_view OFF = "OFF";
constexpr std::string_view VIA = "VIA";
constexpr std::string_view VIA_SHORT = "V";

constexpr std::string_view ERR_RANGE = "?range";
constexpr std::string_view ERR_BAD = "?bad";
constexpr std::string_view ERR_BAD_CALL = "?bad call";
constexpr std::string_view ERR_TOO_MANY = "?too many digipeaters";

// A settings file holds a few hundred bytes; a longer line is no setting.
constexpr size_t FILE_LINE_MAX = 256;
constexpr size_t FILE_MAX = 16 * 1024;
// Added to the full path, so the new file lies in the same directory as the old one and can be
// renamed over it.
constexpr std::string_view NEW_SUFFIX = ".new";

using K = ParameterKind;
// The number after the name is the fewest letters that select it: E alone gives ECHO, because
// EMAXFRAME needs EM. A Number row must have its int pointer and a Switch row its bool pointer,
// since set_parameter and parameter_value dereference them unchecked; Call and Path rows go
// straight to mycall and unproto. The order of the rows is the order of the lines in the saved
// file.
constexpr std::array PARAMETERS = {
    Parameter{"MYCALL", 2, K::Call},
    Parameter{"UNPROTO", 1, K::Path},
    Parameter{"PACLEN", 4, K::Number, 1, int(INFO_MAX), &Settings::paclen},
    Parameter{"MAXFRAME", 3, K::Number, 1, 7, &Settings::maxframe},
    Parameter{"EMAXFRAME", 2, K::Number, 1, 127, &Settings::emaxframe},
    Parameter{"AX25V22", 2, K::Switch, 0, 0, nullptr, &Settings::ax25v22},
    Parameter{"FRACK", 2, K::Number, 1, 15, &Settings::frack},
    Parameter{"RETRY", 3, K::Number, 1, 15, &Settings::retry},
    Parameter{"TXDELAY", 2, K::Number, 0, 255, &Settings::txdelay},
    Parameter{"PERSIST", 2, K::Number, 0, 255, &Settings::persist},
    Parameter{"SLOTTIME", 2, K::Number, 0, 255, &Settings::slottime},
    Parameter{"FULLDUP", 2, K::Switch, 0, 0, nullptr, &Settings::fulldup},
    Parameter{"CONOK", 4, K::Switch, 0, 0, nullptr, &Settings::conok},
    Parameter{"MONITOR", 3, K::Switch, 0, 0, nullptr, &Settings::monitor},
    Parameter{"ECHO", 1, K::Switch, 0, 0, nullptr, &Settings::echo},
};

// Blanks around a typed value, and a DOS line end on a line of the file.
constexpr std::string_view BLANKS = " \t\r\n";

std::string_view trim(std::string_view text) { return pc::trim(text, BLANKS); }

bool parse_number(std::string_view text, int* out) {
    // Five digits make at most 99999, so the sum below cannot overflow an int. A sign or an inner
    // blank fails the digit test.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

}  // namespace

Address Settings::default_mycall() {
    Address a;
    parse_call(NOCALL, &a);
    return a;
}

Path Settings::default_unproto() {
    Path p;
    parse_call(UNPROTO_DEFAULT, &p.dest);
    return p;
}

bool mycall_set(const Settings& s) { return call_text(s.mycall) != NOCALL; }

// The word must already be in upper case. An empty word finds nothing, as each abbreviation is at
// least one letter long; otherwise the first matching row wins.
const Parameter* find_parameter(std::string_view word) {
    for (const Parameter& p : PARAMETERS)
        if (word.size() >= p.abbreviation && p.name.starts_with(word)) return &p;
    return nullptr;
}

// The index must be below parameter_count(); it is not checked.
std::string_view parameter_name(size_t index) { return PARAMETERS[index].name; }
size_t parameter_count() { return PARAMETERS.size(); }

// Commas count as blanks, so the form path_text writes reads back. The path is built in a local
// and copied out only at the end: on failure *out keeps its old value and only *error is set.
bool parse_path(std::string_view text, Path* out, std::string* error) {
    Path p;
    std::string words = upper(text);
    for (char& c : words)
        if (c == ',') c = ' ';
    std::istringstream in(words);
    std::string word;
    if (!(in >> word) || !parse_call(word, &p.dest)) {
        *error = ERR_BAD_CALL;
        return false;
    }
    if (in >> word) {
        if (word != VIA && word != VIA_SHORT) {
            *error = ERR_BAD_CALL;
            return false;
        }
        while (in >> word) {
            if (p.digi_count == DIGI_MAX) {
                *error = ERR_TOO_MANY;
                return false;
            }
            if (!parse_call(word, &p.digis[p.digi_count])) {
                *error = ERR_BAD_CALL;
                return false;
            }
            ++p.digi_count;
        }
        // A VIA with no station after it is refused, not taken as a direct path.
        if (p.digi_count == 0) {
            *error = ERR_BAD_CALL;
            return false;
        }
    }
    *out = p;
    return true;
}

// Two digipeaters A and B after CQ come out as "CQ VIA A,B"; with none, only the destination is
// written.
std::string path_text(const Path& p) {
    std::string text = call_text(p.dest);
    for (size_t i = 0; i < p.digi_count; ++i) text += (i == 0 ? " VIA " : ",") + call_text(p.digis[i]);
    return text;
}

// A refused value leaves the settings as they were. *error is written only on failure.
bool set_parameter(Settings* s, const Parameter& p, std::string_view value, std::string* error) {
    value = trim(value);
    switch (p.kind) {
    case K::Number: {
        int n = 0;
        if (!parse_number(value, &n)) {
            *error = ERR_BAD;
            return false;
        }
        if (n < p.low || n > p.high) {
            *error = ERR_RANGE;
            return false;
        }
        s->*p.number = n;
        return true;
    }
    case K::Switch: {
        std::string v = upper(value);
        if (v == ON || v == "YES") {
            s->*p.flag = true;
        } else if (v == OFF || v == "NO") {
            s->*p.flag = false;
        } else {
            *error = ERR_BAD;
            return false;
        }
        return true;
    }
    case K::Call: {
        Address a;
        if (!parse_call(value, &a)) {
            *error = ERR_BAD_CALL;
            return false;
        }
        s->mycall = a;
        return true;
    }
    case K::Path: return parse_path(value, &s->unproto, error);
    }
    return false;
}

std::string parameter_value(const Settings& s, const Parameter& p) {
    switch (p.kind) {
    case K::Number: return std::to_string(s.*p.number);
    case K::Switch: return std::string(s.*p.flag ? ON : OFF);
    case K::Call: return call_text(s.mycall);
    case K::Path: return path_text(s.unproto);
    }
    return {};
}

bool load_settings(const std::string& path, Settings* s, int* ignored) {
    *ignored = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that does not exist counts as success and leaves the settings the caller passed in;
    // other open errors are failures.
    if (!f) return errno == ENOENT;
    std::string text;
    char chunk[1024];
    // Stops soon after the limit is passed: text can exceed FILE_MAX by at most one chunk, enough
    // for the test below to tell.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() <= FILE_MAX;) text.append(chunk, n);
    bool failed = std::ferror(f);
    std::fclose(f);
    // Nothing has been parsed yet, so a read error leaves the settings untouched.
    if (failed) return false;
    if (text.size() > FILE_MAX) {
        ++*ignored;   // no settings file is this long: all of it is damage
        return true;
    }
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        std::string_view line = trim(raw);
        if (line.empty()) continue;
        size_t blank = line.find_first_of(" \t");
        const Parameter* p = find_parameter(upper(line.substr(0, blank)));
        std::string error;
        // The file must spell names in full, in either case: abbreviations are for typing. The
        // test for a blank has to come before substr(blank), which would throw on npos. A line
        // that fails is counted and the rest still load; if a name appears twice, the later valid
        // line wins.
        bool taken = raw.size() <= FILE_LINE_MAX && blank != std::string_view::npos && p &&
                     p->name == upper(line.substr(0, blank)) && set_parameter(s, *p, line.substr(blank), &error);
        if (!taken) ++*ignored;
    }
    return true;
}

// The old file stays in place until the new one is completely written and closed, so a failed
// write does not cost the stored settings.
bool save_settings(const std::string& path, const Settings& s, std::string* error) {
    std::string text;
    for (const Parameter& p : PARAMETERS) text += std::string(p.name) + " " + parameter_value(s, p) + "\n";
    std::string fresh = path + std::string(NEW_SUFFIX);
    std::FILE* f = std::fopen(fresh.c_str(), "wb");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Kept now because fclose may change errno before the message is made.
    int write_errno = errno;
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here. An
    // earlier write error keeps its own errno.
    if (std::fclose(f) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    // The rename is tried only after a good write, so with written true the errno is the rename's
    // own.
    if (!written || std::rename(fresh.c_str(), path.c_str()) != 0) {
        *error = std::strerror(written ? errno : write_errno);
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}

}  // namespace tnc
