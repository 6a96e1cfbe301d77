// Editor keys and blocks: the key table, typing and deleting, cursor
// movement and sideways scrolling, clearing, the marked block (copy, move,
// delete, print) and the help screen.
#include <cstring>

#include "browser/browser.h"
#include "config/config.h"
#include "editor/editor.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "terminal/terminal.h"

namespace {

constexpr uint8_t BLANK = ' ';
constexpr int PAGE_LINES = 21;
constexpr uint8_t HSCROLL_STEP = 8;
constexpr uint8_t HSCROLL_MAX = 184;
constexpr int CLEAR_ROW = 25, CLEAR_WIDTH = 29;

constexpr const char* NO_BLOCK_MEMORY[] = {
    " NO MEMORY FOR BLOCKS ",
    "-",
    " Copy and move need 32000 bytes",
    " that could not be had at start-up.",
    "",
};

constexpr char BLOCK_HOLDS_NOTHING[] = "No text in the marked block: F1 unmarks it";

constexpr const char* PRINTER_DEVICE = "PRN";
constexpr char PRINTER_EOL[] = "\r\n";

// ---- help screen ----------------------------------------------------------------

constexpr int HELP_TOP = 11, HELP_BOTTOM = 25;
constexpr int HELP_FRAME = 2;   // double line
constexpr char HELP_TITLE[] = " EDITOR HELP ";
constexpr struct {
    int row, col;
    const char* text;
} HELP_TEXT[] = {
    {12, 3, "CTRL PGUP - Top of editor."},
    {12, 43, "CTRL END  - Clear from cursor to "},
    {13, 3, "CTRL PGDN - Bottom of editor."},
    {13, 43, "            end of the line."},
    {14, 3, "HOME      - Begin of line."},
    {14, 43, "CTRL Y    - Clear line cursor is on."},
    {15, 3, "END       - End of line."},
    {15, 43, "F1        - Begin marked block."},
    {16, 3, "ALT C     - Clear editor."},
    {16, 43, "F2        - End marked block."},
    {17, 43, "F8        - Append file to text."},
    {18, 43, "F9        - Send marked block."},
    {19, 3, "ALT L     - Load editor from "},
    {19, 43, "CTRL F1   - Delete marked block."},
    {20, 3, "            a Disk File."},
    {20, 43, "CTRL F2   - Print marked block."},
    {21, 3, "ALT S     - Save editor or marked"},
    {21, 43, "CTRL C    - Copy marked block."},
    {22, 3, "            text to a Disk File."},
    {22, 43, "CTRL M    - Move marked block."},
    {24, 20, "Arrows, Pgup, Pgdn move around in editor."},
};

// ---- the commands the table names that are not commands of their own ----------

void nothing() {}
void delete_whole_line() { ed_delete_line(true); }
void delete_rest_of_line() { ed_delete_line(false); }

void clear_and_forget_name() {
    ed_clear();
    file_name[0] = '\0';
}

// Without block_buffer (not to be had at start-up) copy and move cannot
// keep a block; they say so instead of doing nothing unexplained.
bool block_buffer_missing() {
    if (block_buffer) return false;
    popup_box(NO_BLOCK_MEMORY, 0);
    ed_cursor_shape();
    return true;
}

// What copying, moving and deleting take of the text from first to last:
// the LF of a CR LF line end goes with its CR; in a text with CR-only line
// ends the byte behind the CR belongs to the next line and stays.
uint16_t block_length(uint16_t first, uint16_t last) {
    uint16_t n = uint16_t(last - first + 1);
    if (text[last] == CR && last + 1 < edit.length && text[last + 1] == LF) ++n;
    return n;
}

// The bytes a copy would add to the text: the marked block's, or without
// one the last copy's.
uint16_t insertion_length() {
    uint16_t first = 0, last = 0;
    if (ed_block_range(&first, &last)) return block_length(first, last);
    return edit.clip_length;
}

void block_copy() {
    if (block_buffer_missing() || ed_block_holds_nothing()) return;
    if (uint32_t(edit.length) + insertion_length() > ED_TEXT_SIZE) return;
    ed_block_take(false);
    ed_block_paste();
    ed_block_unmark();
}

void block_move() {
    if (block_buffer_missing() || ed_block_holds_nothing()) return;
    // A marked block is taken out before it goes in again: only what an
    // earlier copy left behind can make the text longer.
    if (!edit.block_marked && uint32_t(edit.length) + edit.clip_length > ED_TEXT_SIZE) return;
    ed_block_take(true);
    ed_block_paste();
    edit.clip_length = 0;
}

void block_mark_or_unmark() {
    if (edit.block_marked)
        ed_block_unmark();
    else
        ed_block_begin();
}

void block_end_here() {
    if (!edit.block_marked) return;
    ed_block_close();
    edit.redraw = ED_REDRAW_TEXT;
}

void up_and_draw() {
    ed_cursor_up();
    ed_draw_text();
}

void down_and_draw() {
    ed_cursor_down();
    ed_draw_text();
}

void bottom_and_draw() {
    ed_goto_bottom();
    ed_draw_text();
}

void line_end() {
    edit.cursor = ed_line_end(edit.cursor);
    ed_sync_col();
}

void toggle_insert() {
    edit.insert_mode = !edit.insert_mode;
    ed_show_mode();
}

void scroll_home() {
    edit.hscroll = 0;
    edit.redraw = ED_REDRAW_TEXT;
    ed_sync_col();
}

struct EditorKey {
    uint16_t key;
    void (*command)();
};

constexpr EditorKey KEY_TABLE[32] = {
    {0x8400, ed_goto_top},            // Ctrl-PgUp
    {0x0000, nothing},
    {0x011B, nothing},                // Esc: the loop ends after the dispatch
    {0x1519, delete_whole_line},      // Ctrl-Y
    {0x1F00, ed_save_file},           // Alt-S
    {0x2300, ed_help},                // Alt-H
    {0x2600, ed_load_file},           // Alt-L
    {0x2E00, clear_and_forget_name},  // Alt-C
    {0x2E03, block_copy},             // Ctrl-C
    {0x3000, ed_load_commbuf},        // Alt-B
    {0x320D, block_move},             // Ctrl-M, told from Enter (1C0Dh) by its scan code
    {0x3B00, block_mark_or_unmark},   // F1
    {0x3C00, block_end_here},         // F2
    {0x4200, ed_append_file},         // F8
    {0x4300, ed_send_block},          // F9
    {0x4700, ed_cursor_home},         // Home
    {0x4800, up_and_draw},            // Up
    {0x4900, ed_page_up},             // PgUp
    {0x4B00, ed_cursor_left},         // Left
    {0x4D00, ed_cursor_right},        // Right
    {0x4F00, line_end},               // End
    {0x5000, down_and_draw},          // Down
    {0x5100, ed_page_down},           // PgDn
    {0x5200, toggle_insert},          // Ins
    {0x5300, ed_delete_char},         // Del
    {0x5E00, ed_block_delete},        // Ctrl-F1
    {0x5F00, ed_block_print},         // Ctrl-F2
    {0x7300, ed_scroll_left},         // Ctrl-Left
    {0x7400, ed_scroll_right},        // Ctrl-Right
    {0x7500, delete_rest_of_line},    // Ctrl-End
    {0x7600, bottom_and_draw},        // Ctrl-PgDn
    {0x7700, scroll_home},            // Ctrl-Home
};

// Removes count bytes at pos; the blank at length moves down with the rest.
// An LF alone that comes to stand behind a CR (the bytes between a CR-only
// line end and an LF line end deleted) is that CR's LF from now on: a
// cursor or a view that began at it begins behind it, never on it.
void remove_bytes(uint16_t pos, uint16_t count) {
    std::memmove(text + pos, text + pos + count, size_t(edit.length - pos - count + 1));
    edit.length = uint16_t(edit.length - count);
    if (pos > 0 && pos < edit.length && text[pos] == LF && text[pos - 1] == CR) {
        if (edit.cursor == pos) ++edit.cursor;
        if (edit.top_line == pos) ++edit.top_line;
    }
}

}  // namespace

