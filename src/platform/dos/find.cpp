// Directory search (find first, find next) with DOS masks and attributes.
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "platform/dos/layer.h"

using namespace pc;
using namespace pc::dos;

namespace {

// Name and extension as DOS compares them: 8 + 3 characters, blank padded.
using Pattern = std::array<char, 11>;
constexpr size_t NAME_CHARS = 8;
constexpr size_t EXT_CHARS = 3;
// Searches a program started and never finished; the oldest is dropped.
constexpr size_t MAX_SEARCHES = 64;

// A DOS mask: '*' fills the rest of its part with '?', and '?' matches any
// character or none; the name and extension parts are matched separately.
Pattern mask_pattern(std::string_view mask) {
    // The result is 11 characters, name part first: "*.TXT" becomes eight '?' and then TXT. A mask
    // without a dot leaves the extension blank, so "*" finds only names that have no extension.
    Pattern p;
    p.fill(' ');
    size_t dot = mask.find('.');
    std::string_view parts[2] = {mask.substr(0, dot), dot == std::string_view::npos ? "" : mask.substr(dot + 1)};
    size_t start[2] = {0, NAME_CHARS};
    size_t width[2] = {NAME_CHARS, EXT_CHARS};
    for (int k = 0; k < 2; ++k) {
        std::string part = upper(parts[k]);
        for (size_t i = 0; i < width[k] && i < part.size(); ++i) {
            // Whatever follows the star in the same part is dropped: "A*B.C" gives A, seven '?',
            // then C and two blanks.
            if (part[i] == '*') {
                for (size_t j = i; j < width[k]; ++j) p[start[k] + j] = '?';
                break;
            }
            p[start[k] + i] = part[i];
        }
    }
    return p;
}

// Lays a name out in the same 8 + 3 columns as the mask: "README.TXT" becomes README, two blanks,
// TXT. Case is not changed here, so callers pass upper-case DOS names.
Pattern name_pattern(std::string_view name) {
    Pattern p;
    p.fill(' ');
    // Splitting these at the first dot would leave an empty base, so their dots go into the name
    // columns, where "*.*" matches them.
    if (name == "." || name == "..") {
        std::memcpy(p.data(), name.data(), name.size());
        return p;
    }
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    std::memcpy(p.data(), base.data(), std::min(base.size(), NAME_CHARS));
    std::memcpy(p.data() + NAME_CHARS, ext.data(), std::min(ext.size(), EXT_CHARS));
    return p;
}

// A '?' also accepts the blank padding, which is how it can stand for no character.
bool matches(const Pattern& mask, const Pattern& name) {
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != '?' && mask[i] != name[i]) return false;
    }
    return true;
}

DosFind make_match(const std::string& name, uint8_t attrib, uint64_t size) {
    DosFind f{};
    // The struct starts zeroed and the last byte is never copied to, so the name stays terminated.
    std::strncpy(f.name, name.c_str(), sizeof f.name - 1);
    f.attrib = attrib;
    // A 3 GB file is reported as 2147483647 instead of turning negative.
    f.size = int32_t(std::min<uint64_t>(size, INT32_MAX));
    return f;
}

// DOS rules: ordinary files always; subdirectories, hidden and system
// entries only when the search attribute asks for them.
bool wanted(uint8_t attrib, int search) {
    // Read-only and archive bits never hold an entry back. A hidden directory needs both bits in
    // the search: with only the directory bit, hidden is left over and the entry is refused.
    uint8_t special = attrib & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    return (special & ~search) == 0;
}

// The names of the folder that the mask takes, "." and ".." first below a
// drive's root: nothing is looked at yet.
void list_names(DosSearch& s, const Location& dir, const Pattern& mask) {
    if (!dir.host_dir.empty() && (s.attrib & DOS_ATTR_DIRECTORY)) {
        for (const char* dots : {".", ".."})
            if (matches(mask, name_pattern(dots))) s.names.emplace_back(dots, dots);
    }
    for (auto& entry : folder_names(dir.host_path)) {
        if (matches(mask, name_pattern(entry.dos_name)))
            s.names.emplace_back(std::move(entry.host_name), std::move(entry.dos_name));
    }
}

// The entry as the search reports it; false when the search does not
// report it (gone since, not what DOS can open, or not asked for).
bool look_at(const DosSearch& s, const std::string& host_name, const std::string& dos_name, DosFind* found) {
    if (host_name == "." || host_name == "..") {
        *found = make_match(dos_name, DOS_ATTR_DIRECTORY, 0);
        return true;
    }
    std::string path = s.folder + "/" + host_name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    uint8_t attrib;
    if (S_ISDIR(st.st_mode)) {
        attrib = DOS_ATTR_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        attrib = DOS_ATTR_ARCHIVE;
        if (is_read_only(path)) attrib |= DOS_ATTR_READONLY;
    } else {
        return false;   // devices, pipes and sockets are nothing DOS could open
    }
    if (host_name.front() == '.') attrib |= DOS_ATTR_HIDDEN;
    if (!wanted(attrib, s.attrib)) return false;
    *found = make_match(dos_name, attrib, S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size));
    return true;
}

bool hand_out(DosSearch& s, DosFind* found) {
    while (s.next < s.names.size()) {
        const auto& [host_name, dos_name] = s.names[s.next++];
        if (!look_at(s, host_name, dos_name, found)) continue;
        found->search = s.id;
        return true;
    }
    return false;
}

}  // namespace

bool dos_find_first(const char* mask, int attrib, DosFind* found) {
    DosState& dos = dos_state();
    service();
    note_activity();
    std::string_view path = mask ? mask : "";
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    std::string_view dir_part = cut == std::string_view::npos ? "" : path.substr(0, cut + 1);
    std::string_view name_part = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (name_part.empty()) return false;
    std::string dir_path(dir_part);
    if (dir_path.empty() || dir_path.back() == ':') dir_path += ".";
    auto dir = locate(dir_path, Last::MustExist);
    if (!dir || !dir->directory) return false;
    DosSearch search;
    search.folder = dir->host_path;
    search.attrib = attrib;
    list_names(search, *dir, mask_pattern(name_part));
    if (++dos.last_search_id == 0) ++dos.last_search_id;
    search.id = dos.last_search_id;
    if (!hand_out(search, found)) return false;
    if (dos.searches.size() >= MAX_SEARCHES) dos.searches.erase(dos.searches.begin());
    dos.searches.push_back(std::move(search));
    return true;
}

bool dos_find_next(DosFind* found) {
    DosState& dos = dos_state();
    service();
    note_activity();
    for (auto it = dos.searches.begin(); it != dos.searches.end(); ++it) {
        if (it->id != found->search) continue;
        if (hand_out(*it, found)) return true;
        dos.searches.erase(it);
        return false;
    }
    return false;
}
