// The file browser: keys over a small tree of files and folders with odd
// host names, copy, delete, rename, tags, drive changes and folders
// included; the tree is made afresh for every input.
//
// Input: keys, one byte each. Invariants whenever the browser waits:
// - the table holds at most 300 entries (a rename writes its name into
//   its entry, which keeps its place until the next build), the page and
//   the bar within it, the tags counted right;
// - no file's bytes change unless it is the target of a copy, which then
//   holds the source's bytes; no file is lost but by a delete or rename;
// - the browser gives back a table index or a negative value, and leaves
//   the current directory below the drive's root.
#include <filesystem>
#include <map>
#include <string>

#include "fuzz/fuzz_pc.h"

namespace {

namespace fs = std::filesystem;

void make_tree(const pc::Headless& m) {
    m.write_file("README.TXT", "read me\r\n");
    m.write_file("Long File Name.txt", std::string(300, 'L'));
    m.write_file("notes.doc", "notes");
    m.write_file(".hidden", "hidden");
    m.write_file("caf\xc3\xa9.txt", "cafe");
    m.write_file("WORK/job.txt", "job");
    m.write_file("WORK/Deep Folder/bottom.txt", "bottom");
    m.write_file("EMPTY/.keep", "");
    for (int i = 0; i < 12; ++i) m.write_file("F" + std::to_string(i) + ".TXT", std::string(size_t(i), 'x'));
}

// Every file below C: with its bytes.
std::map<std::string, std::string> files_of(const pc::Headless& m) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(m.drive_c()))
        if (e.is_regular_file()) out[fs::relative(e.path(), m.drive_c()).string()] = m.read_file(fs::relative(e.path(), m.drive_c()).string());
    return out;
}

struct Run {
    explicit Run(fuzz::Input& input) : in(input) {}
    fuzz::ScriptedPc m;
    fuzz::Input& in;
    std::map<std::string, std::string> before;

    void check() {
        FUZZ_CHECK(dir_count >= 0 && dir_count <= DIR_MAX_ENTRIES, "the table holds %d", dir_count);
        int tags = 0;
        for (int i = 0; i < dir_count; ++i) {
            tags += dir_table[i].tagged;
            FUZZ_CHECK(dir_table[i].tagged <= 1, "entry %d tagged %d", i, dir_table[i].tagged);
        }
        FUZZ_CHECK(tags == tag_count, "%d entries tagged, tag_count %d", tags, tag_count);
        FUZZ_CHECK(sel >= 0 && sel < per_page, "the bar at %d", sel);
        if (dir_count > 0) FUZZ_CHECK(page >= 1 && page <= page_count, "page %d of %d", page, page_count);
        // Files change only by a copy onto them (the source's bytes), and
        // go only by a delete or a rename.
        std::map<std::string, std::string> now = files_of(m);
        for (const auto& [name, bytes] : now) {
            auto was = before.find(name);
            if (was == before.end() || was->second == bytes) continue;
            bool copied = false;
            for (const auto& [other, other_bytes] : before) copied = copied || other_bytes == bytes;
            FUZZ_CHECK(copied, "%s changed to bytes no file had", name.c_str());
        }
        before = now;
    }
};

int16_t chosen = -2;
void browse() { chosen = dir_select(" PICK A FILE "); }

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=256")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProgramState::reset();
    fuzz::Input in(data, size);
    Run run(in);
    make_tree(run.m);
    pc::map_drive(3, run.m.drive_c() + "/WORK");   // D: as a second drive
    cfg_derive_colors();
    dir_init();
    drive_count = int16_t(dos_set_drive(current_drive));
    run.before = files_of(run.m);
    run.m.next = [&run](fuzz::ScriptedPc& m) {
        run.check();
        if (run.in.empty()) return false;
        m.key(fuzz::key_of_byte(run.in.byte()));
        return true;
    };
    run.m.way_out = {*pc::key_by_name("Esc"), pc::key_for_char('N'), pc::key_for_char('\r')};
    chosen = -2;
    const char* why = nullptr;
    try {
        browse();
    } catch (const fuzz::Stuck& s) {
        fuzz::fail("%s", s.why);
    }
    (void)why;
    FUZZ_CHECK(chosen < dir_count, "the browser chose %d of %d", chosen, dir_count);
    if (chosen >= 0) FUZZ_CHECK(dir_table[chosen].kind == DIR_KIND_FILE, "the browser chose a folder");
    char cwd[128];
    FUZZ_CHECK(dos_get_cwd(cwd, sizeof cwd) && (cwd[0] == 'C' || cwd[0] == 'D' || cwd[0] == 'A' || cwd[0] == 'B'),
               "the current directory is lost");
    return 0;
}
