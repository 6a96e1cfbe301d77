// 8.3 names, aliases of host names that do not fit them, and DOS paths
// resolved to host paths below a drive's root.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/layer.h"

namespace pc::dos {

namespace {

constexpr size_t BASE_MAX = 8;
constexpr size_t EXT_MAX = 3;
constexpr size_t ALIAS_BASE_MAX = 6;
// Punctuation DOS takes in a name besides letters and digits.
constexpr std::string_view NAME_PUNCTUATION = "!#$%&'()-@^_`{}~";
// An alias whose name part has no usable character at all.
constexpr std::string_view ALIAS_FILLER = "_";

// Bytes from 80h up are left out too: host names are UTF-8, and a DOS
// name made of their bytes would show as code page 437 noise.
bool usable(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           NAME_PUNCTUATION.find(c) != std::string_view::npos;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string usable_upper(std::string_view text, size_t max) {
    std::string out;
    for (char c : text) {
        if (out.size() == max) break;
        if (usable(c)) out += c;
    }
    return upper(out);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The host name that fits 8.3 and is key in upper case, the first of them
// in byte order.
std::optional<std::string> own_form_in_folder(const std::string& host_folder, const std::string& key) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(host_folder.c_str()));
    if (!dir) return std::nullopt;
    std::optional<std::string> first;
    while (dirent* e = readdir(dir.get())) {
        std::string_view n = e->d_name;
        if (n.size() != key.size() || upper(n) != key || !fits_8_3(n)) continue;
        if (!first || n < *first) first = std::string(n);
    }
    return first;
}

std::vector<std::string> split(std::string_view text, bool (*sep)(char)) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (sep(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool is_slash(char c) { return c == '/'; }

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// The host name behind a DOS name component in a folder.
std::optional<std::string> find_in_folder(const std::string& host_folder, std::string_view component) {
    auto cut = cut_name(component);
    if (!cut) return std::nullopt;
    std::string key = upper(*cut);
    // A host name that fits 8.3 goes by its own upper-case form, the first
    // in byte order of those that differ only in case: a look at the names
    // finds it without the aliases of the whole folder. Only an alias
    // (which always holds a '~') needs them.
    if (auto own = own_form_in_folder(host_folder, key)) return own;
    if (key.find('~') == std::string::npos) return std::nullopt;
    for (auto& entry : folder_names(host_folder)) {
        if (entry.dos_name == key) return entry.host_name;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// A name as DOS reads it: its base, whether it has a dot, and what follows
// the dot. False when DOS cannot hold the name at all.
bool dos_parts(std::string_view component, std::string_view* base, bool* dotted, std::string_view* ext) {
    size_t dot = component.find('.');
    if (component.empty() || dot == 0) return false;
    if (dot != std::string_view::npos && component.find('.', dot + 1) != std::string_view::npos) return false;
    for (char c : component) {
        if (c != '.' && !usable(c)) return false;
    }
    *base = component.substr(0, dot);
    *dotted = dot != std::string_view::npos;
    *ext = *dotted ? component.substr(dot + 1) : std::string_view{};
    return true;
}

}  // namespace

std::optional<std::string> cut_name(std::string_view component) {
    std::string_view base, ext;
    bool dotted;
    if (!dos_parts(component, &base, &dotted, &ext)) return std::nullopt;
    std::string out(base.substr(0, BASE_MAX));
    if (!ext.empty()) out += "." + std::string(ext.substr(0, EXT_MAX));
    return out;
}

// The name is its own cut: nothing cut off, and no dot without an extension.
bool fits_8_3(std::string_view host_name) {
    std::string_view base, ext;
    bool dotted;
    return dos_parts(host_name, &base, &dotted, &ext) && base.size() <= BASE_MAX && ext.size() <= EXT_MAX &&
           dotted == !ext.empty();
}

namespace {

// What an alias is made of but its number: the usable characters of the
// name's first six and of its last extension, upper case. Names with the
// same parts draw their numbers from one row: ~1, ~2, ...
struct AliasParts {
    std::string stem;
    std::string extension;
};

AliasParts alias_parts(std::string_view host_name) {
    std::string_view name = host_name;
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    size_t dot = name.rfind('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    AliasParts parts{usable_upper(base, ALIAS_BASE_MAX), usable_upper(ext, EXT_MAX)};
    if (parts.stem.empty()) parts.stem = ALIAS_FILLER;
    return parts;
}

// The stem gives way to a longer number: NAME~9, NAM~10, NA~100.
std::string alias_of(const AliasParts& parts, unsigned n) {
    std::string tail = "~" + std::to_string(n);
    std::string out = parts.stem.substr(0, BASE_MAX - std::min(BASE_MAX, tail.size())) + tail;
    if (!parts.extension.empty()) out += "." + parts.extension;
    return out;
}

}  // namespace

std::string make_alias(std::string_view host_name, unsigned n) { return alias_of(alias_parts(host_name), n); }

std::vector<FolderName> folder_names(const std::string& host_folder) {
    std::vector<FolderName> names;
    std::unique_ptr<DIR, DirCloser> dir(opendir(host_folder.c_str()));
    if (!dir) return names;
    while (dirent* e = readdir(dir.get())) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.push_back({std::string(n), {}});
    }
    std::sort(names.begin(), names.end(),
              [](const FolderName& a, const FolderName& b) { return a.host_name < b.host_name; });
    // Names that fit claim their own upper-case form first (in sorted order,
    // so of two that differ only in case the first keeps it); the rest take
    // the lowest free ~N of their stem.
    std::unordered_set<std::string> taken;
    for (auto& entry : names) {
        if (!fits_8_3(entry.host_name)) continue;
        std::string dos = upper(entry.host_name);
        if (taken.insert(dos).second) entry.dos_name = std::move(dos);
    }
    // An alias once given keeps naming the same host entry for the rest of
    // the run, whatever comes and goes beside it, so a path the program
    // keeps as text (its home folder) never drifts to another folder; a
    // new name never takes an alias given to another, even one gone. (No
    // two names were given one alias, so only the names that fit can stand
    // in the way of one.)
    FolderAliases& remembered = dos_state().aliases[host_folder];
    for (auto& entry : names) {
        if (!entry.dos_name.empty()) continue;
        auto known = remembered.by_host.find(entry.host_name);
        if (known != remembered.by_host.end() && taken.count(known->second) == 0) entry.dos_name = known->second;
    }
    // Each row of numbers is walked once: a number found taken stays taken
    // (taken only grows, and what is given this time is taken too), so the
    // next name of the same parts goes on from the number after the last
    // one given. A folder of many names of one stem (a download folder, a
    // mail spool) costs no more than the names it holds.
    std::unordered_map<std::string, unsigned> next_number;
    for (auto& entry : names) {
        if (!entry.dos_name.empty()) continue;
        AliasParts parts = alias_parts(entry.host_name);
        unsigned& n = next_number.try_emplace(parts.stem + '.' + parts.extension, 1).first->second;
        for (;; ++n) {
            std::string alias = alias_of(parts, n);
            if (remembered.given.count(alias) == 0 && taken.insert(alias).second) {
                // A name whose alias a name that fits took over gives it up.
                std::string& held = remembered.by_host[entry.host_name];
                if (!held.empty()) remembered.given.erase(held);
                held = alias;
                remembered.given.insert(alias);
                entry.dos_name = std::move(alias);
                ++n;
                break;
            }
        }
    }
    return names;
}

// ---- drives and paths --------------------------------------------------------

bool drive_mapped(int drive) {
    return drive >= 0 && drive < int(dos_state().drives.size()) && !dos_state().drives[size_t(drive)].root.empty() &&
           !dos_state().drives[size_t(drive)].floppy;
}

bool drive_exists(int drive) {
    return drive >= 0 && drive < int(dos_state().drives.size()) &&
           (!dos_state().drives[size_t(drive)].root.empty() || dos_state().drives[size_t(drive)].floppy);
}

int path_drive(std::string_view path, std::string_view* rest) {
    *rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = upper(path.substr(0, 1))[0];
        *rest = path.substr(2);
        if (letter >= 'A' && letter <= 'Z') return letter - 'A';
        return -1;
    }
    return dos_state().current_drive;
}

std::string host_path(int drive, const std::string& host_dir) {
    std::string root = dos_state().drives.at(size_t(drive)).root;
    if (host_dir.empty()) return root;
    if (root.empty() || root.back() != '/') root += '/';
    return root + host_dir;
}

std::string dos_dir(int drive, const std::string& host_dir) {
    std::string out;
    std::vector<std::string> done;
    for (const auto& part : split(host_dir, is_slash)) {
        std::string name;
        for (auto& entry : folder_names(host_path(drive, join(done)))) {
            if (entry.host_name == part) name = entry.dos_name;
        }
        // A folder gone behind our back still shows under a name DOS can print.
        if (name.empty()) name = fits_8_3(part) ? upper(part) : make_alias(part, 1);
        out += "\\" + name;
        done.push_back(part);
    }
    return out;
}

bool is_read_only(const std::string& host_path) {
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0) return true;
    // No write bit at all counts even for a user that could write anyway
    // (root): that is what the DOS attribute means.
    return (st.st_mode & 0222) == 0 || access(host_path.c_str(), W_OK) != 0;
}

std::optional<Location> locate(std::string_view path, Last last) {
    std::string_view rest;
    int drive = path_drive(path, &rest);
    if (!drive_mapped(drive)) return std::nullopt;
    std::vector<std::string> host;
    if (rest.empty() || !is_separator(rest.front())) host = split(dos_state().drives[size_t(drive)].host_cwd, is_slash);
    std::vector<std::string> parts = split(rest, is_separator);
    Location loc;
    loc.drive = drive;
    bool is_new = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool final = i + 1 == parts.size();
        loc.name.clear();
        if (part == ".") continue;
        if (part == "..") {
            if (!host.empty()) host.pop_back();   // at the root, ".." stays there
            continue;
        }
        std::string folder = host_path(drive, join(host));
        if (auto found = find_in_folder(folder, part)) {
            host.push_back(*found);
        } else {
            if (!final || last == Last::MustExist) return std::nullopt;
            auto cut = cut_name(part);
            if (!cut) return std::nullopt;
            host.push_back(*cut);
            is_new = true;
        }
        loc.name = host.back();
        if (!final && !is_new) {
            struct stat st {};
            if (stat(host_path(drive, join(host)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        }
    }
    loc.host_dir = join(host);
    loc.host_path = host_path(drive, loc.host_dir);
    if (is_new) return loc;
    struct stat st {};
    // Listed but not there (a dangling link): neither found nor created.
    if (stat(loc.host_path.c_str(), &st) != 0) return std::nullopt;
    loc.exists = true;
    loc.directory = S_ISDIR(st.st_mode);
    loc.regular = S_ISREG(st.st_mode);
    loc.read_only = is_read_only(loc.host_path);
    return loc;
}

}  // namespace pc::dos
