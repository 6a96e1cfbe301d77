// The file selection screen: the page as drawn, paging and the bar's
// movements, letters, the format toggle, tags, directories, the result.
#include "browser_fixture.h"
#include "screen/screen.h"

namespace {

using DirSelect = BrowserTest;

// The horizontal double line of the PC character set. The tests cast it to char because the screen
// rows are compared as std::string.
constexpr uint8_t DOUBLE_LINE = 0xCD;

std::string spaces(size_t n) { return std::string(n, ' '); }

// Brings s to exactly n characters: a shorter text gets trailing blanks, a longer one would lose
// its end.
std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

}  // namespace

TEST_F(DirSelect, TheFirstCallDrawsPageOneInTheShortFormat) {
    // Both colours must stand in config before cfg_derive_colors runs, and that before open()
    // draws the page. 13h with the intensity bit 08h gives the 1Bh expected below.
    config.dir_color = 0x13;
    config.status_color = 0x4E;
    cfg_derive_colors();
    m.write_file("README.TXT", "hello");
    m.write_file("ZED.DOC", "");
    make_dir("WORK");
    open();

    // The whole row is compared: 9 blanks, a 53-cell directory field and 18 cells for the page
    // number make 80.
    EXPECT_EQ(m.text(1, 1, 80), spaces(9) + pad("Directory of C:\\", 53) + "     Page 1 of 1  ");
    EXPECT_EQ(m.attr(1, 10), 0x1B);   // dir_color with the intensity bit
    EXPECT_EQ(m.attr(1, 80), 0x1B);
    EXPECT_EQ(m.text(2, 1, 80), " " + std::string(78, char(DOUBLE_LINE)) + " ");
    EXPECT_EQ(m.attr(2, 2), 0x13);
    // column by column: WORK, README.TXT and ZED.DOC down the first column
    EXPECT_EQ(m.text(3, 1, 16), " WORK\\" + spaces(10));
    EXPECT_EQ(m.text(4, 1, 16), " README.TXT" + spaces(5));
    EXPECT_EQ(m.text(5, 1, 16), " ZED.DOC" + spaces(8));
    // The free space belongs to the host's disk and differs from run to run, so the expected text
    // is built from free_bytes, the browser's own variable. 24 blanks and 56 padded cells make the
    // 80.
    EXPECT_EQ(m.text(18, 1, 80), spaces(24) + pad("3 Entries       " + std::to_string(free_bytes) + " bytes free.", 56));
    // colours: directories bright, files plain, the bar on the first entry
    EXPECT_EQ(m.attr(3, 2), bar_attr);
    // The bar runs from column 2 to 14 whatever the length of the name; column 15 already has the
    // plain colour.
    EXPECT_EQ(m.attr(3, 14), bar_attr);   // 13 cells
    EXPECT_EQ(m.attr(3, 15), 0x13);
    EXPECT_EQ(m.attr(4, 2), 0x13);        // README.TXT
    // The bar hides the entry's own colour, so it has to leave WORK before the directory colour
    // can be read from columns 2 to 6.
    press("Down");
    EXPECT_EQ(m.attr(3, 2), 0x1B);        // WORK and its backslash
    EXPECT_EQ(m.attr(3, 6), 0x1B);
    EXPECT_EQ(m.attr(4, 2), bar_attr);
    EXPECT_EQ(m.attr(17, 1), 0x13);       // the listing window's fill

    // the help window below, in the boxes' colour, with the title in its frame
    EXPECT_EQ(m.text(19, 1, 80), "\xC9" + std::string(32, char(DOUBLE_LINE)) + " PICK A FILE " +
                                     std::string(33, char(DOUBLE_LINE)) + "\xBB");
    EXPECT_EQ(m.text(20, 4, 57), "       A-Z goes to 1st file that starts with that letter.");
    EXPECT_EQ(m.text(21, 4, 63), pad("<ENTER> makes selection", 38) + "Arrows move selection bar");
    EXPECT_EQ(m.text(22, 4, 63), pad("<ALT C> Change listing format", 38) + "Page UP/DOWN change pages");
    EXPECT_EQ(m.text(23, 4, 52), pad("<CTL Drive Letter> change drive", 38) + "<ESC> to exit ");
    EXPECT_EQ(m.text(24, 4, 71), pad("<ALT N> Rename file", 38) + "<DEL>  Delete file <F10> Tag file");
    EXPECT_EQ(m.attr(20, 4), 0x4E);
    EXPECT_EQ(m.attr(25, 1), 0x4E);
    EXPECT_EQ(m.cursor_shape() & 0x2000, 0x2000);   // hidden
}

