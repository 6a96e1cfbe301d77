// Line ends of every kind: CR LF (DOS), CR, LF alone (Linux) and a text
// that mixes them, in the line searches, the movement, the editing keys,
// printing and the view.
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

// A place in the text as lines and columns: column == the line's length
// is on its line end.
struct At {
    int line, col;
};

// The same lines with the line ends of one kind; for the mixed text the
// line ends take turns. Behind a CR alone no empty line comes, since its LF
// would be the CR's.
struct LineEnds {
    const char* name;
    std::vector<std::string> ends;   // taken in turn
};

const LineEnds KINDS[] = {
    {"CR LF", {"\r\n"}},
    {"CR", {"\r"}},
    {"LF", {"\n"}},
    {"mixed", {"\r\n", "\n", "\r", "\n"}},
};

// abc, an empty line, defgh, TAB x, ij, then thirty lines Lnn, and the
// text ends with a line end: the line behind it starts at length.
std::vector<std::string> lines_of_the_text() {
    std::vector<std::string> lines = {"abc", "", "defgh", "\tx", "ij"};
    for (int i = 0; i < 30; ++i) lines.push_back("L" + std::to_string(10 + i));
    return lines;
}

struct Laid {
    std::string text;
    std::vector<uint16_t> start;   // of each line, and of the line behind the last (length)
    std::vector<uint16_t> end;     // offset of each line's line end
};

Laid lay_out(const LineEnds& kind) {
    Laid l;
    std::vector<std::string> lines = lines_of_the_text();
    for (size_t i = 0; i < lines.size(); ++i) {
        l.start.push_back(uint16_t(l.text.size()));
        l.text += lines[i];
        l.end.push_back(uint16_t(l.text.size()));
        l.text += kind.ends[i % kind.ends.size()];
    }
    l.start.push_back(uint16_t(l.text.size()));
    return l;
}

// The cursor and the view on a character of the text, never on the LF of
// a CR LF, the cursor's line on its row below the view's first line and
// its column as the line lays it out.
void expect_cursor_and_view_in_step() {
    ASSERT_LE(edit.cursor, edit.length);
    if (edit.cursor > 0) {
        EXPECT_FALSE(text[edit.cursor] == '\n' && text[edit.cursor - 1] == '\r') << "the cursor on a CR LF's LF";
    }
    EXPECT_EQ(ed_line_start(edit.top_line), edit.top_line) << "the view begins inside a line";
    uint16_t line = ed_line_start(edit.cursor);
    uint16_t p = edit.top_line;
    int row = 1;
    while (p < line && row <= edit.text_rows) {
        p = ed_next_line(p);
        ++row;
    }
    EXPECT_EQ(p, line);
    EXPECT_EQ(row, edit.screen_row);
    uint8_t col = edit.screen_col;
    ed_sync_col();
    EXPECT_EQ(edit.screen_col, col);
}

TEST_F(EditorTest, LineSearchesFindEveryKindOfLineEnd) {
    for (const LineEnds& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        Laid l = lay_out(kind);
        set_text(l.text);
        int last = int(l.end.size()) - 1;
        for (int line = 0; line <= last; ++line) {
            for (uint16_t pos = l.start[size_t(line)]; pos <= l.end[size_t(line)]; ++pos) {
                SCOPED_TRACE("line " + std::to_string(line) + " offset " + std::to_string(pos));
                EXPECT_EQ(ed_line_start(pos), l.start[size_t(line)]);
                EXPECT_EQ(ed_prev_cr(pos), line == 0 ? 0 : l.end[size_t(line - 1)]);
                EXPECT_EQ(ed_line_end(pos), l.end[size_t(line)]);
                EXPECT_EQ(edit.at_end, 0);
                EXPECT_EQ(ed_next_line(pos), l.start[size_t(line + 1)]);
                EXPECT_EQ(edit.at_end, line == last ? 1 : 0);
                EXPECT_TRUE(ed_is_eol(pos) == (pos == l.end[size_t(line)]));
            }
        }
        EXPECT_EQ(ed_line_start(edit.length), edit.length);   // the line behind the last one
        EXPECT_EQ(ed_line_end(edit.length), edit.length);
        EXPECT_EQ(edit.at_end, 1);
    }
}

