// Editor file commands: load (Alt-L, and on entry with an empty text),
// append (F8) and save (Alt-S). Load and append pick their file in the
// browser; save asks for a name. Files are raw bytes both ways: every
// line end, CR LF, CR or LF alone, goes to disk as it is in the text, and a
// final Ctrl-Z (the DOS end-of-file mark) is dropped when a file is read.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "config/config.h"
#include "editor/editor.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/line_input.h"
#include "screen/screen.h"

namespace {

constexpr char ALL_FILES[] = "*.*";
constexpr char LOAD_TITLE[] = " Select File to load into EDITOR ";
constexpr char APPEND_TITLE[] = " Select File to append onto EDITOR ";

constexpr char OPEN_ERROR[] = "Unable to open file";
constexpr int LOAD_ERROR_ROW = 9, LOAD_ERROR_COL = 22;
constexpr uint8_t LOAD_ERROR_ATTR = 0x97;   // light grey on blue, blinking

constexpr char LOAD_CUT[] = "File longer than 32000 bytes: only the first 32000 loaded";
constexpr char APPEND_CUT[] = "No room for the whole file: only its first %u bytes appended";
constexpr char APPEND_NO_ROOM[] = "No room in the editor: nothing of the file appended";

constexpr int NAME_ROW = 25, NAME_COL = 2;

constexpr int SAVE_TOP = 1, SAVE_LEFT = 20, SAVE_BOTTOM = 4, SAVE_RIGHT = 60;
constexpr int SAVE_FRAME = 1;   // blank frame
constexpr char SAVE_PROMPT[] = "Name of file to save ";
constexpr int SAVE_PROMPT_ROW = 2, SAVE_PROMPT_COL = 30;
constexpr int SAVE_FIELD_ROW = 3, SAVE_FIELD_COL = 22;
constexpr int16_t SAVE_NAME_MAX = 36;
constexpr int SAVE_ERROR_ROW = 4, SAVE_ERROR_COL = 22, SAVE_ERROR_CELLS = 37;
constexpr char WRITE_ERROR[] = "Unable to write file, nothing saved";

static_assert(sizeof LOAD_CUT - 1 <= 72 && sizeof APPEND_CUT - 1 <= 72 && sizeof APPEND_NO_ROOM - 1 <= 72,
              "a message box holds 72 characters");
static_assert(sizeof WRITE_ERROR - 1 <= SAVE_ERROR_CELLS);

// The browser over a fresh listing of the current folder; the chosen
// file's name, or nullptr when it was left without one.
const char* pick_file(const char* title) {
    con_cursor_type(CON_NO_CURSOR);
    dir_set_mask(ALL_FILES);
    dir_build();
    int16_t chosen = dir_select(title);
    ed_cursor_shape();
    if (chosen < 0 || dir_table[chosen].kind != DIR_KIND_FILE) return nullptr;
    return dir_table[chosen].name;
}

// The message stays until a key is pressed, then the cells under it come
// back: on entry the load runs before the editor's windows exist, and the
// message would otherwise stay on the terminal's screen for good.
void tell_unable_to_open() {
    constexpr int cells = sizeof OPEN_ERROR - 1;
    uint8_t under[cells * 2];
    con_save_rect(LOAD_ERROR_COL, LOAD_ERROR_ROW, LOAD_ERROR_COL + cells - 1, LOAD_ERROR_ROW, under);
    scr_write_attr(LOAD_ERROR_ROW, LOAD_ERROR_COL, OPEN_ERROR, LOAD_ERROR_ATTR, 0);
    read_key();
    con_restore_rect(LOAD_ERROR_COL, LOAD_ERROR_ROW, LOAD_ERROR_COL + cells - 1, LOAD_ERROR_ROW, under);
}

// Reads up to room bytes to text + at. True when the file holds more than
// that, not counting a lone end-of-file mark behind them, which a load
// drops anyway.
bool read_into(DosFile* file, uint16_t at, uint16_t room, uint16_t* got) {
    *got = room > 0 ? uint16_t(dos_fread(text + at, 1, room, file)) : 0;
    uint8_t beyond[2];
    size_t more = dos_fread(beyond, 1, sizeof beyond, file);
    return more == 2 || (more == 1 && beyond[0] != CTRL_Z);
}

void save_message(const char* message) {
    scr_fill(SAVE_ERROR_ROW, SAVE_ERROR_COL, ' ', SAVE_ERROR_CELLS, 0);
    scr_write(SAVE_ERROR_ROW, SAVE_ERROR_COL, message, 0);
}

// What a save writes: the marked block (a CR's LF behind it left out), or
// the whole text.
void save_range(uint16_t* start, uint16_t* count) {
    uint16_t first = 0, last = 0;
    if (ed_block_range(&first, &last)) {
        *start = first;
        *count = uint16_t(last - first + 1);
    } else {
        *start = 0;
        *count = edit.length;
    }
}

}  // namespace

