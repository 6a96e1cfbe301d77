/*
 * Presses the terminal's command keys on the headless machine and checks what reached the TNC,
 * what the screen shows and what state is left. press() and type() act for the operator, receive()
 * for the TNC. tnc.received() gathers what went out since the start or the last take_received(),
 * so an empty result covers all the keys pressed until then.
 */
#include <string>

#include "terminal/monitor.h"
#include "terminal_fixture.h"

namespace {

// Characters and attributes together, so that a comparison also fails when only a colour has
// changed.
std::string screen_text(pc::Headless& m) {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += m.row_text(r) + m.row_attrs(r);
    return all;
}

TEST_F(TerminalTest, F1SendsCtrlCWithoutEcho) {
    start();
    press("F1");
    EXPECT_EQ(tnc.received(), "\x03");
    // The welcome text ends above row 19, where the first new line would appear; a blank row means
    // no echo.
    EXPECT_EQ(m.row_text(19), std::string(80, ' '));
}

TEST_F(TerminalTest, F2SendsAndShowsTheConverseCommand) {
    start();
    press("F2");
    EXPECT_EQ(tnc.received(), "conv\r");
    EXPECT_EQ(m.text(19, 1, 4), "conv");
    EXPECT_EQ(m.attr(19, 1), 0x07);   // in the receive window's own attribute
    receive("next\r");
    EXPECT_EQ(m.text(20, 1, 4), "next");
}

TEST_F(TerminalTest, AltCClearsTheReceiveWindowButNotTheStore) {
    start();
    receive("kept\r");
    press("Alt-C");
    for (int r = 1; r <= 22; ++r) EXPECT_EQ(m.row_text(r), std::string(80, ' ')) << r;
    EXPECT_EQ(commbuf_text(), "kept\r");
    // Clearing also takes the window's position back to the top: this text goes to row 1, not to
    // the row below the old line.
    receive("top");
    EXPECT_EQ(m.text(1, 1, 3), "top");
}

TEST_F(TerminalTest, AltPTogglesThePrinterEcho) {
    m.printer();
    start();
    EXPECT_EQ(m.text(23, 75, 3), "---");
    press("Alt-P");
    EXPECT_EQ(m.text(23, 75, 3), "PRN");
    EXPECT_EQ(printer_echo, 1);
    press("Alt-P");
    EXPECT_EQ(m.text(23, 75, 3), "---");
    EXPECT_EQ(printer_echo, 0);
}

// Alt-R first ends the counting of OK answers that a file send started.
TEST_F(TerminalTest, AltRSwitchesTheOkCounterOff) {
    start();
    receive("*** CONNECTED to N0CALL\r");
    ok_counter_enabled = 1;
    receive("OK\r");
    ASSERT_EQ(m.text(23, 60, 4), "OK=1");
    press("Alt-R");
    EXPECT_EQ(ok_counter_enabled, 0);
    press("Esc");   // out of the file browser, nothing sent
    EXPECT_EQ(m.text(23, 60, 8), "--------");
    // This OK arrives with the counter off, so ok_count stays at the 1 reached before Alt-R.
    receive("OK\r");
    EXPECT_EQ(m.text(23, 60, 8), "--------");
    EXPECT_EQ(ok_count, 1);
}

TEST_F(TerminalTest, CtrlEndResendsTheLastLine) {
    start();
    press("Ctrl-End");   // nothing sent yet: nothing to resend
    EXPECT_EQ(tnc.received(), "");
    EXPECT_EQ(m.row_text(19), std::string(80, ' '));
    type("again\r");
    // Empties the TNC's record; otherwise the check below would see the line twice.
    tnc.take_received();
    press("Ctrl-End");
    EXPECT_EQ(tnc.received(), "again\r");
    EXPECT_EQ(m.text(20, 1, 5), "again");
    EXPECT_EQ(m.attr(20, 1), 0x0F);
}

TEST_F(TerminalTest, CtrlEndAfterALongLineResendsItWithoutCr) {
    start();
    // The 241st character sends the line without Enter, so the stored line has no CR and the
    // resend must not add one.
    std::string line(241, 'z');
    type(line);
    tnc.take_received();
    press("Ctrl-End");
    EXPECT_EQ(tnc.received(), line);
}

TEST_F(TerminalTest, UnknownKeysDoNothing) {
    start();
    std::string before = screen_text(m);
    for (const char* key : {"F5", "F6", "F8", "Up", "Down", "Left", "Right", "Home", "End", "Ins", "Del", "Alt-Q"})
        press(key);
    EXPECT_EQ(screen_text(m), before);
    EXPECT_EQ(tnc.received(), "");
    EXPECT_TRUE(m.running());
}

TEST_F(TerminalTest, ExitPromptShowsTheBoxAndRestoresTheScreenOnNo) {
    start();
    std::string before = screen_text(m);
    int row = m.cursor_row(), col = m.cursor_col();
    // Each pass is compared with the same saved screen, so anything one answer leaves behind fails
    // here or in the next pass.
    for (const char* answer : {"n", "Esc", "F1", "Enter"}) {
        press("Alt-X");
        EXPECT_EQ(m.text(10, 32, 17), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
        EXPECT_EQ(m.text(11, 34, 13), " EXIT TO DOS ");
        EXPECT_EQ(m.text(12, 33, 15), std::string(15, '\xC4'));
        EXPECT_EQ(m.text(13, 34, 7), "    Y/N");
        EXPECT_EQ(m.attr(11, 34), 0x4F);
        if (std::string(answer).size() == 1) type(answer);
        else press(answer);
        EXPECT_TRUE(m.running()) << answer;
        EXPECT_EQ(screen_text(m), before) << answer;
        EXPECT_EQ(m.cursor_row(), row);
        EXPECT_EQ(m.cursor_col(), col);
    }
    EXPECT_EQ(tnc.received(), "");   // F1 in the box is an answer, not a command
}

TEST_F(TerminalTest, ExitPromptAcceptsCapitalY) {
    start();
    press("Alt-X");
    type("Y");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.exit_status(), 0);
}

TEST_F(TerminalTest, F3OpensTheCommDialog) {
    start();
    press("F3");
    EXPECT_EQ(m.text(3, 22, 25), "          1. Comm Port: 1");
    // The 2 changes the baud rate and \x1B is Esc, which closes the dialog; the new rate is read
    // at the TNC's end.
    type("2\x1B");
    EXPECT_EQ(tnc.settings().baud, 19200u);
    EXPECT_EQ(m.text(3, 22, 25).find("Comm Port"), std::string::npos);   // closed again
}

}  // namespace
