// DOS paths and the directory table over a folder of odd host names:
// long ones, names of UTF-8 and of stray 8-bit bytes, leading dots, names
// that fall on one 8.3 name, a backslash or a colon inside a name, links
// that loop or lead nowhere.
//
// The input is a list of operations (change directory, search, open,
// compare two names, build the table, change drive), each with its paths
// made of pieces: "..", "\", wildcards, names the searches found so far,
// stray bytes. Invariants:
// - the current directory is always a directory below the drive's root,
//   named "C:\" and 8.3 names in upper case;
// - every name a search reports is an 8.3 name in upper case, once per
//   search, the same at every search; a file opens under it, a folder can
//   be entered, and it names the file it was found as;
// - the table holds at most 300 entries, in its order, none of one letter.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"

namespace {

namespace fs = std::filesystem;

// The tree, made once for the whole run and never changed.
const std::string& fixture_root() {
    static const std::string root = [] {
        std::string tmpl = support::temp_dir_for_the_run("fuzz-dos").path();
        fs::path r = tmpl;
        for (const char* dir : {"sub", "sub/inner", "sub/inner/deeper", "Sub Folder With A Long Name",
                                "dir.with.dots", "\xc3\xbcmlaut dir", ".config.d", "SUB2", "sub2x"})
            fs::create_directories(r / dir);
        const char* files[] = {
            "readme.txt", "README.TXT", "ReadMe.Txt", "Long File Name One.txt", "Long File Name Two.txt",
            "LongFileNameThree.txt", ("Gr\xc3\xbc\xc3\x9f" "e.txt"), "caf\xe9.txt", ".hidden", "..dots", "...",
            "a.b.c.d", "no_ext", "UPPER.TXT", "x", "name with spaces.doc", "tab\tname", "semi;colon.txt",
            "star*.txt", "q?.txt", "back\\slash.txt", "colon:name.txt", "very.long.extension.html",
            "KORVANE.CFG", "KORVANE.$$$", "sub/inner/deep.txt", "sub/inner/deeper/bottom.txt",
            "Sub Folder With A Long Name/in long.txt", "\xc3\xbcmlaut dir/\xc3\xa9t\xc3\xa9.txt", "-dash", "~tilde~1.txt",
        };
        int n = 0;
        for (const char* f : files) {
            std::string body = std::string("file ") + std::to_string(n++) + " " + f;
            FILE* out = std::fopen((r / f).c_str(), "wb");
            if (out) {
                std::fwrite(body.data(), 1, body.size(), out);
                std::fclose(out);
            }
        }
        for (int i = 0; i < 14; ++i) {
            std::string name = "Many Long Names " + std::to_string(i) + ".txt";
            FILE* out = std::fopen((r / name).c_str(), "wb");
            if (out) std::fclose(out);
        }
        fs::create_directory_symlink(".", r / "loop");
        fs::create_directory_symlink("..", r / "sub" / "up");
        fs::create_symlink("nowhere", r / "dangling");
        return tmpl;
    }();
    return root;
}

constexpr const char* PIECES[] = {
    "C:",  "\\",  "/",   "..",  ".",   "*",    "?",    "*.*", "*.TXT", "SUB", "sub", "INNER", "DEEPER",
    "~1",  "~2",  ".TXT", "A:", "D:",  "Z:",   "C:\\", " ",   "\\\\",  ":",   "LONGFI~1.TXT", "README.TXT",
    "....", "LOOP", "UP",  "CON", "PRN", "NUL", "KORVANE.$$$",
};
constexpr size_t PIECE_COUNT = sizeof PIECES / sizeof *PIECES;

bool valid_83(std::string_view name) {
    if (name == "." || name == "..") return true;
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || uint8_t(c) < 0x21 || uint8_t(c) >= 0x80 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            if (c != '.') return false;
    return true;
}

constexpr size_t DEEP_ENOUGH = 64;   // bytes of the current directory's name

struct Run {
    explicit Run(fuzz::Input& input) : in(input) {}
    fuzz::Input& in;
    std::vector<std::string> found;   // names searches reported, for later paths
    // The host folder last checked as the current directory, and its name:
    // the tree never changes, so the same folder has the same name.
    std::string checked_host = "\n";
    size_t checked_size = 0;

    std::string path() {
        std::string p;
        for (int n = in.byte() % 8; n > 0 && !in.empty(); --n) {
            uint8_t t = in.byte();
            if (t < 0x80) p += PIECES[t % PIECE_COUNT];
            else if (t < 0xC0 && !found.empty()) p += found[t % found.size()];
            else p += char(t);
        }
        return p;
    }

    // Links that lead back up ("LOOP", "SUB\\UP") make the name as long as
    // the path that went round them: no buffer is long enough for every
    // one, and the browser tells its user when current_dir is not.
    static std::string cwd_name() {
        std::vector<char> buffer(1024);
        while (!dos_get_cwd(buffer.data(), int(buffer.size()))) {
            FUZZ_CHECK(buffer.size() < (size_t(1) << 20), "the current directory has no name");
            buffer.resize(buffer.size() * 4);
        }
        return buffer.data();
    }

