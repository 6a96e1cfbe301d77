// Pop-up box: lines centred in a double-line box, one key, then the screen
// as it was.
#include "screen/popup.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t POPUP_DEFAULT_ATTR = 0x4F;   // white on red
constexpr int POPUP_STYLE = 2;                 // double line
constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
constexpr char RULE_MARK = '-';
constexpr uint8_t RULE_CHAR = 0xC4;

// A NULL line does not end the list; it shows as an empty line.
const char* line_text(const char* line) { return line ? line : ""; }

}  // namespace

uint16_t popup_box(PopupBox lines, uint8_t attr) {
    con_cursor_type(CON_NO_CURSOR);
    if (attr == 0) attr = POPUP_DEFAULT_ATTR;

    int n = 0;
    int w = 0;
    while (lines[n] == nullptr || lines[n][0] != '\0') {
        w = std::max(w, int(std::strlen(line_text(lines[n]))));
        ++n;
    }

    int top = (SCREEN_ROWS - (n + 1)) / 2;
    int left = (SCREEN_COLS - (w + 3)) / 2;
    Window* box = win_open(top, left, top + n + 1, left + w + 3, POPUP_STYLE, attr, attr);
    // Without a window nothing would take the lines off again.
    if (box) {
        for (int j = 0; j < n; ++j) {
            const char* line = line_text(lines[j]);
            if (line[0] == RULE_MARK)
                scr_fill(top + j + 1, left + 1, RULE_CHAR, w + 2, 0);
            else
                scr_write(top + j + 1, left + 2, line, 0);
        }
    }

    // An extended key arrives as 0 and then its scan code. Only then is a
    // second byte taken: a key typed ahead after the answer stays queued.
    int first = read_key_byte();
    uint16_t key = uint16_t(first);
    if (first == 0 && key_waiting()) key = uint16_t(read_key_byte() << 8);

    win_close(box);
    con_cursor_type(CON_NORMAL_CURSOR);
    return key;
}
