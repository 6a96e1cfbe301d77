#include <string>

#include "serial/com.h"
#include "terminal/commbuf.h"
#include "terminal/monitor.h"
#include "terminal_fixture.h"

namespace {

std::string rule(int n) { return std::string(size_t(n), '-'); }

TEST_F(TerminalTest, StartupDrawsWelcomeTextAndStatusLine) {
    start();
    const char* welcome[] = {
        "Welcome to KORVANE version 2.7",
        "This program was written to allow you to be able",
        "to edit TXT files and to create and send TXT files to",
        "another connected Packet station",
        "",
        "Available commands are :",
        "F1 - Send control c (03hex) to tnc.",
        "F2 - Send converse command to tnc.",
        "F3 - Setup communications parameters.",
        "F4 - Change color parameters.",
        "F7 - Change alert text.",
        "F9 - Create table file using K.EXE. (K.EXE must be in same dir as this pgm)",
        "F10- Create/edit CNF file. (32k max size)",
        "ALT P to toggle printer on/off",
        "ALT R to send ASCII or TEXT file.",
        "ALT X to exit",
    };
    for (int i = 0; i < 16; ++i) {
        std::string want = welcome[i];
        want.resize(80, ' ');
        EXPECT_EQ(m.row_text(i + 1), want) << "row " << i + 1;
    }
    std::string rule_row = rule(74);
    rule_row.resize(80, ' ');
    EXPECT_EQ(m.row_text(17), rule_row);
    EXPECT_EQ(m.row_text(23), rule(31) + " KORVANE Ver 2.7 " + rule(32));
    EXPECT_EQ(m.row_attrs(23), std::string(80, '\x0F'));
    EXPECT_EQ(m.row_attrs(1), std::string(80, '\x07'));
    EXPECT_EQ(m.row_attrs(24), std::string(80, '\x0F'));
    // the welcome text left the hardware cursor after "ALT X to exit"; the
    // transmit window's three CRs put it at the start of its last row
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);
    EXPECT_EQ(m.now_ms(), 2000u);
}

TEST_F(TerminalTest, ReceivedTextIsShownAndStoredWithoutLineFeeds) {
    m.printer();
    start();
    printer_echo = 1;
    receive("hello\r\nworld\r\n");
    EXPECT_EQ(m.text(19, 1, 5), "hello");
    EXPECT_EQ(m.text(20, 1, 5), "world");
    EXPECT_EQ(commbuf_text(), "hello\rworld\r");
    EXPECT_EQ(m.printer().bytes(), "hello\r\nworld\r\n");   // an LF after each CR, the TNC's LF never
}

// A printer that is not ready loses what arrives meanwhile, silently, and
// the echo stays on; one that is busy or out of paper still counts as ready.
TEST_F(TerminalTest, PrinterEchoSkipsBytesWhileThePrinterIsNotReady) {
    m.printer();
    start();
    press("Alt-P");
    m.printer().set_status(0x18);   // I/O error
    receive("lost\r");
    EXPECT_EQ(m.printer().bytes(), "");
    EXPECT_EQ(printer_echo, 1);
    EXPECT_EQ(m.text(23, 75, 3), "PRN");
    EXPECT_EQ(m.text(19, 1, 4), "lost");   // shown and stored all the same
    EXPECT_EQ(commbuf_text(), "lost\r");
    m.printer().set_status(0x30);   // paper out and busy, selected without error
    receive("kept\r");
    EXPECT_EQ(m.printer().bytes(), "kept\r\n");
}

TEST_F(TerminalTest, BellFromTheTncIsShownAndSounded) {
    start();
    size_t tones = m.tones().size();
    receive("\x07");
    EXPECT_EQ(m.ch(19, 1), 0x07);
    EXPECT_GT(m.tones().size(), tones);
}

TEST_F(TerminalTest, BytesDuringTheStartupPauseAreDiscarded) {
    tnc.send("noise during start-up\r");
    start();
    EXPECT_EQ(commbuf_text(), "");
    EXPECT_EQ(m.row_text(19), std::string(80, ' '));
    EXPECT_EQ(com_rx_count(), 0);
}

TEST_F(TerminalTest, ControlAToFGoOutAtOnceWithoutEcho) {
    start();
    type("\x01\x02\x03\x04\x05\x06");
    EXPECT_EQ(tnc.received(), "\x01\x02\x03\x04\x05\x06");
    EXPECT_EQ(tx_length, 0);
    EXPECT_EQ(m.row_text(25), std::string(80, ' '));
}

