// The real program end to end: in tmux at 80 x 25, in a folder of its own
// with a settings file, COM1 on a pseudo-terminal that the test plays as
// the TNC. start() returns once the terminal's loop runs: the welcome text
// is up and the start-up pause, which drops what the TNC sends meanwhile,
// is over.
//
//   class TncTest : public e2e::KorvaneTest {};     // e2e::Station for more than one
//   TEST_F(TncTest, TypedLineSent) {
//       start();
//       t.send_text("hello");
//       t.send_keys({"Enter"});
//       EXPECT_EQ(tnc.read_until("\r"), "hello\r");
//   }
//
// The shell around the program writes the terminal's settings before and
// after it (scratch's "before" and "after"), then "exit=STATUS" and "DONE"
// to the pane.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/korvane.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/tmux.h"
#include "support/tnc_pty.h"

namespace e2e {

// How the program is started.
struct Start {
    std::string options{};                            // the rest of its command line
    std::string com1{};                               // --com1's line; the test's pty when empty
    std::optional<std::string> config = default_config();   // KORVANE.CFG, or none
    std::string folder{};                             // where it runs; the test's dir when empty
    std::string before{};                             // the shell's words before the program: "TERM=vt100 "
    std::vector<std::string> env{};                   // "NAME=VALUE" for the pane
};

// One program: its folder, its tmux, its TNC. A test fixture has one;
// a test of several programs, or of one program each way, makes more.
class Station {
public:
    // The program started as told, in its shell; nothing waited for.
    void launch(const Start& how = {}) {
        ASSERT_TRUE(tnc.ok());
        const std::string folder = how.folder.empty() ? dir.path() : how.folder;
        if (how.config) support::write_file(folder + "/KORVANE.CFG", *how.config);
        const std::string com1 = how.com1.empty() ? tnc.slave() : how.com1;
        std::string script = "cd '" + folder + "' && stty -a > " + scratch.file("before") + "; " + how.before +
                             KORVANE + " --com1 " + com1 + (how.options.empty() ? "" : " " + how.options) +
                             "; echo exit=$?; stty -a > " + scratch.file("after") + "; echo DONE; exec sleep 600";
        ASSERT_TRUE(t.start(script, how.env)) << script;
    }
    // Started, and in the terminal's loop.
    void start(const Start& how = {}) {
        launch(how);
        wait_ready();
    }
    // The welcome text up and the start-up pause over.
    void wait_ready() {
        ASSERT_TRUE(t.wait_for(BANNER, 20000)) << t.text();
        past_startup_pause();
        tnc.release_slave();
    }
    // The loop takes keys only after the start-up pause, and what the TNC
    // sent meanwhile is dropped: a key typed and taken back again shows
    // that the pause is over. The transmit line is as it was.
    void past_startup_pause() {
        t.send_text("x");
        ASSERT_TRUE(t.wait_until([&] { return t.lines()[24].rfind("x", 0) == 0; }, 20000)) << t.text();
        t.send_keys({"BSpace"});
        ASSERT_TRUE(t.wait_until([&] { return t.lines()[24].find_first_not_of(' ') == std::string::npos; }))
            << t.text();
    }

    // Alt-X and Y: the program ends as asked.
    void leave() const {
        t.send_keys({"M-x"});
        ASSERT_TRUE(t.wait_for("EXIT TO DOS")) << t.text();
        t.send_keys({"y"});
        ASSERT_TRUE(t.wait_for("exit=0")) << t.text();
    }

    // Row r (1-25), its trailing blanks cut.
    std::string row(int r) const { return support::trimmed(t.lines()[size_t(r - 1)]); }
    bool wait_row(int r, const std::string& text, int timeout_ms = 10000) const {
        return t.wait_until([&] { return row(r).find(text) != std::string::npos; }, timeout_ms);
    }
    // The last line the receive window (rows 1-22) shows.
    std::string last_received() const {
        std::vector<std::string> rows = t.lines();
        for (int r = 21; r >= 0; --r)
            if (!support::trimmed(rows[size_t(r)]).empty()) return support::trimmed(rows[size_t(r)]);
        return "";
    }
    bool gone(const std::string& text) const {
        return t.wait_until([&] { return t.text().find(text) == std::string::npos; });
    }

    // Each bell the pane rings, written down (once the server runs).
    void count_bells() {
        t.tmux({"set-hook", "-g", "alert-bell", "run-shell 'echo bell >> " + scratch.file("bells") + "'"});
    }
    int bells() const { return support::occurrences(scratch.read("bells"), "bell"); }

    support::TempDir dir{"e2e"};             // the program's folder
    support::TempDir scratch{"e2e-shell"};   // the shell's files, out of the program's sight
    Tmux t;
    TncPty tnc;
};

class KorvaneTest : public ::testing::Test, public Station {
protected:
    void SetUp() override {
        if (!Tmux::available()) GTEST_SKIP() << "no tmux here";
        ASSERT_TRUE(tnc.ok());
    }
};

}  // namespace e2e
