// Typing, deleting, moving, scrolling, clearing, the marked block and the
// help screen, key by key.
#include <cstring>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

// Drives the editor key by key and checks the text, the cursor offset, the view and the screen
// cells that result. Simple cases are table rows: run_edit_cases loads a text, sets mode and
// cursor, plays the keys and compares text and cursor. Tests that also look at rows, redraws or
// the block take those steps themselves. The state is shared in globals such as edit and text, and
// cursor and marks are offsets, so a text is loaded before they are set. Message and help screens
// wait for a key, so their tests run the editor as a program on m.
struct EditCase {
    const char* name;
    std::string before;
    uint16_t cursor;
    int16_t insert_mode;
    std::vector<std::string> keys;   // key names, or "=text" typed
    std::string after;
    uint16_t cursor_after;
};

// Checks with EXPECT, so a failed case doesn't stop the ones behind it; the trace names the case.
// It doesn't set edit.hscroll, so tests that scroll sideways need a loop of their own.
void run_edit_cases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.before);
        edit.insert_mode = c.insert_mode;
        cursor_at(c.cursor);
        for (const std::string& k : c.keys) {
            // A leading = marks text to type character by character; anything else is one key's
            // name. "=ab" types a, then b, while "Enter" is a single key press.
            if (k[0] == '=')
                type_keys(k.substr(1));
            else
                press(k);
        }
        EXPECT_EQ(buffer_text(), c.after);
        EXPECT_EQ(edit.cursor, c.cursor_after);
    }
}

// ---- typing --------------------------------------------------------------------

TEST_F(EditorTest, Typing) {
    // Enter at offset 0 puts a space before the CR LF, so "abc" becomes " \r\nabc" with the cursor
    // at 3. Overwriting never eats a line end: on the CR of "ab\r\ncd" the x goes in before it and
    // the cursor moves from 2 to 3. At the end there is nothing to replace, so overwrite appends.
    run_edit_cases({
        {"Enter in an empty text", "", 0, 1, {"Enter"}, " \r\n", 3},
        {"Enter at offset 0", "abc", 0, 1, {"Enter"}, " \r\nabc", 3},
        {"Enter at the very end", "abc", 3, 1, {"Enter"}, "abc\r\n", 5},
        {"Enter in the middle", "abcd", 2, 1, {"Enter"}, "ab\r\ncd", 4},
        {"insert", "ac", 1, 1, {"=b"}, "abc", 2},
        {"a TAB is a character", "ab", 1, 1, {"Tab"}, "a\tb", 2},
        {"overwrite", "abc", 1, 0, {"=x"}, "axc", 2},
        {"overwrite on a CR inserts", "ab\r\ncd", 2, 0, {"=x"}, "abx\r\ncd", 3},
        {"overwrite at the very end appends", "abc", 3, 0, {"=xy"}, "abcxy", 5},
        {"Enter in overwrite mode inserts", "abc", 1, 0, {"Enter"}, "a\r\nbc", 3},
        {"typing then Enter at the end twice", "", 0, 1, {"=ab", "Enter", "Enter"}, "ab\r\n\r\n", 6},
    });
}

TEST_F(EditorTest, EnterLeavesTheCursorAtColumnOneOfTheNewLine) {
    set_text("abc");
    cursor_at(3);
    press("Enter");
    EXPECT_EQ(edit.screen_row, 2);
    EXPECT_EQ(edit.screen_col, 1);
    // Enter shifts the lines below it, so the whole text has to be redrawn, not just the cursor's
    // line.
    EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
    type_keys("d");
    EXPECT_EQ(edit.redraw, ED_REDRAW_LINE);   // a plain character redraws its line only
    EXPECT_EQ(edit.screen_col, 2);
}