TEST_F(DirSelect, TheLongFormatShowsSizesAndDirMarks) {
    m.write_file("README.TXT", std::string(12345, 'x'));
    make_dir("WORK");
    // The twenty files push the list into a second column: WORK is position 0, G000 to G019 are 1
    // to 20 and README.TXT is 21. With 15 rows a column, 21 is row 6 of column 1, which is screen
    // row 9 from column 21.
    make_files(20, "G");
    open();
    press("Alt-C");
    EXPECT_EQ(per_page, 60);
    // WORK, G000 to G019, README.TXT: the sizes end at the column's last but one cell
    EXPECT_EQ(m.text(3, 1, 42), " WORK" + spaces(10) + "<DIR> G014.TXT" + spaces(10) + "1" + spaces(2));
    EXPECT_EQ(m.text(9, 21, 20), " README.TXT    12345");
    EXPECT_EQ(m.attr(3, 2), bar_attr);
    EXPECT_EQ(m.attr(3, 20), bar_attr);   // 19 cells
    EXPECT_EQ(m.attr(3, 21), 0x07);
    press("Down");
    EXPECT_EQ(m.attr(3, 16), 0x0F);   // <DIR> in the directories' colour
    // Column 36 holds the first digit of 12345, so a file's size keeps the plain colour where
    // <DIR> has the bright one.
    EXPECT_EQ(m.attr(9, 36), 0x07);
}

TEST_F(DirSelect, MovementsWithinAPage) {
    enum Op { DOWN, UP, RIGHT, LEFT };
    // Indexed by Op, as op_names is: the order of both arrays must follow the enum.
    void (*const ops[])() = {dir_bar_down, dir_bar_up, dir_bar_right, dir_bar_left};
    const char* const op_names[] = {"down", "up", "right", "left"};
    // Positions count down the columns, 15 rows each, while left and right follow reading order.
    // With 21 entries column 1 holds 15 to 20. Right from 20 (row 5, last column) goes to row 6,
    // column 0, which is 6; left from 3 goes to the end of row 2, which is 17. Left from 0 wraps
    // to the last entry of the lowest row, 14, and not to entry 20.
    const struct {
        int16_t per_page;
        int16_t entries;
        int16_t from;
        Op op;
        int16_t to;
    } cases[] = {
        {75, 75, 74, RIGHT, 0},   // bottom right of a full page to the first entry
        {75, 75, 0, LEFT, 74},
        {75, 75, 5, RIGHT, 20},
        {75, 75, 64, RIGHT, 5},   // last column of row 4: row 5, first column
        {75, 75, 5, LEFT, 64},
        {75, 21, 20, RIGHT, 6},   // column 1 holds rows 0-5
        {75, 21, 0, LEFT, 14},
        {75, 21, 6, LEFT, 20},
        {75, 21, 7, LEFT, 6},
        {75, 21, 3, LEFT, 17},
        {75, 5, 4, RIGHT, 0},
        {75, 5, 0, LEFT, 4},
        {75, 21, 20, DOWN, 0},
        {75, 21, 0, UP, 20},
        {75, 21, 14, DOWN, 15},
        {60, 60, 59, RIGHT, 0},
        {60, 60, 0, LEFT, 59},
        {60, 31, 0, LEFT, 29},    // to the last in reading order: row 14, column 1
        {75, 1, 0, RIGHT, 0},
        {75, 1, 0, LEFT, 0},
        {75, 1, 0, UP, 0},
    };
    // The movements work on the browser's globals alone here: no screen is opened, so each case
    // sets all three before its call.
    for (const auto& c : cases) {
        per_page = c.per_page;
        // page_last is an index and not a count: 21 entries give 20.
        page_last = int16_t(c.entries - 1);
        sel = c.from;
        ops[c.op]();
        EXPECT_EQ(sel, c.to) << c.entries << " entries of " << c.per_page << ", " << c.from << " " << op_names[c.op];
    }
}

