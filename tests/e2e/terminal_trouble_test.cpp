// What an operator is told when something is not as it should be: a line
// that is missing or held by another program, a port or a printer that
// nothing is wired to; notices that never cover the line being typed; keys
// refused while the terminal is too small; a paste that arrives whole; the
// screen left clean on a terminal without an alternate screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/e2e_fixture.h"

namespace {

const std::string NO_LINE = " NO LINE ";
constexpr int STATUS_ROW = 22;   // 0-based rows of tmux's lines()
constexpr size_t MARK_COL = 49;

class TroubleTest : public e2e::KorvaneTest {
protected:
    std::string row(const e2e::Tmux& tm, int r) const { return tm.lines()[size_t(r)]; }   // from 0, as it is
    // The top rows as one text, where a notice breaks its lines.
    std::string top(const e2e::Tmux& tm) const {
        std::string all;
        for (int r = 0; r < 3; ++r) {
            std::string line = row(tm, r);
            size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            all += (all.empty() ? "" : " ") + line.substr(first);
        }
        return all;
    }
    // Generous: on a busy machine a second program in its own tmux takes a while to come up.
    bool told(const e2e::Tmux& tm, const std::string& text) const {
        return tm.wait_until([&] { return top(tm).find(text) != std::string::npos; }, 20000);
    }
    bool marked(const e2e::Tmux& tm) const { return tm.text_at(STATUS_ROW, MARK_COL, NO_LINE.size()) == NO_LINE; }
};

// A device that is not there: why, on the screen, as it comes up; NO LINE
// on the status line until a device appears at the path, then the line
// works and the mark is gone.
TEST_F(TroubleTest, MissingDeviceIsToldOnTheScreenAndMarkedUntilItAppears) {
    std::string device = dir.file("ttyUSB0");
    launch({.com1 = device});
    ASSERT_TRUE(t.wait_for(e2e::BANNER)) << t.text();
    // over the top rows, as the cursor is at the bottom
    ASSERT_TRUE(told(t, "COM1: " + device + ": no such device: is the adapter plugged in?")) << t.text();
    ASSERT_TRUE(t.wait_until([&] { return marked(t); })) << t.text();
    EXPECT_EQ(t.display("#{pane_title}"), "KORVANE: COM1 " + device);

    e2e::TncPty adapter;
    ASSERT_TRUE(adapter.ok());
    std::filesystem::create_symlink(adapter.slave(), device);
    ASSERT_TRUE(t.wait_until([&] { return !marked(t); })) << t.text();
    EXPECT_TRUE(told(t, "COM1: " + device + " is back")) << t.text();
    past_startup_pause();
    adapter.release_slave();
    adapter.write_text("cmd:hello from the TNC\r\n");
    ASSERT_TRUE(t.wait_for("cmd:hello from the TNC")) << t.text();
    t.send_text("typed");
    t.send_keys({"Enter"});
    EXPECT_NE(adapter.read_until("typed\r").find("typed\r"), std::string::npos);
}

// A second KORVANE on a port the first one holds says who holds it.
TEST_F(TroubleTest, SecondKorvaneOnAHeldPortShowsBusyAndThePid) {
    start();
    int first = t.program_pid("korvane");
    ASSERT_GT(first, 0);

    e2e::Station other;
    other.launch({.com1 = tnc.slave()});
    const e2e::Tmux& second = other.t;
    ASSERT_TRUE(told(second, "busy: in use by another program (PID " + std::to_string(first) + ")")) << second.text();
    ASSERT_TRUE(second.wait_until([&] { return marked(second); })) << second.text();

    // the first leaves: the second gets the line
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS")) << t.text();
    t.send_keys({"y"});
    ASSERT_TRUE(t.wait_for("exit=0")) << t.text();
    ASSERT_TRUE(second.wait_until([&] { return !marked(second); }, 15000)) << second.text();
    EXPECT_TRUE(told(second, tnc.slave() + " is back")) << second.text();
}

// F3 to a port that no option wires says how to wire it; back on COM1 the
// mark goes.
TEST_F(TroubleTest, PortWithoutALineSaysHowToWireOne) {
    start();
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    t.send_text("1");
    t.send_keys({"Enter"});
    ASSERT_TRUE(told(t, "COM2 has no line: start with --com2 DEVICE")) << t.text();
    ASSERT_TRUE(t.wait_until([&] { return marked(t); })) << t.text();

    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    t.send_text("111");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return !marked(t); })) << t.text();
    tnc.write_text("cmd:on COM1 again\r\n");
    EXPECT_TRUE(t.wait_for("cmd:on COM1 again")) << t.text();
}

