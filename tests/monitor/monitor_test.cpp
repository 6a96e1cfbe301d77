// The received-text monitor on the headless machine: lines fed byte by byte
// as the terminal loop feeds them, the status line read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/headless/headless.h"
#include "screen/screen.h"
#include "serial/com.h"
#include "terminal/monitor.h"

using namespace std::literals;

namespace {

// Columns count from 1 here: the fill starts at column 1 and covers 80 cells, so status(21, 60)
// reads through to the last one.
constexpr int STATUS_ROW = 23;
constexpr uint8_t STATUS_ATTR = 0x1E;
const std::string DASHES(80, '-');

// The monitor keeps its state in globals that outlive a fixture object, while gtest builds a new m
// and tnc for each test. SetUp therefore has to put the globals back, and a test that runs several
// cases calls fresh_status() again before each.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        com_open(0, 9600, 8, 0, rx_ring_size);
        fresh_status();
    }
    // Not connected, nothing known, and the loop's start-up fill of row 23.
    void fresh_status() {
        connected = 0;
        // Clearing the first byte is enough to make each of these an empty C string; the bytes
        // behind it stay as they were.
        peer_call[0] = node_name[0] = node_config_name[0] = '\0';
        ok_counter_enabled = ok_count = 0;
        rx_line[0] = '\0';
        rx_length = 0;
        scr_fill_attr(STATUS_ROW, 1, '-', STATUS_ATTR, 80, 0);
        // Drops what the peer has collected so far. Without this, the Ctrl-C sent by one
        // disconnect case would still be there when the next case compares its sent bytes.
        tnc.take_received();
    }
    // Each byte as the loop hands it over; at CR the line is scanned, then emptied.
    void receive(std::string_view bytes) {
        // The CR is appended before the scan, so the scanned line still ends in it. Text after the
        // last CR stays in rx_line and would begin the next call's first line. The view carries
        // its own length, so a NUL is fed like other bytes.
        for (char c : bytes) {
            term_rx_append(uint8_t(c));
            if (c == '\r') {
                term_scan_line();
                // Text and length are two records of the same line and must be reset together, or
                // the next append would not start at the front.
                rx_line[0] = '\0';
                rx_length = 0;
            }
        }
    }
    std::string status(int col, int length) const { return m.text(STATUS_ROW, col, length); }
    // The text and its terminator must fit in the field, as strcpy checks no length.
    void set_alert(const char* text) { std::strcpy(config.alert_text, text); }

    // Must be declared before tnc: members are initialised in declaration order, and tnc is a
    // reference obtained from m.
    pc::Headless m;
    pc::Peer& tnc = m.com(0);
};

// ---- connect, node and disconnect reports --------------------------------

struct ScanCase {
    const char* name;
    // A view rather than a C string, because one case starts with a NUL and a plain pointer would
    // make that line look empty.
    std::string_view lines;
    int connected;
    const char* peer_call;
    const char* node_name;
    const char* node_config_name;
    // The call is shown from column 1 and the node name from column 10, each at most six
    // characters with dashes behind. In "W1AW----- BBS-------" the blank in column 10 is the first
    // character of the node name " BBS".
    const char* status_1_20;
    std::string_view sent;
};

