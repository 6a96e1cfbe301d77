// Editor buffer and display: the text store and the editor's state, the
// line searches, the cursor column and placement, the drawing of the text
// area and the status area, and the editor loop.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "editor/editor.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "terminal/monitor.h"

EditBuffer edit = {
    0, 0, 0, 0,                    // top_line, cursor, length, clip_length
    1, 0,                          // insert_mode, block_marked
    ED_NO_BLOCK, ED_NO_BLOCK,      // block_start, block_end
    1, 1, 22, 0,                   // screen_row, screen_col, text_rows, hscroll
    0, 0,                          // at_end, redraw
};
uint8_t text[ED_TEXT_SIZE + 1];
char file_name[13] = "";

namespace {

constexpr uint8_t TAB = 9;
constexpr uint8_t BLANK = ' ';
constexpr uint8_t EDGE_MARK = 0xB1;   // the line reaches or passes column 80
constexpr int COLS = 80;
constexpr int TAB_WIDTH = 8;

constexpr int TEXT_TOP = 1, TEXT_BOTTOM = 22;
constexpr int STATUS_TOP = 23, STATUS_BOTTOM = 25;
constexpr int STATUS_FRAME = 1;   // blank frame
constexpr char TITLE[] = " DISPLAY/EDIT BUFFER ";
constexpr int HELP_HINT_ROW = 25, HELP_HINT_COL = 30;
constexpr char HELP_HINT[] = "ALT H for help screen";
constexpr int MODE_ROW = 23, MODE_COL = 2;
constexpr char MODE_INSERT[] = "Insert   ";
constexpr char MODE_OVERWRITE[] = "Overwrite";
constexpr int LENGTH_ROW = 24, LENGTH_COL = 2;
constexpr char LENGTH_FORMAT[] = "%5d";
constexpr int NAME_ROW = 25, NAME_COL = 2, NAME_WIDTH = 12;
constexpr int MARKER_ROW = 24, MARKER_BLANK_COL = 20, MARKER_BLANK_WIDTH = 50, MARKER_COL = 25;
constexpr char MARKER_END[] = "********* BUFFER END *********";
constexpr char MARKER_START[] = "******** BUFFER START ********";
constexpr int EXIT_BLANK_ROW = 25;

Window* text_window = nullptr;
Window* status_window = nullptr;

// The column a TAB at unscrolled column u sends the next byte to.
int tab_stop(int u) { return (u / TAB_WIDTH + 1) * TAB_WIDTH; }

uint8_t reversed(uint8_t attr) { return uint8_t(((attr & 0x0F) << 4 | attr >> 4) & 0x7F); }

bool in_block(uint16_t pos) { return pos >= edit.block_start && pos <= edit.block_end; }

}  // namespace

// ---- line searches ----------------------------------------------------------

// Walking back over a CR LF, its LF is passed by: it is the CR's.
uint16_t ed_prev_cr(uint16_t pos) {
    while (pos > 0) {
        --pos;
        if (ed_is_eol(pos)) break;
    }
    return pos;
}

uint16_t ed_skip_eol(uint16_t pos) {
    if (pos >= edit.length || !ed_is_eol(pos)) return pos;
    bool cr = text[pos] == CR;
    ++pos;
    if (cr && pos < edit.length && text[pos] == LF) ++pos;
    edit.at_end = pos == edit.length;
    return pos;
}

// A 0 from the backward search means a line end at offset 0 when the text
// starts with one (a file whose first line is empty, or a text whose first
// block was deleted), so the second line starts behind it and the cursor
// and the view stay in step there.
uint16_t ed_line_start(uint16_t pos) {
    if (pos == 0) return 0;
    uint16_t q = ed_prev_cr(pos);
    if (q == 0 && !ed_is_eol(0)) return 0;
    return ed_skip_eol(q);
}

uint16_t ed_line_end(uint16_t pos) {
    while (pos < edit.length && !ed_is_eol(pos)) ++pos;
    edit.at_end = pos == edit.length;
    return pos;
}

