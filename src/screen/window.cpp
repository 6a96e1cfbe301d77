// Windows: rectangles opened over the screen with their background saved,
// optional frame and title, teletype output with wrap and scroll, and a
// close that gives back exactly what was covered.
#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/page.h"
#include "screen/screen.h"

// Order of each style: corners top-left, top-right, bottom-left,
// bottom-right, then the top, bottom, left and right edges.
constexpr uint8_t win_frame_chars[9][8] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},   // blank border
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},   // double line
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},   // single line
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},   // double horizontal, single vertical
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA, 0xBA},   // single horizontal, double vertical
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},   // full block
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},   // light shade
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},   // medium shade
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},   // dark shade
};

namespace {

// Column numbers into a row of win_frame_chars, so their order must stay that of the table.
enum FramePart { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, TOP_EDGE, BOTTOM_EDGE, LEFT_EDGE, RIGHT_EDGE };

constexpr char OUT_OF_MEMORY[] = "Out of memory allocating window space.";
constexpr int OUT_OF_MEMORY_STATUS = 1;
constexpr int LAST_STYLE = 9;          // styles above it all draw the blank border
constexpr int16_t FRAMED_LIMIT = 30;   // a frame above this has no title
constexpr uint8_t BLOCK_CURSOR = 0xB2;
constexpr uint8_t BLINK = 0x80;
constexpr uint8_t NO_BLINK = 0x7F;

// Position 0, 0 means the hardware cursor, so the message appears wherever the cursor stands and
// moves it along.
void out_of_memory_notice() { scr_write(0, 0, OUT_OF_MEMORY, 1); }

// One cell in the window's colour, leaving the hardware cursor alone.
void put_cell(int row, int col, uint8_t ch, uint8_t attr) { scr_put_cell(row, col, ch, attr); }

// Each horizontal edge is drawn over the full width first and its corners are then put over the
// ends; the sides fill only the rows between.
void draw_frame(const Window* w, const uint8_t* chars) {
    uint8_t a = uint8_t(w->frame_attr);
    int width = w->box_right - w->box_left + 1;
    scr_fill_attr(w->box_top, w->box_left, chars[TOP_EDGE], a, width, 0);
    put_cell(w->box_top, w->box_left, chars[TOP_LEFT], a);
    put_cell(w->box_top, w->box_right, chars[TOP_RIGHT], a);
    for (int r = w->box_top + 1; r < w->box_bottom; ++r) {
        put_cell(r, w->box_left, chars[LEFT_EDGE], a);
        put_cell(r, w->box_right, chars[RIGHT_EDGE], a);
    }
    scr_fill_attr(w->box_bottom, w->box_left, chars[BOTTOM_EDGE], a, width, 0);
    put_cell(w->box_bottom, w->box_left, chars[BOTTOM_LEFT], a);
    put_cell(w->box_bottom, w->box_right, chars[BOTTOM_RIGHT], a);
}

}  // namespace

// Coordinates are 1-based and inclusive, and name the outer rectangle. Failing to get the Window
// itself ends the program, while failing to get the cell buffer returns NULL with the covered area
// not yet saved or cleared, so callers must expect NULL.
Window* win_open(int top, int left, int bottom, int right, int style, int frame_attr, uint8_t attr) {
    auto* w = static_cast<Window*>(far_alloc(sizeof(Window)));
    if (!w) {
        out_of_memory_notice();
        dos_exit(OUT_OF_MEMORY_STATUS);
    }
    int where = scr_where();
    w->saved_y = int16_t(where >> 8);
    w->saved_x = int16_t(where & 0xFF);
    // Two bytes a cell, character and attribute: rows 10-14 by columns 20-59 take 5 * 40 * 2 = 400
    // bytes.
    w->saved_cells = static_cast<uint8_t*>(far_alloc(uint32_t((bottom - top + 1) * (right - left + 1) * 2)));
    if (!w->saved_cells) {
        far_free(w);
        out_of_memory_notice();
        return nullptr;
    }
    w->box_top = int16_t(top);
    w->box_left = int16_t(left);
    w->box_bottom = int16_t(bottom);
    w->box_right = int16_t(right);
    w->attr = attr;
    // The save must come before the scroll below, which blanks the same rectangle.
    con_save_rect(left, top, right, bottom, w->saved_cells);
    // A BIOS scroll by 0 lines clears the whole rectangle; its coordinates are 0-based.
    bios_scroll_up(0, attr & NO_BLINK, uint8_t(top - 1), uint8_t(left - 1), uint8_t(bottom - 1), uint8_t(right - 1));

    w->top = uint8_t(top);
    w->left = uint8_t(left);
    w->bottom = uint8_t(bottom);
    w->right = uint8_t(right);
    w->row = w->top;
    w->col = w->left;
    w->frame_attr = int16_t(frame_attr);
    w->frame = WIN_NO_FRAME;
    // A frame takes one cell on each side, so the inner area shrinks and text never overwrites the
    // border.
    if (style > 0) {
        ++w->top;
        ++w->left;
        --w->bottom;
        --w->right;
        w->row = w->top;
        w->col = w->left;
        // Styles count from 1 and table rows from 0: style 2 gives row 1, style 10 gives row 0.
        int index = style > LAST_STYLE ? 0 : style - 1;
        draw_frame(w, win_frame_chars[index]);
        w->frame = int16_t(index);
    }
    return w;
}

