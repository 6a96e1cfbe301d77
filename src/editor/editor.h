// The editor: one text of up to 32000 bytes in static memory, its view on
// 22 screen rows, the key commands, the marked block, and the commands that
// load, import, save and send text.
//
// Offsets into `text` are 16-bit and unsigned. A line ends with a CR (and
// the LF directly behind it, as DOS files have it), or with an LF alone, as
// Linux files have it; a text may mix them. The byte at `length` is always a
// blank, so the searches and the drawing may read it.
#pragma once

#include <cstdint>

#include "platform/ascii.h"

struct EditBuffer {
    uint16_t top_line;       // first character of the line on screen row 1
    uint16_t cursor;         // character under the cursor, 0 to length
    uint16_t length;
    uint16_t clip_length;    // valid bytes in block_buffer, 0: nothing copied
    int16_t insert_mode;     // 1 insert, 0 overwrite
    int16_t block_marked;
    uint16_t block_start;    // first byte of the marked block
    uint16_t block_end;      // last byte of the marked block, inclusive
    uint8_t screen_row;      // 1 to text_rows
    uint8_t screen_col;      // 1 to 80
    uint8_t text_rows;
    uint8_t hscroll;         // columns the view is shifted left: 0, 8, ... 184
    int8_t at_end;           // side result of the forward searches
    int8_t redraw;           // for the next cycle: 0 nothing, 1 text area, 4 the cursor's line
};

constexpr uint16_t ED_TEXT_SIZE = 32000;
constexpr uint16_t ED_TYPING_LIMIT = 31900;   // typing stops above this length
constexpr uint16_t ED_NO_BLOCK = 62010;       // no text offset reaches it
constexpr int8_t ED_REDRAW_TEXT = 1;
constexpr int8_t ED_REDRAW_LINE = 4;

extern EditBuffer edit;
extern uint8_t text[ED_TEXT_SIZE + 1];
extern char file_name[13];

// ---- buffer and display -------------------------------------------------

void ed_run();
// The byte at pos starts a line end: a CR, or an LF that is not the LF of
// a CR LF.
inline bool ed_is_eol(uint16_t pos) {
    return text[pos] == CR || (text[pos] == LF && (pos == 0 || text[pos - 1] != CR));
}
// The nearest line end before pos (its CR, or its lone LF), or 0.
uint16_t ed_prev_cr(uint16_t pos);
uint16_t ed_skip_eol(uint16_t pos);
uint16_t ed_line_start(uint16_t pos);
uint16_t ed_line_end(uint16_t pos);
uint16_t ed_next_line(uint16_t pos);
void ed_sync_col();
void ed_place_cursor(uint16_t pos);
void ed_draw_line(uint16_t pos);
void ed_draw_text();
// The cursor shape of the current mode: normal for insert, solid for
// overwrite. Dialogs hide the cursor and put this back when they close.
void ed_cursor_shape();
// "Insert   " or "Overwrite" on the status area, with the cursor shape.
void ed_show_mode();
// The status area's top row again (frame, title, mode), after something
// else wrote over it.
void ed_status_title();

// ---- keys and blocks ------------------------------------------------------

void ed_dispatch(uint16_t key);
void ed_type_char(uint8_t ch);
void ed_open_gap(uint16_t count);
void ed_delete_char();
void ed_delete_line(bool whole);
void ed_cursor_left();
void ed_cursor_right();
void ed_cursor_home();
void ed_cursor_up();
void ed_cursor_down();
void ed_goto_col();
void ed_page_up();
void ed_page_down();
void ed_goto_top();
void ed_goto_bottom();
void ed_scroll_left();
void ed_scroll_right();
void ed_clear();
void ed_help();
void ed_block_begin();
void ed_block_close();
void ed_block_unmark();
void ed_block_take(bool del);
void ed_block_paste();
void ed_block_delete();
void ed_block_print();
bool ed_printer_ready();
// The marked block as far as it holds text: its first byte and its last
// (inclusive). Typing and deleting do not move the block's ends, so a
// block may reach past the text's end or lie wholly behind it. False when
// no block is marked or none of the text is in it.
bool ed_block_range(uint16_t* first, uint16_t* last);
// True, once a box has said so, when a block is marked that holds none of
// the text: such a block is no block, and no block command takes it for
// one or for the absence of one.
bool ed_block_holds_nothing();

// ---- file commands ----------------------------------------------------------

void ed_load_file();
void ed_append_file();
void ed_save_file();

// ---- received text ------------------------------------------------------------

void ed_load_commbuf();
// The question before a text is replaced: true for Y, false for N.
bool ed_confirm_load();

// ---- sending --------------------------------------------------------------------

void ed_send_block();
