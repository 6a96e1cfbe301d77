// Line-input field: the text is edited in the caller's buffer while the
// field's cells show it in a colour of their own; the cursor is the
// hardware cursor, moved column by column.
#include "screen/line_input.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"

const char line_default_chars[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\t";

static_assert(sizeof line_default_chars == 95 + 1 + 1, "95 printable characters, TAB and the terminator");

namespace {

constexpr uint16_t KEY_HOME = 0x0047;
constexpr uint16_t KEY_LEFT = 0x004B;
constexpr uint16_t KEY_RIGHT = 0x004D;
constexpr uint16_t KEY_END = 0x004F;
constexpr uint16_t KEY_INS = 0x0052;
constexpr uint16_t KEY_DEL = 0x0053;
constexpr uint16_t KEY_CTRL_END = 0x0075;
constexpr uint16_t KEY_BACKSPACE = BACKSPACE << 8;
constexpr uint16_t KEY_ENTER = CR << 8;
constexpr uint16_t KEY_ESC = ESC << 8;

constexpr int SHAPE_NORMAL = 1;
constexpr int SHAPE_INSERT = 2;
constexpr int SHAPE_NORMAL_TOO = 3;

LineField field;
char* text_buffer;

uint16_t length() { return uint16_t(std::strlen(text_buffer)); }

void goto_col(int col) {
    field.col = int16_t(col);
    scr_goto_packed(field.row * 256 + col);
}

void show_text() { scr_write(field.row, field.start_col, text_buffer, 0); }

// The character at index goes; the cell of the old last character is
// blanked; the cursor stays.
void delete_at_index() {
    uint16_t len = length();
    std::memmove(text_buffer + field.index, text_buffer + field.index + 1, size_t(len - field.index));
    show_text();
    scr_fill(field.row, field.start_col + len - 1, ' ', 1, 0);
}

char upper_case(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

void overwrite_char(char c) {
    uint16_t len = length();
    if (field.index > field.max_index) {   // the field is full and the cursor after it
        scr_beep();
        return;
    }
    text_buffer[field.index] = c;
    if (field.index >= len) text_buffer[field.index + 1] = '\0';
    char one[2] = {c, '\0'};
    scr_write(0, 0, one, 1);
    ++field.index;
    field.col = int16_t(scr_where_col());
}

void insert_char(char c) {
    if (field.index > field.max_index) {
        scr_beep();
        return;
    }
    // What stood at the field's last cell drops off a full field.
    uint16_t len = length();
    uint16_t kept = len < field.max_index ? len : field.max_index;
    std::memmove(text_buffer + field.index + 1, text_buffer + field.index, size_t(kept - field.index));
    text_buffer[field.index] = c;
    text_buffer[kept + 1] = '\0';
    show_text();
    ++field.index;
    goto_col(scr_where_col() + 1);
}

void character_key(uint16_t key, int16_t upper, const char* accepted) {
    char c = char(key >> 8);
    if (upper == 1) c = upper_case(c);
    // An extended key has the character 0, which the terminator of the set
    // matches: it is taken and does nothing.
    if (!std::strchr(accepted, c)) {
        scr_beep();
        return;
    }
    if (c == '\0') return;
    if (field.insert) insert_char(c);
    else overwrite_char(c);
}

// False when the key leaves the field.
bool handle_key(uint16_t key, int16_t upper, const char* accepted) {
    uint16_t len = length();
    switch (key) {
    case KEY_HOME:
        field.index = 0;
        goto_col(field.start_col);
        break;
    case KEY_LEFT:
        if (field.index > 0) {
            --field.index;
            goto_col(scr_where_col() - 1);
        } else {
            scr_beep();
        }
        break;
    case KEY_RIGHT:
        if (len == 0) break;
        if (field.index < len) {
            ++field.index;
            goto_col(scr_where_col() + 1);
        } else {
            scr_beep();
        }
        break;
    case KEY_END:
        field.index = len;
        goto_col(field.start_col + len);
        break;
    case KEY_INS:
        field.insert = int16_t(!field.insert);
        scr_cursor_shape(field.insert ? SHAPE_INSERT : SHAPE_NORMAL_TOO);
        break;
    case KEY_DEL:
        if (field.index < len) delete_at_index();
        break;
    case KEY_CTRL_END:
        while (field.index < length()) delete_at_index();
        break;
    case KEY_BACKSPACE:
        if (field.index > 0) {
            --field.index;
            goto_col(scr_where_col() - 1);
            delete_at_index();
        }
        break;
    case KEY_ENTER:
    case KEY_ESC: return false;
    default: character_key(key, upper, accepted); break;
    }
    return true;
}

uint16_t wait_key() {
    uint16_t key;
    while ((key = line_poll_key()) == 0) {
    }
    field.key = int16_t(key);
    return key;
}

}  // namespace

uint16_t line_poll_key() {
    if (!key_waiting()) return 0;
    int first = read_key_byte();
    if (first != 0) return uint16_t(first << 8);
    if (!key_waiting()) return 0;
    return uint16_t(read_key_byte());
}

int16_t line_input(int16_t max_len, char* text, int16_t upper, const char* accepted) {
    if (!accepted) accepted = line_default_chars;
    text_buffer = text;
    uint8_t a = scr_read_attr(0, 0);
    // The field is the cell's foreground as background, in black, never blinking.
    uint8_t field_attr = uint8_t((a << 4) & 0x7F);

    field.max_index = uint16_t(max_len - 1);
    field.index = 0;
    field.start_pos = int16_t(scr_where());
    field.row = int16_t(field.start_pos >> 8);
    field.start_col = int16_t(field.start_pos & 0xFF);
    field.col = field.start_col;
    if (std::strlen(text) > size_t(max_len)) text[max_len] = '\0';

    scr_fill_attr(field.row, field.start_col, ' ', field_attr, max_len, 0);
    if (text[0]) show_text();
    scr_cursor_shape(SHAPE_NORMAL_TOO);
    field.insert = 0;

    while (handle_key(wait_key(), upper, accepted)) {
    }

    scr_fill_attr(field.row, field.start_col, ' ', a, max_len, 0);
    show_text();
    scr_cursor_shape(SHAPE_NORMAL);
    scr_goto_packed(field.start_pos);
    return uint16_t(field.key) == KEY_ENTER ? 0 : LINE_ESC;
}
