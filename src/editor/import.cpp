// Received-text views: the received-text store taken over as the editor's
// text, CR line ends as CR LF and lines broken at 80 columns, and the
// question asked before a text is replaced.
#include <cctype>
#include <cstring>

#include "config/config.h"
#include "editor/editor.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "terminal/commbuf.h"

namespace {

constexpr uint8_t BLANK = ' ';
constexpr uint16_t IMPORT_LIMIT = 14000;   // no byte is taken once this many are stored
constexpr int IMPORT_COLS = 80;            // a longer line is broken behind its 80th column
constexpr int TAB_WIDTH = 8;
constexpr char COMMBUF_NAME[] = "COMMBUF";

constexpr int ASK_TOP = 1, ASK_LEFT = 18, ASK_BOTTOM = 6, ASK_RIGHT = 70;
constexpr int ASK_FRAME = 2;   // double line
constexpr int WARNING_ROW = 3, QUESTION_ROW = 4, ASK_COL = 19;
constexpr char WARNING[] = " WARNING: DATA IN EDIT BUFFER WILL BE LOST";
constexpr char QUESTION[] = " Continue with buffer load (Y/N) ";

}  // namespace

bool ed_confirm_load() {
    Window* w = win_open(ASK_TOP, ASK_LEFT, ASK_BOTTOM, ASK_RIGHT, ASK_FRAME, config.status_color,
                         config.status_color);
    scr_write(WARNING_ROW, ASK_COL, WARNING, 0);
    scr_write(QUESTION_ROW, ASK_COL, QUESTION, 1);
    int answer = 0;
    while (answer != 'Y' && answer != 'N') {
        answer = read_key_byte();
        // An extended key's scan code is no answer, even where it is a
        // letter's code (Shift-F6 gives 59h, 'Y').
        if (answer == 0) {
            read_key_byte();
            continue;
        }
        answer = std::toupper(answer);
    }
    win_close(w);
    return answer == 'Y';
}

void ed_load_commbuf() {
    if (edit.length != 0 && !ed_confirm_load()) return;
    con_cursor_type(CON_NO_CURSOR);
    std::strcpy(file_name, COMMBUF_NAME);

    uint16_t stored = 0;
    int col = 0;
    auto store = [&](uint8_t b) { text[stored++] = b; };
    const uint8_t* tail = commbuf.tail;
    for (const uint8_t* p = commbuf.head; p != tail && stored < IMPORT_LIMIT;) {
        uint8_t b = *p;
        if (++p == commbuf.end) p = commbuf.data;
        if (b == BACKSPACE) {
            // A backspace is not stored: blanks up to the next multiple of
            // 8 columns take its place, and it counts one column more.
            while (col % TAB_WIDTH != 0) {
                store(BLANK);
                ++col;
            }
            ++col;
        } else {
            store(b);
            ++col;
            if (b == CR) {
                store(LF);
                col = 0;
            }
        }
        if (col > IMPORT_COLS - 1) {
            store(CR);
            store(LF);
            col = 0;
        }
    }
    if (stored > 0) edit.length = stored;

    ed_block_unmark();
    ed_goto_bottom();
    ed_cursor_shape();
}