TEST_F(DirSelect, PagesWrapAtBothEnds) {
    // The last case starts from page 3 of 2: a page number already past the end also goes on to
    // page 1.
    const struct {
        int16_t page, count;
        bool next;
        int16_t to;
    } cases[] = {
        {1, 2, true, 2}, {2, 2, true, 1}, {2, 2, false, 1}, {1, 2, false, 2}, {1, 1, true, 1}, {3, 2, true, 1},
    };
    for (const auto& c : cases) {
        page = c.page;
        page_count = c.count;
        c.next ? dir_next_page() : dir_prev_page();
        EXPECT_EQ(page, c.to) << c.page << " of " << c.count << (c.next ? " next" : " previous");
    }
}

TEST_F(DirSelect, PagingHomeAndEndByKeys) {
    // One file more than a short page holds, so page 2 shows F075.TXT alone.
    make_files(76);
    open();
    EXPECT_NE(header().find("Page 1 of 2"), std::string::npos);
    press("PgUp");
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    EXPECT_EQ(shown_at(0), "F075.TXT");
    EXPECT_EQ(shown_at(1), "");
    press("PgDn");
    EXPECT_NE(header().find("Page 1 of 2"), std::string::npos);
    press("PgDn");
    press("PgDn");
    EXPECT_NE(header().find("Page 1 of 2"), std::string::npos);
    // Takes the bar off the first entry, from position 0 to 15, so that End starts from inside the
    // page.
    press("Right");
    press("End");   // to the page's last entry ...
    EXPECT_EQ(bar_position(), 74);
    press("End");   // ... and from there to the last page
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    EXPECT_EQ(bar_position(), 0);   // beyond that page's entries: back to its first
    press("Home");  // at the first entry: page 1
    EXPECT_NE(header().find("Page 1 of 2"), std::string::npos);
    // Away from the first entry, Home moves the bar within the page instead of changing pages.
    press("Down");
    press("Home");
    EXPECT_EQ(bar_position(), 0);
    press("Enter");
    EXPECT_FALSE(m.running());
    EXPECT_EQ(picked.result, 0);
    EXPECT_EQ(picked.name, "F000.TXT");
}

TEST_F(DirSelect, ALetterGoesToTheFirstFileSkippingFolders) {
    make_files(80, "A");
    make_dir("WORK");
    m.write_file("WIN.TXT", "");
    m.write_file("ZOO.TXT", "");
    open();
    press("z");
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    EXPECT_EQ(bar_position(), 7);   // WORK, 80 A files, WIN.TXT, ZOO.TXT
    // WORK is the first entry with a W, at index 0. Reaching position 6 on page 2 shows that the
    // search passed over it to WIN.TXT.
    press("w");
    EXPECT_EQ(bar_position(), 6);
    press("Q");   // no file begins with Q
    EXPECT_EQ(bar_position(), 6);
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    press("Enter");
    EXPECT_EQ(picked.name, "WIN.TXT");
    // The result is an index into dir_table and not a page position: page 2 starts at 75, and the
    // bar stood at 6.
    EXPECT_EQ(picked.result, 81);
}

TEST_F(DirSelect, TheFormatToggleKeepsThePageInRange) {
    // 150 files fill two pages of 75 in the short format and need three of 60 in the long one, so
    // page 3 exists in the long format only.
    make_files(150);
    open();
    press("Alt-C");
    press("PgUp");
    EXPECT_NE(header().find("Page 3 of 3"), std::string::npos);
    press("Alt-C");
    // Page 3 is brought back to the last page there is. Toggling again keeps the number 2, which
    // in the long format starts at file 60.
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    EXPECT_EQ(shown_at(74), "F149.TXT");
    press("Alt-C");
    EXPECT_NE(header().find("Page 2 of 3"), std::string::npos);
    EXPECT_EQ(shown_at(0), "F060.TXT");
    // "." is 2Eh, the same number as the scan code of Alt-C.
    press(".");   // the character with Alt-C's value acts as Alt-C
    EXPECT_EQ(per_page, 75);
}

TEST_F(DirSelect, ALaterCallOpensOnThePageAndFormatLastUsed) {
    make_files(100);
    // Two calls in one program run: Esc ends the first, and the second draws at once and waits for
    // its own key, which is why the machine still runs after that Esc.
    open([] {
        dir_select(" ONE ");
        picked.result = dir_select(" TWO ");
    });
    press("Alt-C");
    press("PgDn");
    // Moves the bar to position 1, so that finding it at 0 later proves the second call starts it
    // afresh while page and format are kept.
    press("Down");
    press("Esc");
    ASSERT_TRUE(m.running());
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    EXPECT_EQ(m.text(3, 1, 21), " F060.TXT" + spaces(10) + "1 ");
    EXPECT_EQ(bar_position(), 0);
    press("Esc");
    EXPECT_EQ(picked.result, -1);
}