// Cases with several CRs check the state carried from line to line. For the node lines, the text
// after the "3100" is cut at a delimiter and then to six characters: " ONE TWO,3" becomes " ONE
// TWO" and then " ONE T". The table name, made when the connected call is CONFIG, comes from the
// same text without its leading blanks, cut to 20 characters before ".TBL": A to T of the alphabet
// case.
const ScanCase SCAN_CASES[] = {
    {"asterisk form, base call cut at its SSID", "*** CONNECTED to N0CALL-5\r",
     1, "N0CALL", "", "", "N0CALL--------------", ""},
    {"colon form after a node name", "BBS1: CONNECTED to W1AW\r",
     1, "W1AW", "", "", "W1AW----------------", ""},
    {"node program's form", "NODEA:N0AAA} Connected to N0BBB-1\r",
     1, "N0BBB", "", "", "N0BBB---------------", ""},
    {"node program's form, then its disconnect", "NODEA:N0AAA} Connected to N0BBB-1\r*** DISCONNECTED\r",
     0, "", "", "", "--------------------", "\x03"},
    {"a TNC's form wins over the node program's", "} Connected to AAA *** CONNECTED to BBB\r",
     1, "BBB", "", "", "BBB-----------------", ""},
    {"node program's form in lower case is not a report", "} connected to N0BBB\r",
     0, "", "", "", "--------------------", ""},
    {"call ends at a blank", "*** CONNECTED to K1ABC via DIGI\r",
     1, "K1ABC", "", "", "K1ABC---------------", ""},
    {"call ends at a slash", "*** CONNECTED to K1ABC/P\r",
     1, "K1ABC", "", "", "K1ABC---------------", ""},
    {"call ends at a comma", "*** CONNECTED to K1ABC,DIGI\r",
     1, "K1ABC", "", "", "K1ABC---------------", ""},
    {"call ends at angle brackets", "*** CONNECTED to K1A<>\r",
     1, "K1A", "", "", "K1A-----------------", ""},
    {"call ends at a BEL", "*** CONNECTED to K1A\a\r",
     1, "K1A", "", "", "K1A-----------------", ""},
    {"leading blank stays in the call", "*** CONNECTED to  K1A\r",
     1, " K1A", "", "", " K1A----------------", ""},
    {"leading dash stays in the call", "*** CONNECTED to -K1A-2\r",
     1, "-K1A", "", "", "-K1A----------------", ""},
    {"overlong call cut to six", "*** CONNECTED to ABCDEFGHIJKL\r",
     1, "ABCDEF", "", "", "ABCDEF--------------", ""},
    {"lower case is no report", "*** connected to W1AW\r",
     0, "", "", "", "--------------------", ""},
    {"NUL from the TNC before the report", "\0*** CONNECTED to W1AW\r"sv,
     1, "W1AW", "", "", "W1AW----------------", ""},
    {"connect report while connected ignored", "*** CONNECTED to AAA\r*** CONNECTED to BBB\r",
     1, "AAA", "", "", "AAA-----------------", ""},
    {"node, disconnect and OK ignored while not connected", "X-0 @ 3100 NODE1\r*** DISCONNECTED\rOK\r",
     0, "", "", "", "--------------------", ""},
    {"node line while connected", "*** CONNECTED to W1AW\rKA-0 @ 3100 BBS-3\r",
     1, "W1AW", " BBS", "", "W1AW----- BBS-------", ""},
    {"node field keeps blanks, cut at the base delimiters", "*** CONNECTED to W1AW\rX-0 @ 3100 ONE TWO,3\r",
     1, "W1AW", " ONE T", "", "W1AW----- ONE T-----", ""},
    {"table request from CONFIG", "*** CONNECTED to CONFIG\rX-0 @ 3100 ABC-7>\r",
     1, "CONFIG", " ABC", "ABC.TBL", "CONFIG--- ABC-------", ""},
    {"CONFIG with an SSID is still CONFIG", "*** CONNECTED to CONFIG-2\rX-0 @ 3100 ABC\r",
     1, "CONFIG", " ABC", "ABC.TBL", "CONFIG--- ABC-------", ""},
    {"the table name drops the blanks the status line keeps", "*** CONNECTED to CONFIG\rN0DE-0 @ 3100   KVNET\r",
     1, "CONFIG", "   KVN", "KVNET.TBL", "CONFIG---   KVN-----", ""},
    {"overlong node name cut, table name keeps its suffix",
     "*** CONNECTED to CONFIG\rX-0 @ 3100 ABCDEFGHIJKLMNOPQRSTUVWXYZ\r",
     1, "CONFIG", " ABCDE", "ABCDEFGHIJKLMNOPQRST.TBL", "CONFIG--- ABCDE-----", ""},
    {"disconnect clears everything and sends Ctrl-C",
     "*** CONNECTED to CONFIG\rX-0 @ 3100 ABC\r*** DISCONNECTED\r",
     0, "", "", "", "--------------------", "\x03"},
    {"node and disconnect on one line", "*** CONNECTED to CONFIG\rX-0 @ 3100 ND *** DISCONNECTED\r",
     0, "", "", "", "--------------------", "\x03"},
    {"disconnect after a node delimiter on one line",
     "*** CONNECTED to CONFIG\rX-0 @ 3100 ND-1 *** DISCONNECTED\r",
     0, "", "", "", "--------------------", "\x03"},
    {"connect again after a disconnect", "*** CONNECTED to AAA\r*** DISCONNECTED\r*** CONNECTED to BBB\r",
     1, "BBB", "", "", "BBB-----------------", "\x03"},
};

