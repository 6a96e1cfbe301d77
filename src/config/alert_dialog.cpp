// The alert text dialog (F7): a new text for the received-text monitor to
// look for, or, after an empty entry, no text at all.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace {

constexpr int BOX_TOP = 1, BOX_LEFT = 20, BOX_RIGHT = 60;
constexpr int ENTRY_BOX_BOTTOM = 9, QUESTION_BOX_BOTTOM = 6;
constexpr char TITLE[] = " CHANGE ALERT TEXT ";
constexpr int TEXT_COL = 22;
constexpr int ROW_OLD = 3, ROW_PROMPT = 5, ROW_ENTRY = 7;
constexpr char FMT_OLD[] = "Old text: %s";
constexpr char NO_TEXT[] = "(empty)";
constexpr char PROMPT[] = "Type in a new alert string.";
constexpr char ENTRY_LABEL[] = "New text: ";
constexpr struct {
    int row;
    const char* text;
} QUESTION[] = {{3, "Do you wish to empty the alert text?"}, {4, "               Y/N"}};

// The line reader's maximum: room for 19 characters.
constexpr uint8_t ENTRY_MAX = 20;
// What the console writes in outside this dialog.
constexpr uint8_t CONSOLE_ATTR = 0x07;
// A text from a hand-made file may be longer than the window is wide: the
// line stops at the frame.
constexpr int OLD_LINE_CELLS = BOX_RIGHT - TEXT_COL;
// What a failed save means for a text that was to be emptied.
constexpr char TEXT_KEPT[] = " The alert text stays as it was. ";

void show_entry_window(Window* w) {
    win_title(w, TITLE);
    char line[sizeof FMT_OLD + sizeof config.alert_text];
    std::snprintf(line, sizeof line, FMT_OLD, config.alert_text[0] ? config.alert_text : NO_TEXT);
    line[OLD_LINE_CELLS] = '\0';
    scr_write(ROW_OLD, TEXT_COL, line, 0);
    scr_write(ROW_PROMPT, TEXT_COL, PROMPT, 0);
    scr_write(ROW_ENTRY, TEXT_COL, ENTRY_LABEL, 1);
}

// The entry is echoed in the dialog's own colour.
int read_entry(char* entry) {
    con_text_attr(config.status_color);
    con_read_line(entry);
    con_text_attr(CONSOLE_ATTR);
    return uint8_t(entry[1]);
}

// Y or N, upper-cased; other keys, extended keys among them, are passed over.
bool answer_yes() {
    for (;;) {
        int key = read_key_byte();
        if (key == 0) {
            read_key_byte();
            continue;
        }
        key = std::toupper(key);
        if (key == 'Y') return true;
        if (key == 'N') return false;
    }
}

// The text is emptied only when the emptied record reached the file.
void empty_alert_text() {
    char first = config.alert_text[0];
    config.alert_text[0] = '\0';
    if (!cfg_save_and_report(TEXT_KEPT)) config.alert_text[0] = first;
}

}  // namespace

void cfg_alert_dialog() {
    Window* w = win_open(BOX_TOP, BOX_LEFT, ENTRY_BOX_BOTTOM, BOX_RIGHT, 2, config.status_color, config.status_color);
    show_entry_window(w);
    char entry[ENTRY_MAX + 2] = {char(ENTRY_MAX)};
    if (read_entry(entry) > 0) {
        std::strcpy(config.alert_text, entry + 2);
        cfg_save_and_report();
        win_close(w);
        return;
    }
    win_close(w);

    w = win_open(BOX_TOP, BOX_LEFT, QUESTION_BOX_BOTTOM, BOX_RIGHT, 2, config.status_color, config.status_color);
    for (const auto& line : QUESTION) scr_write(line.row, TEXT_COL, line.text, 0);
    if (answer_yes()) empty_alert_text();
    win_close(w);
}
