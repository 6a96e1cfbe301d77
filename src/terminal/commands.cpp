// The command table and the commands carried out by the terminal itself.
#include "terminal/commands.h"

#include "config/config.h"
#include "editor/editor.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "serial/com.h"
#include "terminal/monitor.h"
#include "terminal/terminal.h"
#include "transfer/transfer.h"

namespace {

constexpr const char* EXIT_PROMPT[] = {" EXIT TO DOS ", "-", "    Y/N", ""};
constexpr char CONVERSE[] = "conv\r";

void send_ctrl_c() { com_send_char(0x03, 0); }

void send_converse() {
    com_send_string(CONVERSE, 0);
    win_puts(rx_window, CONVERSE, WIN_CURSOR_NONE);
}

void clear_receive_window() { win_clear(rx_window); }

void exit_prompt() {
    uint16_t key = popup_box(EXIT_PROMPT, 0);
    // Folding with 20h turns Y (59h) into y (79h); the whole 16-bit value is compared, so a
    // nonzero high byte means no.
    if ((key | 0x20) == 'y') exit_requested = 1;
}

void send_text_file() {
    // Takes an earlier send's count off the status line; send_file zeroes and shows it again once
    // its closing CR has gone out.
    term_ok_counter_off();
    xfer_send_text_file();
}

struct Command {
    // The low byte is 00h or E0h, the only values handle_key passes on, and the high byte tells
    // the keys apart; PgUp needs both 4900h and 49E0h.
    uint16_t key;
    void (*action)();
};

constexpr Command COMMANDS[16] = {
    {0x1300, send_text_file},        // Alt-R
    {0x1900, term_printer_toggle},   // Alt-P
    {0x2D00, exit_prompt},           // Alt-X
    {0x2E00, clear_receive_window},  // Alt-C
    {0x3B00, send_ctrl_c},           // F1
    {0x3C00, send_converse},         // F2
    {0x3D00, cfg_comm_dialog},       // F3
    {0x3E00, cfg_colors_dialog},     // F4
    {0x4100, cfg_alert_dialog},      // F7
    {0x4300, term_convert_table},    // F9
    {0x4400, ed_run},                // F10
    {0x4900, xfer_upload_dialog},    // PgUp
    {0x49E0, xfer_upload_dialog},    // grey PgUp
    {0x5100, xfer_download_dialog},  // PgDn
    {0x51E0, xfer_download_dialog},  // grey PgDn
    {0x7500, term_resend_last},      // Ctrl-End
};

}  // namespace

// A key without a row in COMMANDS is ignored.
void term_command(uint16_t key) {
    for (const Command& c : COMMANDS) {
        if (c.key == key) {
            c.action();
            return;
        }
    }
}

// Sends last_line, saved by send_line with its CR if Enter ended it; tx_line is untouched, so a
// half-typed line survives.
void term_resend_last() {
    com_send_string(last_line, 0);
    term_show_sent(last_line);
}
