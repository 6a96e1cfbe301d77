// File operations of the selection screen: drive change (a dialog and the
// Ctrl-letter switch, both behind the BIOS check of the drive), copy,
// delete, delete tagged and rename; and the message box they share.
#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "config/config.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/line_input.h"
#include "screen/screen.h"

namespace {

constexpr int FRAME_DOUBLE = 2;
constexpr uint8_t BLINK = 0x80;

// Message box
constexpr int MSG_MIN_WIDTH = 24;
constexpr int MSG_TOP = 10, MSG_BOTTOM = 16, MSG_TEXT_ROW = 12, MSG_KEY_ROW = 14, MSG_KEY_COL = 27;
constexpr char HIT_ANY_KEY[] = "Hit any key to continue";

// Drive check
constexpr int FLOPPY_DRIVES = 2;
constexpr int BIOS_HARD_DISK_OFFSET = 0x7E;   // C: (2) is BIOS drive 80h
constexpr uint8_t DISK_CORRECTED = 0x11;      // data read after error correction
constexpr int CHECKED_DRIVES = 3;             // A:, B: and C: are checked first
constexpr char DRIVE_ERROR[] = "Error trying to access drive";

// CHANGE DRIVE
constexpr int DRIVE_TOP = 6, DRIVE_LEFT = 24, DRIVE_BOTTOM = 13, DRIVE_RIGHT = 56;
constexpr char DRIVE_TITLE[] = " CHANGE DRIVE ";
constexpr struct {
    int row, col;
    const char* text;
} DRIVE_TEXTS[] = {
    {10, 25, "Space or Drive Letter to change"},
    {11, 26, "  Enter key to select drive"},
};
constexpr int CURRENT_ROW = 8, CURRENT_COL = 32;
constexpr char CURRENT_DRIVE[] = "Current Drive is ";
constexpr int DRIVE_KEY_SPACE = ' ';
constexpr int LAST_DRIVE_LETTER = 'H';

// FILE COPY
constexpr int COPY_TOP = 10, COPY_LEFT = 10, COPY_BOTTOM = 16, COPY_RIGHT = 70;
constexpr uint8_t COPY_ATTR = 0x07;
constexpr uint8_t COPYING_ATTR = 0x87;
constexpr char COPY_TITLE[] = " FILE COPY ";
constexpr int COPY_COL = 12, COPY_NAME_ROW = 12, COPY_HINT_ROW = 13, COPY_TARGET_ROW = 14;
constexpr char COPY_FILE[] = "Copy file : ";
constexpr char COPY_HINT[] = "            Enter complete drive\\path\\filename";
constexpr char COPY_TO[] = "    to/as : ";
constexpr char COPYING[] = "  Copying ";
constexpr int16_t COPY_TARGET_MAX = 40;
constexpr size_t COPY_BUFFER_SIZE = 10000;
constexpr char CREATE_ERROR[] = "Error creating outputfile";
constexpr char COPY_ONTO_ITSELF[] = "A file cannot be copied onto itself";
constexpr char WRITE_ERROR[] = "Error writing outputfile, nothing copied";
constexpr char COPY_NO_MEMORY[] = "Not enough memory to copy";

// DELETE FILE, DELETE TAGGED, RENAME FILE
constexpr int BOX_TOP = 10, BOX_LEFT = 30, BOX_BOTTOM = 15, BOX_RIGHT = 55, TAGGED_RIGHT = 58;
constexpr int BOX_COL = 32, BOX_NAME_ROW = 12, BOX_SECOND_ROW = 13, BOX_ANSWER_ROW = 14, ANSWER_COL = 38;
constexpr char DELETE_TITLE[] = " DELETE FILE ";
constexpr char DELETE_TEXT[] = "Delete ";
constexpr char TAGGED_TITLE[] = " DELETE TAGGED ";
constexpr char TAGGED_FORMAT[] = "Delete %d tagged files?";
constexpr char YES_NO[] = " (Y/N) ";
constexpr char DELETING[] = "Deleting : ";
constexpr int DELETING_NAME_COL = 43, DELETING_NAME_CELLS = 14;
constexpr char DELETE_REFUSED[] = "Could not delete %s";
constexpr char TAGGED_REFUSED_ONE[] = "1 tagged file could not be deleted";
constexpr char TAGGED_REFUSED[] = "%d tagged files could not be deleted";
constexpr char RENAME_TITLE[] = " RENAME FILE ";
constexpr char RENAME_TEXT[] = "Rename : ";
constexpr char RENAME_TO[] = "    to : ";
constexpr int16_t RENAME_MAX = 12;
constexpr char RENAME_REFUSED[] = "Could not rename %s";

int upper_case(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Keys until Y or N. An extended key is passed over whole, so that its scan
// code is never taken for a letter (Shift-F6 sends the code of "Y").
bool ask_yes() {
    for (;;) {
        int key = read_key_byte();
        if (key == 0) {
            if (key_waiting()) read_key_byte();
            continue;
        }
        key = upper_case(key);
        if (key == 'Y') return true;
        if (key == 'N') return false;
    }
}

// Asks the system for the current drive: a letter with nothing behind it is
// not made current, and the browser then stays where the system is.
void set_drive(int drive) {
    drive_count = int16_t(dos_set_drive(drive));
    current_drive = int16_t(dos_get_drive());
}

Window* open_box(int right, const char* title) {
    Window* w = win_open(BOX_TOP, BOX_LEFT, BOX_BOTTOM, right, FRAME_DOUBLE, browse_box_attr, browse_box_attr);
    win_title(w, title);
    return w;
}

void remove_entry(int i) {
    std::memmove(&dir_table[i], &dir_table[i + 1], size_t(dir_count - i - 1) * sizeof(DirEntry));
    --dir_count;
}


void copy_to(const char* source, const char* target) {
    // Opening the source itself for writing would empty it, by whatever
    // name the target calls it.
    if (dos_same_file(source, target)) {
        dir_hit_any_key(COPY_ONTO_ITSELF);
        return;
    }
    // Taken before anything is opened, so that a copy without memory
    // leaves no empty target behind.
    void* buffer = far_alloc(COPY_BUFFER_SIZE);
    if (!buffer) {
        dir_hit_any_key(COPY_NO_MEMORY);
        return;
    }
    // The copy goes beside the target and takes its place only when all
    // of it is on the disk: a failed copy leaves the target as it was.
    DosFile* in = dos_fopen(source, "rb");
    DosFile* out = in ? dir_save_begin(target) : nullptr;
    if (!out) {
        dir_hit_any_key(CREATE_ERROR);
        if (in) dos_fclose(in);
        far_free(buffer);
        return;
    }
    scr_write_attr(COPY_TARGET_ROW, COPY_COL, COPYING, COPYING_ATTR, 0);
    bool complete = true;
    for (;;) {
        size_t got = dos_fread(buffer, 1, COPY_BUFFER_SIZE, in);
        if (got > 0 && dos_fwrite(buffer, 1, got, out) != got) {
            complete = false;
            break;
        }
        if (got != COPY_BUFFER_SIZE) break;
    }
    dos_fclose(in);
    far_free(buffer);
    DirSaveResult result = dir_save_finish(out, target, complete);
    if (result == DIR_SAVE_NOT_WRITTEN) dir_hit_any_key(WRITE_ERROR);
    if (result == DIR_SAVE_NOT_OPENED) dir_hit_any_key(CREATE_ERROR);
}

}  // namespace

void dir_hit_any_key(const char* text) {
    int w = int(std::strlen(text));
    if (w < MSG_MIN_WIDTH) w = MSG_MIN_WIDTH;
    int h = w / 2;
    Window* box = win_open(MSG_TOP, 37 - h, MSG_BOTTOM, 43 + h, FRAME_DOUBLE, bar_attr | BLINK, bar_attr);
    scr_write(MSG_TEXT_ROW, 39 - h, text, 0);
    scr_write(MSG_KEY_ROW, MSG_KEY_COL, HIT_ANY_KEY, 0);
    if (read_key_byte() == 0) read_key_byte();
    win_close(box);
}

void dir_refused(const char* format, const char* name) {
    char text[64];
    std::snprintf(text, sizeof text, format, name);
    dir_hit_any_key(text);
}

int16_t dir_check_drive(int16_t drive) {
    uint8_t bios = uint8_t(drive < FLOPPY_DRIVES ? drive : drive + BIOS_HARD_DISK_OFFSET);
    // The first answer after a diskette change reports the change.
    bios_disk_verify(bios);
    uint8_t status = bios_disk_verify(bios);
    if (status == 0 || status == DISK_CORRECTED) return 0;
    dir_hit_any_key(DRIVE_ERROR);
    return status;
}

void dir_drive_dialog() {
    set_drive(current_drive);
    Window* w = win_open(DRIVE_TOP, DRIVE_LEFT, DRIVE_BOTTOM, DRIVE_RIGHT, FRAME_DOUBLE, config.status_color,
                         config.status_color);
    win_title(w, DRIVE_TITLE);
    for (const auto& t : DRIVE_TEXTS) scr_write(t.row, t.col, t.text, 0);
    int d = current_drive;
    for (;;) {
        scr_write(CURRENT_ROW, CURRENT_COL, CURRENT_DRIVE, 1);
        char letter[2] = {char('A' + d), '\0'};
        scr_write(0, 0, letter, 0);
        // An extended key counts by its scan code: F7 to F10 pick A: to D:.
        int key = upper_case(read_key_byte());
        if (key == 0 && key_waiting()) key = read_key_byte();
        if (key == CR) break;
        if (key == DRIVE_KEY_SPACE) {
            if (++d >= drive_count) d = 0;
        } else if (key >= 'A' && key <= LAST_DRIVE_LETTER) {
            d = key - 'A';
            if (d >= drive_count) d = 0;
        }
    }
    if (d >= CHECKED_DRIVES || dir_check_drive(int16_t(d)) == 0) set_drive(d);
    win_close(w);
}

void dir_quick_drive(int16_t drive) {
    set_drive(current_drive);
    if (drive >= drive_count) return;
    if (drive >= CHECKED_DRIVES || dir_check_drive(drive) == 0) current_drive = drive;
    set_drive(current_drive);
    page = 1;
}

void dir_copy_file(int16_t index) {
    const DirEntry& e = dir_table[index];
    if (e.kind == DIR_KIND_DIRECTORY) return;
    Window* w = win_open(COPY_TOP, COPY_LEFT, COPY_BOTTOM, COPY_RIGHT, FRAME_DOUBLE, COPY_ATTR, COPY_ATTR);
    if (!w) return;
    win_title(w, COPY_TITLE);
    scr_write(COPY_NAME_ROW, COPY_COL, COPY_FILE, 1);
    scr_write(0, 0, e.name, 1);
    scr_write(COPY_HINT_ROW, COPY_COL, COPY_HINT, 1);
    scr_write(COPY_TARGET_ROW, COPY_COL, COPY_TO, 1);
    char target[COPY_TARGET_MAX + 1] = "";
    int16_t left_with = line_input(COPY_TARGET_MAX, target, 1, nullptr);
    con_cursor_type(CON_NO_CURSOR);
    if (left_with == 0 && target[0]) copy_to(e.name, target);
    win_close(w);
}

void dir_delete_file() {
    int i = page_first + sel;
    Window* w = open_box(BOX_RIGHT, DELETE_TITLE);
    scr_write(BOX_NAME_ROW, BOX_COL, DELETE_TEXT, 1);
    scr_write(0, 0, dir_table[i].name, 0);
    scr_write(BOX_ANSWER_ROW, ANSWER_COL, YES_NO, 0);
    bool yes = ask_yes();
    win_close(w);
    if (!yes) return;
    bool deleted = dos_delete(dir_table[i].name);
    dir_free_space();
    // The bar stays where it was and so stands on the next entry.
    if (deleted) remove_entry(i);
    else dir_refused(DELETE_REFUSED, dir_table[i].name);
    drawn_page = 0;
}

void dir_delete_tagged() {
    Window* w = open_box(TAGGED_RIGHT, TAGGED_TITLE);
    char question[40];
    std::snprintf(question, sizeof question, TAGGED_FORMAT, tag_count);
    scr_write(BOX_NAME_ROW, BOX_COL, question, 0);
    scr_write(BOX_ANSWER_ROW, ANSWER_COL, YES_NO, 0);
    int refused = 0;
    if (ask_yes()) {
        scr_write(BOX_ANSWER_ROW, BOX_COL, DELETING, 0);
        for (int i = 0; i < dir_count;) {
            if (!dir_table[i].tagged) {
                ++i;
                continue;
            }
            scr_fill(BOX_ANSWER_ROW, DELETING_NAME_COL, ' ', DELETING_NAME_CELLS, 0);
            scr_write(BOX_ANSWER_ROW, DELETING_NAME_COL, dir_table[i].name, 0);
            // A file the system keeps stays listed, tagged and counted.
            if (!dos_delete(dir_table[i].name)) {
                ++refused;
                ++i;
                continue;
            }
            --tag_count;
            remove_entry(i);
            if (i - 1 > page_first && page_first + sel > i - 1) --sel;
        }
        dir_free_space();
        if (dir_count < 1) dir_build();
        drawn_page = 0;
    }
    win_close(w);
    if (refused == 1) dir_hit_any_key(TAGGED_REFUSED_ONE);
    if (refused > 1) {
        char text[48];
        std::snprintf(text, sizeof text, TAGGED_REFUSED, refused);
        dir_hit_any_key(text);
    }
}

void dir_rename_file() {
    DirEntry& e = dir_table[page_first + sel];
    Window* w = open_box(BOX_RIGHT, RENAME_TITLE);
    scr_write(BOX_NAME_ROW, BOX_COL, RENAME_TEXT, 1);
    scr_write(0, 0, e.name, 0);
    scr_write(BOX_SECOND_ROW, BOX_COL, RENAME_TO, 1);
    char new_name[RENAME_MAX + 1] = "";
    int16_t left_with = line_input(RENAME_MAX, new_name, 1, nullptr);
    con_cursor_type(CON_NO_CURSOR);
    win_close(w);
    if (left_with == 0 && new_name[0]) {
        // A rename the system refuses is said, and the entry keeps its name.
        if (dos_rename(e.name, new_name)) std::strcpy(e.name, new_name);
        else dir_refused(RENAME_REFUSED, e.name);
    }
    drawn_page = 0;
}