uint16_t ed_next_line(uint16_t pos) {
    uint16_t e = ed_line_end(pos);
    if (edit.at_end) return e;
    return ed_skip_eol(e);
}

// ---- cursor column and placement ------------------------------------------------

// Scrolled sideways, a line shows its unscrolled layout shifted left by
// hscroll, TABs included, so the cursor always stands on the character it
// names; left of the view it waits at column 1, right of it at column 80.
void ed_sync_col() {
    int u = 1;
    for (uint16_t p = ed_line_start(edit.cursor); p < edit.cursor; ++p) {
        if (ed_is_eol(p)) break;
        u = text[p] == TAB ? tab_stop(u) : u + 1;
    }
    int col = u - edit.hscroll;
    if (col < 1) col = 1;
    if (col > COLS) col = COLS;
    edit.screen_col = uint8_t(col);
}

void ed_place_cursor(uint16_t pos) {
    // An LF behind a CR is the line end's, never a place of its own (a
    // paste that begins with an LF behind a CR makes one): the cursor goes
    // to the start of the line behind it.
    if (pos > 0 && pos < edit.length && text[pos] == LF && text[pos - 1] == CR) ++pos;
    int k = edit.screen_row;
    edit.cursor = pos;
    edit.screen_row = 1;
    edit.screen_col = 1;
    if (pos == 0) {
        edit.top_line = 0;
        ed_sync_col();
        return;
    }
    uint16_t s = ed_line_start(pos);
    if (s == 0 || k == 1) {
        edit.top_line = s;
        ed_sync_col();
        return;
    }
    for (int i = 0; i < k - 1; ++i) {
        uint16_t prev = s;
        s = ed_prev_cr(s);
        if (!ed_is_eol(s)) {   // the beginning of the text
            edit.top_line = s;
            ed_sync_col();
            return;
        }
        if (s != prev) ++edit.screen_row;
    }
    edit.top_line = ed_line_start(s);
    ed_sync_col();
}

// ---- drawing --------------------------------------------------------------------

// The line's unscrolled layout, shifted left by hscroll as ed_sync_col
// counts it; a TAB is blanks up to the column of the byte behind it.
void ed_draw_line(uint16_t pos) {
    const uint8_t normal = config.editor_color;
    const uint8_t marked = reversed(normal);
    const int row = edit.screen_row;
    const int shift = edit.hscroll;
    bool at_edge = false;   // something was drawn at column 80

    // Unscrolled columns from..to-1 of one byte, in its attribute, where
    // they fall on the screen.
    auto put = [&](int from, int to, uint8_t ch, uint8_t attr) {
        for (int u = from; u < to; ++u) {
            int col = u - shift;
            if (u <= shift || col > COLS) continue;
            scr_fill_attr(row, col, ch, attr, 1, 0);
            if (col == COLS) at_edge = true;
        }
    };

    int u = 1;
    for (uint16_t p = pos;; ++p) {
        uint8_t b = text[p];
        if (b == CR || b == LF) break;
        uint8_t attr = in_block(p) ? marked : normal;
        int next = b == TAB ? tab_stop(u) : u + 1;
        put(u, next, b == TAB ? BLANK : b, attr);
        u = next;
        if (p + 1 >= edit.length) break;
    }
    int free_col = u - shift < 1 ? 1 : u - shift;
    if (free_col <= COLS) scr_fill_attr(row, free_col, BLANK, normal, COLS - free_col + 1, 0);
    if (at_edge) scr_fill_attr(row, COLS, EDGE_MARK, normal, 1, 0);
}