TEST_F(DirSelect, TagsMarkFilesAndAreLostOnARebuild) {
    m.write_file("A1.TXT", "");
    m.write_file("A2.TXT", "");
    m.write_file("A3.TXT", "");
    make_dir("SUB");
    open();
    press("F10");   // a directory: nothing
    EXPECT_EQ(tag_count, 0);
    EXPECT_EQ(bar_position(), 0);
    // SUB stands first at position 0, so A1 to A3 are positions 1 to 3 on screen rows 4 to 6. F10
    // tags and steps down, which is why two presses in a row mark A1 and A2.
    press("Down");
    press("F10");
    press("F10");
    EXPECT_EQ(tag_count, 2);
    // The tag mark stands in column 1, left of the name, outside the cells that the bar covers.
    EXPECT_EQ(m.ch(4, 1), 0x10);
    EXPECT_EQ(m.ch(5, 1), 0x10);
    EXPECT_EQ(m.ch(6, 1), ' ');
    EXPECT_EQ(bar_position(), 3);
    press("F10");   // the page's last entry: tagged, the bar stays
    EXPECT_EQ(bar_position(), 3);
    EXPECT_EQ(tag_count, 3);
    press("Up");
    press("F10");   // untagged
    EXPECT_EQ(tag_count, 2);
    EXPECT_EQ(m.ch(5, 1), ' ');
    press("Ctrl-F10");
    EXPECT_EQ(tag_count, 0);
    EXPECT_EQ(m.ch(4, 1), ' ');

    press("Home");
    press("Down");
    press("F10");
    press("F1");    // a copy, left with Esc: the table is built again
    press("Esc");
    EXPECT_EQ(tag_count, 0);
    EXPECT_EQ(m.ch(4, 1), ' ');
    // The flags in the table are checked too, since tag_count alone could be 0 with entries still
    // marked.
    for (int i = 0; i < dir_count; ++i) EXPECT_EQ(dir_table[i].tagged, 0);
}

TEST_F(DirSelect, EnterGoesIntoFoldersAndUpByDotDot) {
    make_files(80);
    m.write_file("WORK/INNER.TXT", "");
    make_dir("WORK/DEEPER");
    open();
    press("PgDn");
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    // Wraps back to page 1 with the bar on WORK, the first of the 81 entries.
    press("PgDn");
    press("Enter");   // WORK
    // The browser's own current_dir and the directory DOS works in must change together; file
    // names without a path depend on the second.
    EXPECT_STREQ(current_dir, "C:\\WORK");
    EXPECT_EQ(cwd(), "C:\\WORK");
    EXPECT_EQ(header(), pad("Directory of C:\\WORK", 53) + "     Page 1 of 1  ");
    EXPECT_EQ(shown_at(0), "..\\");
    EXPECT_EQ(shown_at(1), "DEEPER\\");
    EXPECT_EQ(shown_at(2), "INNER.TXT");

    // With a single page PgDn wraps to the same page and leaves the bar on "..", so Enter goes up.
    press("PgDn");
    press("Enter");   // ".."
    EXPECT_STREQ(current_dir, "C:\\");
    EXPECT_NE(header().find("Page 1 of 2"), std::string::npos);
    EXPECT_EQ(shown_at(0), "WORK\\");
    EXPECT_TRUE(m.running());
}

TEST_F(DirSelect, AFolderThatVanishedIsListedAgainFromWhereItWas) {
    make_dir("GONE");
    m.write_file("STAY.TXT", "");
    open();
    // The folder goes after the table was built, so the listing still offers an entry that cannot
    // be entered.
    std::filesystem::remove(m.c_path("GONE"));
    press("Enter");
    EXPECT_NE(m.text(12, 20, 40).find("Could not enter GONE"), std::string::npos);
    // This key only closes the message; the listing that follows is built anew and holds STAY.TXT
    // alone.
    press("x");
    EXPECT_STREQ(current_dir, "C:\\");
    EXPECT_EQ(shown_at(0), "STAY.TXT");
    EXPECT_EQ(dir_count, 1);
}

