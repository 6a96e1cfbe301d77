// The file selection screen: a paged, column-wise listing of the directory
// table with a selection bar, over a help window; keys move the bar, page,
// tag, change drive and directory and start the file operations.
#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace {

constexpr int LIST_TOP = 1, LIST_BOTTOM = 18;
constexpr int HELP_TOP = 19, HELP_BOTTOM = 25;
constexpr int SCREEN_LEFT = 1, SCREEN_RIGHT = 80, SCREEN_COLS = 80;
constexpr int FRAME_DOUBLE = 2;

constexpr int HEADER_ROW = 1, HEADER_COL = 10;
constexpr int HEADER_WIDTH = SCREEN_RIGHT - HEADER_COL + 1;   // 71 columns to the screen's edge
constexpr char HEADER_FORMAT[] = "Directory of %-40s     Page %d of %d";
constexpr char HEADER_LEAD[] = "Directory of ";
// Must stay the same text as the end of HEADER_FORMAT: draw_header measures this part to learn how
// much room is left for the path.
constexpr char PAGE_FORMAT[] = "     Page %d of %d";
constexpr char CUT_MARK[] = "...";
constexpr int RULE_ROW = 2, RULE_COL = 2, RULE_LENGTH = 78;
constexpr uint8_t RULE_CHAR = 0xCD;
constexpr int FIRST_LIST_ROW = 3;
constexpr int TOTALS_ROW = 18, TOTALS_COL = 25;
constexpr char TOTALS_FORMAT[] = "%d Entries       %ld bytes free.";
constexpr uint8_t TAG_MARK = 0x10;
constexpr char DIR_MARK[] = "<DIR>";
constexpr uint8_t DIR_SLASH = '\\';

struct HelpText {
    int row, col;
    const char* text;
};
constexpr HelpText HELP_TEXTS[] = {
    {20, 4, "       A-Z goes to 1st file that starts with that letter."},
    {21, 4, "<ENTER> makes selection"},
    {21, 42, "Arrows move selection bar"},
    {22, 4, "<ALT C> Change listing format"},
    {22, 42, "Page UP/DOWN change pages"},
    {23, 4, "<CTL Drive Letter> change drive"},
    {23, 42, "<ESC> to exit "},
    {24, 4, "<ALT N> Rename file"},
    {24, 42, "<DEL>  Delete file <F10> Tag file"},
};

// per_page must equal columns times DIR_ROWS_PER_PAGE, as 75 / 5 and 60 / 4 both give 15. The
// formats are told apart by per_page alone, so no two may share that value.
struct ListFormat {
    int16_t per_page, columns, column_width;
};
constexpr ListFormat SHORT_FORMAT = {75, 5, 14};
constexpr ListFormat LONG_FORMAT = {60, 4, 20};

constexpr int READING_TOP = 12, READING_LEFT = 30, READING_BOTTOM = 14, READING_RIGHT = 50;
constexpr int READING_ROW = 13, READING_COL = 37;
constexpr char READING[] = "READING";
constexpr char PATH_TOO_LONG[] = "Folder path too long to list";
constexpr char ENTER_REFUSED[] = "Could not enter %s";
constexpr char UP_ONE[] = "..";

constexpr uint8_t CHAR_SPACE = 0x20;
constexpr uint8_t CHAR_CTRL_A = 0x01, CHAR_CTRL_G = 0x07;
constexpr uint8_t CHAR_ENHANCED = 0xE0;   // the grey keys of enhanced keyboards

enum Dispatch : uint8_t {
    KEY_ENTER = CR,
    KEY_ESC = ESC,
    KEY_ALT_C = 0x2E,
    KEY_ALT_N = 0x31,
    KEY_F1 = 0x3B,
    KEY_F10 = 0x44,
    KEY_HOME = 0x47,
    KEY_UP = 0x48,
    KEY_PGUP = 0x49,
    KEY_LEFT = 0x4B,
    KEY_RIGHT = 0x4D,
    KEY_END = 0x4F,
    KEY_DOWN = 0x50,
    KEY_PGDN = 0x51,
    KEY_DEL = 0x53,
    KEY_CTRL_F10 = 0x67,
};

