// The launcher's options as a user meets them on the command line.
#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

using e2e::KEYTEST_READY;
using e2e::KORVANE;

namespace {

// Output and status of korvane with args, standard input not a terminal.
std::string korvane(const std::string& args, int* status) {
    // The shell joins standard error to standard output, so a caller finds a message whichever of
    // the two it was written to. It also splits args at blanks, so "--com5 pty" arrives as two
    // arguments; a path with a blank in it would need quotes.
    return e2e::run_program({"sh", "-c", KORVANE + " " + args + " 2>&1"}, status);
}

}  // namespace

TEST(TerminalLauncher, VersionAndHelp) {
    int status = -1;
    std::string version = korvane("--version", &status);
    EXPECT_EQ(status, 0);
    // Found at position 0 or not at all: the output must begin with this, while the build text
    // after it is free.
    EXPECT_EQ(version.rfind("KORVANE 2.7 (build ", 0), 0u) << version;

    std::string help = korvane("--help", &status);
    EXPECT_EQ(status, 0);
    for (const char* option : {"--com1", "--com4", "pty", "tcp:HOST:PORT", "sim", ",nocts", ",unpaced", "--drive X=DIR",
                               "--lpt1 FILE", "'|COMMAND'", "--mono", "--speaker OUTPUT", "wav:FILE", "--keytest",
                               "--charset", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(help.find("e.g."), std::string::npos);
    // The line break and two blanks in the sought text hold the first example to the line right
    // under its heading.
    EXPECT_NE(help.find("Examples:\n  korvane --com1"), std::string::npos);
}

TEST(TerminalLauncher, MistakesAreToldBeforeAnythingStarts) {
    // A real folder, in which "missing" is never made: "--drive D=" fails for its folder, "--drive
    // 1=" for its letter alone.
    support::TempDir dir("e2e");
    struct Case {
        std::string args;
        int status;
        std::string says;
    } const cases[] = {
        {"--bogus", 2, "unknown option '--bogus'"},
        {"--com1", 2, "--com1 needs a value"},
        {"--com5 pty", 2, "unknown option '--com5'"},
        {"--com1 ,nocts", 2, "names no line"},
        {"--drive D=" + dir.file("missing"), 2, "is not a folder"},
        {"--drive 1=" + dir.path(), 2, "--drive takes X=DIR"},
        {"--mono=yes", 2, "--mono takes no value"},
        {"--speaker loud", 2, "--speaker takes auto, sound, bell, wav:FILE or off"},
        {"--speaker wav:", 2, "--speaker wav: needs a file"},
        {"--keytest", 1, "standard input is not a terminal"},
    };
    for (const Case& c : cases) {
        // Set anew for each case to a value no case expects, so that the status of the case before
        // cannot pass for this one.
        int status = -1;
        std::string out = korvane(c.args, &status);
        EXPECT_EQ(status, c.status) << c.args << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}

TEST(TerminalLauncher, OptionsTakeEffectInATerminal) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    support::TempDir dir("e2e");
    e2e::Tmux t;
    // a drive of its own, the printer to a file, an option as --name=value
    ASSERT_TRUE(t.start(KORVANE + " --keytest --drive D=" + dir.path() + " --lpt1=" + dir.file("printed") +
                        " --com1 pty,nocts,unpaced; echo exit=$?; exec sleep 600"));
    ASSERT_TRUE(t.wait_for(KEYTEST_READY)) << t.text();
    // The first Esc is listed as a key and the second ends the test; the wait between them shows
    // that the first was read.
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("011B  Esc"));
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.text();
    // a page that checks the terminal opens no serial line: no pseudo-terminal made, nothing said
    EXPECT_EQ(t.text().find("/dev/pts/"), std::string::npos) << t.text();
    EXPECT_EQ(t.text().find("korvane:"), std::string::npos) << t.text();
}
