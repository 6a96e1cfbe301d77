// A save cut short by the program's end: SIGTERM or SIGHUP lands between
// any two platform calls of it, and the program leaves through its exit
// handlers at the next. The file is then the old one or the new one whole,
// and no scratch file is left.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "platform/headless/headless.h"
#include "platform/machine/machine.h"

namespace {

// The headless PC with the terminate request, as the signal handler makes
// it, at the n-th host poll (one at every platform call).
class SignalledPc : public pc::Headless {
public:
    void poll_input() override {
        if (++polls == signal_at) pc::request_terminate(128 + SIGTERM);
    }
    int polls = 0;
    int signal_at = -1;
};

// Scratch files anywhere below C:.
int scratch_files(const pc::Headless& m) {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m.drive_c()))
        n += e.path().filename().string().starts_with("KORVANE.$$");
    return n;
}

const std::string OLD = "the old text\r\n";
const std::string NEW = std::string(3000, 'n') + "\r\n";

TEST(SaveWhole, EndedAtAnyCallLeavesTheOldFileOrTheNewOneAndNoScratchFile) {
    struct Case {
        const char* what;
        const char* name;       // as the save is asked for it
        const char* host_file;  // where that is below C:
        const char* cd;         // the current directory during the save
        bool old_file;
    } cases[] = {
        {"a name in the current folder", "NOTE.TXT", "NOTE.TXT", "", true},
        {"a full path", "C:\\WORK\\NOTE.TXT", "WORK/NOTE.TXT", "", true},
        {"a name in a folder that is not the start's", "NOTE.TXT", "WORK/NOTE.TXT", "WORK", true},
        {"a path from the root", "\\WORK\\NOTE.TXT", "WORK/NOTE.TXT", "WORK", true},
        {"a file not there before", "NEW.TXT", "NEW.TXT", "", false},
    };
    for (const Case& c : cases) {
        bool saved = false;
        for (int at = 1; !saved; ++at) {
            ASSERT_LT(at, 200) << c.what << ": the save never ended";
            SignalledPc m;
            dir_table = nullptr;
            home_dir[0] = current_dir[0] = '\0';
            m.write_file("WORK/.keep", "");
            if (c.old_file) m.write_file(c.host_file, OLD);
            dir_init();   // sets up the exit handlers, as at the program's start
            if (*c.cd) {
                ASSERT_TRUE(dos_chdir(c.cd));
            }
            m.signal_at = m.polls + at;
            try {
                EXPECT_EQ(dir_save_whole(c.name, NEW.data(), uint32_t(NEW.size())), DIR_SAVED) << c.what;
                saved = true;
            } catch (const pc::ProgramExit& e) {
                EXPECT_EQ(e.status, 128 + SIGTERM);
            }
            std::string now = m.file_exists(c.host_file) ? m.read_file(c.host_file) : "<none>";
            EXPECT_TRUE(now == NEW || now == (c.old_file ? OLD : "<none>"))
                << c.what << ", ended at call " << at << ": the file holds " << now.size() << " bytes";
            if (saved) {
                EXPECT_EQ(now, NEW) << c.what;
            }
            EXPECT_EQ(scratch_files(m), 0) << c.what << ", ended at call " << at;
        }
    }
}

}  // namespace