// Each case moves from one place to another, the same in lines and
// columns whichever line ends the text has.
TEST_F(EditorTest, MovementIsTheSameForEveryKindOfLineEnd) {
    const int behind_last = int(lines_of_the_text().size());
    struct Case {
        const char* name;
        At from;
        uint8_t hscroll;
        std::vector<const char*> keys;
        At to;
    } const cases[] = {
        {"Right on a line end goes to the next line", {0, 3}, 0, {"Right"}, {1, 0}},
        {"Right on an empty line", {1, 0}, 0, {"Right"}, {2, 0}},
        {"Left at column 1 goes to the line end above", {2, 0}, 0, {"Left"}, {1, 0}},
        {"Left onto the end of a line", {1, 0}, 0, {"Left"}, {0, 3}},
        {"Left at a line's start, scrolled sideways", {2, 0}, 8, {"Left"}, {1, 0}},
        {"Left inside a line, scrolled sideways", {2, 3}, 8, {"Left"}, {2, 2}},
        {"Home", {2, 3}, 0, {"Home"}, {2, 0}},
        {"End", {2, 1}, 0, {"End"}, {2, 5}},
        {"End of an empty line", {1, 0}, 0, {"End"}, {1, 0}},
        {"Down onto an empty line", {0, 2}, 0, {"Down"}, {1, 0}},
        {"Down steps back when a TAB carries it past", {2, 4}, 0, {"Down"}, {3, 0}},
        {"Down onto a shorter line stops at its end", {3, 2}, 0, {"Down"}, {4, 2}},
        {"Up keeps the column", {5, 2}, 0, {"Up"}, {4, 2}},
        {"Up twice over the empty line: its column 1 is kept", {2, 2}, 0, {"Up", "Up"}, {0, 0}},
        {"Down on the last line does nothing", {behind_last - 1, 1}, 0, {"Down"}, {behind_last - 1, 1}},
        {"Right on the last line's end stays", {behind_last - 1, 3}, 0, {"Right"}, {behind_last - 1, 3}},
        {"PgDn keeps the column", {5, 1}, 0, {"PgDn"}, {26, 1}},
        {"PgDn on a line end ends on one", {0, 3}, 0, {"PgDn"}, {21, 3}},
        {"PgUp ends at column 1", {30, 2}, 0, {"PgUp"}, {9, 0}},
        {"Ctrl-PgDn goes behind the last line", {0, 1}, 0, {"Ctrl-PgDn"}, {behind_last, 0}},
        {"Ctrl-PgUp", {20, 1}, 0, {"Ctrl-PgUp"}, {0, 0}},
        {"Ctrl-PgDn, then Up", {3, 0}, 0, {"Ctrl-PgDn", "Up"}, {behind_last - 1, 0}},
    };
    for (const LineEnds& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Laid l = lay_out(kind);
            set_text(l.text);
            edit.hscroll = c.hscroll;
            cursor_at(uint16_t(l.start[size_t(c.from.line)] + c.from.col));
            for (const char* k : c.keys) {
                press(k);
                expect_cursor_and_view_in_step();
            }
            EXPECT_EQ(edit.cursor, l.start[size_t(c.to.line)] + c.to.col);
        }
    }
}

// ---- editing: the keys that make and take line ends ------------------------------