TEST_F(MonitorTest, ScansReportsInBothStates) {
    for (const ScanCase& c : SCAN_CASES) {
        SCOPED_TRACE(c.name);
        fresh_status();
        receive(c.lines);
        EXPECT_EQ(connected, c.connected);
        EXPECT_STREQ(peer_call, c.peer_call);
        EXPECT_STREQ(node_name, c.node_name);
        EXPECT_STREQ(node_config_name, c.node_config_name);
        EXPECT_EQ(status(1, 20), c.status_1_20);
        // With the 20 columns above this covers the whole row, so a report that writes outside its
        // own fields is caught.
        EXPECT_EQ(status(21, 60), DASHES.substr(0, 60));
        EXPECT_EQ(tnc.received(), c.sent);
    }
}

TEST_F(MonitorTest, NodeFromAnotherStationClearsTheTableName) {
    receive("*** CONNECTED to CONFIG\rX-0 @ 3100 ABC\r");
    // Shows that a table name was really set; otherwise the empty name at the end would prove
    // nothing.
    ASSERT_STREQ(node_config_name, "ABC.TBL");
    receive("*** DISCONNECTED\r*** CONNECTED to W1AW\rX-0 @ 3100 DEF\r");
    EXPECT_STREQ(node_name, " DEF");
    EXPECT_STREQ(node_config_name, "");
}

TEST_F(MonitorTest, StatusWritesKeepAttributesAndCursor) {
    // BIOS positions count from 0 and the machine's cursor_row() and cursor_col() from 1, so 24, 5
    // is read back as 25, 6. The cursor starts away from the status row, so a status write that
    // left it there would show.
    bios_set_cursor(24, 5);
    receive("*** CONNECTED to CONFIG\rX-0 @ 3100 ABC\rOK\r*** DISCONNECTED\r");
    term_printer_toggle();
    term_ok_counter_off();
    EXPECT_EQ(m.row_attrs(STATUS_ROW), std::string(80, char(STATUS_ATTR)));
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 6);
}

// ---- the line buffer --------------------------------------------------------

TEST_F(MonitorTest, LongLineKeepsItsLastCharacters) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += char('a' + i % 26);
    for (char c : bytes) {
        term_rx_append(uint8_t(c));
        // Checked after every byte, not just at the end: once the buffer is full each append must
        // drop old text and still leave the terminator exactly at rx_length.
        ASSERT_LE(rx_length, 255);
        ASSERT_EQ(std::strlen(rx_line), rx_length);
    }
    // 300 bytes into 255 places lose the first 45, so the kept text starts with byte 45, a 't' (45
    // % 26 = 19).
    EXPECT_EQ(std::string(rx_line), bytes.substr(300 - 255));
}

TEST_F(MonitorTest, LongLineEndingInAConnectReportIsRecognised) {
    const std::string report = "*** CONNECTED to W1AW-7\r";
    // The report is 24 bytes, so 276 x's come before it. Of the 300 bytes the last 255 remain: 231
    // x's and the whole report.
    receive(std::string(300 - report.size(), 'x') + report);
    EXPECT_EQ(connected, 1);
    EXPECT_STREQ(peer_call, "W1AW");
    EXPECT_EQ(status(1, 10), "W1AW------");
}

// ---- the OK counter -----------------------------------------------------------

