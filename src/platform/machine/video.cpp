// BIOS video services and the console library over the text page.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/machine/machine.h"

using namespace pc;

namespace {

constexpr int ROWS = 25;
constexpr int COLS = 80;
constexpr uint8_t CONSOLE_ATTR = 0x07;
constexpr size_t STDOUT_TAIL_MAX = 4096;
constexpr unsigned TELETYPE_BELL_HZ = 896;
constexpr unsigned TELETYPE_BELL_MS = 500;   // about as long as a PC's BIOS rings it

uint8_t* page() { return const_cast<uint8_t*>(active_page()); }

uint8_t* cell(int row, int col) { return page() + (row * COLS + col) * 2; }

void set_cursor(int row, int col) {
    Machine& m = machine();
    m.bios_data[0x50] = uint8_t(col);
    m.bios_data[0x51] = uint8_t(row);
}

void scroll(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    if (right >= COLS) right = COLS - 1;
    if (bottom >= ROWS) bottom = ROWS - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    int width = right - left + 1;
    if (lines <= 0 || lines >= height) lines = height;   // AL = 0 or more than the rows: clear
    if (width == COLS) {   // full rows follow each other: one move
        if (lines < height) {
            std::memmove(cell(top, 0), cell(top + lines, 0), size_t(height - lines) * COLS * 2);
            note_page_scroll(top, bottom, lines);
        }
    } else {
        for (int r = top; r + lines <= bottom; ++r) std::memmove(cell(r, left), cell(r + lines, left), size_t(width) * 2);
    }
    for (int r = bottom - lines + 1; r <= bottom; ++r) {
        uint8_t* p = cell(r, left);
        for (int c = 0; c < width; ++c) {
            p[c * 2] = ' ';
            p[c * 2 + 1] = attr;
        }
    }
}

// A row below the page is brought onto its last row by scrolling the page
// up one line, as the BIOS does when the teletype passes row 25.
int onto_page(int row) {
    if (row < ROWS) return row;
    scroll(1, CONSOLE_ATTR, 0, 0, ROWS - 1, COLS - 1);
    return ROWS - 1;
}

// A character's glyph at the cursor, the cursor moved on: to the next
// line past the right edge, the page scrolled below the last.
void put_glyph(uint8_t ch) {
    Machine& m = machine();
    int row = m.bios_data[0x51];
    int col = m.bios_data[0x50];
    if (col >= COLS) {
        col = 0;
        ++row;
    }
    row = onto_page(row);
    cell(row, col)[0] = ch;
    cell(row, col)[1] = m.console_attr;
    if (++col >= COLS) {
        col = 0;
        row = onto_page(row + 1);
    }
    set_cursor(row, col);
}

// The cursor may stand off the page when teletype output starts: the
// screen writer leaves it on row 26 after a write that ends in row 25,
// column 80, and it may be set anywhere. A column past the edge then means
// the start of the next line and a row below the page the line after the
// last; controls that only move along the row or sound leave it there, and
// nothing is ever written outside the page.
void teletype(uint8_t ch) {
    Machine& m = machine();
    int row = m.bios_data[0x51];
    int col = m.bios_data[0x50];
    switch (ch) {
    case '\r': col = 0; break;
    case '\n': row = onto_page(row + 1); break;
    case '\b':
        if (col > 0) --col;
        break;
    case 0x07:
        // The BIOS bell: recorded as a burst, without holding the program.
        m.tones.push_back({m.now_us, TELETYPE_BELL_HZ});
        m.tones.push_back({m.now_us, 0});
        if (m.host) m.host->bell(TELETYPE_BELL_HZ, TELETYPE_BELL_MS);
        break;
    default: put_glyph(ch); return;
    }
    set_cursor(row, col);
}

}  // namespace

// ---- BIOS video ------------------------------------------------------------

void bios_set_cursor_shape(uint16_t shape) {
    Machine& m = machine();
    note_activity();
    m.bios_data[0x60] = uint8_t(shape);
    m.bios_data[0x61] = uint8_t(shape >> 8);
    service();
}

