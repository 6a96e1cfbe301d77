// The text store's searches, the cursor column and placement, the drawing
// of the text and status areas, and the editor loop from the terminal.
#include <string>

#include "editor_fixture.h"
#include "serial/com.h"
#include "terminal/commbuf.h"
#include "terminal/terminal_fixture.h"

namespace {

std::string blanks(int n) { return std::string(size_t(n), ' '); }

// ---- line searches --------------------------------------------------------------

// a b CR LF c d CR LF CR LF e f: offsets 0 to 11, length 12
constexpr std::string_view THREE_LINES = "ab\r\ncd\r\n\r\nef";

TEST_F(EditorTest, LineSearches) {
    set_text(THREE_LINES);
    struct Case {
        uint16_t pos;
        uint16_t prev_cr, line_start, line_end, next_line;
        int8_t end_at_end, next_at_end;
    } const cases[] = {
        {0, 0, 0, 2, 4, 0, 0},
        {1, 0, 0, 2, 4, 0, 0},
        {2, 0, 0, 2, 4, 0, 0},     // on the CR: still the first line
        {4, 2, 4, 6, 8, 0, 0},
        {6, 2, 4, 6, 8, 0, 0},
        {8, 6, 8, 8, 10, 0, 0},    // the empty line
        {10, 8, 10, 12, 12, 1, 1}, // the last line has no line end
        {12, 8, 10, 12, 12, 1, 1}, // at length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(ed_prev_cr(c.pos), c.prev_cr);
        EXPECT_EQ(ed_line_start(c.pos), c.line_start);
        EXPECT_EQ(ed_line_end(c.pos), c.line_end);
        EXPECT_EQ(edit.at_end, c.end_at_end);
        EXPECT_EQ(ed_next_line(c.pos), c.next_line);
        EXPECT_EQ(edit.at_end, c.next_at_end);
    }
}

TEST_F(EditorTest, SkipEolPassesCrAndItsLfOnly) {
    set_text("ab\r\ncd\rx\r\n");
    struct Case {
        uint16_t pos, result;
        int8_t at_end;   // -1: left alone
    } const cases[] = {
        {2, 4, 0},
        {6, 7, 0},       // a CR without LF
        {8, 10, 1},      // the final CR LF ends at length
        {0, 0, -1},      // not on a CR
        {10, 10, -1},    // at length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        edit.at_end = 7;
        EXPECT_EQ(ed_skip_eol(c.pos), c.result);
        EXPECT_EQ(edit.at_end, c.at_end == -1 ? 7 : c.at_end);
    }
}

TEST_F(EditorTest, TextEndingWithCrLfHasNoLineBehindIt) {
    set_text("ab\r\n");
    EXPECT_EQ(ed_next_line(0), 4);
    EXPECT_EQ(edit.at_end, 1);
}

TEST_F(EditorTest, CrAtOffsetZeroIsToldFromNoCr) {
    set_text("\r\nab\r\ncd");
    EXPECT_EQ(ed_prev_cr(3), 0);
    EXPECT_EQ(ed_line_start(3), 2);   // behind the CR at 0, not 0
    EXPECT_EQ(ed_line_start(2), 2);
    EXPECT_EQ(ed_line_start(0), 0);
    set_text("ab\r\ncd");
    EXPECT_EQ(ed_line_start(1), 0);   // no CR before: the first line
}

// ---- cursor column ----------------------------------------------------------------

TEST_F(EditorTest, SyncColCountsTabsAndTheSidewaysView) {
    std::string long_line(300, 'x');
    struct Case {
        std::string text;
        uint16_t cursor;
        uint8_t hscroll;
        uint8_t col;
    } const cases[] = {
        {"abc", 2, 0, 3},
        {"\tx", 1, 0, 8},              // a TAB at column 1 sends the next byte to 8
        {"1234567\tx", 8, 0, 16},      // a TAB at column 8 sends it to 16
        {"ab\tc", 2, 0, 3},            // on the TAB itself
        {"ab\r\ncd", 5, 0, 2},         // the second line counts from its own start
        {long_line, 90, 0, 80},        // right of the screen: column 80
        {long_line, 90, 16, 75},
        {long_line, 250, 184, 67},
        {"abc", 2, 8, 1},              // left of the view: column 1
        {"\t\tx", 2, 8, 8},            // TABs scrolled: the unscrolled layout shifted
        {"\t\tx", 1, 8, 1},            // the second TAB starts at unscrolled 8, left of the view
        {"1234567890\tx", 11, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12) + " cursor " + std::to_string(c.cursor));
        set_text(c.text);
        edit.cursor = c.cursor;
        edit.hscroll = c.hscroll;
        ed_sync_col();
        EXPECT_EQ(edit.screen_col, c.col);
    }
}

