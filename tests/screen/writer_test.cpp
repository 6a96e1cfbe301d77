/*
 * Drives the scr_ writer, cursor and beep calls on a simulated PC and reads the result back from
 * its page memory, cursor and recorded tones. Each test builds its own pc::Headless, and the scr_
 * and bios_ calls act on that machine without being handed it, so it has to exist before the first
 * of them runs. Rows and columns count from 1, and a 0 in a writer's position stands for the
 * hardware cursor. Tests that must prove cells untouched fill the page with a pattern first and
 * compare snapshots.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace {

struct AtCursorCase {
    int row, col;
};

class WriteAtCursor : public ::testing::TestWithParam<AtCursorCase> {};

TEST_P(WriteAtCursor, ZeroInEitherCoordinateMeansTheHardwareCursor) {
    pc::Headless m;
    put_cursor(3, 10);
    scr_write(GetParam().row, GetParam().col, "abc", 1);
    EXPECT_EQ(m.text(3, 10, 3), "abc");
    EXPECT_EQ(m.cursor_row(), 3);
    EXPECT_EQ(m.cursor_col(), 13);
    // For {5, 0} row 5 must still be blank, while the cases with row 0 name no row to look at.
    if (GetParam().row) {
        EXPECT_EQ(m.text(GetParam().row, 1, 3), "   ");   // the given row was ignored
    }
}

// The generated names, such as row5_col0, must be unique and keep to letters, digits and
// underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(Writer, WriteAtCursor, ::testing::Values(AtCursorCase{0, 0}, AtCursorCase{5, 0}, AtCursorCase{0, 7}),
                         [](const auto& info) {
                             return "row" + std::to_string(info.param.row) + "_col" + std::to_string(info.param.col);
                         });

TEST(Writer, RunPastColumn80ContinuesOnTheNextRow) {
    pc::Headless m;
    // Columns 79 and 80 take "ab", "c" goes to row 6 column 1, and the cursor ends one cell after
    // it.
    scr_write(5, 79, "abc", 1);
    EXPECT_EQ(m.text(5, 79, 2), "ab");
    EXPECT_EQ(m.text(6, 1, 1), "c");
    EXPECT_EQ(m.cursor_row(), 6);
    EXPECT_EQ(m.cursor_col(), 2);

    scr_fill(7, 78, '#', 3, 1);   // ending in column 80 puts the cursor on the next row
    EXPECT_EQ(m.text(7, 78, 3), "###");
    EXPECT_EQ(m.cursor_row(), 8);
    EXPECT_EQ(m.cursor_col(), 1);
}

TEST(Writer, CursorStaysUnlessAsked) {
    pc::Headless m;
    put_cursor(2, 2);
    scr_write(10, 10, "xyz", 0);
    EXPECT_EQ(m.cursor_row(), 2);
    EXPECT_EQ(m.cursor_col(), 2);
}

TEST(Writer, NothingWrittenPutsTheCursorOnTheStartCell) {
    pc::Headless m;
    fill_pattern(m);
    std::string before = page_snapshot(m);
    // An empty string, a count of 0 and a negative count all mean that no cell is written, yet the
    // final 1 still asks for the cursor to move.
    const std::vector<std::function<void()>> calls = {
        [] { scr_write(4, 20, "", 1); },
        [] { scr_write_attr(4, 20, "", 0x70, 1); },
        [] { scr_fill(4, 20, 'x', 0, 1); },
        [] { scr_fill_attr(4, 20, 'x', 0x70, -3, 1); },
        [] { scr_paint(4, 20, 0x70, 0, 1); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // Moved away before each call, or the position left by the previous call would pass for
        // this one's work.
        put_cursor(1, 1);
        calls[i]();
        EXPECT_EQ(page_snapshot(m), before);
        EXPECT_EQ(m.cursor_row(), 4);
        EXPECT_EQ(m.cursor_col(), 20);
    }
}

struct ModeCase {
    const char* name;
    // A callable, so that the write runs only once the loop has built a fresh machine and laid
    // down row 2.
    std::function<void()> write;
    std::string chars;   // columns 1-6 of row 2 afterwards
    std::string attrs;
};

TEST(Writer, EachWriterChangesWhatItsModeSays) {
    // Row 2 starts as "......" in attribute 1Eh.
    const std::string old_attrs(6, '\x1E');
    // The first case shows that control bytes are stored as plain characters: CR, LF, BEL and TAB
    // fill columns 2 to 5 and none of them moves the output.
    const std::vector<ModeCase> cases = {
        {"write", [] { scr_write(2, 2, "\r\n\a\t", 0); }, ".\r\n\a\t.", old_attrs},
        {"write_attr", [] { scr_write_attr(2, 2, "AB", 0x70, 0); }, ".AB...", "\x1E\x70\x70\x1E\x1E\x1E"},
        {"fill", [] { scr_fill(2, 1, 'z', 5, 0); }, "zzzzz.", old_attrs},
        {"fill_attr", [] { scr_fill_attr(2, 3, 0xC4, 0x4F, 2, 0); }, "..\xC4\xC4..", "\x1E\x1E\x4F\x4F\x1E\x1E"},
        {"paint", [] { scr_paint(2, 4, 0x07, 3, 0); }, "......", "\x1E\x1E\x1E\x07\x07\x07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Headless m;
        scr_fill_attr(2, 1, '.', 0x1E, 6, 0);
        c.write();
        EXPECT_EQ(m.text(2, 1, 6), c.chars);
        EXPECT_EQ(m.row_attrs(2).substr(0, 6), c.attrs);
    }
}

TEST(Writer, PaintRecoloursTheReceiveAreaWithoutTouchingCharacters) {
    pc::Headless m;
    fill_pattern(m);
    std::string before = page_snapshot(m);
    // 1760 cells are 22 rows of 80, so row 23 onwards must keep its old attributes.
    scr_paint(1, 1, 0x1F, 1760, 0);
    std::string after = page_snapshot(m);
    for (int i = 0; i < VIDEO_PAGE_BYTES / 2; ++i) {
        ASSERT_EQ(after[i * 2], before[i * 2]) << "cell " << i;
        ASSERT_EQ(after[i * 2 + 1], i < 1760 ? '\x1F' : before[i * 2 + 1]) << "cell " << i;
    }
}

TEST(Writer, CellsBeyondTheEndOfThePageAreDropped) {
    pc::Headless m;
    // Two of the ten cells fit, in columns 79 and 80. The other eight would land in row 1, columns
    // 1 to 8, if the writer wrapped, which is why eight blanks are checked there.
    scr_fill_attr(25, 79, 'x', 0x70, 10, 0);
    EXPECT_EQ(m.text(25, 79, 2), "xx");
    EXPECT_EQ(m.attr(25, 80), 0x70);
    EXPECT_EQ(m.text(1, 1, 8), "        ");   // nothing wrapped round to the top
}

// The video mode is read once, at first use: one machine per process.
class PageSegment : public ::testing::TestWithParam<bool> {};

TEST_P(PageSegment, FollowsTheVideoMode) {
    bool mono = GetParam();
    pc::Headless m(mono);
    scr_write_attr(1, 2, "Q", 0x70, 0);
    // A cell is two bytes, character then attribute, so row 1 column 2 starts at offset 2. The
    // segment of the other mode must still hold its blank in attribute 07h.
    const uint8_t* used = real_memory(mono ? VIDEO_MONO_SEGMENT : VIDEO_COLOR_SEGMENT, 2);
    const uint8_t* other = real_memory(mono ? VIDEO_COLOR_SEGMENT : VIDEO_MONO_SEGMENT, 2);
    EXPECT_EQ(used[0], 'Q');
    EXPECT_EQ(used[1], 0x70);
    EXPECT_EQ(other[0], ' ');
    EXPECT_EQ(other[1], 0x07);
    EXPECT_EQ(scr_read_attr(1, 2), 0x70);
}

INSTANTIATE_TEST_SUITE_P(Writer, PageSegment, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "mode7_B000" : "mode3_B800"); });

TEST(Writer, ReadAttrAtAPositionOrUnderTheCursor) {
    pc::Headless m;
    scr_fill_attr(7, 30, ' ', 0x2E, 1, 0);
    EXPECT_EQ(scr_read_attr(7, 30), 0x2E);
    EXPECT_EQ(scr_read_attr(7, 31), 0x07);
    put_cursor(7, 30);
    EXPECT_EQ(scr_read_attr(0, 0), 0x2E);
    // A zero column is enough to select the cursor's cell; the 3 is ignored.
    EXPECT_EQ(scr_read_attr(3, 0), 0x2E);
}

TEST(Cursor, PositionCallsCountFromOneAndPack) {
    pc::Headless m;
    scr_goto(12, 34);
    EXPECT_EQ(m.cursor_row(), 12);
    EXPECT_EQ(m.cursor_col(), 34);
    int row = -1, col = -1;
    // This call alone reports from 0, so 12 and 34 come back as 11 and 33. scr_where counts from 1
    // and packs the row into the high byte: 12 * 256 + 34 = 3106.
    scr_get_pos(&row, &col);
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 33);
    EXPECT_EQ(scr_where(), 12 * 256 + 34);
    EXPECT_EQ(scr_where_col(), 34);

    // Unlike in the writers, a 0 in either coordinate makes scr_goto do nothing.
    scr_goto(0, 5);
    scr_goto(5, 0);
    EXPECT_EQ(scr_where(), 12 * 256 + 34);

    scr_goto_packed(25 * 256 + 80);
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 80);
}

struct ShapeCase {
    bool mono;
    int code;
    uint16_t shape;
};

// The high byte of a shape is the first scan line and the low byte the last. Code 2 has a fixed
// shape per mode, while 1 and 3 both give the normal one.
class CursorShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShape, CodeGivesTheShape) {
    pc::Headless m(GetParam().mono);
    scr_cursor_shape(GetParam().code);
    EXPECT_EQ(m.cursor_shape(), GetParam().shape);
}

INSTANTIATE_TEST_SUITE_P(Cursor, CursorShape,
                         ::testing::Values(ShapeCase{false, 2, 0x0205}, ShapeCase{true, 2, 0x030A},
                                           ShapeCase{false, 1, 0x0607}, ShapeCase{false, 3, 0x0607},
                                           ShapeCase{true, 1, 0x0B0C}, ShapeCase{true, 3, 0x0B0C}),
                         [](const auto& info) {
                             return std::string(info.param.mono ? "mode7" : "colour") + "_code" +
                                    std::to_string(info.param.code);
                         });

TEST(Cursor, NormalShapeIsTheOneOfFirstUseMadeVisible) {
    pc::Headless m;
    bios_set_cursor_shape(0x2D0E);   // hidden when the writer is first used
    // This first use records 2D0Eh as the normal shape, so the 0001h set afterwards must not
    // replace it. Code 1 later brings it back without the hiding bit 2000h, as 0D0Eh.
    scr_write(1, 1, "x", 0);
    bios_set_cursor_shape(0x0001);
    scr_cursor_shape(2);
    EXPECT_EQ(m.cursor_shape(), 0x0205);
    scr_cursor_shape(1);
    EXPECT_EQ(m.cursor_shape(), 0x0D0E);
}

TEST(Cursor, UnknownShapeCodeChangesNothing) {
    pc::Headless m;
    bios_set_cursor_shape(0x0102);
    scr_cursor_shape(0);
    scr_cursor_shape(4);
    EXPECT_EQ(m.cursor_shape(), 0x0102);
}

TEST(Beep, SoundsTwoThousandHertzBrieflyThenStops) {
    pc::Headless m;
    scr_beep();
    const auto& tones = m.tones();
    ASSERT_EQ(tones.size(), 2u);
    // The PC timer runs at about 1193182 Hz, so 2000 Hz needs a divisor of 596.6; 596 gives 2002
    // Hz and 597 about 1998.6, both within the tolerance.
    EXPECT_NEAR(double(tones[0].hertz), 2000.0, 5.0);   // the timer divides its clock
    EXPECT_EQ(tones[1].hertz, 0u);
    EXPECT_GT(tones[1].time_us, tones[0].time_us);
    // Bits 0 and 1 of port 61h gate the timer and the speaker, and both must be off again.
    EXPECT_EQ(port_in(0x61) & 0x03, 0);
}

// The windows' one-cell writer stores what scr_fill_attr with a count of 1
// stores, wherever it is sent: a cell of the page, the cell under the
// hardware cursor (a 0), the last cell, a place past the page.
TEST(Writer, OneCellIsAFillOfOne) {
    pc::Headless m;
    struct Place {
        int row, col;
    } places[] = {{1, 1}, {12, 40}, {25, 80}, {0, 5}, {7, 0}, {26, 1}, {25, 81}, {-1, 3}};
    // Set once for the whole loop, since neither call may move it; {0, 5} and {7, 0} therefore
    // both write at row 9, column 17.
    put_cursor(9, 17);
    for (const Place& at : places) {
        fill_pattern(m);
        scr_fill_attr(at.row, at.col, 'q', 0x4E, 1, 0);
        std::string filled = page_snapshot(m);
        // The pattern is laid down again so that both snapshots start from the same page and can
        // differ only by the write itself.
        fill_pattern(m);
        scr_put_cell(at.row, at.col, 'q', 0x4E);
        EXPECT_EQ(page_snapshot(m), filled) << at.row << "," << at.col;
        EXPECT_EQ(m.cursor_row(), 9);
        EXPECT_EQ(m.cursor_col(), 17);
    }
}

}  // namespace
