// Built-in pages for checking a terminal, run on the PC in place of the
// program.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Shows the BIOS code of every key pressed, one a line; Esc twice ends it.
void keytest_main();
// Shows all 256 character codes in four attributes; any key ends it.
void charset_main();

// "F1", "Ctrl-C", "'a'": what the key test says a code is.
std::string key_description(uint16_t code);

// Where the character set page puts code ch in block (0-3): 0-based.
int charset_row(int ch);
int charset_col(int block, int ch);
uint8_t charset_attr(int block, bool monochrome);

}  // namespace host