void bios_set_cursor(uint8_t row, uint8_t col) {
    note_activity();
    set_cursor(row, col);
    service();
}

void bios_get_cursor(uint8_t* row, uint8_t* col, uint16_t* shape) {
    Machine& m = machine();
    service();
    if (row) *row = m.bios_data[0x51];
    if (col) *col = m.bios_data[0x50];
    if (shape) *shape = cursor_shape();
}

void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    note_activity();
    scroll(lines, attr, top, left, bottom, right);
    service();
}

// ---- console library ---------------------------------------------------------

void con_clear_screen() {
    note_activity();
    scroll(0, CONSOLE_ATTR, 0, 0, ROWS - 1, COLS - 1);
    set_cursor(0, 0);
    machine().stdout_tail.clear();
    service();
}

void con_cursor_type(int kind) {
    bool mono = video_mode() == 7;
    uint16_t shape;
    switch (kind) {
    case CON_NO_CURSOR: shape = 0x2000; break;
    case CON_SOLID_CURSOR: shape = mono ? 0x000C : 0x0007; break;
    default: shape = mono ? 0x0B0C : 0x0607; break;
    }
    bios_set_cursor_shape(shape);
}

// Cells of the rectangle that lie outside the page are skipped (and read as
// blanks), so a caller's bad rectangle cannot reach memory beyond it.
void con_save_rect(int left, int top, int right, int bottom, void* dest) {
    note_activity();
    auto* out = static_cast<uint8_t*>(dest);
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c, out += 2) {
            bool inside = r >= 1 && r <= ROWS && c >= 1 && c <= COLS;
            out[0] = inside ? cell(r - 1, c - 1)[0] : ' ';
            out[1] = inside ? cell(r - 1, c - 1)[1] : CONSOLE_ATTR;
        }
    }
    service();
}

void con_restore_rect(int left, int top, int right, int bottom, const void* src) {
    note_activity();
    auto* in = static_cast<const uint8_t*>(src);
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c, in += 2) {
            if (r < 1 || r > ROWS || c < 1 || c > COLS) continue;
            cell(r - 1, c - 1)[0] = in[0];
            cell(r - 1, c - 1)[1] = in[1];
        }
    }
    service();
}

void con_text_attr(uint8_t attr) {
    note_activity();
    machine().console_attr = attr;
}

void con_putc(char ch) {
    note_activity();
    teletype(uint8_t(ch));
    service();
}

void con_puts(const char* text) {
    note_activity();
    while (*text) teletype(uint8_t(*text++));
    service();
}

char* con_read_line(char* buffer) {
    int room = uint8_t(buffer[0]) - 1;
    int count = 0;
    char* text = buffer + 2;
    for (;;) {
        int ch = read_key_byte();
        if (ch == 0) {
            if (read_key_byte() != 0x4B) continue;   // Left acts as Backspace; other extended keys do nothing
            ch = '\b';
        }
        if (ch == '\r') break;
        if (ch == '\b') {
            if (count > 0) {
                --count;
                con_puts("\b \b");
            }
            continue;
        }
        if (count >= room) continue;
        text[count++] = char(ch);
        // a control typed is a character of the text: its glyph is echoed,
        // never acted on (a line feed would scroll the page under the dialog)
        note_activity();
        put_glyph(uint8_t(ch));
        service();
    }
    text[count] = '\0';
    buffer[1] = char(count);
    return text;
}

void std_out(const char* text) {
    Machine& m = machine();
    note_activity();
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') teletype('\r');
        teletype(uint8_t(*p));
    }
    m.stdout_tail += text;
    if (m.stdout_tail.size() > STDOUT_TAIL_MAX) m.stdout_tail.erase(0, m.stdout_tail.size() - STDOUT_TAIL_MAX);
    service();
}

void std_printf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std_out(text);
}
