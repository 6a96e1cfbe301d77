// Alt-B: the received-text store taken over as the editor's text.
#include <string>

#include "editor_fixture.h"
#include "terminal/commbuf.h"

namespace {

void store(std::string_view bytes) {
    for (char c : bytes) commbuf_put(uint8_t(c));
}

std::string xs(int n) { return std::string(size_t(n), 'x'); }

// A received CR becomes CR LF and a full line of 80 gets a break of its own, so exactly 80 and a
// CR leave an empty line. A backspace turns into blanks up to the next multiple of 8: five after
// abc. Two in a row behind a single a give 7 + 7 = 14, although the first seven already reach
// column 8.
TEST_F(EditorTest, ImportTurnsReceivedLinesIntoEditorLines) {
    struct Case {
        const char* name;
        std::string received;
        std::string text;
    } const cases[] = {
        {"two short lines", "abc\rdef\r", "abc\r\ndef\r\n"},
        {"100 characters", xs(100) + "\r", xs(80) + "\r\n" + xs(20) + "\r\n"},
        {"exactly 80: the break comes first, then the CR", xs(80) + "\r", xs(80) + "\r\n\r\n"},
        {"no CR at the end", "abc\rde", "abc\r\nde"},
        {"control bytes as received", "a\x07" "b\r", "a\x07" "b\r\n"},
        {"a backspace at column 0", "\bab\r", "ab\r\n"},
        {"a backspace at column 3: blanks to 8", "abc\bd\r", "abc     d\r\n"},
        {"a backspace at column 8: no blanks", "abcdefgh\bi\r", "abcdefghi\r\n"},
        {"a backspace at column 78 breaks the line", xs(78) + "\bz\r", xs(78) + "  \r\nz\r\n"},
        {"two backspaces", "a\b\bb\r", "a" + std::string(14, ' ') + "b\r\n"},
    };
    // The cases share one fixture, so each starts from an emptied store and a text of length 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commbuf_reset();
        store(c.received);
        edit.length = 0;
        ed_load_commbuf();
        EXPECT_EQ(buffer_text(), c.text);
        EXPECT_EQ(std::string(file_name), "COMMBUF");
    }
}

TEST_F(EditorTest, ImportEndsAtColumnOneBehindTheText) {
    commbuf_reset();
    store("abc\rdef\r");
    ed_load_commbuf();
    // Two lines of three characters and a CR LF each: 2 * 5 = 10. The cursor stands behind the
    // last LF, which is column 1 of a third, empty row.
    EXPECT_EQ(edit.length, 10);
    EXPECT_EQ(edit.cursor, 10);
    EXPECT_EQ(edit.screen_row, 3);
    EXPECT_EQ(edit.screen_col, 1);
    EXPECT_EQ(edit.top_line, 0);
    EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
}

TEST_F(EditorTest, ImportOfALongStorePutsItsLastLineOnTheBottomRow) {
    commbuf_reset();
    for (int i = 0; i < 40; ++i) store("line " + std::to_string(i) + "\r");
    edit.hscroll = 16;
    ed_load_commbuf();
    EXPECT_EQ(edit.screen_row, 22);
    EXPECT_EQ(edit.cursor, edit.length);
    EXPECT_EQ(edit.hscroll, 0);
    ed_draw_text();
    EXPECT_EQ(m.text(21, 1, 8), "line 39 ");
    EXPECT_EQ(m.text(24, 25, 30), "********* BUFFER END *********");
}

TEST_F(EditorTest, WrappedStoreIsTakenOldestFirst) {
    commbuf_reset();
    store(std::string(COMMBUF_SIZE - 1, 'o'));
    store("0123456789\r");   // eleven more: the oldest eleven go
    // Make sure the ring has really wrapped; otherwise the oldest byte would still be the first in
    // the array and the order would go untested.
    ASSERT_NE(commbuf.tail, commbuf.data);
    ASSERT_GT(commbuf.head, commbuf.tail);
    ed_load_commbuf();
    // the last 9999 bytes in order, broken every 80 columns
    std::string line = std::string(COMMBUF_SIZE - 1 - 11, 'o') + "0123456789";
    std::string want;
    // 9988 o's and ten digits are 9998 characters: 124 full rows with a break each, then 78
    // characters that end with the received CR's own break.
    for (size_t i = 0; i < line.size(); i += 80) {
        want += line.substr(i, 80);
        if (line.size() - i >= 80) want += "\r\n";
    }
    want += "\r\n";
    EXPECT_EQ(buffer_text(), want);
}