void ed_draw_text() {
    uint8_t saved_row = edit.screen_row;
    uint8_t saved_col = edit.screen_col;
    uint16_t p = edit.top_line;
    uint16_t prev_start = p;
    for (int row = 1; row <= edit.text_rows; ++row) {
        edit.screen_row = uint8_t(row);
        if (row > 1 && p == prev_start)
            scr_fill_attr(row, 1, BLANK, config.editor_color, COLS, 0);
        else
            ed_draw_line(p);
        prev_start = p;
        p = ed_next_line(p);
    }
    scr_fill(MARKER_ROW, MARKER_BLANK_COL, BLANK, MARKER_BLANK_WIDTH, 0);
    if (p >= edit.length) scr_write(MARKER_ROW, MARKER_COL, MARKER_END, 0);
    if (edit.top_line == 0) scr_write(MARKER_ROW, MARKER_COL, MARKER_START, 0);
    edit.screen_row = saved_row;
    edit.screen_col = saved_col;
}

// ---- status area ----------------------------------------------------------------

void ed_cursor_shape() { con_cursor_type(edit.insert_mode ? CON_NORMAL_CURSOR : CON_SOLID_CURSOR); }

void ed_show_mode() {
    ed_cursor_shape();
    scr_write(MODE_ROW, MODE_COL, edit.insert_mode ? MODE_INSERT : MODE_OVERWRITE, 0);
}

void ed_status_title() {
    win_title(status_window, TITLE);
    if (status_window) scr_write(MODE_ROW, MODE_COL, edit.insert_mode ? MODE_INSERT : MODE_OVERWRITE, 0);
}

// ---- the editor loop ----------------------------------------------------------------

void ed_run() {
    if (edit.length == 0) {
        // This load runs before the editor's windows are up: the name it
        // writes on the status area would stay on the terminal's rows.
        uint8_t under[(STATUS_BOTTOM - STATUS_TOP + 1) * COLS * 2];
        con_save_rect(1, STATUS_TOP, COLS, STATUS_BOTTOM, under);
        ed_load_file();
        con_restore_rect(1, STATUS_TOP, COLS, STATUS_BOTTOM, under);
    }
    con_cursor_type(CON_NORMAL_CURSOR);
    edit.block_marked = 0;
    edit.hscroll = 0;
    ed_sync_col();
    text_window = win_open(TEXT_TOP, 1, TEXT_BOTTOM, COLS, 0, config.editor_color, config.editor_color);
    status_window = win_open(STATUS_TOP, 1, STATUS_BOTTOM, COLS, STATUS_FRAME, config.status_color,
                             config.status_color);
    win_title(status_window, TITLE);
    scr_write(HELP_HINT_ROW, HELP_HINT_COL, HELP_HINT, 0);
    // An empty text is not drawn until something asks for it.
    edit.redraw = edit.length != 0 ? ED_REDRAW_TEXT : 0;
    ed_show_mode();

    for (;;) {
        scr_fill(NAME_ROW, NAME_COL, BLANK, NAME_WIDTH, 0);
        scr_write(NAME_ROW, NAME_COL, file_name, 0);
        char length_field[8];
        std::snprintf(length_field, sizeof length_field, LENGTH_FORMAT, edit.length);
        scr_write(LENGTH_ROW, LENGTH_COL, length_field, 0);
        text[edit.length] = BLANK;
        scr_goto(edit.screen_row, edit.screen_col);
        if (edit.block_marked) edit.redraw = ED_REDRAW_TEXT;
        if (edit.redraw == ED_REDRAW_LINE)
            ed_draw_line(ed_line_start(edit.cursor));
        else if (edit.redraw != 0)
            ed_draw_text();
        edit.redraw = 0;

        uint16_t key = read_key();
        ed_dispatch(key);
        // Keys typed while a command ran are dropped: a held key never
        // queues work.
        while (key_waiting()) read_key();
        if (uint8_t(key) == ESC) break;
    }

    // The status window gives back the terminal's transmit rows as they
    // were, a half-typed line included; without it the editor wrote its
    // status straight onto them, and the last row is blanked.
    bool rows_restored = status_window != nullptr;
    win_close(status_window);
    win_close(text_window);
    status_window = text_window = nullptr;
    term_status_redraw();   // a send may have changed the marks under the windows
    con_cursor_type(CON_NORMAL_CURSOR);
    ed_block_unmark();
    if (!rows_restored) scr_fill(EXIT_BLANK_ROW, 1, BLANK, COLS, 0);
}
