// The real program in tmux at 80 x 25 with a pseudo-terminal as COM1 that
// the test drives as the TNC.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

using e2e::STATUS_LINE;
using support::trimmed;

class TncTest : public e2e::KorvaneTest {};

// Rows are counted two ways in these tests: row() and wait_row() count from 1, lines() and tmux's
// cursor_y from 0. The status line is therefore row 23 and lines[22], and a cursor at "24,0" is in
// the first column of row 25.
TEST_F(TncTest, WelcomeTextAndStatusLine) {
    start();
    std::vector<std::string> lines = t.lines();
    for (std::string& l : lines) l = trimmed(l);
    EXPECT_EQ(lines[0], "Welcome to KORVANE version 2.7");
    EXPECT_EQ(lines[3], "another connected Packet station");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Available commands are :");
    EXPECT_EQ(lines[10], "F7 - Change alert text.");
    EXPECT_EQ(lines[15], "ALT X to exit");
    EXPECT_EQ(lines[16], std::string(74, '-'));
    EXPECT_EQ(lines[22], STATUS_LINE);
    EXPECT_EQ(t.display("#{cursor_y},#{cursor_x}"), "24,0");
}

TEST_F(TncTest, ReceivedTextShownTypedLineSent) {
    start();
    tnc.write_text("Hello from the TNC\r\n");
    EXPECT_TRUE(wait_row(19, "Hello from the TNC")) << t.text();
    t.send_text("hello there");
    EXPECT_TRUE(wait_row(25, "hello there"));
    // Row 25 already shows the whole text, so its keys have been handled; without that wait an
    // empty result would prove nothing.
    EXPECT_EQ(tnc.drain(), "");   // nothing goes before Enter
    t.send_keys({"Enter"});
    // The line goes out with a bare CR, and its copy lands in the receive window right below the
    // received line.
    EXPECT_EQ(tnc.read_until("\r"), "hello there\r");
    EXPECT_TRUE(wait_row(20, "hello there"));
}

TEST_F(TncTest, ReceivedLinesScrollTheWindowInOrder) {
    start();
    auto text = [](int n) { return "received line " + std::to_string(n); };
    // a line at a time, then several at once: the window scrolls by one
    // line and by several
    for (int n = 1; n <= 30; ++n) {
        tnc.write_text(text(n) + "\r\n");
        ASSERT_TRUE(t.wait_for(text(n))) << t.text();
    }
    std::string burst;
    for (int n = 31; n <= 36; ++n) burst += text(n) + "\r\n";
    tnc.write_text(burst);
    ASSERT_TRUE(t.wait_for(text(36))) << t.text();
    std::vector<std::string> lines = t.lines();
    // Finds the row that holds the newest line. If there is none, last ends at lines.size() and
    // the assertion stops the test before the loop below reads past the end. Rows 0 to 21 lie
    // above the status line.
    size_t last = 0;
    while (last < lines.size() && trimmed(lines[last]) != text(36)) ++last;
    ASSERT_LT(last, 22u) << t.text();
    for (size_t r = 0; r <= last; ++r) EXPECT_EQ(trimmed(lines[r]), text(36 - int(last - r))) << t.text();
    EXPECT_EQ(lines[22], STATUS_LINE);
}

TEST_F(TncTest, ControlAToFArriveAloneAndAtOnce) {
    start();
    t.send_keys({"C-a", "C-b", "C-c", "C-d", "C-e", "C-f"});
    // The read returns all that came up to 06h, so this checks the order and that neither a CR nor
    // another byte slipped in between. No Enter is needed, and the transmit row stays empty.
    EXPECT_EQ(tnc.read_until("\x06"), "\x01\x02\x03\x04\x05\x06");
    EXPECT_EQ(row(25), "");
}