TEST_F(TerminalTest, TypedLineIsEchoedCollectedAndSentWithItsCr) {
    start();
    type("ab\x07\tc");
    EXPECT_EQ(std::string(tx_line), "ab\x07\tc");
    EXPECT_EQ(m.text(25, 1, 5), "ab\x07\tc");
    EXPECT_EQ(tnc.received(), "");
    press("Enter");
    EXPECT_EQ(tnc.received(), "ab\x07\tc\r");
    EXPECT_EQ(std::string(last_line), "ab\x07\tc\r");
    EXPECT_EQ(m.text(19, 1, 5), "ab\x07\tc");
    EXPECT_EQ(m.attr(19, 1), 0x0F);   // own lines in the transmit colour
    EXPECT_EQ(m.row_text(25), std::string(80, ' '));
    EXPECT_EQ(tx_length, 0);
}

TEST_F(TerminalTest, BackspaceEditsTheLine) {
    start();
    press("Backspace");   // on an empty line: still empty
    EXPECT_EQ(tx_length, 0);
    type("abc\b\bd");
    EXPECT_EQ(std::string(tx_line), "ad");
    EXPECT_EQ(m.text(25, 1, 3), "ad ");
}

TEST_F(TerminalTest, BackspaceAtTheSecondTransmitRowGoesBackToTheFirst) {
    start();
    std::string first(79, 'a');
    type(first + "b");   // the 80th character wraps the echo onto row 25
    EXPECT_EQ(m.text(24, 80, 1), "b");
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);
    press("Backspace");
    EXPECT_EQ(std::string(tx_line), first);
    EXPECT_EQ(m.text(24, 80, 1), " ");   // what the rows show is what goes out
    EXPECT_EQ(m.cursor_row(), 24);
    EXPECT_EQ(m.cursor_col(), 80);
    type("c");
    EXPECT_EQ(m.text(24, 80, 1), "c");
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);
    press("Enter");
    EXPECT_EQ(tnc.received(), first + "c\r");
}

TEST_F(TerminalTest, BackspaceOnTheFirstTransmitRowAfterASentLineStays) {
    start();
    type("sent\r");
    std::string row24 = m.row_text(24);
    press("Backspace");   // nothing typed: nothing to take back
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);
    EXPECT_EQ(m.row_text(24), row24);
}

TEST_F(TerminalTest, EnterOnAnEmptyLineSendsALoneCr) {
    start();
    press("Enter");
    EXPECT_EQ(tnc.received(), "\r");
    EXPECT_EQ(std::string(last_line), "\r");
}

TEST_F(TerminalTest, TheLongestLineGoesWithoutCr) {
    start();
    std::string line(241, 'x');
    type(line);
    EXPECT_EQ(tnc.received(), line);
    EXPECT_EQ(std::string(last_line), line);
    type("y");
    EXPECT_EQ(std::string(tx_line), "y");
}

TEST_F(TerminalTest, TypedKeyEndsTheOkCounter) {
    start();
    ok_counter_enabled = 1;
    type("a");
    EXPECT_EQ(ok_counter_enabled, 0);
    EXPECT_EQ(m.text(23, 60, 8), rule(8));
}

TEST_F(TerminalTest, LineTypedWhileCtsIsOffDoesNotHang) {
    start();
    tnc.set_cts(false);
    type("hello\r");
    EXPECT_TRUE(m.running());
    EXPECT_EQ(tnc.received(), "");
    EXPECT_EQ(m.text(23, 22, 8), " NO CTS ");
    EXPECT_EQ(m.text(19, 1, 5), "hello");   // shown as typed
    tnc.set_cts(true);
    type("again\r");
    EXPECT_EQ(tnc.received(), "again\r");
    EXPECT_EQ(m.text(23, 22, 8), rule(8));
}

TEST_F(TerminalTest, LoadedPortReplacesTheDefaultOne) {
    pc::Peer& com2 = m.com(1);
    ConfigRecord record = config_defaults;
    record.port = 1;
    record.baud = 2400;
    start(record);
    EXPECT_EQ(serial_port.reg_data, 0x2F8);
    EXPECT_EQ(com2.settings().baud, 2400u);
    EXPECT_TRUE(com2.dtr());
    EXPECT_FALSE(tnc.dtr());                 // COM1 closed again
    EXPECT_EQ(port_in(0x3FC), 0x00);
    EXPECT_EQ(get_vector(0x0C), nullptr);    // its vector given back
    EXPECT_EQ(get_vector(0x0B), &com_isr);
    com2.send("on com2\r");
    m.run();
    EXPECT_EQ(m.text(19, 1, 7), "on com2");
}