void ed_dispatch(uint16_t key) {
    for (const EditorKey& k : KEY_TABLE) {
        if (k.key == key) {
            k.command();
            return;
        }
    }
    uint8_t ch = uint8_t(key);
    if (ch == 0) return;
    if (edit.length > ED_TYPING_LIMIT) return;
    if (ch == BACKSPACE) {
        if (edit.cursor != 0) {
            ed_cursor_left();
            ed_delete_char();
        }
        return;
    }
    ed_type_char(ch);
}

// ---- typing and deleting ----------------------------------------------------------

void ed_open_gap(uint16_t count) {
    uint16_t old_length = edit.length;
    edit.length = uint16_t(edit.length + count);
    std::memmove(text + edit.cursor + count, text + edit.cursor, size_t(old_length - edit.cursor + 1));
}

// The line end that Enter types. A user's own text keeps the line ends it
// has: where the lines end with an LF alone (a Linux file), Enter types an
// LF; where they end with CR LF or CR, and in a text without a line end
// (empty, or one line), CR LF, as DOS files have it. In a text that mixes
// them the cursor's line decides: its own line end, or on the last line,
// which has none, that of the line above, so that a line typed among LF
// lines ends as they do. Right behind a CR an LF would be taken for that
// CR's, so there it is CR LF too.
bool enter_types_lf() {
    if (edit.cursor > 0 && text[edit.cursor - 1] == CR) return false;
    uint16_t end = ed_line_end(edit.cursor);
    if (edit.at_end) {
        uint16_t start = ed_line_start(edit.cursor);
        if (start == 0) return false;
        end = ed_prev_cr(start);
    }
    return text[end] == LF;
}