TEST_F(MonitorTest, CountsOkAnswersWhileConnectedAndEnabled) {
    receive("*** CONNECTED to W1AW\r");
    ok_counter_enabled = 1;
    receive("OK\r");
    EXPECT_EQ(status(60, 8), "OK=1----");
    receive("OK\r");
    EXPECT_EQ(ok_count, 2);
    EXPECT_EQ(status(60, 8), "OK=2----");
    receive("NOT YET\r");
    EXPECT_EQ(ok_count, 2);
}

TEST_F(MonitorTest, OkAnswersNotCountedWhenOffOrNotConnected) {
    ok_counter_enabled = 1;
    // Counting needs both conditions. Here the counter is on without a connection; below there is
    // a connection with the counter off.
    receive("OK\rOK\r");
    EXPECT_EQ(ok_count, 0);
    receive("*** CONNECTED to W1AW\r");
    ok_counter_enabled = 0;
    receive("OK\r");
    EXPECT_EQ(ok_count, 0);
    EXPECT_EQ(status(60, 8), "--------");
}

TEST_F(MonitorTest, CounterOffRestoresDashes) {
    receive("*** CONNECTED to W1AW\r");
    ok_counter_enabled = 1;
    receive("OK\r");
    term_ok_counter_off();
    EXPECT_EQ(ok_counter_enabled, 0);
    EXPECT_EQ(status(60, 8), "--------");
    receive("OK\r");
    // Still the one from before: switching the counter off blanks its field but keeps the number,
    // and the later OK is not added.
    EXPECT_EQ(ok_count, 1);
    EXPECT_EQ(status(60, 8), "--------");
}

// ---- the alert ------------------------------------------------------------------

TEST_F(MonitorTest, AlertPlaysFiveRisingSweeps) {
    set_alert("QST");
    uint64_t start = m.clock_us();
    receive("CQ QST de W1AW\r");
    const auto& tones = m.tones();
    // Five sweeps of 130 steps make 650 tones, and each is logged twice, once when it starts and
    // once when it stops.
    ASSERT_EQ(tones.size(), 2u * 650);
    for (size_t i = 0; i < 650; ++i) {
        const auto& on = tones[2 * i];
        const auto& off = tones[2 * i + 1];
        // The timer takes a whole-number divisor, so the tone is a few Hz off.
        double hertz = 700.0 + 10.0 * double(i % 130);
        // The PC timer runs at about 1193182 Hz, so a divisor off by one moves the tone by roughly
        // hertz squared over that: 3.3 Hz at the top step of 1990 Hz, where the tolerance is about
        // 5.
        EXPECT_NEAR(double(on.hertz), hertz, hertz / 400) << i;
        EXPECT_EQ(off.hertz, 0u) << i;
        EXPECT_EQ(off.time_us - on.time_us, 5000u) << i;
        if (i > 0) {
            uint64_t gap = on.time_us - tones[2 * i - 1].time_us;
            // Steps within a sweep follow each other without a break; the 100 ms pause comes
            // before steps 130, 260, 390 and 520.
            EXPECT_EQ(gap, i % 130 == 0 ? 100000u : 0u) << i;
        }
    }
    EXPECT_EQ(tones.front().time_us, start);
    // 650 tones of 5 ms are 3.25 s, and the four pauses between five sweeps add 0.4 s. The clock
    // check below shows that no pause follows the last sweep.
    EXPECT_EQ(tones.back().time_us - start, 3650000u);
    EXPECT_EQ(m.clock_us() - start, 3650000u);
}

TEST_F(MonitorTest, AlertSoundsInBothStatesAlongWithTheReports) {
    set_alert("W1AW");
    receive("*** CONNECTED to W1AW\r");
    EXPECT_EQ(m.tones().size(), 1300u);
    EXPECT_STREQ(peer_call, "W1AW");
    receive("*** DISCONNECTED by W1AW\r");
    // The tone log keeps growing within a test, so the second alert brings it to twice 1300.
    EXPECT_EQ(m.tones().size(), 2600u);
    EXPECT_EQ(connected, 0);
}