// ---- cursor placement ------------------------------------------------------------

TEST_F(EditorTest, PlaceCursorKeepsTheRowWhereTheTextAllows) {
    const std::string thirty = numbered_lines(30);   // line i starts at 5 i
    struct Case {
        std::string text;
        uint8_t row_before;
        uint16_t pos;
        uint16_t top_line;
        uint8_t row, col;
    } const cases[] = {
        {thirty, 1, 50, 50, 1, 1},
        {thirty, 5, 52, 30, 5, 3},
        {thirty, 22, 15, 0, 4, 1},       // only three lines above
        {thirty, 22, 145, 40, 22, 1},
        {thirty, 22, 150, 45, 22, 1},    // the empty line behind the last CR LF
        {thirty, 10, 0, 0, 1, 1},
        {"\r\nab\r\ncd", 3, 6, 0, 3, 1}, // the first line is empty
        {"\r\nab\r\ncd", 9, 6, 0, 3, 1},
        {"\r\nab\r\ncd", 2, 3, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row_before) + " " + std::to_string(c.pos));
        set_text(c.text);
        edit.screen_row = c.row_before;
        ed_place_cursor(c.pos);
        EXPECT_EQ(edit.cursor, c.pos);
        EXPECT_EQ(edit.top_line, c.top_line);
        EXPECT_EQ(edit.screen_row, c.row);
        EXPECT_EQ(edit.screen_col, c.col);
    }
}

// ---- drawing --------------------------------------------------------------------

TEST_F(EditorTest, MarkedBytesAreReversedTabsIncludedNotTheRestOfTheRow) {
    // blinking yellow on blue: reversed 69h, the blink bit gone and the
    // background's top bit now the foreground's
    config.editor_color = 0x9E;
    set_text("ab\tcd\r\nxy\r\nz");
    mark(1, 7);   // b, the TAB, c, d, CR, LF, x
    ed_draw_text();
    std::string want = std::string("ab") + blanks(5) + "cd" + blanks(71);
    EXPECT_EQ(m.row_text(1), want);
    std::string attrs = "\x9E" + std::string(8, '\x69') + std::string(71, '\x9E');
    EXPECT_EQ(m.row_attrs(1), attrs);
    EXPECT_EQ(m.row_attrs(2), "\x69" + std::string(79, '\x9E'));
    EXPECT_EQ(m.row_attrs(3), std::string(80, '\x9E'));
}

TEST_F(EditorTest, LineReachingColumn80EndsInTheShade) {
    struct Case {
        std::string line;
        uint8_t hscroll;
        uint8_t col80;
        uint8_t col79;
    } const cases[] = {
        {std::string(79, 'x'), 0, ' ', 'x'},
        {std::string(80, 'x'), 0, 0xB1, 'x'},
        {std::string(200, 'x'), 0, 0xB1, 'x'},
        {std::string(79, 'x') + "\t", 0, 0xB1, 'x'},   // the TAB's blanks reach column 80
        {std::string(87, 'x'), 8, ' ', 'x'},
        {std::string(88, 'x'), 8, 0xB1, 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line.size()) + " hscroll " + std::to_string(c.hscroll));
        set_text(c.line + "\r\n");
        edit.hscroll = c.hscroll;
        ed_draw_text();
        EXPECT_EQ(m.ch(1, 80), c.col80);
        EXPECT_EQ(m.ch(1, 79), c.col79);
        EXPECT_EQ(m.attr(1, 80), 0x07);
    }
}

TEST_F(EditorTest, ScrolledLineShowsItsTabsShifted) {
    set_text("\t\tabc\r\n1234567890\r\n");
    edit.hscroll = 8;
    ed_draw_text();
    EXPECT_EQ(m.row_text(1), blanks(7) + "abc" + blanks(70));   // a at unscrolled 16
    EXPECT_EQ(m.row_text(2), "90" + blanks(78));
}