TEST_F(EditorTest, TypingStopsAbove31900Bytes) {
    // The limit is checked against the length before the key: at 31900 the a is still taken,
    // giving 31901, and from there the b is refused.
    set_text(std::string(31900, 'x'));
    cursor_at(31900);
    type_keys("ab");   // the first still goes in
    EXPECT_EQ(edit.length, 31901);
    press("Backspace");
    // Above the limit Backspace leaves the text as it is too, unlike Del.
    EXPECT_EQ(edit.length, 31901);
    // The cursor is at the end, where Del has nothing to take; only after Left does the second Del
    // bring the length back to 31900.
    press("Del");   // deleting still works
    press("Left");
    press("Del");
    EXPECT_EQ(edit.length, 31900);
}

// ---- deleting -------------------------------------------------------------------

TEST_F(EditorTest, Deleting) {
    // CR and LF go together: Del on the CR at 2 takes both bytes, and so does Backspace from 4,
    // which ends at 2. Ctrl-Y on the first line keeps the text and only moves the cursor to 0, and
    // Ctrl-End at offset 0 does nothing. Ctrl-Y on a last line without a line end leaves the
    // cursor at the text's length, here 5.
    run_edit_cases({
        {"Del on a CR joins the lines", "ab\r\ncd", 2, 1, {"Del"}, "abcd", 2},
        {"Del before the CR, then on it", "abc\r\nd", 2, 1, {"Del", "Del"}, "abd", 2},
        {"Del at the end", "ab", 2, 1, {"Del"}, "ab", 2},
        {"Del at offset 0", "ab", 0, 1, {"Del"}, "ab", 0},
        {"Backspace at column 1 joins with the line above", "ab\r\ncd", 4, 1, {"Backspace"}, "abcd", 2},
        {"Backspace behind the first byte", "ab", 1, 1, {"Backspace"}, "ab", 0},
        {"Backspace at offset 0", "ab", 0, 1, {"Backspace"}, "ab", 0},
        {"Backspace", "abc", 2, 1, {"Backspace"}, "ac", 1},
        {"Ctrl-Y on the first line", "abc\r\nde", 2, 1, {"Ctrl-Y"}, "abc\r\nde", 0},
        {"Ctrl-Y", "abc\r\nde\r\nf", 6, 1, {"Ctrl-Y"}, "abc\r\nf", 5},
        {"Ctrl-Y on the last line", "abc\r\nde", 6, 1, {"Ctrl-Y"}, "abc\r\n", 5},
        {"Ctrl-Y at the end", "abc\r\n", 5, 1, {"Ctrl-Y"}, "abc\r\n", 5},
        {"Ctrl-End keeps the CR", "abc\r\ndef\r\n", 6, 1, {"Ctrl-End"}, "abc\r\nd\r\n", 6},
        {"Ctrl-End at offset 0", "abc", 0, 1, {"Ctrl-End"}, "abc", 0},
    });
}

// ---- movement -------------------------------------------------------------------