// NO LINE while the port's CTS, DSR and DCD are all off (nothing on the
// line); any one of them on takes it away. The rest of the row stays.
TEST_F(TerminalTest, NoLineShowsWhileNothingIsOnTheLine) {
    start();
    EXPECT_EQ(m.text(23, 50, 9), rule(9));
    struct Case {
        bool cts, dsr, dcd;
        const char* mark;
    } const cases[] = {
        {false, false, false, " NO LINE "}, {true, false, false, "---------"}, {false, true, false, "---------"},
        {false, false, true, "---------"},  {false, false, false, " NO LINE "}, {true, true, true, "---------"},
    };
    for (const Case& c : cases) {
        tnc.set_cts(c.cts);
        tnc.set_dsr(c.dsr);
        tnc.set_dcd(c.dcd);
        m.run();
        EXPECT_EQ(m.text(23, 50, 9), c.mark) << c.cts << c.dsr << c.dcd;
        EXPECT_EQ(m.text(23, 1, 49), rule(31) + " KORVANE Ver 2.7 " + rule(1));
        EXPECT_EQ(m.text(23, 59, 22), rule(22));
    }
}

// A paste goes to the TNC as typed lines do, its line ends as Enter.
TEST_F(TerminalTest, PastedLinesGoToTheTncAsTyped) {
    start();
    m.paste("C ECHO\rhello there\r");
    m.run();
    EXPECT_EQ(tnc.received(), "C ECHO\rhello there\r");
    EXPECT_EQ(m.text(19, 1, 6), "C ECHO");
    EXPECT_EQ(m.text(20, 1, 11), "hello there");
}

// A port that nothing is wired to is told when the program keeps it open
// (not the start-up's first open on COM1, which the settings move to COM2
// at once), and shows NO LINE while it is the terminal's port.
TEST(TerminalPorts, APortWithoutALineIsToldAndShowsNoLine) {
    pc::Headless m;
    pc::Peer& com2 = m.com(1);
    ConfigRecord record = config_defaults;
    record.port = 1;
    m.write_file("KORVANE.CFG", std::string(reinterpret_cast<const char*>(&record), sizeof record));
    m.start(term_main);
    ASSERT_TRUE(m.run());
    EXPECT_TRUE(m.ports_without_line().empty());
    EXPECT_EQ(m.text(23, 50, 9), rule(9));

    m.key("F3");
    m.run();
    m.type("111\r");   // COM3, COM4, COM1
    m.run();
    EXPECT_EQ(m.ports_without_line(), std::vector<int>{0});
    EXPECT_EQ(m.text(23, 50, 9), " NO LINE ");

    m.key("F3");
    m.run();
    m.type("1\r");   // COM2 again
    m.run();
    EXPECT_EQ(m.text(23, 50, 9), rule(9));
    com2.send("on com2\r");
    m.run();
    EXPECT_EQ(m.text(19, 1, 7), "on com2");
    EXPECT_EQ(m.ports_without_line(), std::vector<int>{0});
}

TEST_F(TerminalTest, AltXWithYesEndsWithStatusZero) {
    start();
    press("Alt-X");
    EXPECT_TRUE(m.running());
    type("y");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.exit_status(), 0);
    EXPECT_EQ(m.row_text(1), std::string(80, ' '));   // the exit handler cleared the screen
    EXPECT_EQ(port_in(0x3FC), 0x00);                   // and closed the port
}

TEST_F(TerminalTest, NoMemoryForAWindowEndsWithStatusOneThroughTheExitHandler) {
    start();
    m.fail_allocation(1);   // the exit prompt's window record
    press("Alt-X");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.exit_status(), 1);
    EXPECT_EQ(port_in(0x3FC), 0x00);   // the exit handler closed the port
}

void no_block_buffer_then_run() { term_main(); }

TEST_F(TerminalTest, StartsWithoutTheBlockBuffer) {
    m.fail_allocation_of_size(32000);
    write_config(config_defaults);
    m.start(no_block_buffer_then_run);
    ASSERT_TRUE(m.run());
    EXPECT_EQ(block_buffer, nullptr);
    receive("still here\r");
    EXPECT_EQ(m.text(19, 1, 10), "still here");
}

}  // namespace