// Puts back the cells as they were at open, so overlapping windows must be closed in reverse
// order. NULL is accepted, which lets callers pass on a failed win_open.
void win_close(Window* w) {
    if (!w) return;
    con_restore_rect(w->box_left, w->box_top, w->box_right, w->box_bottom, w->saved_cells);
    far_free(w->saved_cells);
    scr_goto(w->saved_y, w->saved_x);
    far_free(w);
}

// Redraws the top edge between the corners first, which wipes an earlier title. In a box over
// columns 20-59, a 5-character title starts at 20 + 19 - 2 = 37.
void win_title(Window* w, const char* title) {
    if (!w || w->frame > FRAMED_LIMIT) return;
    scr_fill_attr(w->box_top, w->box_left + 1, win_frame_chars[w->frame][TOP_EDGE], uint8_t(w->frame_attr),
                  w->box_right - w->box_left - 1, 0);
    int half_title = int(std::strlen(title)) / 2;
    int half_width = (w->box_right - w->box_left) / 2;
    // A title that would reach the corners is left out.
    if (half_width - half_title > 0) scr_write(w->box_top, w->box_left + half_width - half_title, title, 0);
}

namespace {

// Teletype output but for the common case below: controls, the right
// edge, the bottom, a cursor to draw.
[[gnu::noinline]] void teletype(Window* w, uint8_t ch, int cursor_mode) {
    put_cell(w->row, w->col, ' ', w->attr);   // also removes a block cursor
    switch (ch) {
    case BACKSPACE:
        if (w->col > w->left) --w->col;
        put_cell(w->row, w->col, ' ', w->attr);
        break;
    case CR:
    case LF:
        w->col = w->left;
        ++w->row;
        break;
    default:
        put_cell(w->row, w->col, ch, w->attr);
        ++w->col;
        break;
    }
    if (w->col > w->right) {
        w->col = w->left;
        ++w->row;
    }
    if (w->row > w->bottom) win_scroll_up(w);
    if (cursor_mode == WIN_CURSOR_NONE) return;
    if (cursor_mode == WIN_CURSOR_HW)
        scr_goto(w->row, w->col);
    else
        put_cell(w->row, w->col, BLOCK_CURSOR, w->attr | BLINK);
}

}  // namespace

void win_putc(Window* w, uint8_t ch, int cursor_mode) {
    if (!w) return;
    // Received text, most of all: a character that neither wraps nor
    // scrolls, with no cursor to draw, is one cell (the blank that the
    // general case writes first would be written over at once).
    if (cursor_mode == WIN_CURSOR_NONE && w->col < w->right && ch != BACKSPACE && ch != CR && ch != LF) [[likely]] {
        put_cell(w->row, w->col, ch, w->attr);
        ++w->col;
        return;
    }
    teletype(w, ch, cursor_mode);
}

// Received text: the cells up to the right edge are one row of cells; the
// byte at the edge goes through win_putc, which wraps and scrolls.
void win_put_text(Window* w, const uint8_t* text, int count) {
    if (!w) return;
    while (count > 0) {
        int cells = std::min(count, w->right - w->col);
        if (cells > 0 && page_put_cells(w->row, w->col, text, cells, w->attr)) {
            w->col = uint8_t(w->col + cells);
        } else {
            cells = 1;
            win_putc(w, text[0], WIN_CURSOR_NONE);
        }
        text += cells;
        count -= cells;
    }
}

void win_puts(Window* w, const char* text, int cursor_mode) {
    if (!w) return;
    for (const char* p = text; *p; ++p) win_putc(w, uint8_t(*p), cursor_mode);
}

// Moves only the inner area, leaving the frame in place; the top row is lost and the cursor goes
// to the start of the blank bottom row.
void win_scroll_up(Window* w) {
    if (!w) return;
    bios_scroll_up(1, w->attr, uint8_t(w->top - 1), uint8_t(w->left - 1), uint8_t(w->bottom - 1),
                   uint8_t(w->right - 1));
    w->row = w->bottom;
    w->col = w->left;
}

void win_clear(Window* w) {
    if (!w) return;
    bios_scroll_up(0, w->attr, uint8_t(w->top - 1), uint8_t(w->left - 1), uint8_t(w->bottom - 1),
                   uint8_t(w->right - 1));
    w->row = w->top;
    w->col = w->left;
}
