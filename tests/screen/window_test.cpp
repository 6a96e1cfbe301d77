/*
 * Tests the window layer: opening with or without a frame, titles, teletype output, scrolling,
 * clearing, closing, and running out of memory. A window owns a rectangle of the page and keeps
 * its own output position in row and col, separate from the hardware cursor, which moves only when
 * a call asks for it. Opening saves the cells below and closing puts them back, so tests compare
 * snapshots of the page from before and after. Many tests first fill the page with a pattern, to
 * make a stray or missing write show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace {

constexpr char OUT_OF_MEMORY[] = "Out of memory allocating window space.";

// Inner area as given, teletype cursor on its top-left cell.
void expect_inner_area(const Window* w, int top, int left, int bottom, int right) {
    EXPECT_EQ(w->top, top);
    EXPECT_EQ(w->left, left);
    EXPECT_EQ(w->bottom, bottom);
    EXPECT_EQ(w->right, right);
    EXPECT_EQ(w->row, top);
    EXPECT_EQ(w->col, left);
}

TEST(WindowOpen, FramelessWindowIsItsWholeRectangle) {
    pc::Headless m;
    fill_pattern(m);
    // The arguments are top, left, bottom and right, 1-based and inclusive, then the style, the
    // frame's attribute and the inner attribute.
    Window* w = win_open(1, 1, 22, 80, 0, 0x1E, 0x9E);
    ASSERT_NE(w, nullptr);
    expect_inner_area(w, 1, 1, 22, 80);
    EXPECT_EQ(w->frame, WIN_NO_FRAME);
    // The record keeps the full 9Eh; only the cells cleared on opening lose bit 7 and become 1Eh.
    EXPECT_EQ(w->attr, 0x9E);
    // Cleared without the blink bit; row 23 untouched.
    EXPECT_EQ(m.row_text(22), std::string(80, ' '));
    EXPECT_EQ(m.row_attrs(1), std::string(80, '\x1E'));
    EXPECT_NE(m.row_text(23), std::string(80, ' '));

    std::string before = page_snapshot(m);
    // There is no frame to carry a title, so the call must leave the page alone.
    win_title(w, " TITLE ");
    EXPECT_EQ(page_snapshot(m), before);
    win_close(w);
}

TEST(WindowOpen, DialogBoxHasAFrameAndTheInnerAreaInside) {
    pc::Headless m;
    Window* w = win_open(10, 24, 20, 54, 2, 0x07, 0x07);
    ASSERT_NE(w, nullptr);
    // The frame takes one cell on each side: 10 to 20 leaves rows 11 to 19, and 24 to 54 leaves
    // columns 25 to 53.
    expect_inner_area(w, 11, 25, 19, 53);
    // The record holds an index into win_frame_chars, one less than the style passed.
    EXPECT_EQ(w->frame, 1);
    EXPECT_EQ(w->box_top, 10);
    EXPECT_EQ(w->box_left, 24);
    EXPECT_EQ(w->box_bottom, 20);
    EXPECT_EQ(w->box_right, 54);
    EXPECT_EQ(m.text(10, 24, 31), "\xC9" + std::string(29, '\xCD') + "\xBB");
    EXPECT_EQ(m.text(15, 24, 31), "\xBA" + std::string(29, ' ') + "\xBA");
    EXPECT_EQ(m.text(20, 24, 31), "\xC8" + std::string(29, '\xCD') + "\xBC");
    win_close(w);
}

// Styles 1 to 9 map to index 0 to 8. Zero and below mean no frame, and above 9 falls back to index
// 0, the frame of spaces. That frame is invisible but still takes its border, so the inner area
// shrinks as with the others.
struct FrameCase {
    int style;
    int index;   // -1: no frame
};

class FrameStyle : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameStyle, StyleArgumentPicksTheCharacters) {
    // The expected characters are spelled out here, so that a change to win_frame_chars is
    // noticed. The order is top left, top right, bottom left, bottom right, then the top, bottom,
    // left and right edges.
    static const char* const LOOKS[9] = {
        "\x20\x20\x20\x20\x20\x20\x20\x20", "\xC9\xBB\xC8\xBC\xCD\xCD\xBA\xBA", "\xDA\xBF\xC0\xD9\xC4\xC4\xB3\xB3",
        "\xD5\xB8\xD4\xBE\xCD\xCD\xB3\xB3", "\xD6\xB7\xD3\xBD\xC4\xC4\xBA\xBA", "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
        "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0", "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1", "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2",
    };
    const FrameCase& c = GetParam();
    pc::Headless m;
    fill_pattern(m);
    Window* w = win_open(5, 10, 9, 20, c.style, 0x3C, 0x17);
    ASSERT_NE(w, nullptr);
    if (c.index < 0) {
        EXPECT_EQ(w->frame, WIN_NO_FRAME);
        expect_inner_area(w, 5, 10, 9, 20);
        EXPECT_EQ(m.text(5, 10, 11), std::string(11, ' '));
        // Without a frame even the corner cell has the inner attribute, and the frame attribute is
        // not used.
        EXPECT_EQ(m.attr(5, 10), 0x17);
    } else {
        EXPECT_EQ(w->frame, c.index);
        expect_inner_area(w, 6, 11, 8, 19);
        // The cast matters where char is signed: C9h would otherwise compare as a negative number.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(win_frame_chars[c.index][k], uint8_t(LOOKS[c.index][k])) << k;
        const uint8_t* f = win_frame_chars[c.index];
        EXPECT_EQ(m.ch(5, 10), f[0]);
        EXPECT_EQ(m.ch(5, 20), f[1]);
        EXPECT_EQ(m.ch(9, 10), f[2]);
        EXPECT_EQ(m.ch(9, 20), f[3]);
        EXPECT_EQ(m.ch(5, 15), f[4]);
        EXPECT_EQ(m.ch(9, 15), f[5]);
        EXPECT_EQ(m.ch(7, 10), f[6]);
        EXPECT_EQ(m.ch(7, 20), f[7]);
        for (int r = 5; r <= 9; ++r) {
            EXPECT_EQ(m.attr(r, 10), 0x3C) << r;
            EXPECT_EQ(m.attr(r, 20), 0x3C) << r;
        }
        // The whole top edge has the frame attribute, not just the corners.
        EXPECT_EQ(m.row_attrs(5).substr(9, 11), std::string(11, '\x3C'));
        EXPECT_EQ(m.text(7, 11, 9), std::string(9, ' '));
        EXPECT_EQ(m.attr(7, 11), 0x17);
    }
    // Row 5, column 9 is cell 328 from 0; 328 % 90 = 58, so the pattern put '!' + 58 there, which
    // is '['.
    EXPECT_EQ(m.ch(5, 9), uint8_t('!' + (4 * 80 + 8) % 90));   // outside untouched
    win_close(w);
}

INSTANTIATE_TEST_SUITE_P(Window, FrameStyle,
                         ::testing::Values(FrameCase{-3, -1}, FrameCase{0, -1}, FrameCase{1, 0}, FrameCase{2, 1},
                                           FrameCase{3, 2}, FrameCase{4, 3}, FrameCase{5, 4}, FrameCase{6, 5},
                                           FrameCase{7, 6}, FrameCase{8, 7}, FrameCase{9, 8}, FrameCase{10, 0},
                                           FrameCase{12, 0}, FrameCase{99, 0}),
                         [](const auto& info) {
                             // A minus sign is not allowed in a test name, so -3 becomes "minus3".
                             int style = info.param.style;
                             return (style < 0 ? "minus" + std::to_string(-style) : std::to_string(style));
                         });

// A title starts at left + (right - left) / 2 - length / 2, with the halves rounded down. In a box
// from 10 to 30, 19 characters start at 10 + 10 - 9 = 11 and fill the top edge between the
// corners. Twenty would start at 10, on the corner, so that title is left out.
struct TitleCase {
    const char* name;
    int right;             // of a box from column 10
    const char* title;
    int start;             // -1: left out
};

class WindowTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitle, CentredOrLeftOut) {
    const TitleCase& c = GetParam();
    pc::Headless m;
    Window* w = win_open(3, 10, 8, c.right, 3, 0x1F, 0x07);
    ASSERT_NE(w, nullptr);
    // With 25 characters this fits only the boxes that end at column 50, where it covers columns
    // 18 to 42. There the shorter or empty title after it must bring the edge back.
    win_title(w, " AN EARLIER LONGER TITLE ");   // erased by the next one
    win_title(w, c.title);
    std::string top = m.text(3, 10, c.right - 10 + 1);
    std::string expected = "\xDA" + std::string(size_t(c.right - 10 - 1), '\xC4') + "\xBF";
    // The string begins at column 10, so the column less 10 is the index. The empty title replaces
    // nothing and leaves a plain edge.
    if (c.start >= 0) expected.replace(size_t(c.start - 10), std::string(c.title).size(), c.title);
    EXPECT_EQ(top, expected);
    EXPECT_EQ(m.row_attrs(3).substr(9, size_t(c.right - 10 + 1)), std::string(size_t(c.right - 10 + 1), '\x1F'));
    win_close(w);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowTitle,
                         ::testing::Values(TitleCase{"odd_on_wide_box", 50, " Nineteen chars... ", 10 + 20 - 9},
                                           TitleCase{"just_fits", 30, " Twenty characters ", 10 + 10 - 9},
                                           TitleCase{"as_wide_as_half", 30, "  Twenty characters ", -1},
                                           TitleCase{"wider_than_box", 30, "much longer than the box is wide", -1},
                                           TitleCase{"empty", 50, "", 10 + 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowTitle, NullWindowIsIgnored) {
    pc::Headless m;
    win_title(nullptr, " X ");
    EXPECT_EQ(m.row_text(1), std::string(80, ' '));
}

// The transmit area of the terminal: rows 24 and 25, no frame.
class Teletype : public ::testing::Test {
protected:
    void SetUp() override {
        // Two rows are enough to reach the scrolling case quickly. Frame and inner attribute are
        // the same 1Eh, without blink, so cleared and scrolled lines look alike.
        w = win_open(24, 1, 25, 80, 0, 0x1E, 0x1E);
        ASSERT_NE(w, nullptr);
    }
    // Closing happens here and not in a destructor, while the machine m still exists. If SetUp()
    // failed, w is null and win_close() ignores it.
    void TearDown() override { win_close(w); }
    pc::Headless m;
    Window* w = nullptr;
};

TEST_F(Teletype, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    std::string line(80, 'a');
    win_puts(w, line.c_str(), WIN_CURSOR_HW);
    EXPECT_EQ(m.row_text(24), line);
    // The wrap comes with the 80th character, not with the one after it, so the position is
    // already on the next row.
    EXPECT_EQ(w->row, 25);
    EXPECT_EQ(w->col, 1);
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);

    std::string second(80, 'b');
    win_puts(w, second.c_str(), WIN_CURSOR_HW);
    // For the same reason, filling row 25 scrolls at once: the b's move up to row 24 and the
    // bottom row is blank.
    EXPECT_EQ(m.row_text(24), second);   // scrolled one line
    EXPECT_EQ(m.row_text(25), std::string(80, ' '));
    EXPECT_EQ(m.row_attrs(25), std::string(80, '\x1E'));
    EXPECT_EQ(w->row, 25);
    EXPECT_EQ(w->col, 1);
    EXPECT_EQ(m.row_text(23), std::string(80, ' '));   // outside the window
}

TEST(WindowTeletype, CarriageReturnThenLineFeedMovesTwoLines) {
    pc::Headless m;
    Window* w = win_open(1, 1, 22, 80, 0, 0x07, 0x07);
    ASSERT_NE(w, nullptr);
    // A carriage return alone already goes to the start of the next line, and a line feed moves
    // down one more. So "ab" is on row 1, the pair leads to row 3 for "cd", and the single return
    // to row 4 for "ef".
    win_puts(w, "ab\r\ncd\ref", WIN_CURSOR_NONE);
    EXPECT_EQ(m.text(1, 1, 2), "ab");
    EXPECT_EQ(m.text(2, 1, 2), "  ");
    EXPECT_EQ(m.text(3, 1, 2), "cd");
    EXPECT_EQ(m.text(4, 1, 2), "ef");
    EXPECT_EQ(w->row, 4);
    EXPECT_EQ(w->col, 3);
    win_close(w);
}

TEST_F(Teletype, LineFeedInTheLastRowScrolls) {
    // The return moves to row 25, the last one, so the line feed has to scroll and takes "ab" off
    // the top.
    win_puts(w, "ab\r\ncd", WIN_CURSOR_NONE);
    EXPECT_EQ(m.text(24, 1, 2), "  ");   // "ab" scrolled out
    EXPECT_EQ(m.text(25, 1, 2), "cd");
    EXPECT_EQ(w->row, 25);
    EXPECT_EQ(w->col, 3);
}

TEST_F(Teletype, BackspaceBlanksAndStopsAtTheLeftEdge) {
    // Three letters leave the position at column 4; the backspace steps to column 3 and blanks the
    // 'c' there.
    win_puts(w, "abc\b", WIN_CURSOR_NONE);
    EXPECT_EQ(m.text(24, 1, 3), "ab ");
    EXPECT_EQ(w->col, 3);
    win_puts(w, "\b\b", WIN_CURSOR_NONE);
    EXPECT_EQ(w->col, 1);
    win_putc(w, 'x', WIN_CURSOR_NONE);
    win_putc(w, '\r', WIN_CURSOR_NONE);
    win_putc(w, 'y', WIN_CURSOR_NONE);
    win_putc(w, '\b', WIN_CURSOR_NONE);   // back to column 1
    win_putc(w, '\b', WIN_CURSOR_NONE);   // at the left edge: stays, blanks
    // Backspace does not climb to the row above, so the 'x' on row 24 is still there.
    EXPECT_EQ(w->row, 25);
    EXPECT_EQ(w->col, 1);
    EXPECT_EQ(m.text(25, 1, 2), "  ");
    EXPECT_EQ(m.text(24, 1, 2), "x ");
}

TEST_F(Teletype, OtherControlCodesShowAsGlyphs) {
    // Only return, line feed and backspace act in these tests. Bell, tab and escape each fill one
    // cell, hence column 4, and the bell makes no sound.
    win_puts(w, "\a\t\x1B", WIN_CURSOR_NONE);
    EXPECT_EQ(m.text(24, 1, 3), "\a\t\x1B");
    EXPECT_EQ(w->col, 4);
    EXPECT_TRUE(m.tones().empty());
}

TEST_F(Teletype, AttrChangedBetweenCallsIsUsedAfterwards) {
    win_putc(w, 'a', WIN_CURSOR_NONE);
    // Callers may write attr directly; the next character uses it, while cells already written
    // keep theirs.
    w->attr = 0x4F;
    win_putc(w, 'b', WIN_CURSOR_NONE);
    EXPECT_EQ(m.attr(24, 1), 0x1E);
    EXPECT_EQ(m.attr(24, 2), 0x4F);
}

TEST_F(Teletype, CursorModes) {
    put_cursor(10, 10);
    win_putc(w, 'a', WIN_CURSOR_NONE);
    EXPECT_EQ(m.cursor_row(), 10);
    EXPECT_EQ(m.cursor_col(), 10);
    // WIN_CURSOR_NONE draws no block either, so the cell after the character stays blank.
    EXPECT_EQ(m.ch(24, 2), ' ');

    win_putc(w, 'b', WIN_CURSOR_HW);
    EXPECT_EQ(m.cursor_row(), 24);
    EXPECT_EQ(m.cursor_col(), 3);

    // Modes other than NONE and HW act as the block, including values without a name such as 7 and
    // -1.
    for (int mode : {WIN_CURSOR_BLOCK, 7, -1}) {
        SCOPED_TRACE(mode);
        put_cursor(10, 10);
        int col = w->col;
        win_putc(w, 'c', mode);
        // The new character lands on the cell where the last block stood, and the block moves one
        // to the right.
        EXPECT_EQ(m.ch(24, col), 'c');
        EXPECT_EQ(m.ch(24, col + 1), 0xB2);
        // The block is drawn in the window's attribute with the blink bit added: 1Eh + 80h = 9Eh.
        EXPECT_EQ(m.attr(24, col + 1), 0x9E);
        EXPECT_EQ(m.cursor_row(), 10);
        EXPECT_EQ(m.cursor_col(), 10);
    }
    int col = w->col;
    win_putc(w, 'd', WIN_CURSOR_NONE);   // the next call takes the block away
    EXPECT_EQ(m.ch(24, col), 'd');
    EXPECT_EQ(m.attr(24, col), 0x1E);
    EXPECT_EQ(m.ch(24, col + 1), ' ');
    EXPECT_EQ(m.attr(24, col + 1), 0x1E);
}

TEST_F(Teletype, BlockCursorFollowsAWrapAndAScroll) {
    // 159 is one short of the window's 160 cells, so the block stands on the last cell without any
    // scrolling.
    std::string full(159, 'z');
    win_puts(w, full.c_str(), WIN_CURSOR_BLOCK);
    EXPECT_EQ(m.ch(25, 80), 0xB2);
    // The 160th character is written at row 25, column 80, and the scroll carries it to row 24,
    // where it is checked.
    win_putc(w, 'z', WIN_CURSOR_BLOCK);   // scrolls; the block lands on the new line
    EXPECT_EQ(m.ch(24, 80), 'z');
    EXPECT_EQ(m.ch(25, 1), 0xB2);
    EXPECT_EQ(m.attr(25, 1), 0x9E);
}

TEST(WindowScroll, BringsInALineInTheFullAttribute) {
    pc::Headless m;
    fill_pattern(m);
    Window* w = win_open(5, 5, 9, 15, 2, 0x07, 0x9E);
    ASSERT_NE(w, nullptr);
    // The inner area is rows 6 to 8. "two" is on row 7, and the second return puts the position on
    // row 8.
    win_puts(w, "one\rtwo\r", WIN_CURSOR_NONE);
    win_scroll_up(w);
    EXPECT_EQ(m.text(6, 6, 3), "two");
    EXPECT_EQ(m.text(8, 6, 9), std::string(9, ' '));
    EXPECT_EQ(m.attr(8, 6), 0x9E);   // blink kept, unlike the clear on open
    // Row 7 now holds what was row 8, still in the 1Eh it got when the window was opened.
    EXPECT_EQ(m.attr(7, 6), 0x1E);
    // Scrolling moves the cells but not the output position, so callers that want it elsewhere
    // must set it.
    EXPECT_EQ(w->row, 8);
    EXPECT_EQ(w->col, 6);
    EXPECT_EQ(m.ch(5, 5), 0xC9);      // the frame stays
    EXPECT_EQ(m.ch(9, 15), 0xBC);
    win_close(w);
}

TEST(WindowClear, BlanksTheInnerAreaAndHomesTheWindowCursorOnly) {
    pc::Headless m;
    Window* w = win_open(5, 5, 9, 15, 3, 0x07, 0x17);
    ASSERT_NE(w, nullptr);
    win_puts(w, "text\rmore", WIN_CURSOR_HW);
    // Clearing takes the current attr, not the one given on opening, and leaves the frame in its
    // own colour.
    w->attr = 0x2F;
    // The last win_puts() left the hardware cursor behind "more", at row 7, column 10; win_clear()
    // must not move it.
    int row = m.cursor_row(), col = m.cursor_col();
    win_clear(w);
    for (int r = 6; r <= 8; ++r) {
        EXPECT_EQ(m.text(r, 6, 9), std::string(9, ' '));
        EXPECT_EQ(m.row_attrs(r).substr(5, 9), std::string(9, '\x2F'));
    }
    EXPECT_EQ(m.ch(5, 5), 0xDA);
    EXPECT_EQ(m.attr(5, 5), 0x07);
    EXPECT_EQ(w->row, 6);
    EXPECT_EQ(w->col, 6);
    EXPECT_EQ(m.cursor_row(), row);
    EXPECT_EQ(m.cursor_col(), col);
    win_close(w);
}

TEST(WindowClose, GivesBackCellsAttributesAndCursorExactly) {
    pc::Headless m;
    fill_pattern(m);
    put_cursor(17, 42);
    std::string before = page_snapshot(m);

    Window* a = win_open(3, 5, 15, 60, 2, 0x1F, 0x17);
    ASSERT_NE(a, nullptr);
    win_title(a, " FIRST ");
    // The text is 54 characters, just the inner columns 6 to 59, so the position wraps to the
    // start of row 5.
    win_puts(a, "some text that wraps around the inner width of the box", WIN_CURSOR_HW);
    std::string with_a = page_snapshot(m);
    int a_row = m.cursor_row(), a_col = m.cursor_col();

    Window* b = win_open(10, 30, 20, 79, 8, 0x4E, 0x9F);   // overlaps a
    ASSERT_NE(b, nullptr);
    win_puts(b, "more", WIN_CURSOR_HW);
    // Overlapping windows must be closed newest first. The cells saved for b include part of a,
    // and closing a first would later let b put that part back on the page.
    win_close(b);
    EXPECT_EQ(page_snapshot(m), with_a);
    // Closing also returns the hardware cursor to where it was when b was opened, here behind a's
    // text.
    EXPECT_EQ(m.cursor_row(), a_row);
    EXPECT_EQ(m.cursor_col(), a_col);

    win_close(a);
    // Both records and both cell buffers have been released.
    EXPECT_TRUE(pc::machine().live_blocks.empty());
    EXPECT_EQ(page_snapshot(m), before);
    EXPECT_EQ(m.cursor_row(), 17);
    EXPECT_EQ(m.cursor_col(), 42);
}

TEST(WindowNull, EveryCallButOpenIgnoresIt) {
    pc::Headless m;
    fill_pattern(m);
    put_cursor(3, 3);
    std::string before = page_snapshot(m);
    // Each call gets arguments that would change the page or the cursor if the window were real.
    win_putc(nullptr, 'x', WIN_CURSOR_BLOCK);
    win_puts(nullptr, "text", WIN_CURSOR_HW);
    win_scroll_up(nullptr);
    win_clear(nullptr);
    win_title(nullptr, " T ");
    win_close(nullptr);
    EXPECT_EQ(page_snapshot(m), before);
    EXPECT_EQ(m.cursor_row(), 3);
    EXPECT_EQ(m.cursor_col(), 3);
}

bool exit_handler_ran = false;
Window* opened = nullptr;

// Runs as the program in both memory tests. The text on row 1 is written after win_open(), so it
// shows whether that call came back, and the exit handler shows whether an ending ran the
// registered cleanup. The cursor is set first because the error message appears there.
void open_a_dialog() {
    dos_at_exit([] { exit_handler_ran = true; });
    put_cursor(4, 7);
    opened = win_open(10, 24, 20, 54, 2, 0x07, 0x07);
    scr_write(1, 1, "went on", 0);
}

TEST(WindowOutOfMemory, NoRecordEndsTheProgramWithStatus1) {
    pc::Headless m;
    // The first allocation is the window's record; without it the program ends inside win_open().
    m.fail_allocation(1);
    m.start(open_a_dialog);
    m.run();
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.exit_status(), 1);
    EXPECT_TRUE(exit_handler_ran);
    EXPECT_EQ(m.text(4, 7, 38), OUT_OF_MEMORY);
    EXPECT_EQ(m.cursor_row(), 4);
    // The message is 38 characters long, so the cursor stops at column 45, right behind it.
    EXPECT_EQ(m.cursor_col(), 7 + 38);
    // A blank row 1 shows that win_open() did not return to the program.
    EXPECT_EQ(m.text(1, 1, 7), "       ");
    EXPECT_EQ(m.ch(10, 24), ' ');   // no frame drawn
}

TEST(WindowOutOfMemory, NoCellBufferReturnsNullAndTheProgramGoesOn) {
    pc::Headless m;
    // The second allocation is the buffer for the cells below the window. This failure is the
    // caller's to handle, so code that opens a window must check for null.
    m.fail_allocation(2);
    m.start(open_a_dialog);
    m.run();
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.exit_status(), 0);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(m.text(4, 7, 38), OUT_OF_MEMORY);
    EXPECT_EQ(m.text(1, 1, 7), "went on");
    EXPECT_EQ(m.ch(10, 24), ' ');   // the screen was not touched otherwise
    EXPECT_EQ(m.attr(15, 30), 0x07);

    EXPECT_TRUE(pc::machine().live_blocks.empty());   // the record went back
}

}  // namespace