// Positions count from 0 within the page and run down each column first. With 15 rows and the
// short format, position 17 is row 17 % 15 + 3 = 5, column 2 + 1 * 14 = 16.
int list_row(int position) { return position % DIR_ROWS_PER_PAGE + FIRST_LIST_ROW; }
int list_col(int position) { return 2 + position / DIR_ROWS_PER_PAGE * column_width; }

// The pointer leads into dir_table itself, so a rebuild or a removal puts another entry behind it.
DirEntry* entry_under_bar() { return dir_count > 0 ? &dir_table[page_first + sel] : nullptr; }

bool is_file(const DirEntry* e) { return e && e->kind == DIR_KIND_FILE; }

// The directory for the header: a path too long for it keeps its drive and
// its end, the folders the user went into, with "..." where it was cut.
void header_dir(char* out, size_t size, int room) {
    int length = int(std::strlen(current_dir));
    if (length <= room) {
        std::snprintf(out, size, "%s", current_dir);
        return;
    }
    constexpr int ROOT_LENGTH = 3;   // "C:\"
    // With one-digit page numbers the room is 71 - 13 - 16 = 42, which leaves 42 - 3 - 3 = 36
    // characters for the end of the path.
    int tail_room = room - ROOT_LENGTH - int(sizeof CUT_MARK - 1);
    if (tail_room < 1) tail_room = 1;
    const char* tail = current_dir + length - tail_room;
    // Whole folder names where one starts within the room.
    if (const char* slash = std::strchr(tail, '\\')) tail = slash;
    std::snprintf(out, size, "%.*s%s%s", ROOT_LENGTH, current_dir, CUT_MARK, tail);
}

void draw_header() {
    char page_part[32];
    std::snprintf(page_part, sizeof page_part, PAGE_FORMAT, page, page_count);
    int room = HEADER_WIDTH - int(sizeof HEADER_LEAD - 1) - int(std::strlen(page_part));
    char shown[sizeof current_dir + 8];
    header_dir(shown, sizeof shown, room);
    char header[SCREEN_COLS + 1];
    int n = std::snprintf(header, sizeof header, HEADER_FORMAT, shown, page, page_count);
    // Padded to the screen's edge, so that a shorter header leaves nothing
    // of a longer one behind.
    for (; n < HEADER_WIDTH; ++n) header[n] = ' ';
    header[HEADER_WIDTH] = '\0';
    scr_write_attr(HEADER_ROW, HEADER_COL, header, browse_dir_attr, 0);
}

// The totals' row is cleared first, for the same reason.
void draw_totals() {
    char totals[SCREEN_COLS + 1];
    std::snprintf(totals, sizeof totals, TOTALS_FORMAT, dir_count, long(free_bytes));
    scr_fill(TOTALS_ROW, TOTALS_COL, ' ', SCREEN_RIGHT - TOTALS_COL + 1, 0);
    scr_write(TOTALS_ROW, TOTALS_COL, totals, 0);
}

// The tag mark sits in the cell left of the name, which is the last cell of the column before.
// Whatever is written for an entry must therefore end at c + column_width - 2.
void draw_entry(const DirEntry& e, int row, int c) {
    scr_fill(row, c - 1, e.tagged ? TAG_MARK : ' ', 1, 0);
    bool dir = e.kind == DIR_KIND_DIRECTORY;
    scr_write_attr(row, c, e.name, dir ? browse_dir_attr : browse_attr, 1);
    if (per_page == LONG_FORMAT.per_page) {
        if (dir) {
            scr_write_attr(row, c + column_width - 6, DIR_MARK, browse_dir_attr, 0);
        } else {
            char size[16];
            int digits = std::snprintf(size, sizeof size, "%ld", long(e.size));
            // Right-aligned to end in the same cell as the <DIR> mark: in the 20-wide column a
            // size of 12345 fills c + 14 to c + 18.
            scr_write_attr(row, c + column_width - 1 - digits, size, browse_attr, 0);
        }
    } else if (dir) {
        scr_fill_attr(0, 0, DIR_SLASH, browse_dir_attr, 1, 0);
    }
}

