// Signals that end the program, against the real program in tmux: a save
// under way when the terminal window closes (two hang-ups, then a
// SIGTERM for good measure) is finished whole, no scratch file is left, the
// terminal is restored and the shell is told 128 + SIGHUP.
//
// The disk is made slow where it counts: strace holds each fsync (the save
// syncs the new file before it puts it in place) for a few seconds, and the
// signals are sent while the program waits in the first one.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/e2e_fixture.h"

namespace {

constexpr const char* FSYNC_HELD = "4s";
constexpr long SYSCALL_FSYNC = 74;   // x86_64

// strace with syscall delays (its -e inject, from version 4.22).
bool strace_delays() {
    int status = -1;
    e2e::run_program({"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                      "inject=fsync:delay_enter=1000", "true"},
                     &status);
    return status == 0;
}

// The system call the process waits in (-1: none, or not known).
long waiting_in(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number;
    return number;
}

std::string modes(const std::string& stty) {
    return std::regex_replace(stty, std::regex("rows [0-9]+; columns [0-9]+; "), "");
}

class SignalsDuringASave : public e2e::KorvaneTest {
protected:
    // BIG.TXT loaded in the editor, one letter typed, and saved under its
    // own name: the save is then under way.
    void save_big_text_in_the_editor() {
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for("Entries", 15000)) << t.text();
        t.send_text("b");
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for("BIG.TXT")) << t.text();
        t.send_text("n");
        ASSERT_TRUE(t.wait_for("noooo")) << t.text();
        t.send_keys({"M-s"});
        ASSERT_TRUE(t.wait_for("Name of file to save")) << t.text();
        t.send_keys({"Enter"});
    }
};

}  // namespace

TEST_F(SignalsDuringASave, TheWindowClosingFinishesTheSaveAndTellsTheShell) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the fsync's number is x86_64's";
#endif
    if (!strace_delays()) GTEST_SKIP() << "no strace that delays system calls here";
    const std::string old_text(30000, 'o');
    dir.write("BIG.TXT", old_text);
    start({.before = std::string("strace -qq -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=") + FSYNC_HELD + " "});
    int strace = t.program_pid("strace");
    ASSERT_GT(strace, 0);
    int pid = 0;
    ASSERT_TRUE(t.wait_until([&] { return (pid = e2e::child_named(strace, "korvane")) != 0; }));

    ASSERT_NO_FATAL_FAILURE(save_big_text_in_the_editor());

    // written beside the old file, and being synced: now the window closes
    ASSERT_TRUE(t.wait_until([&] { return waiting_in(pid) == SYSCALL_FSYNC; })) << t.text();
    EXPECT_EQ(std::filesystem::file_size(dir.file("KORVANE.$$$")), old_text.size() + 1);
    kill(pid, SIGHUP);
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
    EXPECT_EQ(waiting_in(pid), SYSCALL_FSYNC) << "the signals came after the save";

    ASSERT_TRUE(t.wait_for("exit=" + std::to_string(128 + SIGHUP), 30000)) << t.text();
    EXPECT_EQ(dir.read("BIG.TXT"), "n" + old_text);
    EXPECT_FALSE(std::filesystem::exists(dir.file("KORVANE.$$$")));
    ASSERT_TRUE(t.wait_for("DONE")) << t.text();
    EXPECT_EQ(modes(scratch.read("after")), modes(scratch.read("before")));
    EXPECT_EQ(t.display("#{alternate_on}"), "0");
}

// The window itself closed (the tmux server killed) while the save waits on
// the disk, under a shell that ignores the hang-up, as a login shell's
// nohup does: the terminal's end alone ends the program (it went on, its
// terminal gone, at full speed), once the save is whole.
TEST_F(SignalsDuringASave, TheWindowKilledWhileTheDiskIsSlow) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the fsync's number is x86_64's";
#endif
    if (!strace_delays()) GTEST_SKIP() << "no strace that delays system calls here";
    dir.write("KORVANE.CFG", e2e::default_config());
    const std::string old_text(30000, 'o');
    dir.write("BIG.TXT", old_text);
    // strace itself deaf to the signals (-I4), so that it waits for the program
    ASSERT_TRUE(t.start("cd '" + dir.path() + "' && trap '' HUP; strace -I4 -qq -o /dev/null -e trace=fsync -e "
                        "inject=fsync:delay_enter=" + FSYNC_HELD + " " + e2e::KORVANE + " --com1 " + tnc.slave() +
                        "; echo $? > " + scratch.file("status")));
    wait_ready();
    int strace = t.program_pid("strace");
    ASSERT_GT(strace, 0);
    int pid = 0;
    ASSERT_TRUE(t.wait_until([&] { return (pid = e2e::child_named(strace, "korvane")) != 0; }));

    ASSERT_NO_FATAL_FAILURE(save_big_text_in_the_editor());
    ASSERT_TRUE(t.wait_until([&] { return waiting_in(pid) == SYSCALL_FSYNC; })) << t.text();

    t.kill_server();
    bool ended = t.wait_until([&] { return !scratch.read("status").empty(); }, 30000);
    if (!ended) kill(pid, SIGKILL);   // nothing else would end it now
    ASSERT_TRUE(ended) << "the program never ended";
    EXPECT_EQ(scratch.read("status"), std::to_string(128 + SIGHUP) + "\n");
    EXPECT_EQ(dir.read("BIG.TXT"), "n" + old_text);
    EXPECT_FALSE(std::filesystem::exists(dir.file("KORVANE.$$$")));
}
