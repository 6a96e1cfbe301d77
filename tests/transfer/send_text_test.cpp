// Alt-R: a text file to the TNC, the table file a node asked for, the
// wait for Clear To Send, Esc, and what the TNC sends meanwhile.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "serial/com.h"
#include "transfer_fixture.h"

namespace {

const std::string OK_OFF = "--------";
const std::string SELECT_TITLE = " SELECT ASCII FILE TO SEND TO TNC ";

bool browser_shown(pc::Headless& m) { return m.row_text(19).find(SELECT_TITLE) != std::string::npos; }

// The bytes of a file go out as stored, and after a complete file one CR.
// One session, a file after the other, as an operator sends them.
TEST_F(TransferTest, SendsTheFileAsStored) {
    const struct {
        const char* name;
        std::string file;
        std::string sent;
        std::string ok_field;   // what the status line shows afterwards
    } cases[] = {
        {"CR LF lines", "A\r\nB\r\n", "A\r\nB\r\n\r", "OK=0----"},
        {"empty", "", "\r", "OK=0----"},
        {"no line end at the end", "MYCALL N0CALL", "MYCALL N0CALL\r", "OK=0----"},
        {"every other byte as it is", std::string("\x00\x01\x7F\x80\xFF\x1B\b\t", 8),
         std::string("\x00\x01\x7F\x80\xFF\x1B\b\t\r", 9), "OK=0----"},
        {"a Ctrl-Z ends it", "ab\r\n\x1A" "cd\r\n", "ab\r\n", OK_OFF},
        {"a Ctrl-Z first", "\x1A" "text", "", OK_OFF},
        // An LF alone goes as CR LF: the TNC gets the same bytes for the
        // same text whichever line ends its file has.
        {"LF lines", "one\ntwo\nthree\n", "one\r\ntwo\r\nthree\r\n\r", "OK=0----"},
        {"the same with CR LF", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree\r\n\r", "OK=0----"},
        {"CR lines as stored", "one\rtwo\r", "one\rtwo\r\r", "OK=0----"},
        {"mixed line ends", "a\r\nb\nc\rd\n\ne", "a\r\nb\r\nc\rd\r\n\r\ne\r", "OK=0----"},
        {"an LF first", "\nx", "\r\nx\r", "OK=0----"},
        {"a Ctrl-Z behind an LF", "ab\n\x1A" "cd\n", "ab\r\n", OK_OFF},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.write_file("TEXT.TXT", c.file);
        press("Alt-R");
        pick('t');
        EXPECT_EQ(tnc.take_received(), c.sent);
        EXPECT_EQ(status_ok_field(), c.ok_field);
        EXPECT_TRUE(m.running());
        EXPECT_FALSE(browser_shown(m));
        EXPECT_EQ(m.row_text(1).find("SEND TEXT FILE"), std::string::npos);   // the window is closed
        EXPECT_EQ(m.cursor_shape(), 0x0607);
    }
}

TEST_F(TransferTest, TheWindowShowsTheFileWithoutItsLfs) {
    config.rx_color = 0x1E;
    ConfigRecord record = config_defaults;
    record.rx_color = 0x1E;
    m.write_file("AB.TXT", "A\r\nB\r\n");
    start(record);
    tnc.set_paced(true);   // about a millisecond a byte at 9600
    std::vector<std::string> rows;
    uint8_t frame_attr = 0, text_attr = 0;
    uint16_t shape = 0;
    press("Alt-R");
    bar_to('a');
    // A CR LF B CR gone out: both lines show while the last LF and the
    // closing CR follow
    when_received(5, [&] {
        for (int r = 1; r <= 5; ++r) rows.push_back(m.row_text(r));
        frame_attr = m.attr(1, 1);
        text_attr = m.attr(2, 2);
        shape = m.cursor_shape();
    });
    press("Enter");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[0].find("\xCD SEND TEXT FILE AB.TXT TO TNC \xCD"), std::string::npos);
    EXPECT_EQ(rows[1], "\xBA" "A" + std::string(77, ' ') + "\xBA");
    EXPECT_EQ(rows[2], "\xBA" "B" + std::string(77, ' ') + "\xBA");
    EXPECT_EQ(rows[3], "\xBA" + std::string(78, ' ') + "\xBA");
    EXPECT_EQ(frame_attr, 0x1E);
    EXPECT_EQ(text_attr, 0x1E);
    EXPECT_EQ(shape & 0x2000, 0x2000);   // hidden while the file goes out
    EXPECT_EQ(tnc.received(), "A\r\nB\r\n\r");
}

TEST_F(TransferTest, EscInTheBrowserSendsNothingAndOpensNoWindow) {
    m.write_file("TEXT.TXT", "never\r\n");
    start();
    std::string before = screen();
    press("Alt-R");
    ASSERT_TRUE(browser_shown(m));
    press("Esc");
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(tnc.received(), "");
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

// ---- the table file a node asked for ---------------------------------------------

TEST_F(TransferTest, TheNodesTableFileIsOffered) {
    const struct {
        const char* answer;
        bool sent_at_once;
    } cases[] = {{"y", true}, {"Y", true}, {"n", false}, {"Esc", false}, {"F1", false}, {"Shift-F6", false}};
    m.write_file("NODEA.TBL", "table line\r\n");
    start();
    node_asks_for("NODEA");
    ASSERT_STREQ(node_config_name, "NODEA.TBL");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        tnc.take_received();
        press("Alt-R");
        // n = 4 lines, w = 25: rows 10-15, columns 26-54
        EXPECT_EQ(m.text(10, 26, 29), "\xC9" + std::string(27, '\xCD') + "\xBB");
        EXPECT_EQ(m.text(11, 28, 25), " Send configfile to NODE ");
        EXPECT_EQ(m.text(12, 27, 27), std::string(27, '\xC4'));
        EXPECT_EQ(m.text(13, 28, 25), "       NODEA.TBL         ");
        EXPECT_EQ(m.text(14, 28, 25), "          Y/N            ");
        EXPECT_EQ(m.attr(11, 28), 0x4F);
        if (std::string(c.answer).size() == 1) type(c.answer);
        else press(c.answer);
        EXPECT_EQ(tnc.received(), c.sent_at_once ? "table line\r\n\r" : "");
        EXPECT_EQ(browser_shown(m), !c.sent_at_once);
        if (!c.sent_at_once) press("Esc");
        EXPECT_EQ(status_ok_field(), c.sent_at_once ? "OK=0----" : OK_OFF);
    }
}

TEST_F(TransferTest, AMissingTableFileIsSaidAndTheBrowserOpens) {
    m.write_file("OTHER.TXT", "other\r");
    start();
    node_asks_for("NODEB");
    press("Alt-R");
    // n = 3 lines, w = 27: rows 10-14, columns 25-55
    EXPECT_EQ(m.text(11, 27, 27), " Could not find NODEB.TBL  ");
    EXPECT_EQ(m.text(12, 26, 29), std::string(29, '\xC4'));
    EXPECT_EQ(m.text(13, 27, 27), "  Hit any key to continue. ");
    press("Space");
    ASSERT_TRUE(browser_shown(m));
    pick('o');
    EXPECT_EQ(tnc.received(), "other\r\r");
}

TEST_F(TransferTest, TheTableFileNameMustMatchExactly) {
    m.write_file("NODEA.TB", "not it\r");
    m.write_file("NODEA.TBLX", "not it either\r");
    start();
    node_asks_for("NODEA");
    press("Alt-R");
    EXPECT_EQ(m.text(11, 27, 25), " Could not find NODEA.TBL");
}

// A folder by the table file's name is found, and cannot be opened: the
// message goes where the cursor is, in the transmit window, and the screen
// keeps its layout.
TEST_F(TransferTest, AFileThatCannotBeOpenedIsSaidAtTheCursor) {
    std::filesystem::create_directory(m.c_path("NODEA.TBL"));
    start();
    node_asks_for("NODEA");
    type("ab");
    std::string status = m.row_text(23);
    int row = m.cursor_row(), col = m.cursor_col();
    press("Alt-R");
    type("y");
    // at the cursor, behind the typed "ab"; the line end scrolled the
    // transmit window one row
    ASSERT_EQ(row, 25);
    EXPECT_EQ(m.text(24, 1, col + 34), "ab" "Unable to open ASCII file...ABORTED");
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);
    EXPECT_EQ(m.row_text(23), status);   // the screen did not scroll
    EXPECT_EQ(m.text(20, 1, 14), "CONFIG-0 @ 310");
    EXPECT_EQ(tnc.received(), "");
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

// ---- waiting for the TNC ------------------------------------------------------------

TEST_F(TransferTest, CtsHeldOffForMinutesLosesNothingAndShowsTheNotice) {
    m.write_file("LINES.TXT", "line one\r\nline two\r\n");
    start();
    tnc.set_cts(false);
    std::string at_1s, at_4s;
    press("Alt-R");
    bar_to('l');
    const uint64_t t0 = m.clock_us();
    tnc.at(t0 + 1'000'000, [&](pc::Peer&) { at_1s = m.text(23, 22, 8); });
    tnc.at(t0 + 2'000'000, [&](pc::Peer&) {
        m.type("x");   // keys other than Esc are dropped
        m.key("F1");
    });
    tnc.at(t0 + 4'000'000, [&](pc::Peer&) { at_4s = m.text(23, 22, 8); });
    tnc.at(t0 + 150'000'000, [](pc::Peer& p) { p.set_cts(true); });
    press("Enter");
    EXPECT_EQ(at_1s, "--------");
    EXPECT_EQ(at_4s, " NO CTS ");
    EXPECT_EQ(tnc.received(), "line one\r\nline two\r\n\r");
    EXPECT_GE(m.clock_us() - t0, 150'000'000u);
    EXPECT_EQ(m.text(23, 22, 8), "--------");   // gone with the first byte
    EXPECT_EQ(status_ok_field(), "OK=0----");
    EXPECT_EQ(m.text(25, 1, 2), "  ");           // the x went nowhere
}

// CTS goes off after the last byte of the file: the closing CR waits as
// long as the file's bytes would, and goes when CTS comes back.
TEST_F(TransferTest, TheClosingCrWaitsForCtsToo) {
    m.write_file("AB.TXT", "ab");
    start();
    tnc.set_paced(true);   // about a millisecond a byte at 9600
    press("Alt-R");
    bar_to('a');
    when_received(1, [&] {   // a gone, b in the transmitter
        tnc.set_cts(false);
        tnc.at(m.clock_us() + 10'000'000, [](pc::Peer& p) { p.set_cts(true); });
    });
    press("Enter");
    EXPECT_EQ(tnc.received(), "ab\r");
    EXPECT_GE(m.now_ms(), 10'000u);
    EXPECT_EQ(status_ok_field(), "OK=0----");
}

TEST_F(TransferTest, EscStopsTheSend) {
    const struct {
        const char* name;
        bool cts;
        uint64_t esc_after_us;
    } cases[] = {
        {"while CTS is held off", false, 5'000'000},
        {"midway on a paced line", true, 50'000},
    };
    m.write_file("XS.TXT", std::string(200, 'x'));
    start();
    tnc.set_paced(true);   // about a millisecond a byte at 9600
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tnc.take_received();
        tnc.set_cts(c.cts);
        press("Alt-R");
        bar_to('x');
        tnc.at(m.clock_us() + c.esc_after_us, [&](pc::Peer&) { m.key("Esc"); });
        press("Enter");
        std::string got = tnc.received();
        EXPECT_LT(got.size(), 200u);
        EXPECT_EQ(got, std::string(got.size(), 'x'));   // no closing CR
        if (c.cts) {
            EXPECT_GT(got.size(), 10u);
        }
        EXPECT_EQ(status_ok_field(), OK_OFF);
        EXPECT_EQ(ok_counter_enabled, 0);
        EXPECT_EQ(m.row_text(1).find("SEND TEXT FILE"), std::string::npos);
        EXPECT_TRUE(m.running());
        tnc.set_cts(true);
        m.run();
        EXPECT_EQ(tnc.received(), got);   // nothing more goes out later
    }
}

// ---- what the TNC sends meanwhile -------------------------------------------------

// More than the receive ring holds arrives while CTS holds the file up; it
// is all shown and stored once the send has ended.
TEST_F(TransferTest, WhatArrivesDuringTheSendIsAllShownAfterwards) {
    m.write_file("SHORT.TXT", "hello\r\n");
    start();
    std::string arriving;
    for (int i = 0; i < 600; ++i) arriving += "reply line " + std::to_string(1000 + i) + "\r";
    ASSERT_GT(arriving.size(), size_t(rx_ring_size));
    tnc.set_paced(true);   // about a millisecond a byte at 9600
    tnc.set_cts(false);
    std::string window_during;
    press("Alt-R");
    bar_to('s');
    const uint64_t t0 = m.clock_us();
    tnc.at(t0 + 1'000, [&](pc::Peer& p) { p.send(arriving); });
    tnc.at(t0 + 12'000'000, [&](pc::Peer& p) {
        window_during = m.row_text(1);
        p.set_cts(true);
    });
    press("Enter");
    EXPECT_NE(window_during.find("SEND TEXT FILE SHORT.TXT"), std::string::npos);
    EXPECT_EQ(tnc.received(), "hello\r\n\r");
    EXPECT_EQ(commbuf_text(), arriving);
    EXPECT_EQ(m.text(21, 1, 15), "reply line 1599");
    EXPECT_EQ(m.text(20, 1, 15), "reply line 1598");
}

TEST_F(TransferTest, OkAnswersCountAfterACompleteSend) {
    m.write_file("CMDS.TXT", "MYCALL N0CALL\r\nMONITOR OFF\r\n");
    start();
    receive("*** CONNECTED to CONFIG\r\n");
    tnc.send("OK\r\n");   // arrives while the file goes out
    press("Alt-R");
    pick('c');
    EXPECT_EQ(status_ok_field(), "OK=1----");
    receive("OK\r\n");
    EXPECT_EQ(status_ok_field(), "OK=2----");
    type("a");   // a typed key ends the counting
    EXPECT_EQ(status_ok_field(), OK_OFF);
    receive("OK\r\n");
    EXPECT_EQ(status_ok_field(), OK_OFF);
}

// ---- line ends ------------------------------------------------------------------------

TEST_F(TransferTest, TheWindowShowsLfLinesAsLines) {
    m.write_file("AB.TXT", "A\nB\n");
    start();
    tnc.set_paced(true);
    std::vector<std::string> rows;
    press("Alt-R");
    bar_to('a');
    when_received(5, [&] {   // A CR LF B CR gone out
        for (int r = 1; r <= 4; ++r) rows.push_back(m.row_text(r));
    });
    press("Enter");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], "\xBA" "A" + std::string(77, ' ') + "\xBA");
    EXPECT_EQ(rows[2], "\xBA" "B" + std::string(77, ' ') + "\xBA");
    EXPECT_EQ(rows[3], "\xBA" + std::string(78, ' ') + "\xBA");
    EXPECT_EQ(tnc.received(), "A\r\nB\r\n\r");
}

}  // namespace
