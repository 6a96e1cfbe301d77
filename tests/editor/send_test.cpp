// F9: the marked block to the TNC.
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "serial/com.h"
#include "terminal/terminal_fixture.h"

namespace {

// The program side: the port open, a text, the editor. The editor comes
// up without a block; the test marks one while it waits for a key.
std::string program_text;

void edit_with_port() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    set_text(program_text);
    ed_run();
}

class SendTest : public EditorTest {
protected:
    void start(std::string text_, uint16_t from, uint16_t to) {
        program_text = std::move(text_);
        m.start(edit_with_port);
        ASSERT_TRUE(m.run());
        mark(from, to);
    }
    void key(std::string_view name) {
        m.key(name);
        m.run();
    }
    std::string window_row(int row) { return m.text(row, 2, 78); }

    pc::Peer& tnc = m.com(0);
};

// A machine of its own for each case: the program ends with the editor.
TEST(SendBlock, SendsTheBlockButItsLastByteAndThenACr) {
    struct Case {
        const char* name;
        std::string text;
        uint16_t from, to;
        std::string sent;
    } const cases[] = {
        {"ending on a CR", "ab\r\ncd\r\nef", 0, 6, "ab\r\ncd\r"},
        {"ending on an LF", "A\r\nB", 0, 2, "A\r\r"},
        {"A CR LF B", "A\r\nB", 0, 3, "A\r\n\r"},
        {"in the middle of a line", "hello world", 2, 6, "llo \r"},
        {"one byte", "xyz", 1, 1, "\r"},
        {"a Ctrl-Z ends it without the CR", "ab\x1A" "cd", 0, 4, "ab"},
        {"its end behind the text", "abc", 1, 9, "bc\r"},
        // marked from the first byte to the last CR LF's LF: every line goes
        {"the whole text", "CONV\r\nHELLO\r\n", 0, 12, "CONV\r\nHELLO\r\r"},
        // An LF alone goes as CR LF: the same lines send the same bytes
        // whichever line ends the text has.
        {"LF lines to the text's end", "one\ntwo\nthree\n", 0, 14, "one\r\ntwo\r\nthree\r\n\r"},
        {"CR LF lines to the text's end", "one\r\ntwo\r\nthree\r\n", 0, 17, "one\r\ntwo\r\nthree\r\n\r"},
        {"LF lines to the last line's end", "one\ntwo\nthree\n", 0, 13, "one\r\ntwo\r\nthree\r"},
        {"CR LF lines to the last line's end", "one\r\ntwo\r\nthree\r\n", 0, 15, "one\r\ntwo\r\nthree\r"},
        {"mixed line ends", "a\r\nb\nc\rd\n", 0, 9, "a\r\nb\r\nc\rd\r\n\r"},
        {"starting on an LF line end", "ab\ncd", 2, 5, "\r\ncd\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Headless machine;
        pc::Peer& peer = machine.com(0);
        program_text = c.text;
        block_buffer = clip_store;
        machine.start(edit_with_port);
        machine.run();
        mark(c.from, c.to);
        machine.key("F9");
        machine.run();
        EXPECT_EQ(peer.received(), c.sent);
        machine.key("Esc");
        EXPECT_FALSE(machine.run());
    }
}

TEST_F(SendTest, WindowShowsWhatIsSentWithoutItsLfs) {
    config.rx_color = 0x1E;
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "ab\r\n";
    start(lines, 0, uint16_t(lines.size() - 1));
    tnc.set_paced(true);   // about a millisecond a byte at 9600
    std::vector<std::string> rows;
    int cursor_row = 0;
    uint8_t frame_attr = 0, text_attr = 0;
    tnc.at(100'000, [&](pc::Peer&) {
        for (int r = 1; r <= 18; ++r) rows.push_back(m.row_text(r));
        cursor_row = m.cursor_row();
        frame_attr = m.attr(1, 1);
        text_attr = m.attr(2, 2);
        m.key("Esc");
    });
    key("F9");
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0].substr(0, 29), "\xC9" + std::string(27, '\xCD') + " ");
    EXPECT_NE(rows[0].find(" SEND TBL BLOCK TO TNC "), std::string::npos);
    // one line a CR LF: every row of the scrolled window holds "ab"
    for (int r = 2; r < 17; ++r) EXPECT_EQ(rows[size_t(r - 1)], "\xBA" "ab" + std::string(76, ' ') + "\xBA") << r;
    EXPECT_EQ(cursor_row, 17);
    EXPECT_EQ(frame_attr, 0x1E);
    EXPECT_EQ(text_attr, 0x1E);
    EXPECT_EQ(m.attr(2, 2), 0x70);   // closed again: the editor's text, still marked
    EXPECT_EQ(m.text(2, 1, 3), "ab ");
}

TEST_F(SendTest, NothingWithoutABlock) {
    start("abc", 0, 0);
    edit.block_marked = 0;
    edit.block_start = edit.block_end = ED_NO_BLOCK;
    key("F9");
    EXPECT_EQ(tnc.received(), "");
    EXPECT_EQ(m.text(1, 1, 3), "abc");
}

