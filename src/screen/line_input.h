// Line-input field: one line of text typed or edited in a highlighted field
// that starts at the hardware cursor (file names and paths), with insert and
// overwrite, an optional upper-casing and a set of accepted characters.
#pragma once

#include <cstdint>

// The field being edited; one at a time.
struct LineField {
    int16_t row;          // 1-based
    int16_t start_col;    // the field's first cell
    int16_t col;          // the cursor's column
    int16_t start_pos;    // hardware cursor at entry, row * 256 + column
    uint16_t index;       // cursor position in the text
    uint16_t max_index;   // max_len - 1
    int16_t key;          // the last key code
    int16_t insert;       // 1 insert, 0 overwrite
};

// Every printable ASCII character and TAB.
extern const char line_default_chars[];

// Result of line_input when the field was left with Esc.
constexpr int16_t LINE_ESC = 0x0D00;

// The next key without waiting, 0 when none: an ordinary key's character in
// the high byte, an extended key's scan code in the low byte.
uint16_t line_poll_key();

// Edits text (room for max_len + 1 bytes) in a field of max_len cells at the
// hardware cursor. upper == 1 upper-cases typed letters; accepted NULL means
// line_default_chars. Returns 0 for Enter, LINE_ESC for Esc; the buffer holds
// the text as edited either way.
int16_t line_input(int16_t max_len, char* text, int16_t upper, const char* accepted);