TEST_F(EditorTest, Movement) {
    // Down aims for the same screen column, not the same count of bytes. In the TAB case the
    // cursor is at column 5 and the next line starts at 10 with a TAB that reaches past that
    // column, so it stays on the TAB at 10. The empty line behind a final CR LF can't be reached
    // with Down or Right, but Ctrl-PgDn goes there, to offset 8.
    run_edit_cases({
        {"Down on the last line", "ab\r\ncd", 4, 1, {"Down"}, "ab\r\ncd", 4},
        {"Down onto the final CR LF's empty line", "ab\r\ncd\r\n", 4, 1, {"Down"}, "ab\r\ncd\r\n", 4},
        {"Down keeps the column", "abcd\r\nwxyz", 2, 1, {"Down"}, "abcd\r\nwxyz", 8},
        {"Down onto a shorter line stops at its end", "abcd\r\nx\r\n", 3, 1, {"Down"}, "abcd\r\nx\r\n", 7},
        {"Down steps back when a TAB carries it past", "abcdefgh\r\n\tx", 4, 1, {"Down"}, "abcdefgh\r\n\tx", 10},
        {"Up keeps the column", "abcd\r\nwxyz", 8, 1, {"Up"}, "abcd\r\nwxyz", 2},
        {"Up on the first line", "abcd", 2, 1, {"Up"}, "abcd", 2},
        {"Left at column 1 goes to the end of the line above", "ab\r\ncd", 4, 1, {"Left"}, "ab\r\ncd", 2},
        {"Left at offset 0", "ab", 0, 1, {"Left"}, "ab", 0},
        {"Right on a CR goes to the next line", "ab\r\ncd", 2, 1, {"Right"}, "ab\r\ncd", 4},
        {"Right on the last line's CR stays", "ab\r\n", 2, 1, {"Right"}, "ab\r\n", 2},
        {"Right at the end", "ab", 2, 1, {"Right"}, "ab", 2},
        {"Home", "ab\r\ncdef", 7, 1, {"Home"}, "ab\r\ncdef", 4},
        {"End", "ab\r\ncdef\r\n", 4, 1, {"End"}, "ab\r\ncdef\r\n", 8},
        {"End on the last line", "ab\r\ncdef", 4, 1, {"End"}, "ab\r\ncdef", 8},
        {"Ctrl-PgUp", "ab\r\ncd", 5, 1, {"Ctrl-PgUp"}, "ab\r\ncd", 0},
        {"Ctrl-PgDn", "ab\r\ncd\r\n", 1, 1, {"Ctrl-PgDn"}, "ab\r\ncd\r\n", 8},
    });
}

TEST_F(EditorTest, CursorDownOnTheBottomRowScrolls) {
    set_text(numbered_lines(30));
    // Each numbered line is 5 bytes long, L00 at offset 0, so a line's offset is 5 times its
    // number. L21 is the 22nd line and fills the bottom row.
    cursor_at(5 * 21);   // line 21 on row 22
    ASSERT_EQ(edit.screen_row, 22);
    ASSERT_EQ(edit.top_line, 0);
    press("Down");
    EXPECT_EQ(edit.cursor, 5 * 22);
    EXPECT_EQ(edit.screen_row, 22);
    // The view moves by one line, 5 bytes, so L01 is now on top and the cursor stays on row 22.
    EXPECT_EQ(edit.top_line, 5);
    EXPECT_EQ(m.text(22, 1, 3), "L22");   // drawn at once
    EXPECT_EQ(m.text(1, 1, 3), "L01");
    // Going up inside the view moves only the row; the view doesn't scroll back.
    press("Up");
    EXPECT_EQ(edit.screen_row, 21);
    EXPECT_EQ(edit.top_line, 5);
}

// Ctrl-J right behind a CR makes a CR LF line end: the cursor's line then
// starts behind the LF, on the same row, the top row included.
TEST_F(EditorTest, AnLfTypedBehindACrJoinsTheLineEnd) {
    // With 0 lines above, the cursor is on the view's first line, so top_line has to move behind
    // the LF along with it. With 1 only the cursor's line start moves.
    for (int lines_above : {0, 1}) {
        SCOPED_TRACE(lines_above);
        std::string cr_lines;   // lines ended by a CR alone, as a received text may have them
        for (int i = 0; i < 60; ++i) cr_lines += "L" + std::to_string(10 + i) + "\r";
        set_text(cr_lines);
        // Lines are 4 bytes here, so this is two bytes into L60.
        cursor_at(4 * 50 + 2);
        press("PgUp");   // the view and the cursor at the start of a line
        ASSERT_EQ(edit.top_line, edit.cursor);
        ASSERT_EQ(text[edit.cursor - 1], '\r');
        for (int i = 0; i < lines_above; ++i) press("Down");
        uint16_t start = edit.cursor;
        uint8_t row = edit.screen_row;
        press("Ctrl-J");
        EXPECT_EQ(text[start], '\n');
        EXPECT_EQ(edit.cursor, start + 1);
        // The LF now belongs to the CR before it, so the line starts one byte later; a cursor left
        // at start would sit inside the line end.
        EXPECT_EQ(ed_line_start(edit.cursor), edit.cursor);
        EXPECT_EQ(edit.screen_row, row);
        EXPECT_EQ(edit.screen_col, 1);
        EXPECT_EQ(ed_line_start(edit.top_line), edit.top_line);   // the view begins at a line
        EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
    }
}