// A line break at the cursor, CR LF or an LF alone; the cursor goes to the
// start of the new line. Enter inserts it in overwrite mode too.
void type_line_end(bool lf_only) {
    if (edit.cursor == 0) {   // a line end never stands at offset 0
        ed_open_gap(1);
        text[0] = BLANK;
        ++edit.cursor;
    }
    // At the very end a spare byte behind the break lets the cursor step
    // down onto the new line; it goes again below.
    bool at_very_end = edit.cursor == edit.length;
    if (at_very_end) ed_open_gap(1);
    if (lf_only) {
        ed_open_gap(1);
        text[edit.cursor] = LF;
    } else {
        ed_open_gap(2);
        text[edit.cursor] = CR;
        text[edit.cursor + 1] = LF;
    }
    edit.redraw = ED_REDRAW_TEXT;
    ed_cursor_home();
    ed_cursor_down();
    if (at_very_end) ed_delete_char();
}

void ed_type_char(uint8_t ch) {
    bool behind_cr = edit.cursor > 0 && text[edit.cursor - 1] == CR;
    if (ch == CR) {
        type_line_end(enter_types_lf());
        return;
    }
    // Ctrl-J types an LF: a line end of its own, except behind a CR.
    if (ch == LF && !behind_cr) {
        type_line_end(true);
        return;
    }
    if (edit.insert_mode || ed_is_eol(edit.cursor) || edit.cursor == edit.length) {
        // Overwriting never destroys a line end; at the very end of the
        // text there is nothing to overwrite, so the character is appended.
        ed_open_gap(1);
    }
    text[edit.cursor] = ch;
    if (ch == LF) {
        // An LF typed behind a CR joins it as the line's end: the line now
        // starts behind the LF, and a view that began at the LF follows it.
        if (edit.top_line == edit.cursor) ++edit.top_line;
        edit.redraw = ED_REDRAW_TEXT;
        ed_cursor_right();
    } else {
        edit.redraw = ED_REDRAW_LINE;
        ed_cursor_right();
    }
}

void ed_delete_char() {
    edit.redraw = ED_REDRAW_TEXT;
    if (edit.cursor == edit.length || edit.cursor == 0) return;
    // A CR takes its LF along (the two lines join); an LF alone is the
    // whole line end, and the byte before one is only itself.
    uint16_t count = 1;
    if (text[edit.cursor] == CR && edit.cursor + 1 < edit.length && text[edit.cursor + 1] == LF) count = 2;
    remove_bytes(edit.cursor, count);
}

void ed_delete_line(bool whole) {
    if (edit.cursor == edit.length) return;
    uint16_t end;
    if (whole) {
        ed_cursor_home();
        end = ed_next_line(edit.cursor);
    } else {
        end = ed_line_end(edit.cursor);
    }
    if (edit.cursor == 0) return;   // a line end never reaches offset 0
    remove_bytes(edit.cursor, uint16_t(end - edit.cursor));
    edit.redraw = ED_REDRAW_TEXT;
}