// Brings page, page_first, page_last and sel back into range after a change of table, page or
// format. The key actions can therefore set page or sel loosely and leave the rest to the next
// pass of the loop in dir_select.
void lay_out_and_draw() {
    // Rounds up: 76 entries at 75 a page give (76 + 74) / 75 = 2 pages, and an empty table gives
    // 0.
    page_count = int16_t((dir_count + per_page - 1) / per_page);
    if (page > page_count) page = page_count;
    // An empty table pulls page down to 0; this brings it back to 1 once there are entries again.
    if (page < 1 && page_count >= 1) page = 1;
    page_first = int16_t((page - 1) * per_page);
    int on_page = dir_count - page_first < per_page ? dir_count - page_first : per_page;
    page_last = int16_t(on_page - 1 < 0 ? 0 : on_page - 1);
    // The bar keeps its position across pages unless the new page is too short for it; then it
    // goes to the first entry.
    if (sel > page_last) sel = 0;
    dir_draw_page(page);
    draw_totals();
    drawn_page = page;
}

// After a change of drive: a drive whose current folder cannot be named in
// current_dir is listed from its root.
void read_current_dir() {
    if (dos_get_cwd(current_dir, sizeof current_dir)) return;
    dos_chdir("\\");
    dos_get_cwd(current_dir, sizeof current_dir);
}

// dir_build clears the tags, so tag_count has to follow. page is left alone, and lay_out_and_draw
// limits it to the new page count.
void rebuild_fresh() {
    dir_build();
    sel = 0;
    tag_count = 0;
    drawn_page = 0;
}

void enter_directory(const char* name) {
    // A refused change (a folder gone, or one the user may not read)
    // leaves the directory as it was, and the user is told; the listing is
    // rebuilt all the same. A folder whose path would not fit current_dir
    // is left again at once, and the user is told. In a folder removed
    // behind the browser's back, ".." is the nearest folder above it that
    // is still there; any other folder in it went with it.
    if (dir_leave_gone_folder()) {
        if (std::strcmp(name, UP_ONE) != 0) dir_refused(ENTER_REFUSED, name);
    } else if (!dos_chdir(name)) {
        dir_refused(ENTER_REFUSED, name);
    } else if (!dos_get_cwd(current_dir, sizeof current_dir)) {
        dos_chdir(UP_ONE);
        dir_hit_any_key(PATH_TOO_LONG);
    }
    dos_get_cwd(current_dir, sizeof current_dir);
    dir_build();
    page = 1;
    sel = 0;
    tag_count = 0;
    drawn_page = 0;
}

void quick_drive(int drive) {
    Window* box = win_open(READING_TOP, READING_LEFT, READING_BOTTOM, READING_RIGHT, FRAME_DOUBLE, bar_attr, bar_attr);
    scr_write(READING_ROW, READING_COL, READING, 0);
    dir_quick_drive(int16_t(drive));
    // Has to come before the rebuild: it may move to the drive's root, and dir_build lists the
    // directory the system is in at that moment.
    read_current_dir();
    rebuild_fresh();
    win_close(box);
}

// page and sel keep their numbers, so the bar may stand on another entry afterwards; position 70
// of the short format does not exist in the long one and becomes 0.
void toggle_format() {
    const ListFormat& f = per_page == SHORT_FORMAT.per_page ? LONG_FORMAT : SHORT_FORMAT;
    per_page = f.per_page;
    columns = f.columns;
    column_width = f.column_width;
    drawn_page = 0;
}

void toggle_tag() {
    DirEntry* e = entry_under_bar();
    // Folders are never tagged here, so deleting the tagged entries does not meet one.
    if (!is_file(e)) return;
    e->tagged = uint8_t(!e->tagged);
    if (e->tagged) ++tag_count;
    else if (tag_count > 0) --tag_count;
    drawn_page = 0;
    // The bar steps on so that repeated presses tag a run of files. On the last entry it stays, as
    // dir_bar_down would wrap to the top.
    if (sel != page_last) dir_bar_down();
}

void untag_all() {
    for (int i = 0; i < dir_count; ++i) dir_table[i].tagged = 0;
    tag_count = 0;
    drawn_page = 0;
}

// The letter must be upper case and is compared with the name's first byte as it stands; folders
// are passed over, and without a match the bar does not move. Index 80 at 75 a page gives page 2,
// position 5.
void go_to_letter(char letter) {
    for (int i = 0; i < dir_count; ++i) {
        if (dir_table[i].kind == DIR_KIND_FILE && dir_table[i].name[0] == letter) {
            page = int16_t(i / per_page + 1);
            sel = int16_t(i % per_page);
            return;
        }
    }
}