TEST_F(SendTest, BlockStaysMarkedAndGoesAgain) {
    start("one\r\ntwo\r\n", 0, 8);
    key("F9");
    EXPECT_EQ(tnc.take_received(), "one\r\ntwo\r");
    EXPECT_EQ(edit.block_marked, 1);
    EXPECT_EQ(buffer_text(), "one\r\ntwo\r\n");
    key("F9");
    EXPECT_EQ(tnc.take_received(), "one\r\ntwo\r");
    EXPECT_EQ(m.text(1, 1, 3), "one");   // the window has gone
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

TEST_F(SendTest, EscWhileCtsIsOffStopsAtOnce) {
    start("abcdef", 0, 5);
    tnc.set_cts(false);
    std::string during;
    tnc.at(500'000, [&](pc::Peer& p) {
        during = m.text(1, 1, 80);
        m.key("Esc");
    });
    key("F9");
    EXPECT_EQ(tnc.received(), "");
    EXPECT_NE(during.find(" SEND TBL BLOCK TO TNC "), std::string::npos);
    EXPECT_LT(m.now_ms(), 600u);
    EXPECT_TRUE(m.running());   // the send ended, not the editor
    EXPECT_EQ(m.text(1, 1, 6), "abcdef");
    tnc.set_cts(true);
    EXPECT_EQ(tnc.received(), "");   // nothing more goes out later
    key("Right");
    EXPECT_EQ(tnc.received(), "");
}

TEST_F(SendTest, EscMidwayStopsTheRest) {
    std::string block(200, 'x');
    start(block, 0, 199);
    tnc.set_paced(true);   // about a millisecond a byte at 9600
    tnc.at(50'000, [&](pc::Peer&) { m.key("Esc"); });
    key("F9");
    std::string got = tnc.received();
    EXPECT_GT(got.size(), 10u);
    EXPECT_LT(got.size(), 199u);
    EXPECT_EQ(got, std::string(got.size(), 'x'));   // no closing CR
    EXPECT_TRUE(m.running());
}

TEST_F(SendTest, CtsHeldOffShowsTheNoticeAndLosesNothing) {
    start("line one\r\nline two\r\n", 0, 18);
    tnc.set_cts(false);
    std::string at_1s, at_4s;
    tnc.at(1'000'000, [&](pc::Peer&) { at_1s = m.text(23, 22, 8); });
    tnc.at(4'000'000, [&](pc::Peer&) { at_4s = m.text(23, 22, 8); });
    tnc.at(6'000'000, [](pc::Peer& p) { p.set_cts(true); });
    key("F9");
    EXPECT_EQ(at_1s, "        ");
    EXPECT_EQ(at_4s, " NO CTS ");
    EXPECT_EQ(tnc.received(), "line one\r\nline two\r");
    EXPECT_GE(m.now_ms(), 6000u);
    // the status area's frame is whole again
    EXPECT_EQ(m.row_text(23), " Insert                       DISPLAY/EDIT BUFFER " + std::string(30, ' '));
}

TEST_F(SendTest, EscAfterTheNoticeTakesItAway) {
    start("abc", 0, 2);
    tnc.set_cts(false);
    tnc.at(5'000'000, [&](pc::Peer&) { m.key("Esc"); });
    key("F9");
    EXPECT_EQ(tnc.received(), "");
    EXPECT_EQ(m.row_text(23), " Insert                       DISPLAY/EDIT BUFFER " + std::string(30, ' '));
}

TEST_F(SendTest, RepliesWaitInTheRing) {
    start("hello\r\n", 0, 5);
    tnc.send("reply\r");
    key("F9");
    EXPECT_EQ(tnc.received(), "hello\r");
    EXPECT_EQ(com_rx_count(), 6);
}

// ---- from the terminal ---------------------------------------------------------------

class SendFromTerminal : public TerminalTest {
protected:
    void type_each(std::string_view s) {
        for (char c : s) {
            m.type(std::string_view(&c, 1));
            m.run();
        }
    }
};

TEST_F(SendFromTerminal, RepliesAppearAfterTheEditorIsLeft) {
    start();
    press("F10");
    press("Esc");   // an empty text opens the browser first
    type_each("conv\r");
    press("Ctrl-PgUp");
    press("F1");
    press("End");
    press("F2");
    tnc.send("answer\r");
    press("F9");
    EXPECT_EQ(tnc.received(), "conv\r");
    EXPECT_EQ(m.text(19, 1, 6), "      ");
    press("Esc");
    EXPECT_EQ(m.text(19, 1, 6), "answer");
}

TEST_F(SendFromTerminal, TheTerminalsNoCtsNoticeIsPutRightAfterASend) {
    start();
    tnc.set_cts(false);
    type("lost\r");
    ASSERT_EQ(m.text(23, 22, 8), " NO CTS ");
    tnc.set_cts(true);
    press("F10");
    press("Esc");   // an empty text opens the browser first
    type_each("x");
    press("Home");
    press("F1");
    press("F9");
    EXPECT_EQ(tnc.take_received(), "\r");
    EXPECT_EQ(m.row_text(23).substr(0, 30), " Insert                       ");
    press("Esc");
    EXPECT_EQ(m.text(23, 22, 8), "--------");
    tnc.set_cts(false);
    type("again\r");   // and it comes back as before
    EXPECT_EQ(m.text(23, 22, 8), " NO CTS ");
}

// ---- line ends ------------------------------------------------------------------------

TEST_F(SendTest, WindowShowsLfLinesAsLines) {
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "ab\n";
    start(lines, 0, uint16_t(lines.size() - 1));
    tnc.set_paced(true);   // about a millisecond a byte at 9600
    std::vector<std::string> rows;
    tnc.at(100'000, [&](pc::Peer&) {
        for (int r = 1; r <= 18; ++r) rows.push_back(m.row_text(r));
        m.key("Esc");
    });
    key("F9");
    ASSERT_EQ(rows.size(), 18u);
    for (int r = 2; r < 17; ++r) EXPECT_EQ(rows[size_t(r - 1)], "\xBA" "ab" + std::string(76, ' ') + "\xBA") << r;
    std::string sent = tnc.received();
    ASSERT_GT(sent.size(), 40u);
    EXPECT_EQ(sent.substr(0, 40), std::string("ab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\nab\r\n"));
}

}  // namespace