TEST_F(MonitorTest, NoAlertWithoutAMatch) {
    struct {
        const char* alert;
        const char* line;
    } cases[] = {
        {"", "*** CONNECTED to W1AW\r"},
        {"", "\r"},
        {"QST", "qst in lower case\r"},
        {"QST", "QS T\r"},
    };
    // The tone log is not emptied between cases, so one wrong alert also fails the cases after it;
    // the first trace reported is the one to look at.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fresh_status();
        set_alert(c.alert);
        receive(c.line);
        EXPECT_TRUE(m.tones().empty());
    }
}

TEST_F(MonitorTest, AlertTextWithoutTerminatorIsReadOnlyWithinItsField) {
    // Fills the field to its last byte and leaves no terminator. A search that stopped at a NUL
    // would run on into whatever follows the field.
    std::memset(config.alert_text, 'Z', sizeof config.alert_text);
    receive("ZZZZ\r");
    EXPECT_TRUE(m.tones().empty());
}

TEST_F(MonitorTest, ReceptionGoesOnDuringTheAlert) {
    set_alert("QST");
    // Has to be scheduled before receive(), which returns only when the alert is over. Two seconds
    // in lies well inside the alert's 3.65 s.
    tnc.at(m.clock_us() + 2000000, [](pc::Peer& p) { p.send("late"); });
    receive("QST\r");
    // The four bytes of "late". The QST line is not among them, since receive() hands its bytes
    // straight to the monitor and bypasses the port.
    EXPECT_EQ(com_rx_count(), 4);
}

// ---- the printer -------------------------------------------------------------------

TEST_F(MonitorTest, PrinterReadyOnlyWhenSelectedWithoutError) {
    EXPECT_EQ(term_printer_ready(), 0);   // no printer wired
    // The first call of printer() also wires the printer; until then the machine has none.
    m.printer().set_ready(true);
    EXPECT_EQ(term_printer_ready(), 1);
    m.printer().set_ready(false);
    EXPECT_EQ(term_printer_ready(), 0);
}

// Ready means selected without an I/O error; busy, paper out, acknowledge
// and time-out are not looked at.
TEST_F(MonitorTest, PrinterStatusBitsOutsideTheMaskAreIgnored) {
    // Two bits decide: 0x10 (selected) must be set and 0x08 (I/O error) clear, so ready means
    // status & 0x18 equals 0x10. 0x51 gives 0x10 and is ready; 0xB8 gives 0x18 and 0x80 gives 0,
    // and neither is.
    const struct {
        uint8_t status;
        int ready;
    } cases[] = {
        {0x90, 1},   // selected, not busy
        {0x10, 1},   // selected, busy
        {0x30, 1},   // selected, paper out, busy
        {0x51, 1},   // selected, acknowledge, time-out
        {0x18, 0},   // selected, I/O error
        {0xB8, 0},   // I/O error beside paper out
        {0x80, 0},   // not selected
        {0x00, 0},
    };
    for (const auto& c : cases) {
        m.printer().set_status(c.status);
        EXPECT_EQ(term_printer_ready(), c.ready) << std::hex << int(c.status);
    }
}

TEST_F(MonitorTest, PrinterToggleShowsItsState) {
    // Called for its effect alone: with no printer wired the toggle would be refused.
    m.printer();
    EXPECT_EQ(status(75, 3), "---");
    EXPECT_EQ(printer_echo, 0);
    term_printer_toggle();
    EXPECT_EQ(printer_echo, 1);
    EXPECT_EQ(status(75, 3), "PRN");
    term_printer_toggle();
    EXPECT_EQ(printer_echo, 0);
    EXPECT_EQ(status(75, 3), "---");
}

// No printer at all answers time-out: Alt-P is refused with a beep, the
// echo stays off, and the machine is asked (it tells how to wire one).
TEST_F(MonitorTest, PrinterToggleWithNoPrinterKeepsTheEchoOff) {
    term_printer_toggle();
    EXPECT_EQ(printer_echo, 0);
    EXPECT_EQ(status(75, 3), "---");
    EXPECT_FALSE(m.tones().empty());
    EXPECT_GE(m.printer_missing_count(), 1);
    m.printer();   // wired now: the next Alt-P takes
    term_printer_toggle();
    EXPECT_EQ(printer_echo, 1);
    EXPECT_EQ(status(75, 3), "PRN");
}

}  // namespace
