// The comm parameters dialog (F3, and the first start without a file).
#include <cstdio>

#include "config/config.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "serial/com.h"

namespace {

constexpr int baud_table[7] = {300, 600, 1200, 2400, 4800, 9600, 19200};
// Indexed by the parity number, 0 to 2. "Odd " is padded to four characters so that it fully
// covers "None" or "Even".
constexpr const char* parity_names[3] = {"None", "Even", "Odd "};

constexpr int BOX_TOP = 1, BOX_LEFT = 20, BOX_BOTTOM = 12, BOX_RIGHT = 60;
constexpr char TITLE[] = " CHANGE COMM PARAMETERS ";
constexpr int TEXT_COL = 22;
constexpr int KEY_COL = 45;   // the blank before each value, which starts at 46
constexpr int ROW_PORT = 3, ROW_BAUD = 4, ROW_BITS = 5, ROW_PARITY = 6;
constexpr const char* FMT_PORT = "          1. Comm Port: %.1d";
// The two trailing blanks wipe the digits left over when 19200 gives way to 300.
constexpr const char* FMT_BAUD = "          2. Baudrate : %d  ";
constexpr const char* FMT_BITS = "          3. Data Bits: %d";
constexpr const char* FMT_PARITY = "          4. Parity   : %s";
constexpr struct {
    int row;
    const char* text;
} HELP_LINES[] = {{9, "         Press ESC to exit or"}, {10, "        Press Number to change."}};
constexpr unsigned PORT_SETTLE_MS = 500;

int find_baud(int baud) {
    for (int i = 0; i < 7; ++i)
        if (baud_table[i] == baud) return i;
    return -1;
}

// A speed that is not in the table (a hand-made file) is shown and kept as
// it is; "2" then goes on with the next faster speed of the table.
int next_baud_index(int index, int baud) {
    // The index wraps: from 19200 at index 6, (6 + 1) % 7 gives 0, which is 300.
    if (index >= 0) return (index + 1) % 7;
    // With 14400 the first faster entry is 19200; above 19200 nothing matches and the choice
    // starts over at 300.
    for (int i = 0; i < 7; ++i)
        if (baud_table[i] > baud) return i;
    return 0;
}

// Row and column 0 continue where the last write left the cursor, so the blank at KEY_COL must be
// written first.
void write_at_cursor(const char* format, int value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    scr_write(0, 0, text, 0);
}

}  // namespace

void cfg_comm_dialog() {
    con_cursor_type(CON_NO_CURSOR);
    // The choices are held in locals until the loop ends, so config.port still names the old port
    // when the two are compared.
    int port = config.port;
    int baud = config.baud;
    int baud_index = find_baud(baud);
    int data_bits = config.data_bits;
    // A parity above 2 would index past parity_names, so it is shown as None and saved as 0.
    int parity = config.parity <= 2 ? config.parity : 0;

    Window* w = win_open(BOX_TOP, BOX_LEFT, BOX_BOTTOM, BOX_RIGHT, 2, config.status_color, config.status_color);
    win_title(w, TITLE);
    char line[48];
    std::snprintf(line, sizeof line, FMT_PORT, port + 1);
    scr_write(ROW_PORT, TEXT_COL, line, 0);
    std::snprintf(line, sizeof line, FMT_BAUD, baud);
    scr_write(ROW_BAUD, TEXT_COL, line, 0);
    std::snprintf(line, sizeof line, FMT_BITS, data_bits);
    scr_write(ROW_BITS, TEXT_COL, line, 0);
    std::snprintf(line, sizeof line, FMT_PARITY, parity_names[parity]);
    scr_write(ROW_PARITY, TEXT_COL, line, 0);
    for (const auto& help : HELP_LINES) scr_write(help.row, TEXT_COL, help.text, 0);

    for (;;) {
        int key = read_key_byte();
        // Enter and Esc both keep the changes; there is no way to cancel.
        if (key == CR || key == ESC) break;
        if (key < '1' || key > '4') continue;   // an extended key's 0; its scan code comes next
        // The key picks the row: '3' gives 3 + 2 = 5, ROW_BITS. The four rows must therefore stay
        // consecutive and in key order.
        scr_write(ROW_PORT + key - '1', KEY_COL, " ", 1);
        switch (key) {
        case '1':
            port = (port + 1) % 4;
            write_at_cursor("%.1d", port + 1);
            break;
        case '2':
            baud_index = next_baud_index(baud_index, baud);
            baud = baud_table[baud_index];
            write_at_cursor("%d  ", baud);
            break;
        case '3':
            // From 8 the count goes to 9 and back to 7, so the key alternates between 7 and 8.
            if (++data_bits > 8) data_bits = 7;
            write_at_cursor("%d", data_bits);
            break;
        case '4':
            parity = (parity + 1) % 3;
            scr_write(0, 0, parity_names[parity], 0);
            break;
        }
    }
    win_close(w);

    // This must run before config.port is overwritten below. An unchanged port stays open and only
    // takes the new line settings.
    if (port != config.port) {
        com_close();
        delay_ms(PORT_SETTLE_MS);
        com_open(port, baud, data_bits, parity, rx_ring_size);
        delay_ms(PORT_SETTLE_MS);
    } else {
        com_set_params(baud, data_bits, parity);
    }
    config.port = uint8_t(port);
    config.baud = uint16_t(baud);
    config.data_bits = uint8_t(data_bits);
    config.parity = uint8_t(parity);
    // The result is not needed: after a failed save the user is told, and the new settings stay in
    // use for this run.
    cfg_save_and_report();
    con_cursor_type(CON_NORMAL_CURSOR);
}
