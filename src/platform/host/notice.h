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
// (notice_duration_us); several at once as they fit, the same text once.
void notice(const std::string& text);

constexpr int NOTICE_ROWS_MAX = 3;     // of one notice
constexpr int NOTICE_ROWS_SHOWN = 4;   // of the notices shown together

// The notices that are up and those waiting for room, each shown for its
// time from when it first shows.
class NoticeBoard {
public:
    // False when the same text is up or waiting already.
    bool add(const std::string& text);
    // A notice that shows at once, ahead of the others, until it is taken
    // down (what the user may do while a child program runs).
    void add_lasting(const std::string& text);
    void take_down(const std::string& text);
    // Takes down the notices whose time is over and starts the time of
    // those that now show; true when what shows changed.
    bool age(uint64_t now_us);
    // The rows that show, top to bottom (notice_rows of each).
    std::vector<std::string> rows() const;
    // When a notice's time is over next (UINT64_MAX: none shows).
    uint64_t next_change_us() const;
    bool empty() const { return notices_.empty(); }

private:
    struct Notice {
        std::string text;
        std::vector<std::string> rows;
        uint64_t until_us = 0;   // 0: not shown yet
    };
    // How many of the first notices show.
    size_t shown() const;
    std::vector<Notice> notices_;
};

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
