// Sending from the editor: the marked block goes to the TNC byte by byte,
// shown in a window as it goes; Esc stops it.
#include "config/config.h"
#include "editor/editor.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "serial/com.h"
#include "terminal/monitor.h"

namespace {

constexpr int SEND_TOP = 1, SEND_BOTTOM = 18;
constexpr int SEND_FRAME = 2;   // double line
constexpr char SEND_TITLE[] = " SEND TBL BLOCK TO TNC ";

// NO CTS on the status area while the TNC holds the send up; the area's
// frame is whole again when it goes.
void show_cts_mark() {
    if (term_cts_mark() && !com_cts_held_off()) ed_status_title();
}

// The byte goes out once the TNC may take it; a NO CTS mark it takes away
// goes from the status area. False when Esc stopped the wait.
bool send(uint8_t byte) {
    if (!com_wait_tx_ready(show_cts_mark)) return false;
    com_send_char(byte, 0);
    show_cts_mark();
    return true;
}

}  // namespace

void ed_send_block() {
    uint16_t first = 0, last = 0;
    if (ed_block_holds_nothing() || !ed_block_range(&first, &last)) return;
    con_cursor_type(CON_NO_CURSOR);
    Window* w = win_open(SEND_TOP, 1, SEND_BOTTOM, 80, SEND_FRAME, config.rx_color, config.rx_color);
    win_title(w, SEND_TITLE);

    // The status area shows no mark, whatever the terminal's line showed.
    term_status_covered();

    // The byte at the block's end is not sent: the closing CR stands for
    // it, as for the line end a block is marked to. An LF alone goes as
    // the CR LF that the same text with DOS line ends sends, so that every
    // TNC gets its lines whichever line ends the text has; LFs are sent
    // but not shown.
    auto send_shown = [w](uint8_t b) {
        if (!send(b)) return false;
        if (b != LF) win_putc(w, b, WIN_CURSOR_HW);
        return true;
    };
    bool complete = true;
    for (uint16_t p = first; p <= last && p < edit.block_end; ++p) {
        uint8_t b = text[p];
        if (b == CTRL_Z || (b == LF && ed_is_eol(p) && !send_shown(CR)) || !send_shown(b)) {
            complete = false;
            break;
        }
    }
    if (complete) send_shown(CR);
    // A mark left by Esc while CTS was off goes with the send.
    ed_status_title();
    term_status_covered();

    win_close(w);
    ed_cursor_shape();
}