    // Returns the name it checked: each naming reads every folder on the way.
    std::string check_cwd() {
        std::string name = cwd_name();
        const char* cwd = name.c_str();
        std::string_view c = cwd;
        FUZZ_CHECK(c.substr(0, 3) == "C:\\", "the current directory is %s", cwd);
        for (size_t at = 3; at < c.size();) {
            size_t end = c.find('\\', at);
            if (end == std::string_view::npos) end = c.size();
            FUZZ_CHECK(valid_83(c.substr(at, end - at)) && c.substr(at, end - at) != "." && c.substr(at, end - at) != "..",
                       "the current directory %s has a name that is no 8.3 name", cwd);
            at = end + 1;
        }
        const pc::DriveMap& d = pc::dos_state().drives[2];
        std::error_code ec;
        fs::path host = fs::path(d.root) / d.host_cwd;
        FUZZ_CHECK(fs::is_directory(host, ec), "the current directory %s is no folder", cwd);
        std::string real = fs::canonical(host, ec).string();
        const std::string& root = fixture_root();
        FUZZ_CHECK(real.compare(0, root.size(), root) == 0, "the current directory %s left the drive for %s", cwd,
                   real.c_str());
        return name;
    }

    std::vector<DosFind> search(const std::string& mask) {
        std::vector<DosFind> out;
        DosFind f{};
        for (bool more = dos_find_first(mask.c_str(), 0x37, &f); more && out.size() < 1000; more = dos_find_next(&f))
            out.push_back(f);
        return out;
    }

    void list(const std::string& mask) {
        std::vector<DosFind> first = search(mask);
        std::set<std::string> names;
        for (const DosFind& f : first) {
            FUZZ_CHECK(strnlen(f.name, sizeof f.name) < sizeof f.name, "an unterminated name");
            FUZZ_CHECK(valid_83(f.name), "the search for %s reports \"%s\"", mask.c_str(), f.name);
            FUZZ_CHECK(names.insert(f.name).second, "the search for %s reports %s twice", mask.c_str(), f.name);
            if (found.size() < 64) found.push_back(f.name);
        }
        std::vector<DosFind> again = search(mask);
        FUZZ_CHECK(again.size() == first.size(), "a second search for %s finds %zu, not %zu", mask.c_str(), again.size(),
                   first.size());
        for (size_t i = 0; i < first.size(); ++i)
            FUZZ_CHECK(std::strcmp(again[i].name, first[i].name) == 0, "a second search names %s %s", first[i].name,
                       again[i].name);
        // A file or folder found here, drawn by the input, is reachable by its name.
        if (mask.find_first_of("\\/:") != std::string::npos || first.empty()) return;
        for (int k = in.byte() % 4; k > 0; --k) {
            const DosFind& f = first[in.byte() % first.size()];
            std::string name = f.name;
            if (name == "." || name == "..") continue;
            if (f.attrib & DOS_ATTR_DIRECTORY) {
                const std::string before = cwd_name();
                FUZZ_CHECK(dos_chdir(name.c_str()), "the folder %s that was found cannot be entered", f.name);
                check_cwd();
                FUZZ_CHECK(dos_chdir(before.c_str()), "the way back to %s is gone", before.c_str());
            } else {
                DosFile* file = dos_fopen(name.c_str(), "rb");
                FUZZ_CHECK(file, "the file %s that was found does not open", f.name);
                int32_t size = 0;
                while (dos_fgetc(file) != -1) ++size;
                dos_fclose(file);
                FUZZ_CHECK(size == f.size, "%s reads %d bytes, found as %d", f.name, size, f.size);
                FUZZ_CHECK(dos_same_file(name.c_str(), name.c_str()), "%s is not itself", f.name);
            }
        }
    }

    void table() {
        dir_set_mask(path().c_str());
        dir_build();
        FUZZ_CHECK(dir_count >= 0 && dir_count <= DIR_MAX_ENTRIES, "the table holds %d entries", dir_count);
        for (int i = 0; i < dir_count; ++i) {
            const DirEntry& e = dir_table[i];
            FUZZ_CHECK(e.kind == DIR_KIND_DIRECTORY || e.kind == DIR_KIND_FILE, "entry %d is of kind %d", i, e.kind);
            FUZZ_CHECK(valid_83(e.name) && std::strlen(e.name) > 1, "entry %d is named \"%s\"", i, e.name);
            if (i > 0) FUZZ_CHECK(dir_compare(&dir_table[i - 1], &e) <= 0, "entries %d and %d out of order", i - 1, i);
        }
    }

    void step() {
        switch (in.byte() % 8) {
        case 0: dos_chdir(path().c_str()); break;
        case 1: list(path()); break;
        case 2: {
            DosFile* f = dos_fopen(path().c_str(), "rb");
            if (f) {
                while (dos_fgetc(f) != -1) {
                }
                dos_fclose(f);
            }
            break;
        }
        case 3: {
            std::string a = path(), b = path();
            bool same = dos_same_file(a.c_str(), b.c_str());
            FUZZ_CHECK(same == dos_same_file(b.c_str(), a.c_str()), "%s and %s are the same one way only", a.c_str(),
                       b.c_str());
            break;
        }
        case 4: table(); break;
        case 5: dos_set_drive(in.byte() % 28); break;
        case 6: {
            DosFreeSpace space{};
            dos_free_space(in.byte() % 28, &space);
            break;
        }
        default: dos_chdir("C:\\"); break;
        }
        dos_set_drive(2);
        // Deep down round the links every call resolves the whole path again,
        // and the target's speed went with it; such depths tell nothing new.
        const std::string& host = pc::dos_state().drives[2].host_cwd;
        if (host != checked_host) {
            checked_size = check_cwd().size();
            checked_host = host;
        }
        if (checked_size > DEEP_ENOUGH) dos_chdir("C:\\");
    }
};

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=512")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProgramState::reset();
    pc::Headless m;
    pc::map_drive(2, fixture_root());
    pc::set_drive_cwd(2, "");
    dos_set_drive(2);
    fuzz::Input in(data, size);
    Run run(in);
    while (!in.empty()) run.step();
    return 0;
}
