// Table-file conversion: the outside converter K.EXE, looked for in the
// home directory only, runs on a file chosen in the browser; the terminal
// shows how it went and lists the directory again for the new table file.
#include <cstdio>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "terminal/commands.h"
#include "terminal/terminal.h"

namespace {

constexpr char SELECT_TITLE[] = " Select File to be CONVERTED to TBL ";
constexpr char CONVERTER[] = "K.EXE";
constexpr char CREATING_LINE[] = "Creating a table file from ";
constexpr char CREATING_OUT[] = "Creating table file from %s\n";
constexpr char HIT_ANY_KEY[] = "\r\n\r\n             Hit any key to continue\n";
constexpr char CREATED_LINE[] = "Table file has been created on ";
// A converter that the user ended (Ctrl-C) made no table file to speak of.
constexpr char ENDED_OUT[] = "\nK.EXE was ended before it finished.\n";
constexpr char ENDED_LINE[] = "K.EXE was ended before it finished, on ";
constexpr char LINE_END[] = "\r";

// The message of a start that failed, by DOS error code, and whether the
// cursor is left behind it.
struct StartError {
    int code;
    const char* message;
    bool cursor_after;
};
constexpr StartError START_ERRORS[] = {
    {DOS_ENOENT, "Cannot find K.EXE program on home path.", true},
    {DOS_ENOMEM, "Not enough memroy to run K.EXE", false},
    {DOS_EINVAL, "General failure trying to run K.EXE", true},
    {DOS_E2BIG, "General failure trying to run K.EXE", true},
    {DOS_ENOEXEC, "General failure trying to run K.EXE", true},
};
constexpr StartError OTHER_ERROR = {0, "Unknown error trying to execute K.EXE.", true};
constexpr int ERROR_ROW = 13, ERROR_COL = 20;

// The full-screen window the converter writes into: no frame, 07h.
constexpr int SCREEN_TOP = 1, SCREEN_LEFT = 1, SCREEN_BOTTOM = 25, SCREEN_RIGHT = 80;
constexpr int NO_FRAME = 0;
constexpr uint8_t SCREEN_ATTR = 0x07;

// Room for the longest directory, a backslash and an 8.3 name.
constexpr int PATH_SIZE = sizeof current_dir + 1 + sizeof DirEntry::name;

// A line in the receive window: a text and a path.
void report(const char* text, const char* path) {
    win_puts(rx_window, text, WIN_CURSOR_NONE);
    win_puts(rx_window, path, WIN_CURSOR_NONE);
    win_puts(rx_window, LINE_END, WIN_CURSOR_NONE);
}

const StartError& start_error(int code) {
    for (const StartError& e : START_ERRORS)
        if (e.code == code) return e;
    return OTHER_ERROR;
}

}  // namespace

void term_convert_table() {
    int16_t chosen = dir_select(SELECT_TITLE);
    con_cursor_type(CON_NORMAL_CURSOR);
    if (chosen < 0 || dir_table[chosen].kind != DIR_KIND_FILE) return;

    char converter[sizeof home_dir + sizeof CONVERTER];
    dir_full_path(converter, sizeof converter, home_dir, CONVERTER);
    char file[PATH_SIZE];
    dir_full_path(file, sizeof file, current_dir, dir_table[chosen].name);

    report(CREATING_LINE, file);

    Window* screen = win_open(SCREEN_TOP, SCREEN_LEFT, SCREEN_BOTTOM, SCREEN_RIGHT, NO_FRAME, SCREEN_ATTR, SCREEN_ATTR);
    // A cleared screen: what is written starts at its top, not at the
    // transmit window's cursor.
    scr_goto(SCREEN_TOP, SCREEN_LEFT);
    std_printf(CREATING_OUT, file);
    const char* const args[] = {CONVERTER, file, nullptr};
    DosRunResult run = dos_run(converter, args);
    if (!run.started) {
        const StartError& e = start_error(run.error);
        scr_write(ERROR_ROW, ERROR_COL, e.message, e.cursor_after ? 1 : 0);
    } else if (run.ended) {
        std_out(ENDED_OUT);
    }
    std_out(HIT_ANY_KEY);
    if (read_key_byte() == 0) read_key_byte();   // an extended key's scan code
    win_close(screen);

    dir_build();
    if (run.ended) report(ENDED_LINE, file);
    else if (run.started) report(CREATED_LINE, current_dir);
}
