// File browser: the selection screen over the directory table (paging,
// movement, tags, drive and directory changes), its colours derived from
// the settings record, and the file operations it starts.
#pragma once

#include <cstdint>

struct DosFile;

// Colours, set from the settings record by cfg_derive_colors.
extern uint8_t browse_attr;       // file names, sizes, the listing window
extern uint8_t browse_dir_attr;   // directories and the header
extern uint8_t browse_box_attr;   // the help window and the operations' boxes
extern uint8_t bar_attr;          // the selection bar

constexpr int16_t DIR_ROWS_PER_PAGE = 15;

// Browser state. Format and page persist between calls; sel, drawn_page
// and tag_count start afresh at each.
extern int16_t per_page;       // 75 (short format) or 60 (long)
extern int16_t columns;        // 5 or 4
extern int16_t column_width;   // 14 or 20
extern int16_t page;           // 1 .. page_count; 0 only for an empty table
extern int16_t page_count;
extern int16_t page_first;     // table index of the page's first entry
extern int16_t page_last;      // page position of its last entry
extern int16_t sel;            // page position of the bar
extern int16_t drawn_page;     // 0 asks for a redraw
extern int16_t tag_count;

// The file picker: the table index of the file chosen with Enter, or a
// negative value for Esc (and for Enter on an empty table). The system's
// current directory is left where the user went; current_dir names it.
int16_t dir_select(const char* title);
// Header, rule and one page of the listing.
void dir_draw_page(int16_t p);
void dir_next_page();
void dir_prev_page();
void dir_bar_down();
void dir_bar_up();
void dir_bar_right();
void dir_bar_left();

// File operations.
void dir_hit_any_key(const char* text);
// The same for what the system refused: format holds one %s for the name.
void dir_refused(const char* format, const char* name);
// 0 when the drive answers; otherwise its BIOS status, after a box said so.
int16_t dir_check_drive(int16_t drive);
void dir_drive_dialog();
void dir_quick_drive(int16_t drive);
void dir_copy_file(int16_t index);
// On the entry under the bar, and on the tagged entries.
void dir_delete_file();
void dir_delete_tagged();
void dir_rename_file();

// A file saved whole or not at all (the settings record, the editor's
// text): the bytes go to a scratch file in the same folder, which takes the
// file's place only once all of them are on the disk. On every failure the
// scratch file is removed and the file that was there stays as it was.
enum DirSaveResult {
    DIR_SAVED,
    DIR_SAVE_NOT_OPENED,    // no file can be made there, or the old one is read-only or a folder
    DIR_SAVE_NOT_WRITTEN,   // not every byte could be written (a full disk, a write error)
};
DirSaveResult dir_save_whole(const char* name, const void* bytes, uint32_t count);
// The same for bytes written a piece at a time (a copy): the scratch file
// to write them to, NULL when none can be made (or the file there may not
// be replaced); then, once all were written or a write fell short, the
// scratch file takes the file's place or goes.
DosFile* dir_save_begin(const char* name);
DirSaveResult dir_save_finish(DosFile* file, const char* name, bool written);
// At exit (dir_init sets it up): a save cut short by the program's end
// leaves no scratch file behind.
void dir_save_abandon();
