// Screen writer: characters and attributes stored straight into the text
// page, the hardware cursor and its shape through the video BIOS, and the
// error beep.
#include "screen/screen.h"

#include "platform/pc.h"
#include "screen/page.h"

VideoState video{};

namespace {

constexpr int MONO_MODE = 7;

constexpr int SHAPE_NORMAL = 1;
constexpr int SHAPE_INSERT = 2;
constexpr int SHAPE_NORMAL_TOO = 3;
// Clearing bits 13 and 15 makes a cursor that was hidden at start-up visible.
constexpr uint16_t SHAPE_VISIBLE_MASK = 0x5FFF;
constexpr uint16_t SHAPE_BLOCK_MONO = 0x030A;
constexpr uint16_t SHAPE_BLOCK_COLOR = 0x0205;

constexpr unsigned BEEP_HERTZ = 2000;
// A counted busy loop is over before a modern speaker makes a sound, so the
// beep lasts a fixed time instead.
constexpr unsigned BEEP_MS = 50;

// The page holds only its own 4000 bytes here; on the PC further video
// memory follows it, where a stray cell is never seen. Cells outside the
// page are dropped.
uint8_t* cell(int row, int col) {
    int offset = row * ROW_BYTES + col * CELL_BYTES;
    if (offset < 0 || offset + 1 >= VIDEO_PAGE_BYTES) return nullptr;
    return video.video_base + offset;
}

void put_char(int row, int col, uint8_t ch) {
    if (uint8_t* p = cell(row, col)) p[0] = ch;
}

void put_attr(int row, int col, uint8_t attr) {
    if (uint8_t* p = cell(row, col)) p[1] = attr;
}

// 1-based row and column to 0-based; a 0 in either means the hardware cursor.
void resolve_position(int* row, int* col) {
    if (*row != 0 && *col != 0) {
        --*row;
        --*col;
    } else {
        scr_get_pos(row, col);
    }
}

}  // namespace

void scr_init() {
    video.video_mode = *real_memory(BIOS_DATA_SEGMENT, BDA_VIDEO_MODE);
    uint16_t segment = video.video_mode == MONO_MODE ? VIDEO_MONO_SEGMENT : VIDEO_COLOR_SEGMENT;
    video.video_base = real_memory(segment, 0);
    video.video_ready = 1;
    uint16_t shape = 0;
    bios_get_cursor(nullptr, nullptr, &shape);
    video.saved_shape = int16_t(shape);
}

void scr_output(int mode, int row, int col, const char* text, uint8_t ch, uint8_t attr, int count, int move_cursor) {
    if (!video.video_ready) scr_init();
    resolve_position(&row, &col);
    switch (mode) {
    case SCR_TEXT:
        for (const char* p = text; *p; ++p) put_char(row, col++, uint8_t(*p));
        break;
    case SCR_TEXT_ATTR:
        for (const char* p = text; *p; ++p) {
            put_char(row, col, uint8_t(*p));
            put_attr(row, col++, attr);
        }
        break;
    case SCR_REPEAT:
        for (int i = 0; i < count; ++i) put_char(row, col++, ch);
        break;
    case SCR_REPEAT_ATTR:
        for (int i = 0; i < count; ++i) {
            put_char(row, col, ch);
            put_attr(row, col++, attr);
        }
        break;
    case SCR_ATTR:
        for (int i = 0; i < count; ++i) put_attr(row, col++, attr);
        break;
    default: break;
    }
    if (move_cursor) bios_set_cursor(uint8_t(row + col / PAGE_COLS), uint8_t(col % PAGE_COLS));
}

void scr_write(int row, int col, const char* text, int move_cursor) {
    scr_output(SCR_TEXT, row, col, text, 0, 0, 0, move_cursor);
}

void scr_write_attr(int row, int col, const char* text, uint8_t attr, int move_cursor) {
    scr_output(SCR_TEXT_ATTR, row, col, text, 0, attr, 0, move_cursor);
}

void scr_fill(int row, int col, uint8_t ch, int count, int move_cursor) {
    scr_output(SCR_REPEAT, row, col, nullptr, ch, 0, count, move_cursor);
}

void scr_fill_attr(int row, int col, uint8_t ch, uint8_t attr, int count, int move_cursor) {
    scr_output(SCR_REPEAT_ATTR, row, col, nullptr, ch, attr, count, move_cursor);
}

void scr_paint(int row, int col, uint8_t attr, int count, int move_cursor) {
    scr_output(SCR_ATTR, row, col, nullptr, 0, attr, count, move_cursor);
}

namespace {

// Out of line, so that the store below needs no stack frame.
[[gnu::noinline]] void put_cell_generally(int row, int col, uint8_t ch, uint8_t attr) {
    scr_fill_attr(row, col, ch, attr, 1, 0);
}

}  // namespace

void scr_put_cell(int row, int col, uint8_t ch, uint8_t attr) {
    if (!page_put_cells(row, col, &ch, 1, attr)) [[unlikely]]
        put_cell_generally(row, col, ch, attr);
}

void scr_goto(int row, int col) {
    if (row == 0 || col == 0) return;
    bios_set_cursor(uint8_t(row - 1), uint8_t(col - 1));
}

void scr_get_pos(int* row, int* col) {
    uint8_t r = 0, c = 0;
    bios_get_cursor(&r, &c, nullptr);
    *row = r;
    *col = c;
}

int scr_where() {
    int row = 0, col = 0;
    scr_get_pos(&row, &col);
    return ((row << 8) | col) + 0x0101;
}

int scr_where_col() { return scr_where() & 0xFF; }

void scr_goto_packed(int packed) {
    int dx = packed - 0x0101;
    bios_set_cursor(uint8_t(dx >> 8), uint8_t(dx));
}

uint8_t scr_read_attr(int row, int col) {
    if (!video.video_ready) scr_init();
    resolve_position(&row, &col);
    const uint8_t* p = cell(row, col);
    return p ? p[1] : 0;
}

void scr_cursor_shape(int code) {
    if (!video.video_ready) scr_init();
    switch (code) {
    case SHAPE_NORMAL:
    case SHAPE_NORMAL_TOO: bios_set_cursor_shape(uint16_t(video.saved_shape) & SHAPE_VISIBLE_MASK); break;
    case SHAPE_INSERT:
        bios_set_cursor_shape(video.video_mode == MONO_MODE ? SHAPE_BLOCK_MONO : SHAPE_BLOCK_COLOR);
        break;
    default: break;
    }
}

void scr_beep() {
    speaker_on(BEEP_HERTZ);
    delay_ms(BEEP_MS);
    speaker_off();
}