// Alt-P with no printer says how to wire one and does not pretend to print.
TEST_F(TroubleTest, AltPWithoutAPrinterSaysHowToWireOne) {
    start();
    t.send_keys({"M-p"});
    ASSERT_TRUE(told(t, "no printer is wired: start KORVANE with --lpt1 FILE or --lpt1 '|lp'")) << t.text();
    EXPECT_EQ(row(t, STATUS_ROW).substr(74, 3), "---");
}

// What the operator types stays in view on the transmit rows while a
// notice is up: the notice takes the other end of the page.
TEST_F(TroubleTest, TypingWhileANoticeIsUpStaysVisible) {
    start();
    t.send_keys({"M-p"});
    const std::string typed = std::string(80, 'a') + "onto the second row";
    t.send_text(typed);
    ASSERT_TRUE(t.wait_until([&] { return row(t, 24).rfind("onto the second row", 0) == 0; })) << t.text();
    std::vector<std::string> now = t.lines();
    EXPECT_NE(now[0].find("no printer is wired"), std::string::npos) << t.text();   // still up
    EXPECT_EQ(now[23], std::string(80, 'a'));
    t.send_keys({"Enter"});
    EXPECT_NE(tnc.read_until(typed + "\r").find(typed + "\r"), std::string::npos);
}

// Keys typed while the terminal is too small to show the page are refused;
// none of them reaches the TNC once it is large again.
TEST_F(TroubleTest, KeysTypedWhileTooSmallAreNotSent) {
    start();
    t.tmux({"resize-window", "-t", "e2e", "-x", "60", "-y", "20"});
    ASSERT_TRUE(t.wait_for("KORVANE needs a terminal of at least 80 x 25.")) << t.text();
    t.send_text("unseen");
    t.send_keys({"Enter"});
    t.send_keys({"F1"});
    t.tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    t.send_text("seen");
    t.send_keys({"Enter"});
    std::string sent = tnc.read_until("seen\r");
    EXPECT_EQ(sent, "seen\r");
    EXPECT_EQ(t.text().find("unseen"), std::string::npos) << t.text();
}

// A paste arrives whole in the editor, which drops keys typed while it
// works, whichever way the terminal ends its lines; a paste into the
// transmit line still goes to the TNC as typed lines do.
TEST_F(TroubleTest, PasteArrivesWholeInTheEditorAndGoesToTheTncFromTheTerminal) {
    start();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for("Entries")) << t.text();   // an empty text: the browser first
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("ALT H for help screen")) << t.text();
    dir.write("paste.txt", "first pasted line\nsecond, \x1b[A with an arrow's bytes\nthird\n");
    t.tmux({"load-buffer", dir.file("paste.txt")});
    t.tmux({"paste-buffer", "-p", "-r", "-t", "e2e"});   // -r: LF as it is
    ASSERT_TRUE(t.wait_for("third")) << t.text();
    EXPECT_EQ(row(t, 0).rfind("first pasted line", 0), 0u) << t.text();
    EXPECT_EQ(row(t, 1).rfind("second, [A with an arrow's bytes", 0), 0u) << t.text();
    EXPECT_EQ(row(t, 2).rfind("third", 0), 0u) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("ALT H for help screen") == std::string::npos; })) << t.text();

    dir.write("line.txt", "C ECHO\nhello there\n");
    t.tmux({"load-buffer", dir.file("line.txt")});
    t.tmux({"paste-buffer", "-p", "-t", "e2e"});   // LF as CR, tmux's way
    EXPECT_EQ(tnc.read_until("hello there\r"), "C ECHO\rhello there\r");
}

// A terminal without an alternate screen is left clean: neither the last
// page nor the exit box stays.
TEST_F(TroubleTest, LeavingWithoutAnAlternateScreenLeavesItClean) {
    for (const char* term : {"linux", "vt100"}) {
        SCOPED_TRACE(term);
        e2e::Station s;
        s.launch({.com1 = "sim", .before = "echo before; TERM=" + std::string(term) + " "});
        e2e::Tmux& tm = s.t;
        ASSERT_TRUE(tm.wait_for(e2e::BANNER)) << tm.text();
        tm.send_keys({"M-x"});
        ASSERT_TRUE(tm.wait_for("EXIT TO DOS")) << tm.text();
        tm.send_keys({"y"});
        ASSERT_TRUE(tm.wait_for("exit=0")) << tm.text();
        EXPECT_EQ(tm.text().find("KORVANE"), std::string::npos) << tm.text();
        EXPECT_EQ(tm.text().find("EXIT TO DOS"), std::string::npos) << tm.text();
        EXPECT_EQ(tm.display("#{cursor_flag}"), "1");
    }
}

}  // namespace
