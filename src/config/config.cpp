// The settings record and its file.
#include "config/config.h"

#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "platform/pc.h"
#include "screen/popup.h"

constexpr char CFG_FILE_NAME[] = "KORVANE.CFG";

namespace {

constexpr uint8_t PORT_COUNT = 4;   // COM1 to COM4

constexpr char NOT_SAVED_TITLE[] = " SETTINGS NOT SAVED ";
constexpr char NOT_SAVED_LINE[] = "-";
constexpr char NOT_SAVED_TEXT[] = " KORVANE.CFG could not be written. ";

constexpr int PATH_ROOM = sizeof home_dir + sizeof CFG_FILE_NAME + 1;

// The settings file of the folder the program started in, whatever folder
// the browser has made current since. Before that folder is known (tests
// of the record alone) the current folder's.
void settings_path(char* path, int size) {
    if (home_dir[0]) dir_full_path(path, size, home_dir, CFG_FILE_NAME);
    else std::snprintf(path, size_t(size), "%s", CFG_FILE_NAME);
}

}  // namespace

const char CFG_IN_USE_UNTIL_EXIT[] = " The new settings are used until you exit. ";

const ConfigRecord config_defaults = {
    9600,   // baud
    0,      // port: COM1
    8,      // data_bits
    0,      // parity: none
    0x07,   // rx_color
    0x0F,   // tx_color
    0x07,   // editor_color
    0x0F,   // status_color
    0x07,   // dir_color
    {},     // alert_text: empty
};

ConfigRecord config = config_defaults;

void cfg_derive_colors() {
    browse_attr = config.dir_color;
    browse_dir_attr = uint8_t(config.dir_color | 0x08);
    browse_box_attr = config.status_color;
}

void cfg_load() {
    char path[PATH_ROOM];
    settings_path(path, sizeof path);
    DosFile* file = dos_fopen(path, "rb+");
    if (!file) {
        cfg_comm_dialog();
    } else {
        // A short file changes only its first bytes; the rest keeps the defaults.
        dos_fread(&config, 1, sizeof config, file);
        dos_fclose(file);
        // A hand-made file may hold no terminator in the alert text: then it
        // is cut at the record's end rather than let the line scan read past
        // it. A terminated text is left whole, and so are the bytes behind
        // it, which are saved again as they were read.
        if (!std::memchr(config.alert_text, '\0', sizeof config.alert_text))
            config.alert_text[sizeof config.alert_text - 1] = '\0';
        // A port outside COM1-COM4 (a hand-made file) means COM1, as in the
        // built-in settings: the record then names the port that runs, the
        // comm dialog shows it, and the next save writes it.
        if (config.port >= PORT_COUNT) config.port = config_defaults.port;
    }
    cfg_derive_colors();
}

// The record is written whole or not at all: a save that fails (a full
// disk, a read-only file) leaves the old file as it was, or no file at the
// first start, never a short one.
bool cfg_save() {
    char path[PATH_ROOM];
    settings_path(path, sizeof path);
    return dir_save_whole(path, &config, sizeof config) == DIR_SAVED;
}

bool cfg_save_and_report(const char* outcome) {
    if (cfg_save()) return true;
    const char* box[] = {NOT_SAVED_TITLE, NOT_SAVED_LINE, NOT_SAVED_TEXT, outcome, ""};
    popup_box(box, 0);
    return false;
}