// Stay keeps the key loop running; Chosen returns the index under the bar, Cancelled returns -1.
enum class Outcome { Stay, Chosen, Cancelled };

Outcome dispatch(uint8_t value) {
    switch (value) {
    case KEY_ENTER: {
        DirEntry* e = entry_under_bar();
        if (!e) return Outcome::Cancelled;   // nothing to choose in an empty table
        if (e->kind == DIR_KIND_FILE) return Outcome::Chosen;
        char name[sizeof e->name];
        // Copied out because enter_directory refills the table the entry lives in.
        std::memcpy(name, e->name, sizeof name);
        enter_directory(name);
        break;
    }
    case KEY_ALT_C: toggle_format(); break;
    case KEY_ALT_N:
        if (is_file(entry_under_bar())) dir_rename_file();
        break;
    case KEY_F1:
        if (dir_count > 0) {
            dir_copy_file(int16_t(page_first + sel));
            dir_free_space();
            // The copy may have added a file to this very directory. The rebuild drops all tags,
            // while sel stays, so the bar can end up on a different entry.
            dir_build();
            tag_count = 0;
            drawn_page = 0;
        }
        break;
    case KEY_F10: toggle_tag(); break;
    case KEY_HOME:
        // The first press goes to the top of the page, a second one to page 1.
        if (sel != 0) sel = 0;
        else page = 1;
        break;
    case KEY_UP: dir_bar_up(); break;
    case KEY_PGUP: dir_prev_page(); break;
    case KEY_LEFT: dir_bar_left(); break;
    case KEY_RIGHT: dir_bar_right(); break;
    case KEY_END:
        // From the last entry of a page, End goes on to the last page. If that page is shorter,
        // lay_out_and_draw puts the bar on its first entry.
        if (sel == page_last) page = page_count;
        else sel = page_last;
        break;
    case KEY_DOWN: dir_bar_down(); break;
    case KEY_PGDN: dir_next_page(); break;
    case KEY_DEL:
        if (dir_count > 0) {
            // Tagged files take precedence: the entry under the bar is deleted only when nothing
            // is tagged.
            if (tag_count > 0) dir_delete_tagged();
            else if (is_file(entry_under_bar())) dir_delete_file();
        }
        break;
    case KEY_CTRL_F10: untag_all(); break;
    case KEY_ESC: return Outcome::Cancelled;
    default: break;
    }
    return Outcome::Stay;
}

// Space, Ctrl-A to Ctrl-G and letters first; then the upper-cased
// character, or the scan code of an extended key, picks the action. So
// ".", "1" and ";" act as Alt-C, Alt-N and F1.
Outcome handle_key(uint16_t key) {
    uint8_t ch = uint8_t(key);
    uint8_t scan = uint8_t(key >> 8);
    if (ch == CHAR_SPACE) {
        dir_drive_dialog();
        read_current_dir();
        rebuild_fresh();
        return Outcome::Stay;
    }
    if (ch >= CHAR_CTRL_A && ch <= CHAR_CTRL_G) {
        // Ctrl-A arrives as 1 and drives count from 0, so 1 becomes drive 0, A:.
        quick_drive(ch - 1);
        return Outcome::Stay;
    }
    uint8_t up = ch >= 'a' && ch <= 'z' ? uint8_t(ch - 'a' + 'A') : ch;
    if (up >= 'A' && up <= 'Z') {
        go_to_letter(char(up));
        return Outcome::Stay;
    }
    // An extended key has 0 as its character: Down arrives as 0x5000 and is dispatched by its scan
    // code, 0x50.
    return dispatch(up != 0 ? up : scan);
}

void open_help(const char* title, Window** help) {
    *help = win_open(HELP_TOP, SCREEN_LEFT, HELP_BOTTOM, SCREEN_RIGHT, FRAME_DOUBLE, browse_box_attr, browse_box_attr);
    win_title(*help, title);
    for (const HelpText& h : HELP_TEXTS) scr_write(h.row, h.col, h.text, 0);
}

}  // namespace