TEST_F(TncTest, TncClosingItsEndDoesNotStopTheProgram) {
    start();
    tnc.hang_up();
    t.send_text("still alive");
    EXPECT_TRUE(wait_row(25, "still alive")) << t.text();
    t.send_keys({"Enter"});
    // With nothing received before it, the sent line takes the first free row, 19. Enter and the
    // exit must still work with no one at the other end.
    EXPECT_TRUE(wait_row(19, "still alive")) << t.text();
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    t.send_text("y");
    EXPECT_TRUE(t.wait_for("exit=0", 10000)) << t.text();
}

TEST_F(TncTest, ConnectNodeAndDisconnectOnTheStatusLine) {
    start();
    tnc.write_text("*** CONNECTED to N0CALL-5\r\n");
    EXPECT_TRUE(wait_row(23, "N0CALL----")) << t.text();
    // The call loses its "-5" and dashes fill the field.
    EXPECT_EQ(row(23).substr(0, 10), "N0CALL----");
    tnc.write_text("KVNODE:N0DE-7} Welcome N0DE-0 @ 3100 KVNET\r\n");
    EXPECT_TRUE(wait_row(23, " KVNET"));
    // The node's name comes from the end of the welcome line, not from its start. Once it is known
    // the call takes nine columns, then a blank, then the name: "N0CALL---", " ", "KVNET-----".
    EXPECT_EQ(row(23).substr(0, 20), "N0CALL--- KVNET-----");
    tnc.write_text("*** DISCONNECTED\r\n");
    // No key is pressed in this test: the program itself answers the disconnect report with 03h.
    EXPECT_EQ(tnc.read_until("\x03"), "\x03");
    EXPECT_TRUE(wait_row(23, STATUS_LINE));
}

// A node program playing the TNC reports its connections in a form of its own.
TEST_F(TncTest, NodeProgramsConnectReportSetsTheCallAndItsDisconnectClearsIt) {
    start();
    tnc.write_text("NODEA:N0AAA} Connected to N0BBB-1\r\n");
    EXPECT_TRUE(wait_row(23, "N0BBB----")) << t.text();
    // The call is the one behind "Connected to", not the reporting node's N0AAA, and again without
    // its "-1". No node name is set, so dashes run on without the blank.
    EXPECT_EQ(row(23).substr(0, 20), "N0BBB---------------");
    tnc.write_text("*** DISCONNECTED\r\n");
    EXPECT_EQ(tnc.read_until("\x03"), "\x03");
    EXPECT_TRUE(wait_row(23, STATUS_LINE)) << t.text();
}

// Backspace at the start of the transmit line's second row takes out the
// last character of the first: the rows show what is sent.
TEST_F(TncTest, BackspaceAcrossTheTwoTransmitRowsShowsWhatIsSent) {
    start();
    std::string first(80, 'a');
    // 80 characters fill row 24 exactly, so "bc" starts row 25. Two backspaces empty row 25 and
    // must leave row 24 whole; the third crosses over and removes the 80th character.
    t.send_text(first + "bc");
    ASSERT_TRUE(wait_row(25, "bc")) << t.text();
    t.send_keys({"BSpace", "BSpace"});
    ASSERT_TRUE(t.wait_until([&] { return row(25).empty(); })) << t.text();
    EXPECT_EQ(row(24), first);
    t.send_keys({"BSpace"});
    ASSERT_TRUE(t.wait_until([&] { return row(24) == std::string(79, 'a'); })) << t.text();
    EXPECT_EQ(t.display("#{cursor_y},#{cursor_x}"), "23,79");
    t.send_text("z");
    t.send_keys({"Enter"});
    EXPECT_EQ(tnc.read_until("\r"), std::string(79, 'a') + "z\r");
}