void ed_load_file() {
    file_name[0] = '\0';
    if (edit.length != 0 && !ed_confirm_load()) return;
    const char* name = pick_file(LOAD_TITLE);
    if (!name) return;
    std::strcpy(file_name, name);
    ed_clear();

    DosFile* file = dos_fopen(file_name, "rb");
    if (!file) {
        tell_unable_to_open();
        return;
    }
    ed_block_unmark();
    uint16_t got;
    bool cut = read_into(file, 0, ED_TEXT_SIZE, &got);
    dos_fclose(file);
    edit.length = got;
    if (edit.length > 0 && text[edit.length - 1] == CTRL_Z) --edit.length;

    ed_goto_top();
    edit.redraw = ED_REDRAW_TEXT;
    scr_write(NAME_ROW, NAME_COL, file_name, 0);
    // Saved back under its name, a cut file would lose its end unnoticed.
    if (cut) dir_hit_any_key(LOAD_CUT);
}

void ed_append_file() {
    file_name[0] = '\0';
    const char* name = pick_file(APPEND_TITLE);
    if (!name) return;
    std::strcpy(file_name, name);

    DosFile* file = dos_fopen(file_name, "rb");
    if (!file) {
        tell_unable_to_open();
        return;
    }
    ed_block_unmark();
    uint16_t room = edit.length < ED_TYPING_LIMIT ? uint16_t(ED_TYPING_LIMIT - edit.length) : 0;
    uint16_t got;
    bool cut = read_into(file, edit.length, room, &got);
    dos_fclose(file);
    edit.length = uint16_t(edit.length + got);
    // Only a mark that came with the file goes: a Ctrl-Z typed at the end
    // of the text stays, even when the file added nothing.
    if (got > 0 && text[edit.length - 1] == CTRL_Z) --edit.length;
    edit.redraw = ED_REDRAW_TEXT;

    if (cut) {
        char said[80];
        if (got > 0) {
            std::snprintf(said, sizeof said, APPEND_CUT, unsigned(got));
        } else {
            // The text holds nothing of the file: under its name a save
            // would put the text in that file's place. It stays unnamed,
            // as after an append left in the browser.
            file_name[0] = '\0';
            std::strcpy(said, APPEND_NO_ROOM);
        }
        dir_hit_any_key(said);
    }
}

// The file is written whole or not at all: a save that cannot write every
// byte says so in the dialog and leaves the file that was there as it was.
void ed_save_file() {
    if (ed_block_holds_nothing()) return;
    char name[SAVE_NAME_MAX + 1];
    std::strcpy(name, file_name);
    Window* w = win_open(SAVE_TOP, SAVE_LEFT, SAVE_BOTTOM, SAVE_RIGHT, SAVE_FRAME, config.status_color,
                         config.status_color);
    scr_write(SAVE_PROMPT_ROW, SAVE_PROMPT_COL, SAVE_PROMPT, 0);
    for (;;) {
        scr_goto(SAVE_FIELD_ROW, SAVE_FIELD_COL);
        if (line_input(SAVE_NAME_MAX, name, 1, nullptr) != 0) name[0] = '\0';
        if (name[0] == '\0') {
            win_close(w);
            ed_cursor_shape();
            edit.redraw = ED_REDRAW_TEXT;
            return;
        }
        if (name[1] == ':' && dir_check_drive(int16_t(std::toupper(uint8_t(name[0])) - 'A')) != 0) continue;

        uint16_t start, count;
        save_range(&start, &count);
        DirSaveResult result = dir_save_whole(name, text + start, count);
        if (result == DIR_SAVED) break;
        save_message(result == DIR_SAVE_NOT_WRITTEN ? WRITE_ERROR : OPEN_ERROR);
        name[0] = '\0';
    }
    win_close(w);
    ed_cursor_shape();
    dir_set_mask(ALL_FILES);
    dir_build();
    ed_block_unmark();
}