TEST_F(EditorTest, EditingTextsWithLfAndMixedLineEnds) {
    struct Case {
        const char* name;
        std::string before;
        uint16_t cursor;
        int16_t insert_mode;
        const char* key;   // a key's name, or "=text" typed
        std::string after;
        uint16_t cursor_after;
    } const cases[] = {
        {"typed at the end of the first LF line", "one\ntwo\nthree\n", 3, 1, "=s", "ones\ntwo\nthree\n", 4},
        {"Del on an LF joins the lines", "ab\ncd", 2, 1, "Del", "abcd", 2},
        {"Del before an LF keeps the LF", "xab\ncd", 2, 1, "Del", "xa\ncd", 2},
        {"Backspace at column 1 joins with the line above", "ab\ncd", 3, 1, "Backspace", "abcd", 2},
        {"Ctrl-Y takes the line and its LF", "abc\nde\nf", 4, 1, "Ctrl-Y", "abc\nf", 4},
        {"Ctrl-End keeps the LF", "abc\ndef\n", 5, 1, "Ctrl-End", "abc\nd\n", 5},
        {"overwrite on an LF inserts", "ab\ncd", 2, 0, "=x", "abx\ncd", 3},
        {"Enter in an LF text types an LF", "ab\ncd\n", 1, 1, "Enter", "a\nb\ncd\n", 2},
        {"Enter at the end of an LF text", "ab\ncd\n", 6, 1, "Enter", "ab\ncd\n\n", 7},
        {"Enter on an LF text's last line without a line end", "ab\ncd", 5, 1, "Enter", "ab\ncd\n", 6},
        {"Enter at offset 0 of an LF text", "ab\ncd", 0, 1, "Enter", " \nab\ncd", 2},
        {"Enter in a CR-only text types CR LF", "ab\rcd", 4, 1, "Enter", "ab\rc\r\nd", 6},
        {"Enter in a text of one line types CR LF", "abc", 1, 1, "Enter", "a\r\nbc", 3},
        {"mixed: an LF line gets an LF", "ab\r\ncd\nef\r\n", 5, 1, "Enter", "ab\r\nc\nd\nef\r\n", 6},
        {"mixed: a CR LF line gets CR LF", "ab\ncd\r\nef\n", 4, 1, "Enter", "ab\nc\r\nd\r\nef\n", 6},
        {"mixed: the last line takes the line above's", "ab\r\ncd\nef", 9, 1, "Enter", "ab\r\ncd\nef\n", 10},
        {"right behind a CR an LF would join it: CR LF", "a\rb\nc", 2, 1, "Enter", "a\r\r\nb\nc", 4},
        {"Ctrl-J types an LF line end", "abcd", 2, 1, "Ctrl-J", "ab\ncd", 3},
        {"Ctrl-J at the very end", "ab", 2, 1, "Ctrl-J", "ab\n", 3},
        // the line between a CR and an LF goes with its bytes: the LF is
        // the CR's then, and the cursor goes behind it
        {"Del of the only byte between a CR and an LF", "a\rb\nc", 2, 1, "Del", "a\r\nc", 3},
        {"Ctrl-Y of a line between a CR and an empty LF line", "a\rb\n\nc", 2, 1, "Ctrl-Y", "a\r\nc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.before);
        edit.insert_mode = c.insert_mode;
        edit.hscroll = 0;
        cursor_at(c.cursor);
        if (c.key[0] == '=')
            type_keys(c.key + 1);
        else
            press(c.key);
        EXPECT_EQ(buffer_text(), c.after);
        EXPECT_EQ(edit.cursor, c.cursor_after);
        expect_cursor_and_view_in_step();
    }
}

// Copy, move and delete take a block marked to an LF alone with that LF,
// as a block marked to a CR takes its CR LF.
TEST_F(EditorTest, BlocksOverLfAndMixedLineEnds) {
    struct Case {
        const char* name;
        std::string before;
        uint16_t from, to, cursor;
        const char* key;
        std::string after;
        uint16_t cursor_after;
    } const cases[] = {
        {"copy of an LF line", "abc\nxyz", 0, 3, 4, "Ctrl-C", "abc\nabc\nxyz", 4},
        {"copy of a CR LF line into LF lines", "abc\r\nxy\nz", 0, 3, 8, "Ctrl-C", "abc\r\nxy\nabc\r\nz", 8},
        {"move of an LF line behind the last", "abc\nxyz\n", 0, 3, 8, "Ctrl-M", "xyz\nabc\n", 4},
        {"delete of an LF line", "ab\ncd\nef", 3, 5, 0, "Ctrl-F1", "ab\nef", 0},
        {"delete over CR LF and LF lines", "a\r\nb\nc", 0, 4, 0, "Ctrl-F1", "c", 0},
        {"delete of a line between a CR and an LF", "a\rb\nc", 2, 2, 2, "Ctrl-F1", "a\r\nc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.before);
        edit.hscroll = 0;
        cursor_at(c.cursor);
        mark(c.from, c.to);
        press(c.key);
        EXPECT_EQ(buffer_text(), c.after);
        EXPECT_EQ(edit.cursor, c.cursor_after);
        expect_cursor_and_view_in_step();
    }
}

// A view that begins at the line that goes when a CR and an LF meet
// begins behind the LF that then is the CR's.
TEST_F(EditorTest, AViewBeginningAtALineThatGoesMovesBehindIt) {
    std::string cr_lines;
    for (int i = 0; i < 40; ++i) cr_lines += "C" + std::to_string(10 + i) + "\r";
    set_text(cr_lines + "b\nrest\n");
    edit.screen_row = 1;
    ed_place_cursor(uint16_t(cr_lines.size()));   // on the b, on the top row
    ASSERT_EQ(edit.top_line, edit.cursor);
    press("Del");
    EXPECT_EQ(buffer_text(), cr_lines + "\nrest\n");
    EXPECT_EQ(edit.cursor, cr_lines.size() + 1);
    EXPECT_EQ(edit.top_line, edit.cursor);
    expect_cursor_and_view_in_step();
}

TEST_F(EditorTest, PrintEndsEveryLineWithCrLf) {
    set_text("a\nb\r\nc\rd\n");
    mark(0, 8);
    m.printer().set_ready(true);
    press("Ctrl-F2");
    EXPECT_EQ(m.printer().bytes(), "a\r\nb\r\nc\r\nd\r\n\r\n");
}

}  // namespace