TEST_F(EditorTest, ImportStopsOnce14000BytesAreStored) {
    commbuf_reset();
    std::string received;
    while (received.size() < COMMBUF_SIZE - 2) received += "x\r";   // each pair stores x CR LF
    // 9998 bytes, 4999 pairs, fit into the ring without loss; taken in full they would make 14997
    // bytes of text, well past the limit.
    store(received);
    ed_load_commbuf();
    // 4666 pairs store 13998 bytes; the next x makes 13999, still below
    // the limit, so its CR and LF go in too
    EXPECT_EQ(edit.length, 14001);
    EXPECT_EQ(buffer_text().substr(13995), "x\r\nx\r\n");
}

TEST_F(EditorTest, ImportUnmarksTheBlock) {
    commbuf_reset();
    store("abc\r");
    mark(0, 2);
    ed_load_commbuf();
    EXPECT_EQ(edit.block_marked, 0);
    EXPECT_EQ(edit.block_start, ED_NO_BLOCK);
}

// ---- over a text: the question ------------------------------------------------

void edit_old_text() {
    set_text("old text");
    ed_run();
}

// The question waits for a key, so the editor runs as the machine's program and m.run() carries it
// on after each key. The n path comes first because it must leave the old text in place for the
// second Alt-B.
TEST_F(EditorTest, ImportOverATextAsksFirst) {
    commbuf_reset();
    store("new\r");
    m.start(edit_old_text);
    m.run();
    m.key("Alt-B");
    m.run();
    EXPECT_EQ(m.text(1, 18, 3), "\xC9\xCD\xCD");
    const std::string warning = " WARNING: DATA IN EDIT BUFFER WILL BE LOST";
    const std::string question = " Continue with buffer load (Y/N) ";
    EXPECT_EQ(m.text(3, 19, int(warning.size())), warning);
    EXPECT_EQ(m.text(4, 19, int(question.size())), question);
    EXPECT_EQ(m.attr(3, 19), 0x0F);
    EXPECT_EQ(m.cursor_row(), 4);
    // Right behind the question: it starts at column 19 and is 33 characters long, 19 + 33 = 52.
    EXPECT_EQ(m.cursor_col(), 52);
    for (const char* other : {"x", "\r", "\x1B"}) {   // only Y or N answers
        m.type(other);
        m.run();
        EXPECT_EQ(m.text(4, 19, int(question.size())), question) << other;
    }
    m.key("Shift-F6");   // its scan code is a 'Y'; still no answer
    m.run();
    EXPECT_EQ(m.text(4, 19, int(question.size())), question);
    m.type("n");
    m.run();
    EXPECT_EQ(buffer_text(), "old text");
    EXPECT_EQ(m.text(1, 1, 9), "old text ");
    EXPECT_EQ(m.text(25, 2, 7), "       ");

    m.key("Alt-B");
    m.run();
    m.type("Y");
    m.run();
    EXPECT_EQ(buffer_text(), "new\r\n");
    EXPECT_EQ(m.text(1, 1, 4), "new ");
    EXPECT_EQ(m.text(24, 2, 5), "    5");   // the length at once
    EXPECT_EQ(m.text(25, 2, 7), "COMMBUF");
    EXPECT_EQ(m.cursor_row(), 2);
    EXPECT_EQ(m.cursor_col(), 1);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}


void edit_two_lines() {
    set_text("kept\r\nhere");
    std::strcpy(file_name, "OLD.TXT");
    ed_run();
}

TEST_F(EditorTest, EmptyStoreKeepsTheTextButTakesTheNameAndGoesToTheEnd) {
    commbuf_reset();
    m.start(edit_two_lines);
    m.run();
    m.key("Alt-B");
    m.run();
    m.type("y");
    m.run();
    EXPECT_EQ(buffer_text(), "kept\r\nhere");
    EXPECT_EQ(std::string(file_name), "COMMBUF");
    // Offset 6 is the h of here. The text is 10 bytes long, but the import ends at column 1 of the
    // last line, not behind its last character.
    EXPECT_EQ(edit.cursor, 6);
    EXPECT_EQ(m.cursor_row(), 2);
    EXPECT_EQ(m.cursor_col(), 1);
}

}  // namespace
