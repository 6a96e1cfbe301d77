// Telling the operator something that concerns the machine, not the
// program (a serial line down, and back; a port or a printer that nothing
// is wired to): without disturbing the program's screen for long, and
// never over what the operator is typing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Before the screen is up: written to standard error. While it is up: a
// notice of a row or a few over the page, for as long as it takes to read
// (notice_duration_us); notices one after another, the same text once.
void notice(const std::string& text);

constexpr int NOTICE_ROWS_MAX = 3;

// The notice's text as page rows in the page's own code (code page 437),
// 80 cells each: a blank either side, broken at blanks, at most
// NOTICE_ROWS_MAX rows. A character the code page lacks, and every
// control, shows as '?': no byte of a notice can act on the terminal.
std::vector<std::string> notice_rows(const std::string& text);

// The first page row (0-based) of a notice of rows rows: the end of the
// page away from the cursor, where the operator is not typing.
int notice_top(int rows, int cursor_row);

// How long a notice stays: longer for a longer text.
uint64_t notice_duration_us(const std::string& text);

// The text for a place that takes it as it is (standard error, a window
// title): printable ASCII and UTF-8 characters stay, controls and broken
// bytes are '?'.
std::string plain_text(const std::string& text);

}  // namespace host