TEST_F(DirSelect, AFolderWhosePathCannotBeHeldIsNotEntered) {
    // C:\ and nine folders of eight letters: 2 + 9 * 9 = 83 characters
    std::string deep;
    for (int i = 0; i < 8; ++i) deep += "FOLDER0" + std::to_string(i) + "/";
    m.write_file(deep + "FOLDER08/X.TXT", "");
    // The directory is changed before open(), because dir_init starts the browser from where DOS
    // stands. Eight folders make 2 + 8 * 9 = 74 characters, which can still be listed.
    ASSERT_TRUE(dos_chdir(("\\" + deep).c_str()));
    open();
    ASSERT_EQ(shown_at(1), "FOLDER08\\");
    std::string before = current_dir;
    press("Down");
    press("Enter");
    EXPECT_NE(m.text(12, 20, 40).find("Folder path too long to list"), std::string::npos);
    press("x");
    // A refused folder must leave both records of the directory as they were, or the listing and
    // DOS would disagree.
    EXPECT_EQ(current_dir, before);
    EXPECT_EQ(cwd(), before);
    EXPECT_EQ(shown_at(1), "FOLDER08\\");
}

TEST_F(DirSelect, ALongDirectoryKeepsItsEndInTheHeader) {
    std::string deep = "ALPHA/BRAVO/CHARLIE/DELTA/ECHO/FOXTROT/GOLF/HOTEL";
    m.write_file(deep + "/FILE.TXT", "");
    ASSERT_TRUE(dos_chdir(("\\" + deep).c_str()));
    open();
    ASSERT_STREQ(current_dir, "C:\\ALPHA\\BRAVO\\CHARLIE\\DELTA\\ECHO\\FOXTROT\\GOLF\\HOTEL");   // 52
    // "Directory of " takes 13 of the 53 cells, leaving 40. Whole folders are dropped after the
    // root: the shortened path has 36 characters, and keeping CHARLIE as well would make it 44.
    EXPECT_EQ(header(), pad("Directory of C:\\...\\DELTA\\ECHO\\FOXTROT\\GOLF\\HOTEL", 53) + "     Page 1 of 1  ");
    press("Enter");   // ".."
    press("Enter");   // 41 characters fit: the page number moves right instead
    // 13 + 41 characters are one more than the field's 53, so the page number starts one cell
    // later and one trailing blank is left of two.
    EXPECT_EQ(header(), "Directory of C:\\ALPHA\\BRAVO\\CHARLIE\\DELTA\\ECHO\\FOXTROT     Page 1 of 1 ");
}

TEST_F(DirSelect, AnEmptyTableShowsPageZeroAndEnterCancels) {
    open();
    EXPECT_EQ(header(), pad("Directory of C:\\", 53) + "     Page 0 of 0  ");
    for (int r = 3; r <= 17; ++r) EXPECT_EQ(m.row_text(r), spaces(80)) << r;
    EXPECT_EQ(m.text(18, 25, 10), "0 Entries ");
    // Each of these keys would act on an entry or a page, and here there is neither: none may open
    // a box, change the header or move the bar.
    for (const char* key : {"F10", "Del", "Alt-N", "F1", "Right", "Left", "Up", "Down", "PgDn", "End", "Home"})
        press(key);
    EXPECT_EQ(m.text(10, 30, 20), spaces(20));   // no box opened
    EXPECT_EQ(header(), pad("Directory of C:\\", 53) + "     Page 0 of 0  ");
    EXPECT_EQ(m.attr(3, 2), bar_attr);
    press("Enter");
    EXPECT_FALSE(m.running());
    // A negative result keeps callers from using it as an index into dir_table, as select_once
    // does for r >= 0.
    EXPECT_LT(picked.result, 0);
}

TEST_F(DirSelect, EscCancelsAndGivesTheScreenBack) {
    m.write_file("FILE.TXT", "");
    // Every row gets text before the browser opens, so a row that is not restored shows up in the
    // comparison. Characters are compared here, not colours.
    for (int r = 1; r <= 25; ++r) scr_write(r, 1, "under the browser", 0);
    std::string before;
    for (int r = 1; r <= 25; ++r) before += m.row_text(r);
    open();
    press("Esc");
    EXPECT_EQ(picked.result, -1);
    std::string after;
    for (int r = 1; r <= 25; ++r) after += m.row_text(r);
    EXPECT_EQ(after, before);
}
