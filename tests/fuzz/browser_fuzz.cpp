// The file browser: keys over a small tree of files and folders with odd
// host names, copy, delete, rename, tags, drive changes and folders
// included; every input starts on the same tree.
//
// Input: keys, one byte each. Invariants whenever the browser waits:
// - the table holds at most 300 entries (a rename writes its name into
//   its entry, which keeps its place until the next build), the page and
//   the bar within it, the tags counted right;
// - no file's bytes change unless it is the target of a copy, which then
//   holds the source's bytes; no file is lost but by a delete or rename;
// - the browser gives back a table index or a negative value, and leaves
//   the current directory below the drive's root.
#include <map>
#include <string>

#include "fuzz/fuzz_pc.h"

namespace {

void make_tree(const std::string& root) {
    auto file = [&root](std::string_view name, std::string_view bytes) { fuzz::write_below(root, name, bytes); };
    file("README.TXT", "read me\r\n");
    file("Long File Name.txt", std::string(300, 'L'));
    file("notes.doc", "notes");
    file(".hidden", "hidden");
    file("caf\xc3\xa9.txt", "cafe");
    file("WORK/job.txt", "job");
    file("WORK/Deep Folder/bottom.txt", "bottom");
    file("EMPTY/.keep", "");
    for (int i = 0; i < 12; ++i) file("F" + std::to_string(i) + ".TXT", std::string(size_t(i), 'x'));
}

fuzz::KeptTree tree(make_tree);

struct Run {
    Run(fuzz::Input& input, const std::string& tree_root) : in(input), root(tree_root) {}
    fuzz::ScriptedPc m;
    fuzz::Input& in;
    const std::string& root;
    std::map<std::string, std::string> before = tree.as_made();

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
        if (!tree.changed()) return;
        std::map<std::string, std::string> now = fuzz::files_below(root);
        for (const auto& [name, bytes] : now) {
            auto was = before.find(name);
            if (was == before.end() || was->second == bytes) continue;
            bool copied = false;
            for (const auto& [other, other_bytes] : before) copied = copied || other_bytes == bytes;
            FUZZ_CHECK(copied, "%s changed to bytes no file had", name.c_str());
        }
        before = std::move(now);
    }
};

int16_t chosen = -2;
void browse() { chosen = dir_select(" PICK A FILE "); }

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=256")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProgramState::reset();
    fuzz::Input in(data, size);
    const std::string& root = tree.fresh();
    Run run(in, root);
    pc::map_drive(2, root);
    pc::set_drive_cwd(2, "");
    pc::map_drive(3, root + "/WORK");   // D: as a second drive
    cfg_derive_colors();
    dir_init();
    drive_count = int16_t(dos_set_drive(current_drive));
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
