// The binary transfer dialogs: the upload dialog picks the file and shows
// its full path and the sequence that announces it; the download dialog
// shows its title. Neither touches the serial port or opens a file.
#include <cstdio>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "config/config.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "transfer/transfer.h"

namespace {

constexpr int TOP = 1, LEFT = 1, BOTTOM = 18, RIGHT = 80;
constexpr int FRAME = 2;   // double line
constexpr uint8_t FRAME_BRIGHT = 0x08;
constexpr uint8_t UPLOAD_FILL = 0x04;

constexpr char UPLOAD_TITLE[] = " Upload Binary File to Remote Station ";
constexpr char DOWNLOAD_TITLE[] = " Download Binary File from Remote Station ";
constexpr const char* UPLOAD_INTRO[] = {
    "\r The remote station must have already hit page down in his KORVANE\r",
    " before you initiate this file upload...\r\r",
    " If you are sure he is ready, press <ENTER> to continue\r",
    " otherwise press <ESC> to return to terminal mode.\r",
    "\r Choice: ",
};
constexpr char UPLOAD_SELECT_TITLE[] = " Select File to be UPLOADED to Remote ";
constexpr char FILE_IS[] = "\r File to be sent is -> ";
constexpr char LINE_END[] = "\r";
constexpr char SEQUENCE_IS[] = " Sending initialization sequence -> ";
constexpr char SEQUENCE[] = "`Tolvex'%s\r";
constexpr char WAITING[] = "\r Waiting acknowledgement to start upload to remote.\r";


// A full path: the longest directory, its backslash and an 8.3 name.
constexpr int PATH_SIZE = sizeof current_dir + 1 + sizeof DirEntry::name;

// Enter or Esc at "Choice:". An extended key comes as 0 and its scan
// code, which is passed over whole: Alt-] would otherwise give 1Bh, an Esc.
bool ready_to_choose() {
    for (;;) {
        int key = read_key_byte();
        if (key == 0) read_key_byte();
        else if (key == CR) return true;
        else if (key == ESC) return false;
    }
}

// One key, and the keys typed meanwhile with it.
void wait_for_key() {
    read_key_byte();
    while (key_waiting()) read_key_byte();
}

void show_upload(Window* w, const char* name) {
    char path[PATH_SIZE];
    dir_full_path(path, sizeof path, current_dir, name);
    char sequence[sizeof SEQUENCE + sizeof DirEntry::name];
    std::snprintf(sequence, sizeof sequence, SEQUENCE, name);
    const char* const lines[] = {FILE_IS, path, LINE_END, SEQUENCE_IS, sequence, WAITING};
    for (const char* text : lines) win_puts(w, text, WIN_CURSOR_NONE);
}

}  // namespace

void xfer_upload_dialog() {
    Window* w = win_open(TOP, LEFT, BOTTOM, RIGHT, FRAME, config.rx_color | FRAME_BRIGHT,
                         uint8_t(config.rx_color | UPLOAD_FILL));
    win_title(w, UPLOAD_TITLE);
    for (const char* text : UPLOAD_INTRO) win_puts(w, text, WIN_CURSOR_NONE);
    if (!ready_to_choose()) {
        win_close(w);
        return;
    }
    int16_t chosen = dir_select(UPLOAD_SELECT_TITLE);
    con_cursor_type(CON_NORMAL_CURSOR);
    if (chosen < 0 || dir_table[chosen].kind != DIR_KIND_FILE) {
        win_close(w);
        return;
    }
    show_upload(w, dir_table[chosen].name);
    wait_for_key();
    win_close(w);
}

void xfer_download_dialog() {
    Window* w = win_open(TOP, LEFT, BOTTOM, RIGHT, FRAME, config.rx_color | FRAME_BRIGHT, config.rx_color);
    win_title(w, DOWNLOAD_TITLE);
    wait_for_key();
    win_close(w);
}
