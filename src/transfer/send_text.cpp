// Sending a text file: the bytes go to the TNC exactly as stored, echoed in
// a window, paced only by the UART and the TNC's Clear To Send; a byte 1Ah
// ends the text, Esc stops the send.
#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "config/config.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "serial/com.h"
#include "terminal/monitor.h"
#include "terminal/terminal.h"
#include "transfer/transfer.h"

namespace {

constexpr char ALL_FILES[] = "*.*";
constexpr char SELECT_TITLE[] = " SELECT ASCII FILE TO SEND TO TNC ";
constexpr char SEND_TITLE[] = " SEND TEXT FILE %s TO TNC ";
constexpr char UNABLE_TO_OPEN[] = "Unable to open ASCII file...ABORTED\r\n";

// The boxes about the table file a node asked for.
constexpr char RULE[] = "-";
constexpr char OFFER_TITLE[] = " Send configfile to NODE ";
constexpr char OFFER_INDENT[] = "       ";
constexpr char OFFER_ANSWER[] = "          Y/N";
constexpr char MISSING_TITLE[] = " Could not find ";
constexpr char MISSING_HINT[] = "  Hit any key to continue. ";
constexpr uint16_t KEY_LOWER_CASE = 0x20;
constexpr uint16_t KEY_YES = 'y';

constexpr int SEND_TOP = 1, SEND_LEFT = 1, SEND_BOTTOM = 18, SEND_RIGHT = 80;
constexpr int SEND_FRAME = 2;   // double line


constexpr int FILE_NAME_SIZE = 80;

// What the TNC sends meanwhile waits in the receive ring. A long file, or
// a TNC that holds CTS off for minutes while the channel is busy, would
// overflow the ring, whose oldest bytes would go: the ring is emptied into
// this store whenever it is half full, and the store goes through the
// terminal, oldest first, as soon as the send window is closed. Beyond its
// size the ring's own rule holds again.
constexpr int HOLD_SIZE = 32768;
uint8_t held[HOLD_SIZE];
int held_count = 0;

void hold_received() {
    if (com_rx_count() < rx_ring_size / 2) return;
    held_count += com_read(held + held_count, HOLD_SIZE - held_count);
}

void show_held() {
    for (int i = 0; i < held_count; ++i) term_receive(held[i]);
    held_count = 0;
}

// Every pass of the wait for the transmitter.
void each_pass() {
    ok_counter_enabled = 1;
    hold_received();
    term_status_marks();
}

bool table_listed() {
    for (int16_t i = 0; i < dir_count; ++i)
        if (std::strcmp(dir_table[i].name, node_config_name) == 0) return true;
    return false;
}

// The table file a connected node asked for: true when the operator takes
// it (Y or y); otherwise the browser comes next.
bool take_node_table() {
    if (table_listed()) {
        char name_line[sizeof OFFER_INDENT + sizeof node_config_name];
        std::snprintf(name_line, sizeof name_line, "%s%s", OFFER_INDENT, node_config_name);
        const char* lines[] = {OFFER_TITLE, RULE, name_line, OFFER_ANSWER, ""};
        return (popup_box(lines, 0) | KEY_LOWER_CASE) == KEY_YES;
    }
    char title_line[sizeof MISSING_TITLE + sizeof node_config_name];
    std::snprintf(title_line, sizeof title_line, "%s%s", MISSING_TITLE, node_config_name);
    const char* lines[] = {title_line, RULE, MISSING_HINT, ""};
    popup_box(lines, 0);
    return false;
}

// The file chosen in the browser into name; empty when none.
void choose_file(char* name) {
    int16_t chosen = dir_select(SELECT_TITLE);
    if (chosen >= 0 && dir_table[chosen].kind == DIR_KIND_FILE) std::snprintf(name, FILE_NAME_SIZE, "%s", dir_table[chosen].name);
}

// At the cursor, which the terminal keeps in its transmit window: written
// through that window, so that the line end scrolls the window's two rows
// and not the whole screen with the status line. In a window the CR alone
// starts the new line.
void say_at_cursor(const char* text) {
    if (!tx_window) {
        con_puts(text);
        return;
    }
    for (const char* p = text; *p; ++p)
        if (*p != LF) win_putc(tx_window, uint8_t(*p), WIN_CURSOR_HW);
}

// Waits until the byte may go and sends it; false when Esc stopped the
// send, which switches the OK counter off.
bool send_byte(uint8_t byte) {
    if (!com_wait_tx_ready(each_pass)) {
        term_ok_counter_off();
        return false;
    }
    com_send_char(byte, 0);
    return true;
}

// Sent and shown; LFs are sent but not shown, so that a CR LF line end
// shows one new line.
bool send_shown(uint8_t byte, Window* w) {
    if (!send_byte(byte)) return false;
    if (byte != LF) win_putc(w, byte, WIN_CURSOR_HW);
    return true;
}

// An LF alone (a Linux file's line end) goes as the CR LF that the same
// file with DOS line ends sends, so that every TNC gets its lines whichever
// line ends the file has; a CR LF file goes byte for byte. The closing CR
// waits for the TNC as the file's bytes do: it is what makes the last line
// a command, and the OK counter starts only when it went.
void send_file(DosFile* file, Window* w) {
    int before = -1;
    for (;;) {
        int c = dos_fgetc(file);   // a read error ends the file too
        if (c < 0) break;
        if (c == CTRL_Z) return;
        if (c == LF && before != CR && !send_shown(CR, w)) return;
        if (!send_shown(uint8_t(c), w)) return;
        before = c;
    }
    if (!send_shown(CR, w)) return;
    ok_count = 0;
    ok_counter_enabled = 1;
    term_ok_counter_show();
}

}  // namespace

void xfer_send_text_file() {
    con_cursor_type(CON_NORMAL_CURSOR);
    dir_set_mask(ALL_FILES);
    dir_build();

    char name[FILE_NAME_SIZE] = "";
    if (node_config_name[0] != '\0' && take_node_table())
        std::snprintf(name, sizeof name, "%s", node_config_name);
    else
        choose_file(name);
    if (name[0] == '\0') {
        con_cursor_type(CON_NORMAL_CURSOR);
        return;
    }

    DosFile* file = dos_fopen(name, "rb");
    if (!file) {
        con_cursor_type(CON_NORMAL_CURSOR);
        say_at_cursor(UNABLE_TO_OPEN);
        return;
    }

    con_cursor_type(CON_NO_CURSOR);
    char title[sizeof SEND_TITLE + FILE_NAME_SIZE];
    std::snprintf(title, sizeof title, SEND_TITLE, name);
    Window* w = win_open(SEND_TOP, SEND_LEFT, SEND_BOTTOM, SEND_RIGHT, SEND_FRAME, config.rx_color, config.rx_color);
    win_title(w, title);
    send_file(file, w);
    win_close(w);
    con_cursor_type(CON_NORMAL_CURSOR);
    dos_fclose(file);
    show_held();
}