// Each line shows where it ends, whatever its line end.
TEST_F(EditorTest, EveryLineEndEndsItsRow) {
    set_text("ab\ncd\r\nef\rgh\n\nij");
    ed_draw_text();
    for (auto [row, shown] : {std::pair{1, "ab"}, {2, "cd"}, {3, "ef"}, {4, "gh"}, {5, ""}, {6, "ij"}})
        EXPECT_EQ(m.row_text(row), shown + blanks(80 - int(std::strlen(shown)))) << row;
    EXPECT_EQ(m.row_text(7), blanks(80));
}

TEST_F(EditorTest, StartAndEndMarkers) {
    const std::string start_marker = "******** BUFFER START ********";
    const std::string end_marker = "********* BUFFER END *********";
    struct Case {
        const char* name;
        std::string text;
        uint16_t top_line;
        bool bottom;
        std::string marker;
    } const cases[] = {
        {"fits on one screen", numbered_lines(5), 0, false, start_marker},
        {"empty", "", 0, false, start_marker},
        {"long, at its top", numbered_lines(40), 0, false, start_marker},
        {"long, in the middle", numbered_lines(40), 25, false, ""},
        {"long, at its end", numbered_lines(40), 0, true, end_marker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.page()[(24 - 1) * 160 + 30 * 2] = '#';   // a leftover the blanking takes away
        set_text(c.text);
        edit.top_line = c.top_line;
        if (c.bottom) ed_goto_bottom();
        ed_draw_text();
        std::string want = blanks(5) + c.marker;
        want.resize(50, ' ');
        EXPECT_EQ(m.text(24, 20, 50), want);
    }
}

TEST_F(EditorTest, RowsBehindTheTextAreBlank) {
    config.editor_color = 0x1F;
    set_text("one\r\ntwo");
    ed_draw_text();
    EXPECT_EQ(m.text(2, 1, 4), "two ");
    for (int r = 3; r <= 22; ++r) {
        EXPECT_EQ(m.row_text(r), blanks(80)) << r;
        EXPECT_EQ(m.row_attrs(r), std::string(80, '\x1F')) << r;
    }
}

// ---- the editor loop ------------------------------------------------------------

const std::string TITLE_ROW = " Insert                       DISPLAY/EDIT BUFFER " + blanks(30);

// The terminal with the editor reached through F10. The editor drops keys
// that wait while it handles one, so text is typed a key at a time.
class EditorInTerminal : public TerminalTest {
protected:
    void type_each(std::string_view s) {
        for (char c : s) {
            m.type(std::string_view(&c, 1));
            m.run();
        }
    }
    std::string screen() {
        std::string all;
        for (int r = 1; r <= 25; ++r) all += m.row_text(r) + m.row_attrs(r);
        return all;
    }
};

TEST_F(EditorInTerminal, F10OpensTheEditorOverTheTerminal) {
    start();
    press("F10");
    press("Esc");   // an empty text opens the browser first
    for (int r = 1; r <= 22; ++r) ASSERT_EQ(m.row_text(r), blanks(80)) << r;   // empty: nothing drawn yet
    EXPECT_EQ(m.row_text(23), TITLE_ROW);
    EXPECT_EQ(m.row_text(24), blanks(5) + "0" + blanks(74));
    EXPECT_EQ(m.row_text(25), blanks(29) + "ALT H for help screen" + blanks(30));
    EXPECT_EQ(m.row_attrs(23), std::string(80, '\x0F'));
    EXPECT_EQ(m.row_attrs(25), std::string(80, '\x0F'));
    EXPECT_EQ(m.row_attrs(1), std::string(80, '\x07'));
    EXPECT_EQ(m.cursor_row(), 1);
    EXPECT_EQ(m.cursor_col(), 1);
    EXPECT_EQ(m.cursor_shape(), 0x0607);

    type_each("Hi\tx\r");
    EXPECT_EQ(m.row_text(1), "Hi" + blanks(5) + "x" + blanks(72));
    EXPECT_EQ(m.text(24, 2, 5), "    6");
    EXPECT_EQ(m.text(24, 25, 30), "******** BUFFER START ********");
    EXPECT_EQ(m.cursor_row(), 2);
    EXPECT_EQ(m.cursor_col(), 1);
}

TEST_F(EditorInTerminal, EscGivesBackTheScreenAndWhatCameMeanwhile) {
    start();
    receive("on screen\r");
    std::string before = screen();
    int row = m.cursor_row(), col = m.cursor_col();
    press("F10");
    press("Esc");   // an empty text opens the browser first
    type_each("some text\r");
    tnc.send("while editing\r");
    m.run();
    EXPECT_GT(com_rx_count(), 0);   // waiting in the ring
    EXPECT_EQ(commbuf_text(), "on screen\r");

    m.key("Esc");
    m.run();
    EXPECT_EQ(m.text(20, 1, 13), "while editing");
    EXPECT_EQ(commbuf_text(), "on screen\rwhile editing\r");
    std::string after = screen();
    // all as it was but the new line
    EXPECT_EQ(after.substr(0, 19 * 160), before.substr(0, 19 * 160));
    EXPECT_EQ(after.substr(20 * 160), before.substr(20 * 160));
    EXPECT_EQ(m.cursor_row(), row);
    EXPECT_EQ(m.cursor_col(), col);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
    EXPECT_EQ(edit.length, 11);   // the text stays for the next visit
    EXPECT_EQ(edit.block_marked, 0);
}

TEST_F(EditorInTerminal, NothingIsLostWhileTheEditorRuns) {
    start();
    press("F10");
    press("Esc");   // an empty text opens the browser first
    std::string sent;
    for (int i = 0; i < 100; ++i) sent += "line " + std::to_string(i) + "\r";   // well inside the ring
    tnc.send(sent);
    m.run();
    press("Esc");
    EXPECT_EQ(commbuf_text(), sent);
}

TEST_F(EditorInTerminal, OverwriteModeAndTheTextSurviveLeaving) {
    start();
    press("F10");
    press("Esc");   // an empty text opens the browser first
    type_each("abc");
    press("Ins");
    EXPECT_EQ(m.text(23, 2, 9), "Overwrite");
    EXPECT_EQ(m.cursor_shape(), 0x0007);
    press("Esc");
    EXPECT_EQ(m.cursor_shape(), 0x0607);
    press("F10");
    EXPECT_EQ(m.text(23, 2, 9), "Overwrite");
    EXPECT_EQ(m.cursor_shape(), 0x0007);
    EXPECT_EQ(m.text(1, 1, 4), "abc ");   // a text is drawn at once
    EXPECT_EQ(m.text(24, 2, 5), "    3");
}

TEST_F(EditorInTerminal, KeysWaitingWhileOneIsHandledAreDropped) {
    start();
    press("F10");
    press("Esc");   // an empty text opens the browser first
    type("abcd");   // all four wait when the loop reads the first
    EXPECT_EQ(edit.length, 1);
    EXPECT_EQ(m.text(1, 1, 2), "a ");
}

// A paste comes in one burst, but its keys are handed over as the editor
// asks for them: nothing of it is dropped, and its line ends are Enter.
TEST_F(EditorInTerminal, APasteArrivesWhole) {
    start();
    press("F10");
    press("Esc");   // an empty text opens the browser first
    m.paste("first line\rsecond\tlast");
    m.run();
    EXPECT_EQ(buffer_text(), "first line\r\nsecond\tlast");
    EXPECT_EQ(m.text(1, 1, 11), "first line ");
    EXPECT_EQ(m.text(2, 1, 6), "second");
    type("xy");   // typed keys still drop while one is handled
    EXPECT_EQ(buffer_text(), "first line\r\nsecond\tlastx");
}

// A line half typed in the terminal is still sent on Enter: leaving the
// editor shows it where it was, with the row above it.
TEST_F(EditorInTerminal, LeavingGivesBackTheTransmitRowsAsTheyWere) {
    start();
    type_each("sent\r");
    type_each("half typed");
    std::string before = screen();
    int row = m.cursor_row(), col = m.cursor_col();
    ASSERT_EQ(m.text(row, 1, 10), "half typed");
    press("F10");
    press("Esc");   // an empty text opens the browser first
    type_each("x");
    press("Esc");
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(m.cursor_row(), row);
    EXPECT_EQ(m.cursor_col(), col);
    type_each(" line\r");
    EXPECT_EQ(tnc.received(), "sent\rhalf typed line\r");
}

}  // namespace
