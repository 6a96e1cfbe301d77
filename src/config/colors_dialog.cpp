// The colours dialog (F4): the five colours of the settings record, each
// shown as a sample in its own attribute and stepped with F1 and F2.
#include <cstdint>

#include "config/config.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "terminal/terminal.h"

namespace {

constexpr int BOX_TOP = 10, BOX_LEFT = 24, BOX_BOTTOM = 20, BOX_RIGHT = 54;
constexpr uint8_t BOX_ATTR = 0x07;
constexpr char TITLE[] = " Change Colors ";

constexpr int NUMBER_COL = 33;
constexpr int SAMPLE_COL = 36;
constexpr int SAMPLE_CELLS = 9;

// The record lists EDITOR before STATUS; the dialog shows STATUS third.
constexpr struct {
    char key;
    int row;
    const char* number;
    const char* label;
    uint8_t ConfigRecord::*field;
    const char* name;
    bool terminal_window;   // the colour of the receive or transmit window
} ITEMS[] = {
    {'1', 12, "1. ", " RX WIN  ", &ConfigRecord::rx_color, "RX DATA ", true},
    {'2', 13, "2. ", " TX WIN  ", &ConfigRecord::tx_color, "TX DATA ", true},
    {'3', 14, "3. ", " STATUS  ", &ConfigRecord::status_color, "STATUS ", false},
    {'4', 15, "4. ", " EDITOR  ", &ConfigRecord::editor_color, "EDITOR ", false},
    {'5', 16, "5. ", " DIRECT  ", &ConfigRecord::dir_color, "DIRECT ", false},
};

constexpr int HELP_ROW_1 = 18, HELP_ROW_2 = 19;
constexpr int LIST_HELP_COL = 25;
constexpr char LIST_HELP_1[] = "   Enter number to change  ";
constexpr char LIST_HELP_2[] = "       ESC to exit.      ";
constexpr int HELP_BLANK_CELLS = 28;
constexpr int EDIT_HELP_COL = 26;
constexpr char EDIT_HELP_1[] = " Change         attributes";
constexpr char EDIT_HELP_2[] = "   F1 - fore   F2 - back";
constexpr int ITEM_NAME_COL = 34;   // inside the gap of EDIT_HELP_1

constexpr int KEY_FOREGROUND = 0x3B;   // F1's scan code, and ";"
constexpr int KEY_BACKGROUND = 0x3C;   // F2's scan code, and "<"
constexpr uint8_t BACKGROUND_BITS = 0x70;
constexpr uint8_t FOREGROUND_BITS = 0x0F;
constexpr uint8_t NO_BLINK = 0x7F;
constexpr uint8_t BACKGROUND_STEP = 0x10;

constexpr int RX_AREA_CELLS = 22 * 80;
constexpr int TX_AREA_ROW = 23;
constexpr int TX_AREA_CELLS = 3 * 80;

// One key as a byte; an extended key counts as its scan code.
int read_key_or_scan() {
    int key = read_key_byte();
    return key == 0 ? read_key_byte() : key;
}

void draw_items() {
    for (const auto& item : ITEMS) {
        scr_write(item.row, NUMBER_COL, item.number, 1);
        scr_write_attr(0, 0, item.label, config.*item.field, 0);
    }
    scr_write(HELP_ROW_1, LIST_HELP_COL, LIST_HELP_1, 0);
    scr_write(HELP_ROW_2, LIST_HELP_COL, LIST_HELP_2, 1);
}

void show_edit_help() {
    scr_fill(HELP_ROW_1, LIST_HELP_COL, ' ', HELP_BLANK_CELLS, 0);
    scr_fill(HELP_ROW_2, LIST_HELP_COL, ' ', HELP_BLANK_CELLS, 0);
    scr_write(HELP_ROW_1, EDIT_HELP_COL, EDIT_HELP_1, 0);
    scr_write(HELP_ROW_2, EDIT_HELP_COL, EDIT_HELP_2, 0);
}

// The terminal's windows write later text in the new colours.
void retint_terminal_windows() {
    if (rx_window) rx_window->attr = config.rx_color;
    if (tx_window) tx_window->attr = config.tx_color;
}

void recolour_terminal_screen() {
    scr_paint(1, 1, config.rx_color, RX_AREA_CELLS, 0);
    scr_paint(TX_AREA_ROW, 1, config.tx_color, TX_AREA_CELLS, 0);
}

}  // namespace

void cfg_edit_attr(int row, int col, uint8_t* attr) {
    for (;;) {
        uint8_t old = *attr;
        int key = read_key_or_scan();
        if (key == KEY_FOREGROUND) {
            *attr = uint8_t((old & BACKGROUND_BITS) | ((old + 1) & FOREGROUND_BITS));
        } else if (key == KEY_BACKGROUND) {
            *attr = uint8_t((old + BACKGROUND_STEP) & NO_BLINK);
        }
        scr_paint(row, col, *attr, SAMPLE_CELLS, 0);
        if (key == CR || key == ESC) return;
    }
}

void cfg_colors_dialog() {
    Window* w = win_open(BOX_TOP, BOX_LEFT, BOX_BOTTOM, BOX_RIGHT, 2, BOX_ATTR, BOX_ATTR);
    win_title(w, TITLE);
    for (;;) {
        draw_items();
        int key = read_key_or_scan();
        show_edit_help();
        for (const auto& item : ITEMS) {
            if (key != item.key) continue;
            scr_write(HELP_ROW_1, ITEM_NAME_COL, item.name, 0);
            cfg_edit_attr(item.row, SAMPLE_COL, &(config.*item.field));
            if (item.terminal_window) retint_terminal_windows();
        }
        if (key == ESC) break;
    }
    cfg_save_and_report();
    con_cursor_type(CON_NORMAL_CURSOR);
    win_close(w);
    recolour_terminal_screen();
    cfg_derive_colors();
}