// ---- movement -----------------------------------------------------------------------

void ed_cursor_home() {
    edit.cursor = ed_line_start(edit.cursor);
    edit.screen_col = 1;
}

// The start of a line is a place in the text, not a screen column: in a
// view scrolled sideways every byte left of the view shows at column 1.
void ed_cursor_left() {
    if (edit.cursor == 0) return;
    if (edit.cursor == ed_line_start(edit.cursor)) {
        ed_cursor_up();
        edit.cursor = ed_line_end(edit.cursor);
    } else {
        --edit.cursor;
    }
    ed_sync_col();
}

// On the line end of the last line there is no line to step down to: the
// cursor stays on it instead of going back to the start of its line.
void ed_cursor_right() {
    if (edit.cursor == edit.length) return;
    if (ed_is_eol(edit.cursor)) {
        uint16_t next = ed_next_line(edit.cursor);
        if (next == edit.length || next == edit.cursor) return;
        ed_cursor_home();
        ed_cursor_down();
    } else {
        ++edit.cursor;
    }
    ed_sync_col();
}

void ed_cursor_up() {
    if (edit.screen_row > 1) {
        --edit.screen_row;
        edit.cursor = ed_line_start(ed_prev_cr(edit.cursor));
    } else {
        if (edit.top_line == 0) return;
        edit.top_line = ed_line_start(ed_prev_cr(edit.top_line));
        edit.cursor = ed_line_start(ed_prev_cr(edit.cursor));
        edit.redraw = ED_REDRAW_TEXT;
    }
    ed_goto_col();
}

void ed_cursor_down() {
    uint16_t n = ed_next_line(edit.cursor);
    if (n == edit.length || n == edit.cursor) return;
    edit.cursor = n;
    if (edit.screen_row < edit.text_rows) {
        ++edit.screen_row;
    } else {
        edit.top_line = ed_next_line(edit.top_line);
        edit.redraw = ED_REDRAW_TEXT;
    }
    ed_goto_col();
}

void ed_goto_col() {
    int want = edit.screen_col;
    int target = want + edit.hscroll;
    edit.screen_col = 1;
    while (target > 1) {
        if (!ed_is_eol(edit.cursor)) ed_cursor_right();
        if (want >= target) {
            if (edit.screen_col == want) break;
            if (edit.screen_col > want) {
                ed_cursor_left();
                break;
            }
        }
        --target;
    }
}

void ed_page_up() {
    for (int i = 0; i < PAGE_LINES; ++i) ed_cursor_up();
    ed_cursor_home();
}

void ed_page_down() {
    bool on_line_end = ed_is_eol(edit.cursor);
    for (int i = 0; i < PAGE_LINES; ++i) ed_cursor_down();
    if (on_line_end) {
        edit.cursor = ed_line_end(edit.cursor);
        ed_sync_col();
    }
}

void ed_goto_top() {
    edit.screen_row = edit.screen_col = 1;
    edit.top_line = edit.cursor = 0;
    edit.hscroll = 0;
    edit.redraw = ED_REDRAW_TEXT;
}

void ed_goto_bottom() {
    edit.screen_row = edit.text_rows;
    edit.screen_col = 1;
    edit.hscroll = 0;
    ed_place_cursor(edit.length);
    ed_cursor_home();
    edit.redraw = ED_REDRAW_TEXT;
}

void ed_scroll_right() {
    if (edit.hscroll >= HSCROLL_MAX) return;
    edit.hscroll = uint8_t(edit.hscroll + HSCROLL_STEP);
    edit.redraw = ED_REDRAW_TEXT;
    ed_sync_col();
}

void ed_scroll_left() {
    if (edit.hscroll == 0) return;
    edit.hscroll = uint8_t(edit.hscroll - HSCROLL_STEP);
    edit.redraw = ED_REDRAW_TEXT;
    ed_sync_col();
}

// ---- clearing and help ----------------------------------------------------------------

void ed_clear() {
    std::memset(text, BLANK, ED_TEXT_SIZE);
    edit.top_line = edit.cursor = edit.length = 0;
    edit.screen_row = edit.screen_col = 1;
    ed_block_unmark();
    edit.redraw = ED_REDRAW_TEXT;
    scr_fill(CLEAR_ROW, 1, BLANK, CLEAR_WIDTH, 0);
}

