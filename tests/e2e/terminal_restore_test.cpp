// The user's terminal is left as it was found, whichever way the program
// ends; what the program wrote last stays readable.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_fixture.h"

using e2e::KEYTEST_READY;
using e2e::KORVANE;

namespace {

enum class Reaction { Ends, Fault, Ignored };

struct WayOut {
    std::string name;
    int signal;          // 0: Esc twice
    std::string status;  // as the shell reports it
    bool ignored = false;   // the program goes on, and is then left with Esc twice
};

// The normal exit, then every signal whose default action ends a process
// but SIGKILL, which nothing can catch. Those that ask the program to end
// leave through its exit path with the status a shell gives a program that
// signal ended (128 and its number); a fault is raised again and reported
// as such; the two that come of a failed write are ignored.
std::vector<WayOut> ways_out() {
    std::vector<WayOut> ways = {{"normal exit", 0, "exit=0"}};
    const struct {
        const char* name;
        int signal;
        Reaction reaction;
    } signals[] = {
        {"SIGTERM", SIGTERM, Reaction::Ends},    {"SIGHUP", SIGHUP, Reaction::Ends},
        {"SIGINT", SIGINT, Reaction::Ends},      {"SIGQUIT", SIGQUIT, Reaction::Ends},
        {"SIGUSR1", SIGUSR1, Reaction::Ends},    {"SIGUSR2", SIGUSR2, Reaction::Ends},
        {"SIGALRM", SIGALRM, Reaction::Ends},    {"SIGVTALRM", SIGVTALRM, Reaction::Ends},
        {"SIGPROF", SIGPROF, Reaction::Ends},    {"SIGIO", SIGIO, Reaction::Ends},
        {"SIGXCPU", SIGXCPU, Reaction::Ends},
#ifdef SIGPWR
        {"SIGPWR", SIGPWR, Reaction::Ends},
#endif
#ifdef SIGSTKFLT
        {"SIGSTKFLT", SIGSTKFLT, Reaction::Ends},
#endif
        {"SIGSEGV", SIGSEGV, Reaction::Fault},   {"SIGBUS", SIGBUS, Reaction::Fault},
        {"SIGFPE", SIGFPE, Reaction::Fault},     {"SIGILL", SIGILL, Reaction::Fault},
        {"SIGABRT", SIGABRT, Reaction::Fault},   {"SIGTRAP", SIGTRAP, Reaction::Fault},
        {"SIGSYS", SIGSYS, Reaction::Fault},
        {"SIGPIPE", SIGPIPE, Reaction::Ignored}, {"SIGXFSZ", SIGXFSZ, Reaction::Ignored},
    };
    for (const auto& s : signals) {
        int status = s.reaction == Reaction::Ignored ? 0 : 128 + s.signal;
        ways.push_back({s.name, s.signal, "exit=" + std::to_string(status), s.reaction == Reaction::Ignored});
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        ways.push_back({"SIGRTMIN+" + std::to_string(sig - SIGRTMIN), sig, "exit=" + std::to_string(128 + sig)});
    return ways;
}

void end_key_test(e2e::Tmux& t) {
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("011B  Esc"));
    t.send_keys({"Escape"});
}

}  // namespace

TEST(TerminalRestore, TerminalLeftAsFoundOnEveryWayOut) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    for (const WayOut& way : ways_out()) {
        SCOPED_TRACE(way.name);
        support::TempDir dir("e2e");
        e2e::Tmux t;
        std::string script = "ulimit -c 0; stty -a > " + dir.file("before") + "; " + KORVANE +
                             " --keytest; echo exit=$?; stty -a > " + dir.file("after") + "; echo DONE; exec sleep 600";
        ASSERT_TRUE(t.start(script));
        ASSERT_TRUE(t.wait_for(KEYTEST_READY)) << t.text();
        EXPECT_EQ(t.display("#{alternate_on}"), "1");
        if (way.signal == 0) {
            end_key_test(t);
        } else {
            int pid = t.program_pid("korvane");
            ASSERT_GT(pid, 0);
            kill(pid, way.signal);
            if (way.ignored) {
                t.send_keys({"F1"});   // still reading keys
                ASSERT_TRUE(t.wait_for("3B00  F1")) << t.text();
                EXPECT_EQ(t.display("#{alternate_on}"), "1");
                end_key_test(t);
            }
        }
        ASSERT_TRUE(t.wait_for("DONE")) << t.text();
        EXPECT_NE(t.text().find(way.status), std::string::npos) << t.text();
        EXPECT_EQ(dir.read("after"), dir.read("before"));
        EXPECT_FALSE(dir.read("before").empty());
        EXPECT_EQ(t.display("#{alternate_on}"), "0");
        EXPECT_EQ(t.display("#{cursor_flag}"), "1");
        EXPECT_EQ(t.display("#{keypad_cursor_flag}"), "0");
        if (way.signal == 0) {
            // the key test's last lines, printed again once the screen was given back
            EXPECT_NE(t.text().find("011B  Esc\nKey test ended.\nexit=0"), std::string::npos) << t.text();
        }
    }
}

TEST(TerminalRestore, TerminalTypeUnknownToTerminfoStillWorks) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    e2e::Tmux t;
    ASSERT_TRUE(t.start("TERM=no-such-terminal " + KORVANE + " --keytest; echo exit=$?; exec sleep 600"));
    ASSERT_TRUE(t.wait_for(KEYTEST_READY)) << t.text();
    EXPECT_TRUE(t.wait_for("xterm is assumed")) << t.text();
    t.send_keys({"F1"});
    EXPECT_TRUE(t.wait_for("3B00  F1"));
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("011B  Esc"));
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.text();
}

TEST(TerminalRestore, SuspendedTheShellGetsItsTerminalBackAndResumedThePageReturns) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    support::TempDir dir("e2e");
    e2e::Tmux t;
    // a shell with job control: the stopped program hands the terminal over, fg takes it back
    ASSERT_TRUE(t.start("set -m; stty -a > " + dir.file("before") + "; " + KORVANE + " --keytest; stty -a > " +
                        dir.file("stopped") + "; echo STOPPED; fg; echo exit=$?; exec sleep 600"));
    ASSERT_TRUE(t.wait_for(KEYTEST_READY)) << t.text();
    int pid = t.program_pid("korvane");
    ASSERT_GT(pid, 0);
    kill(pid, SIGTSTP);
    ASSERT_TRUE(t.wait_until([&] { return !dir.read("stopped").empty(); })) << t.text();
    EXPECT_EQ(dir.read("stopped"), dir.read("before"));
    // resumed by fg: the page is painted again and keys are read
    ASSERT_TRUE(t.wait_until([&] { return t.display("#{alternate_on}") == "1"; }));
    ASSERT_TRUE(t.wait_for(KEYTEST_READY)) << t.text();
    t.send_keys({"F1"});
    EXPECT_TRUE(t.wait_for("3B00  F1")) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("011B  Esc"));
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.text();
    EXPECT_NE(t.text().find("STOPPED"), std::string::npos);
}