// A copy that begins with an LF, put in behind a CR, ends that line with
// CR LF: the cursor goes to the start of the next line, never onto the LF.
TEST_F(EditorTest, APasteBeginningWithAnLfBehindACrPutsTheCursorOnTheNextLine) {
    for (const char* key : {"Ctrl-C", "Ctrl-M"}) {
        SCOPED_TRACE(key);
        set_text("ab\rcd");
        // With no block marked both keys insert the last copy, so the copy is set up by hand: the
        // bytes in block_buffer and their count in clip_length.
        ed_block_unmark();
        cursor_at(3);   // on the c, behind the CR
        std::memcpy(block_buffer, "\nx", 2);
        edit.clip_length = 2;
        press(key);
        EXPECT_EQ(buffer_text(), "ab\r\nxcd");
        // A paste leaves the cursor at the start of what went in, which would be 3, but that byte
        // is the LF of the new CR LF, so it goes on to 4, the x.
        EXPECT_EQ(edit.cursor, 4);
        EXPECT_EQ(ed_line_start(edit.cursor), edit.cursor);
        EXPECT_EQ(edit.screen_row, 2);
        EXPECT_EQ(edit.screen_col, 1);
    }
}

TEST_F(EditorTest, PageUpEndsAtColumnOne) {
    set_text(numbered_lines(60));
    cursor_at(5 * 50 + 2);
    ASSERT_EQ(edit.screen_row, 22);
    press("PgUp");
    // PgUp goes 21 lines up, from L50 to L29, and puts that line on the top row. The next one
    // reaches L08 and the third stops at offset 0.
    EXPECT_EQ(edit.cursor, 5 * 29);
    EXPECT_EQ(edit.screen_col, 1);
    EXPECT_EQ(edit.screen_row, 1);
    EXPECT_EQ(edit.top_line, 5 * 29);
    press("PgUp");
    press("PgUp");   // at the top
    EXPECT_EQ(edit.cursor, 0);
    EXPECT_EQ(edit.top_line, 0);
}

TEST_F(EditorTest, PageDownKeepsTheColumnOrTheLineEnd) {
    set_text(numbered_lines(60));
    cursor_at(2);
    press("PgDn");
    // PgDn also goes 21 lines, so one line of the old view stays visible.
    EXPECT_EQ(edit.cursor, 5 * 21 + 2);
    EXPECT_EQ(edit.screen_col, 3);
    // From a line end PgDn goes to a line end, not just to the same column: L21's CR leads to the
    // CR of L42.
    press("End");
    press("PgDn");
    EXPECT_EQ(edit.cursor, 5 * 42 + 3);   // on the CR again
    EXPECT_EQ(text[edit.cursor], '\r');
}

TEST_F(EditorTest, SidewaysScrollLimits) {
    set_text(std::string(300, 'x'));
    // Each press scrolls 8 columns, so 8 presses give 64. Another 30 would make 304, but the
    // scroll stops at 184, and one step back from there is 176.
    press_times("Ctrl-Right", 8);
    EXPECT_EQ(edit.hscroll, 64);
    press_times("Ctrl-Right", 30);
    EXPECT_EQ(edit.hscroll, 184);
    press("Ctrl-Left");
    EXPECT_EQ(edit.hscroll, 176);
    press("Ctrl-Home");
    EXPECT_EQ(edit.hscroll, 0);
    EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
    press("Ctrl-Left");
    EXPECT_EQ(edit.hscroll, 0);
}