TEST_F(TncTest, ExitPromptDrawsItsBoxAndYesRestoresTheTerminal) {
    start();
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    std::vector<std::string> lines = t.lines();
    EXPECT_NE(lines[9].find("╔═══════════════╗"), std::string::npos) << lines[9];
    EXPECT_NE(lines[10].find("║  EXIT TO DOS  ║"), std::string::npos) << lines[10];
    EXPECT_NE(lines[11].find("║───────────────║"), std::string::npos) << lines[11];
    EXPECT_NE(lines[12].find("║     Y/N       ║"), std::string::npos) << lines[12];
    EXPECT_NE(lines[13].find("╚═══════════════╝"), std::string::npos) << lines[13];
    // Refusing takes the box away and keeps the program running; the second round confirms with a
    // capital Y, where other tests use a small one.
    t.send_text("n");
    EXPECT_TRUE(t.wait_until([&] { return t.text().find("EXIT TO DOS") == std::string::npos; }));
    EXPECT_EQ(trimmed(t.lines()[15]), "ALT X to exit");
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    t.send_text("Y");
    ASSERT_TRUE(t.wait_for("DONE", 10000)) << t.text();
    EXPECT_NE(t.text().find("exit=0"), std::string::npos);
    EXPECT_EQ(scratch.read("after"), scratch.read("before"));
}

TEST_F(TncTest, FirstStartShowsTheCommDialogAndWritesTheSettings) {
    launch({.config = std::nullopt});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    EXPECT_NE(t.text().find("1. Comm Port: 1"), std::string::npos);
    EXPECT_NE(t.text().find("2. Baudrate : 9600"), std::string::npos);
    EXPECT_NE(t.text().find("4. Parity   : None"), std::string::npos);
    // Enter accepts the values as shown. The file is checked without a wait, so it must be
    // complete by the time the welcome text is up.
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    struct stat st {};
    ASSERT_EQ(stat(dir.file("KORVANE.CFG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 512);
    EXPECT_EQ(dir.read("KORVANE.CFG"), e2e::default_config());
}

// The new speed must reach both the device and the settings file, whose first two bytes hold it
// low byte first: 19200 is 4B00h, stored as 00 4B.
TEST_F(TncTest, F3SpeedChangeReachesTheDevice) {
    start();
    EXPECT_EQ(tnc.stty_speed(), "9600");
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS"));
    // One press of 2 steps the speed from 9600 to 19200; leaving the dialog with Escape keeps the
    // change.
    t.send_text("2");
    ASSERT_TRUE(t.wait_for("Baudrate : 19200"));
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_until([&] { return tnc.stty_speed() == "19200"; })) << tnc.stty_speed();
    // saved after the port is reprogrammed, and synced to the disk before it takes the name
    EXPECT_TRUE(t.wait_until([&] { return dir.read("KORVANE.CFG").substr(0, 2) == std::string("\x00\x4B", 2); }));
}

// The built-in simulator, as a new user meets it.
class SimulatorTest : public e2e::KorvaneTest {};

TEST_F(SimulatorTest, ConnectToConfigAndToTheNode) {
    start({.com1 = "sim"});
    ASSERT_TRUE(t.wait_for("cmd:", 15000)) << t.text();
    auto status = [&] { return row(23); };
    // F1 is Ctrl-C: back to the TNC's command mode, which prompts
    auto command_mode = [&] {
        t.send_keys({"F1"});
        // An earlier "cmd:" may still be on the screen, so only the last received line tells that
        // the prompt is new. A "D" typed before it would go to the connected station as text.
        ASSERT_TRUE(t.wait_until([&] { return last_received() == "cmd:"; })) << t.text();
    };
    t.send_text("C CONFIG");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return status().rfind("CONFIG----", 0) == 0; }, 15000)) << t.text();
    command_mode();
    t.send_text("D");
    t.send_keys({"Enter"});
    // The status line must be back to its empty form before the next connect, or the check for
    // NODE would not start from a known state.
    ASSERT_TRUE(t.wait_until([&] { return status() == STATUS_LINE; }, 15000)) << t.text();
    t.send_text("C NODE");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return status().rfind("NODE----- KVNET", 0) == 0; }, 15000)) << status();
    command_mode();
    t.send_text("D");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return status() == STATUS_LINE; }, 15000)) << t.text();
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    t.send_text("y");
    EXPECT_TRUE(t.wait_for("DONE", 10000));
}

}  // namespace
