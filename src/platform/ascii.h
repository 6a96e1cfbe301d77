// The control characters the program meets: in the character byte of a
// key (Enter, Esc, Backspace), in the text it exchanges with the TNC
// (lines end with CR, a received LF is dropped), in text files (a Ctrl-Z
// may end one) and in teletype output.
#pragma once

#include <cstdint>

constexpr uint8_t BEL = 0x07;
constexpr uint8_t BACKSPACE = 0x08;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t CTRL_Z = 0x1A;
constexpr uint8_t ESC = 0x1B;