TEST_F(EditorTest, DownKeepsTheScreenColumnWhileScrolled) {
    set_text(std::string(40, 'a') + "\r\n" + std::string(40, 'b'));
    cursor_at(20);
    press("Ctrl-Right");
    // Offset 20 is column 21 of the line; with 8 columns scrolled away it shows at 13. The second
    // line starts at 42, so the same place there is 62.
    ASSERT_EQ(edit.screen_col, 13);
    press("Down");
    EXPECT_EQ(edit.cursor, 42 + 20);
    EXPECT_EQ(edit.screen_col, 13);
}

// ---- clearing -------------------------------------------------------------------

TEST_F(EditorTest, AltCEmptiesTextAndNameAtOnce) {
    set_text("some text\r\nmore");
    std::strcpy(file_name, "NOTES.TXT");
    cursor_at(12);
    mark(0, 3);
    // A row takes 160 bytes, a character and an attribute for each of 80 columns, so this writes
    // the first character of row 25, which Alt-C has to blank.
    m.page()[(25 - 1) * 160] = 'N';
    press("Alt-C");
    EXPECT_EQ(edit.length, 0);
    EXPECT_EQ(edit.cursor, 0);
    EXPECT_EQ(edit.top_line, 0);
    EXPECT_EQ(edit.screen_row, 1);
    EXPECT_EQ(edit.block_marked, 0);
    EXPECT_EQ(std::string(file_name), "");
    // Compares the whole buffer by its size, not just up to length: Alt-C fills all of it with
    // spaces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), ED_TEXT_SIZE), std::string(ED_TEXT_SIZE, ' '));
    EXPECT_EQ(m.ch(25, 1), ' ');
}