void ed_help() {
    Window* w = win_open(HELP_TOP, 1, HELP_BOTTOM, 80, HELP_FRAME, config.status_color, config.status_color);
    if (!w) return;
    con_cursor_type(CON_NO_CURSOR);
    win_title(w, HELP_TITLE);
    for (const auto& line : HELP_TEXT) scr_write(line.row, line.col, line.text, 0);
    read_key();
    win_close(w);
    ed_cursor_shape();
}

// ---- marked block -----------------------------------------------------------------------

// Every block command takes the block through here: only the part inside
// the text.
bool ed_block_range(uint16_t* first, uint16_t* last) {
    if (!edit.block_marked || edit.block_start >= edit.length) return false;
    *first = edit.block_start;
    *last = edit.block_end < edit.length ? edit.block_end : uint16_t(edit.length - 1);
    return true;
}

// Saved, such a block would empty the file; copied, it would put in the
// copy before it; sent, it would send a lone CR. The block stays marked,
// so that the user sees what was refused.
bool ed_block_holds_nothing() {
    uint16_t first = 0, last = 0;
    if (!edit.block_marked || ed_block_range(&first, &last)) return false;
    dir_hit_any_key(BLOCK_HOLDS_NOTHING);
    ed_cursor_shape();
    return true;
}

void ed_block_begin() {
    edit.block_marked = 1;
    edit.block_start = edit.block_end = edit.cursor;
    edit.redraw = ED_REDRAW_TEXT;
}

void ed_block_close() {
    if (edit.cursor < edit.block_start) {
        edit.block_end = edit.block_start;
        edit.block_start = edit.cursor;
    } else {
        edit.block_end = edit.cursor;
    }
}

void ed_block_unmark() {
    edit.block_marked = 0;
    edit.block_start = edit.block_end = ED_NO_BLOCK;
    edit.redraw = ED_REDRAW_TEXT;
}

void ed_block_take(bool del) {
    uint16_t first = 0, last = 0;
    if (!ed_block_range(&first, &last)) return;
    edit.clip_length = block_length(first, last);
    std::memcpy(block_buffer, text + first, edit.clip_length);
    if (del) ed_block_delete();
}

void ed_block_paste() {
    if (edit.clip_length == 0) return;
    ed_open_gap(edit.clip_length);
    std::memcpy(text + edit.cursor, block_buffer, edit.clip_length);
    edit.redraw = ED_REDRAW_TEXT;
    ed_place_cursor(edit.cursor);
}

void ed_block_delete() {
    uint16_t start = 0, last = 0;
    if (ed_block_holds_nothing() || !ed_block_range(&start, &last)) return;
    uint16_t n = block_length(start, last);
    remove_bytes(start, n);
    edit.redraw = ED_REDRAW_TEXT;
    if (edit.cursor >= start + n)
        edit.cursor = uint16_t(edit.cursor - n);
    else if (edit.cursor >= start)
        edit.cursor = start;
    ed_block_unmark();
    ed_place_cursor(edit.cursor);
}

void ed_block_print() {
    uint16_t first = 0, last = 0;
    if (ed_block_holds_nothing() || !ed_block_range(&first, &last) || !ed_printer_ready()) return;
    DosFile* prn = dos_fopen(PRINTER_DEVICE, "wb");
    if (!prn) return;
    // Every line end, CR LF, CR or an LF alone, prints as CR LF.
    for (uint16_t p = first; p <= last; ++p) {
        uint8_t b = text[p];
        if (ed_is_eol(p))
            dos_fwrite(PRINTER_EOL, 1, 2, prn);
        else if (b != LF)
            dos_fputc(b, prn);
    }
    dos_fwrite(PRINTER_EOL, 1, 2, prn);
    dos_fclose(prn);
    ed_block_unmark();
}

bool ed_printer_ready() {
    const uint8_t* bda = real_memory(BIOS_DATA_SEGMENT, BDA_LPT1_ADDRESS);
    uint16_t base = uint16_t(bda[0] | bda[1] << 8);
    return port_in(uint16_t(base + 1)) & 0x08;
}