int16_t dir_select(const char* title) {
    con_cursor_type(CON_NO_CURSOR);
    Window* help = nullptr;
    open_help(title, &help);
    drawn_page = 0;
    sel = 0;
    tag_count = 0;
    // A caller may hand over the table as last built (F9, the upload
    // dialog): a folder removed since is not listed as empty.
    if (dir_leave_gone_folder()) {
        dir_build();
        page = 1;
    }
    Window* list = win_open(LIST_TOP, SCREEN_LEFT, LIST_BOTTOM, SCREEN_RIGHT, 0, browse_attr, browse_attr);

    Outcome outcome = Outcome::Stay;
    while (outcome == Outcome::Stay) {
        if (drawn_page == 0 || drawn_page != page) lay_out_and_draw();
        if (dir_count == 0) {
            page_last = 0;
            sel = 0;
        }
        int row = list_row(sel), col = list_col(sel);
        uint8_t under = scr_read_attr(row, col);
        scr_paint(row, col, bar_attr, column_width - 1, 0);
        uint16_t key = read_key();
        if ((key & 0xFF) == CHAR_ENHANCED) key &= 0xFF00;
        scr_paint(row, col, under, column_width - 1, 0);
        outcome = handle_key(key);
    }

    win_close(list);
    win_close(help);
    return outcome == Outcome::Chosen ? int16_t(page_first + sel) : int16_t(-1);
}

// Limits p only from above. For an empty table page becomes 0 and page_first negative, which is
// why the entry loop below must not be reached then.
void dir_draw_page(int16_t p) {
    page_count = int16_t((dir_count + per_page - 1) / per_page);
    page = p > page_count ? page_count : p;
    page_first = int16_t((page - 1) * per_page);
    draw_header();
    scr_fill(RULE_ROW, RULE_COL, RULE_CHAR, RULE_LENGTH, 0);
    if (dir_count == 0) {
        scr_fill(FIRST_LIST_ROW, 1, ' ', DIR_ROWS_PER_PAGE * SCREEN_COLS, 0);
        return;
    }
    for (int r = 0; r < DIR_ROWS_PER_PAGE; ++r) {
        int row = r + FIRST_LIST_ROW;
        scr_fill(row, 1, ' ', SCREEN_COLS, 0);
        // Columns go from left to right because clearing one also clears the cell that holds the
        // next one's tag mark.
        for (int k = 0; k < columns; ++k) {
            int c = 2 + k * column_width;
            // The inverse of list_row and list_col: on page 2 of the short format, r = 2 and k = 1
            // give 75 + 2 + 15 = 92.
            int i = page_first + r + DIR_ROWS_PER_PAGE * k;
            scr_fill(row, c, ' ', column_width, 0);
            if (i < dir_count) draw_entry(dir_table[i], row, c);
        }
    }
}

// Changes page alone and wraps from the last page to the first; page_first and page_last follow at
// the next layout.
void dir_next_page() { page = int16_t(page >= page_count ? 1 : page + 1); }

void dir_prev_page() { page = int16_t(page <= 1 ? page_count : page - 1); }

// Wraps within the page and never turns it.
void dir_bar_down() { sel = int16_t(sel + 1 > page_last ? 0 : sel + 1); }

void dir_bar_up() { sel = int16_t(sel - 1 < 0 ? page_last : sel - 1); }

// Left and Right walk the page row by row, across the columns.
void dir_bar_right() {
    int s = sel + DIR_ROWS_PER_PAGE;
    if (s <= page_last) {
        sel = int16_t(s);
        return;
    }
    // Past the last column the bar goes to the start of the next row: on a full short page 62
    // gives 62 % 15 = 2, then 3. From the bottom row it returns to 0.
    sel = int16_t(sel % DIR_ROWS_PER_PAGE);
    if (sel == DIR_ROWS_PER_PAGE - 1) sel = 0;
    else dir_bar_down();
}

void dir_bar_left() {
    int s = sel - DIR_ROWS_PER_PAGE;
    if (s >= 0) {
        sel = int16_t(s);
        return;
    }
    // Goes to the last column and, for a short page, back by whole columns. The loop allows one
    // past page_last because dir_bar_up still steps back one. With page_last 20, position 6 gives
    // -9, 66, 51, 36, 21 and ends on 20.
    s += per_page;
    while (s > page_last + 1) s -= DIR_ROWS_PER_PAGE;
    // Reached from position 0 when the last column is in use: on a full short page 0 gives -15 +
    // 75 = 60, and the bar goes to 74.
    if (s == per_page - DIR_ROWS_PER_PAGE) {
        sel = page_last;
    } else {
        sel = int16_t(s);
        dir_bar_up();
    }
}