TEST_F(EditorTest, InsTogglesTheModeAndItsCursor) {
    press("Ins");
    EXPECT_EQ(edit.insert_mode, 0);
    EXPECT_EQ(m.text(23, 2, 9), "Overwrite");
    EXPECT_EQ(m.cursor_shape(), 0x0007);
    press("Ins");
    // The word is padded to nine characters so that nothing of "Overwrite" stays on the screen.
    EXPECT_EQ(m.text(23, 2, 9), "Insert   ");
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

// ---- marked block ---------------------------------------------------------------

TEST_F(EditorTest, MarkingForwardAndBackward) {
    set_text("abcdefgh");
    cursor_at(2);
    press("F2");   // no block: nothing
    EXPECT_EQ(edit.block_marked, 0);
    press("F1");
    EXPECT_EQ(edit.block_start, 2);
    EXPECT_EQ(edit.block_end, 2);
    press_times("Right", 3);
    press("F2");
    EXPECT_EQ(edit.block_start, 2);
    EXPECT_EQ(edit.block_end, 5);
    press("F1");
    EXPECT_EQ(edit.block_marked, 0);
    EXPECT_EQ(edit.block_start, ED_NO_BLOCK);
    EXPECT_EQ(edit.block_end, ED_NO_BLOCK);

    // Marking backward: F1 sets both ends to 5, and F2 at 2 swaps them so that block_start stays
    // the lower offset.
    press("F1");   // at 5
    press_times("Left", 3);
    press("F2");
    EXPECT_EQ(edit.block_start, 2);
    EXPECT_EQ(edit.block_end, 5);
    press("End");
    press("F2");   // F2 again moves the end
    EXPECT_EQ(edit.block_start, 2);
    EXPECT_EQ(edit.block_end, 8);
}

TEST_F(EditorTest, CopyInsertsAtTheCursorAndCanBeRepeated) {
    set_text("abc\r\nxyz");
    // Both ends of a block belong to it, so 0 to 3 is four bytes; the LF behind the CR makes
    // clip_length 5.
    mark(0, 3);   // abc and its CR: the LF goes with it
    cursor_at(5);
    press("Ctrl-C");
    EXPECT_EQ(buffer_text(), "abc\r\nabc\r\nxyz");
    EXPECT_EQ(edit.cursor, 5);   // at the start of what went in
    EXPECT_EQ(edit.block_marked, 0);
    EXPECT_EQ(edit.clip_length, 5);
    press("Ctrl-C");   // no block: the last one again
    EXPECT_EQ(buffer_text(), "abc\r\nabc\r\nabc\r\nxyz");
}

TEST_F(EditorTest, MoveTakesTheBlockAndEmptiesTheCopy) {
    set_text("abc\r\nxyz");
    mark(0, 3);
    cursor_at(8);
    press("Ctrl-M");
    EXPECT_EQ(buffer_text(), "xyzabc\r\n");
    // The cursor was at 8, behind the block. Taking out 5 bytes moves it to 3, and the block goes
    // in there.
    EXPECT_EQ(edit.cursor, 3);
    EXPECT_EQ(edit.clip_length, 0);
    EXPECT_EQ(edit.block_marked, 0);
    press("Ctrl-C");   // nothing left to insert
    EXPECT_EQ(buffer_text(), "xyzabc\r\n");
}

TEST_F(EditorTest, MoveWithoutABlockInsertsTheLastCopyOnce) {
    set_text("ab|");
    mark(0, 1);
    cursor_at(3);
    press("Ctrl-C");
    ASSERT_EQ(buffer_text(), "ab|ab");
    cursor_at(0);
    press("Ctrl-M");
    EXPECT_EQ(buffer_text(), "abab|ab");
    // The move before this one emptied the copy, so a second Ctrl-M has nothing to insert.
    press("Ctrl-M");
    EXPECT_EQ(buffer_text(), "abab|ab");
}

TEST_F(EditorTest, CtrlMIsToldFromEnter) {
    set_text("ab");
    cursor_at(1);
    press("Enter");
    EXPECT_EQ(buffer_text(), "a\r\nb");
    // Ctrl-M and Enter give the same character code, 13, so the character alone can't tell them
    // apart; a mix-up would add a line end here.
    press("Ctrl-M");   // no block, nothing copied: nothing
    EXPECT_EQ(buffer_text(), "a\r\nb");
}

// A cursor inside the block or at its end falls to the block's start, one behind it moves back by
// the bytes taken (5 - 3 = 2), and one before it stays. An end behind the text is cut to the text,
// so 5 to 20 takes only fgh.
TEST_F(EditorTest, BlockDelete) {
    struct Case {
        const char* name;
        std::string before;
        uint16_t from, to, cursor;
        std::string after;
        uint16_t cursor_after;
    } const cases[] = {
        {"cursor at the block's end", "abcdef", 1, 3, 3, "aef", 1},
        {"cursor behind the block", "abcdef", 1, 3, 5, "aef", 2},
        {"cursor before the block", "abcdef", 2, 3, 1, "abef", 1},
        {"a CR takes its LF", "ab\r\ncd", 1, 2, 0, "acd", 0},
        {"a CR without LF leaves the next line whole", "ab\rcd", 0, 2, 0, "cd", 0},
        {"the block's end lies behind the text", "abcdefgh", 5, 20, 0, "abcde", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.before);
        cursor_at(c.cursor);
        mark(c.from, c.to);
        press("Ctrl-F1");
        EXPECT_EQ(buffer_text(), c.after);
        EXPECT_EQ(edit.cursor, c.cursor_after);
        // The space left behind the shorter text is filled with blanks, not with old bytes.
        EXPECT_EQ(text[edit.length], ' ');
    }
}

// Offset 0 is a special case for the line searches: ed_prev_cr gives 0 on the first line, where no
// line end comes before, yet here 0 is also a real CR. Up and Down have to keep the two apart.
TEST_F(EditorTest, DeletingTheFirstLineLeavesACrAtOffsetZeroThatEditsWell) {
    set_text("ab\r\n\r\ncd\r\nef");
    mark(0, 1);
    press("Ctrl-F1");
    ASSERT_EQ(buffer_text(), "\r\n\r\ncd\r\nef");
    cursor_at(4);   // cd
    EXPECT_EQ(edit.screen_row, 3);
    press("Up");
    EXPECT_EQ(edit.cursor, 2);
    EXPECT_EQ(edit.screen_row, 2);
    press("Up");
    EXPECT_EQ(edit.cursor, 0);
    press("Down");
    press("Down");
    EXPECT_EQ(edit.cursor, 4);
    EXPECT_EQ(m.text(3, 1, 2), "cd");
}

TEST_F(EditorTest, CopyAndMoveKeepTheTextWithin32000Bytes) {
    // The new length may be exactly 32000: 31980 + 20 fits, 31981 + 20 is one too many. A refused
    // copy leaves the text alone and the block marked, so the user can still act on it.
    struct Case {
        uint16_t length, block;
        bool fits;
    } const cases[] = {{31980, 20, true}, {31981, 20, false}, {100, 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        set_text(std::string(c.length, 'x'));
        mark(0, uint16_t(c.block - 1));
        cursor_at(0);
        press("Ctrl-C");
        EXPECT_EQ(edit.length, c.fits ? c.length + c.block : c.length);
        EXPECT_EQ(edit.block_marked, c.fits ? 0 : 1);
    }
    // the last copy again, no block: the same limit
    set_text(std::string(31990, 'x'));
    // Only the count matters here: 31990 + 20 is over the limit, so no byte of the copy goes in,
    // and the refused move must not empty the copy.
    edit.clip_length = 20;
    press("Ctrl-C");
    press("Ctrl-M");
    EXPECT_EQ(edit.length, 31990);
    EXPECT_EQ(edit.clip_length, 20);
}

TEST_F(EditorTest, PrintGoesToThePrinterOnlyWhenItIsReady) {
    set_text("a\r\nb\tc\r\nrest");
    mark(0, 6);   // a CR LF b TAB c CR
    m.printer().set_ready(false);
    press("Ctrl-F2");
    EXPECT_EQ(m.printer().bytes(), "");
    // The block stays marked when the printer isn't ready, so the same key can be pressed again
    // later.
    EXPECT_EQ(edit.block_marked, 1);
    m.printer().set_ready(true);
    press("Ctrl-F2");
    // The block ends on a CR, which is printed with its LF, and one more CR LF follows the block.
    EXPECT_EQ(m.printer().bytes(), "a\r\nb\tc\r\n\r\n");
    EXPECT_EQ(edit.block_marked, 0);
    press("Ctrl-F2");   // no block: nothing
    EXPECT_EQ(m.printer().bytes(), "a\r\nb\tc\r\n\r\n");
}

TEST_F(EditorTest, NoPrinterAtAllIsNotReady) {
    EXPECT_FALSE(ed_printer_ready());
    // The call alone matters: once the printer has been asked for, ed_printer_ready finds one.
    m.printer();
    EXPECT_TRUE(ed_printer_ready());
}

// ---- commands that wait for keys: the editor as the program -----------------------

void edit_abc() {
    set_text("abc\r\ndef");
    ed_run();
}

TEST_F(EditorTest, CopyAndMoveWithoutTheBlockBufferSaySo) {
    block_buffer = nullptr;
    m.start(edit_abc);
    // Marks a and b: F1 at offset 0, then F2 at 1 after Right.
    m.key("F1");
    m.run();
    m.key("Right");
    m.run();
    m.key("F2");
    m.run();
    for (const char* command : {"Ctrl-C", "Ctrl-M"}) {
        SCOPED_TRACE(command);
        m.key(command);
        m.run();
        std::string shown;
        for (int r = 1; r <= 25; ++r) shown += m.row_text(r);
        EXPECT_NE(shown.find("NO MEMORY FOR BLOCKS"), std::string::npos);
        // The message waits for a key. Afterwards the text's screen and the cursor are back and
        // the block is still marked, so the next command starts from the same state.
        m.key("Enter");
        m.run();
        EXPECT_EQ(buffer_text(), "abc\r\ndef");
        EXPECT_EQ(edit.block_marked, 1);
        EXPECT_EQ(m.text(1, 1, 3), "abc");
        EXPECT_EQ(m.cursor_shape(), 0x0607);
    }
    m.key("Ctrl-F1");   // delete needs no copy
    m.run();
    EXPECT_EQ(buffer_text(), "c\r\ndef");
}

TEST_F(EditorTest, HelpScreenShowsUntilAKey) {
    m.start(edit_abc);
    m.run();
    std::string before;
    // Keeps characters and attributes of all 25 rows, so the comparison at the end also catches a
    // wrong colour.
    for (int r = 1; r <= 25; ++r) before += m.row_text(r) + m.row_attrs(r);
    m.key("Alt-H");
    m.run();
    EXPECT_EQ(m.text(11, 1, 3), "\xC9\xCD\xCD");
    EXPECT_EQ(m.text(11, 34, 13), " EDITOR HELP ");
    EXPECT_EQ(m.text(12, 3, 26), "CTRL PGUP - Top of editor.");
    EXPECT_EQ(m.text(13, 43, 28), "            end of the line.");
    EXPECT_EQ(m.text(22, 43, 30), "CTRL M    - Move marked block.");
    EXPECT_EQ(m.text(24, 20, 41), "Arrows, Pgup, Pgdn move around in editor.");
    EXPECT_EQ(m.attr(12, 3), 0x0F);
    EXPECT_EQ(m.cursor_shape() & 0x2000, 0x2000);   // hidden
    // F1 is chosen because it would mark a block if the key reached the editor as well.
    m.key("F1");   // any key: read and dropped, no block marked
    m.run();
    std::string after;
    for (int r = 1; r <= 25; ++r) after += m.row_text(r) + m.row_attrs(r);
    EXPECT_EQ(after, before);
    EXPECT_EQ(edit.block_marked, 0);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

// ---- the line's start in a view scrolled sideways --------------------------------

// Left of the view the cursor shows at column 1 on any byte: only its
// offset says whether it is at the start of its line.
TEST_F(EditorTest, LeftAndBackspaceInAViewScrolledSideways) {
    const std::string two_lines = "abcdefghijklmnop\r\nsecond line";
    struct Case {
        const char* name;
        uint16_t cursor;
        const char* key;
        std::string after;
        uint16_t cursor_after;
    } const cases[] = {
        {"Backspace deletes the byte before", 3, "Backspace", "abdefghijklmnop\r\nsecond line", 2},
        {"Left moves one byte", 3, "Left", two_lines, 2},
        {"Backspace at the line's start joins", 18, "Backspace", "abcdefghijklmnopsecond line", 16},
        {"Left at the line's start goes to the end above", 18, "Left", two_lines, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(two_lines);
        // The case before ended scrolled by 8; starting from 0 makes a single Ctrl-Right give 8
        // again.
        edit.hscroll = 0;
        cursor_at(c.cursor);
        press("Ctrl-Right");
        // Offset 3 is column 4 and offset 18 is column 1 of the second line; with 8 columns
        // scrolled away both are left of the view and show at column 1. A test of screen_col would
        // take offset 3 for a line start.
        ASSERT_EQ(edit.screen_col, 1);   // left of the view
        press(c.key);
        EXPECT_EQ(buffer_text(), c.after);
        EXPECT_EQ(edit.cursor, c.cursor_after);
        EXPECT_EQ(edit.hscroll, 8);
        // Working the column out again from the offset has to give the column the key left behind.
        uint8_t shown = edit.screen_col;
        ed_sync_col();
        EXPECT_EQ(edit.screen_col, shown);
    }
    // the issue's own steps: Right three times, then the view scrolls
    set_text(two_lines);
    edit.hscroll = 0;
    cursor_at(0);
    press_times("Right", 3);
    press("Ctrl-Right");
    press("Backspace");
    EXPECT_EQ(buffer_text(), "abdefghijklmnop\r\nsecond line");
}

}  // namespace
