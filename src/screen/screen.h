// Screen writer and windows: cells straight into the text page, the
// hardware cursor and its shape through the video BIOS, the error beep,
// and windows that save what they cover and give it back on close.
#pragma once

#include <cstdint>

// scr_output modes
constexpr int SCR_TEXT = 0;
constexpr int SCR_TEXT_ATTR = 1;
constexpr int SCR_REPEAT = 2;
constexpr int SCR_REPEAT_ATTR = 3;
constexpr int SCR_ATTR = 4;

// win_putc / win_puts cursor modes
constexpr int WIN_CURSOR_NONE = 0;
constexpr int WIN_CURSOR_HW = 1;
constexpr int WIN_CURSOR_BLOCK = 2;

constexpr int16_t WIN_NO_FRAME = 99;

struct VideoState {
    int16_t video_ready;
    uint8_t* video_base;
    int16_t video_mode;
    int16_t saved_shape;
};

struct Window {
    uint8_t top, left, bottom, right;   // inner area, 1-based, absolute
    uint8_t row, col;                   // teletype cursor
    uint8_t attr;                       // text attribute, public
    int16_t frame;                      // index into win_frame_chars, or WIN_NO_FRAME
    int16_t frame_attr;
    int16_t box_top, box_left, box_bottom, box_right;   // outer rectangle
    int16_t saved_y, saved_x;           // hardware cursor at open
    uint8_t* saved_cells;               // the covered outer rectangle
};

extern const uint8_t win_frame_chars[9][8];

void scr_init();
void scr_output(int mode, int row, int col, const char* text, uint8_t ch, uint8_t attr, int count, int move_cursor);
void scr_write(int row, int col, const char* text, int move_cursor);
void scr_write_attr(int row, int col, const char* text, uint8_t attr, int move_cursor);
void scr_fill(int row, int col, uint8_t ch, int count, int move_cursor);
void scr_fill_attr(int row, int col, uint8_t ch, uint8_t attr, int count, int move_cursor);
void scr_paint(int row, int col, uint8_t attr, int count, int move_cursor);
// One cell, character and attribute, at a 1-based place; the hardware
// cursor stays. What scr_fill_attr does with a count of 1, for the windows'
// teletype output, the most common write of all.
void scr_put_cell(int row, int col, uint8_t ch, uint8_t attr);

void scr_goto(int row, int col);
void scr_get_pos(int* row, int* col);     // 0-based
int scr_where();                          // row * 256 + col, 1-based
int scr_where_col();
void scr_goto_packed(int packed);
uint8_t scr_read_attr(int row, int col);
void scr_cursor_shape(int code);          // 1 or 3 normal, 2 insert block
void scr_beep();

Window* win_open(int top, int left, int bottom, int right, int style, int frame_attr, uint8_t attr);
void win_close(Window* w);
void win_title(Window* w, const char* title);
void win_putc(Window* w, uint8_t ch, int cursor_mode);
// What win_putc does byte by byte with no cursor to draw, for text that
// holds no control character at or below CR.
void win_put_text(Window* w, const uint8_t* text, int count);
void win_puts(Window* w, const char* text, int cursor_mode);
void win_scroll_up(Window* w);
void win_clear(Window* w);
