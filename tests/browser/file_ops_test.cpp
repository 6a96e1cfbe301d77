// File operations against real files below C:: the message box, the drive
// check and both drive changes, copy, delete, delete tagged and rename.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "browser_fixture.h"
#include "support/full_disk.h"

namespace {

using FileOps = BrowserTest;

constexpr const char* HIT_ANY_KEY = "Hit any key to continue";

// A fixed seed gives the same bytes in each run, so a failure can be repeated. Random bytes
// include zeros, line ends and 0x1A, which a copy that treated its data as text could change or
// stop at.
std::string bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen());
    return s;
}

// Searches the 25 rows one at a time, so a text broken across two rows is not found. Use it where
// the position of a box does not matter.
bool on_screen(pc::Headless& m, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (m.row_text(r).find(text) != std::string::npos) return true;
    return false;
}

// Carries the text of the current case to the program started below, whose lambda captures nothing
// and so cannot see the loop variable.
const char* message_text = "";

}  // namespace

TEST(FileOpsBox, TheMessageBoxIsSizedFromItsText) {
    // With n the text length, but at least 24, left is 37 - n/2, right is 43 + n/2 and the text
    // starts two columns after left. The drive message has 28 characters: 37 - 14 = 23, 43 + 14 =
    // 57 and 23 + 2 = 25.
    const struct {
        const char* text;
        int left, right, text_col;
    } cases[] = {
        {"0123456789", 25, 55, 27},   // shorter than 24 counts as 24
        {"0123456789012345678901234567890123456789", 17, 63, 19},
        {"Error trying to access drive", 23, 57, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new machine for each case: the x left waiting and the screen of one case must not
        // reach the next.
        pc::Headless fresh;
        message_text = c.text;
        fresh.start([] { dir_hit_any_key(message_text); });
        ASSERT_TRUE(fresh.run());
        EXPECT_EQ(fresh.ch(10, c.left), 0xC9);
        EXPECT_EQ(fresh.ch(16, c.right), 0xBC);
        EXPECT_EQ(fresh.ch(10, c.left - 1), ' ');
        EXPECT_EQ(fresh.attr(10, c.left), bar_attr | 0x80);   // a blinking frame
        EXPECT_EQ(fresh.attr(11, c.left + 1), bar_attr);
        EXPECT_EQ(fresh.text(12, c.text_col, int(std::strlen(c.text))), c.text);
        // The prompt keeps its column whatever the text. Its 23 characters fill columns 27 to 49,
        // which the minimum of 24 keeps inside even the narrowest box, 25 to 55.
        EXPECT_EQ(fresh.text(14, 27, 23), HIT_ANY_KEY);
        fresh.key("F1");   // an extended key is taken whole
        fresh.type("x");
        EXPECT_FALSE(fresh.run());
        // The x typed after F1 must still be there. Had the box read only the first half of the
        // extended key, the second half would come out here instead.
        EXPECT_TRUE(key_waiting());
        EXPECT_EQ(read_key(), pc::key_for_char('x'));
        // The row was blank before the box was drawn, so blanks show that the screen was put back.
        EXPECT_EQ(fresh.row_text(12), std::string(80, ' '));
    }
}

TEST_F(FileOps, TheDriveCheckAsksTheBiosTwice) {
    pc::map_drive(4, m.c_path(""));
    const struct {
        int16_t drive;
        int16_t result;
    } cases[] = {{2, 0}, {4, 0}, {0, 0x80}, {1, 0x80}, {3, 0x80}};
    for (const auto& c : cases) {
        // The key has to be queued before the call, because the box waits inside dir_check_drive
        // and this test could not press anything until it returns.
        if (c.result) m.type("x");   // the box waits for a key
        EXPECT_EQ(dir_check_drive(c.drive), c.result) << c.drive;
        // For a failing drive this shows that the box used up the x, and for one that answers that
        // no key was left over.
        EXPECT_FALSE(key_waiting()) << c.drive;
    }
    // Run again as a program without a key queued, so that it stops with the box still on the
    // screen and the message can be read.
    m.start([] { dir_check_drive(0); });
    ASSERT_TRUE(m.run());
    EXPECT_TRUE(on_screen(m, "Error trying to access drive"));
}

TEST_F(FileOps, TheChangeDriveDialogCyclesWithinTheDrives) {
    pc::map_drive(4, m.c_path(""));   // E: makes five logical drives
    m.start([] {
        current_drive = 2;
        dir_drive_dialog();
    });
    ASSERT_TRUE(m.run());
    EXPECT_EQ(drive_count, 5);
    EXPECT_EQ(m.text(6, 24, 33), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD CHANGE DRIVE \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.text(8, 32, 18), "Current Drive is C");
    EXPECT_EQ(m.text(10, 25, 31), "Space or Drive Letter to change");
    EXPECT_EQ(m.text(11, 26, 27), "  Enter key to select drive");
    EXPECT_EQ(m.attr(8, 32), config.status_color);
    // The steps build on one another, since Space moves on from the letter shown: E wraps to A,
    // then B. Letters beyond the fifth drive give A. An extended key counts by its scan code read
    // as a character: F10 is 0x44, 'D', F7 is 0x41, 'A', Home is 0x47, 'G', which is too high and
    // gives A, and Alt-D is 0x20, a space, so A becomes B. Esc does not close the dialog.
    const struct {
        const char* key;
        char shown;
    } steps[] = {
        {"e", 'E'}, {"Space", 'A'}, {"Space", 'B'}, {"f", 'A'}, {"d", 'D'}, {"h", 'A'}, {"F10", 'D'},
        {"F7", 'A'}, {"Esc", 'A'}, {"Home", 'A'}, {"Alt-D", 'B'}, {"C", 'C'}, {"g", 'A'},
    };
    for (const auto& s : steps) {
        press(s.key);
        // The line starts in column 32 and has 18 characters, so its last one, the drive letter,
        // is in column 49.
        EXPECT_EQ(m.ch(8, 49), uint8_t(s.shown)) << s.key;
    }
    press("Enter");   // A:, an empty floppy drive: the check fails
    EXPECT_TRUE(on_screen(m, "Error trying to access drive"));
    press("x");
    EXPECT_FALSE(m.running());
    // A failed check must leave the program's own drive number and the system's drive as they
    // were, and the two must agree.
    EXPECT_EQ(current_drive, 2);
    EXPECT_EQ(dos_get_drive(), 2);
}

TEST_F(FileOps, TheChangeDriveDialogSwitchesToADriveThatAnswers) {
    std::filesystem::create_directory(m.c_path("E"));
    pc::map_drive(4, m.c_path("E"));
    m.start([] {
        current_drive = 2;
        dir_drive_dialog();
    });
    m.run();
    press("e");
    press("Enter");
    // No message box comes up for a drive that answers, so Enter alone ends the program.
    EXPECT_FALSE(m.running());
    EXPECT_EQ(current_drive, 4);
    EXPECT_EQ(dos_get_drive(), 4);
}

TEST_F(FileOps, ALetterWithNothingBehindItLeavesTheDriveAsTheSystemHasIt) {
    pc::map_drive(4, m.c_path(""));   // E:, so that D: counts among the drives but is not there
    m.start([] {
        current_drive = 2;
        dir_drive_dialog();
    });
    m.run();
    press("d");
    press("Enter");   // D: gets no BIOS check
    EXPECT_FALSE(m.running());
    EXPECT_EQ(dos_get_drive(), 2);
    // current_drive has to follow the drive the system is really on. If it took the letter chosen,
    // it would hold 3 here while the system is still on 2.
    EXPECT_EQ(current_drive, 2);
}

TEST_F(FileOps, ADriveWhoseFolderCannotBeNamedIsListedFromItsRoot) {
    std::string deep;   // nine folders of eight letters: 83 characters with D:
    for (int i = 0; i < 9; ++i) deep += "FOLDER0" + std::to_string(i) + "/";
    m.write_file("DDRIVE/" + deep + "X.TXT", "");
    m.write_file("DDRIVE/TOP.TXT", "");
    pc::map_drive(3, m.c_path("DDRIVE"));
    // Each drive keeps a current folder of its own, so D: can be left deep down while the browser
    // starts on C:.
    pc::set_drive_cwd(3, "FOLDER00\\FOLDER01\\FOLDER02\\FOLDER03\\FOLDER04\\FOLDER05\\FOLDER06\\FOLDER07\\FOLDER08");
    dos_set_drive(3);
    // Proves the condition the test rests on: if this path fitted, the fallback to the root would
    // not be tried. D: has to be current for the question, and C: is made current again before the
    // browser opens.
    ASSERT_FALSE(dos_get_cwd(current_dir, sizeof current_dir));   // too long for current_dir
    dos_set_drive(2);
    open();
    press("Ctrl-D");
    EXPECT_STREQ(current_dir, "D:\\");
    // Position 0 holds FOLDER00, because directories come before files.
    EXPECT_EQ(shown_at(1), "TOP.TXT");
}

TEST_F(FileOps, CtrlLettersSwitchDrivesWhenTheyAnswer) {
    // Eighty files and the folder DDRIVE make 81 entries, enough for a second page. That lets the
    // header show whether a key press reset the page.
    make_files(80);
    m.write_file("DDRIVE/ON_D.TXT", "");
    open();
    press("PgDn");
    press("Ctrl-D");   // three logical drives: nothing changes, not even the page
    EXPECT_NE(header().find("Directory of C:\\ "), std::string::npos);
    EXPECT_NE(header().find("Page 2 of 2"), std::string::npos);
    // A: is within the number of drives, so unlike D: above it gets as far as the drive check, and
    // the page is back at 1 by the time the check has failed.
    press("Ctrl-A");   // an empty floppy drive
    EXPECT_TRUE(on_screen(m, "Error trying to access drive"));
    press("x");
    EXPECT_EQ(current_drive, 2);
    EXPECT_NE(header().find("Directory of C:\\ "), std::string::npos);
    EXPECT_NE(header().find("Page 1 of 2"), std::string::npos);   // the page was set all the same

    // D: appears while the browser is running. The next Ctrl-D must accept it, so the number of
    // drives may not be remembered from when the browser opened.
    pc::map_drive(3, m.c_path("DDRIVE"));
    press("PgDn");
    press("Ctrl-D");
    EXPECT_EQ(current_drive, 3);
    EXPECT_STREQ(current_dir, "D:\\");
    EXPECT_NE(header().find("Directory of D:\\ "), std::string::npos);
    EXPECT_NE(header().find("Page 1 of 1"), std::string::npos);
    EXPECT_EQ(shown_at(0), "ON_D.TXT");
    press("Ctrl-C");
    EXPECT_STREQ(current_dir, "C:\\");
    EXPECT_EQ(dir_count, 81);
}

TEST_F(FileOps, SpaceOpensTheDialogAndListsTheDriveChosen) {
    m.write_file("DDRIVE/ON_D.TXT", "");
    pc::map_drive(3, m.c_path("DDRIVE"));
    open();
    press("Space");
    EXPECT_TRUE(on_screen(m, "CHANGE DRIVE"));
    press("d");
    press("Enter");
    EXPECT_STREQ(current_dir, "D:\\");
    EXPECT_EQ(shown_at(0), "ON_D.TXT");
    // A second Enter, now in the list, picks the file. The directory handed back must name the new
    // drive, not the one the browser opened on.
    press("Enter");
    EXPECT_EQ(picked.name, "ON_D.TXT");
    EXPECT_EQ(picked.dir, "D:\\");
}

TEST_F(FileOps, CopiesAFileWholeAndListsTheCopy) {
    // 10000 bytes go at a time: sizes around and across that
    const size_t sizes[] = {0, 9999, 10000, 20000, 25000};
    for (size_t size : sizes) {
        char name[16];
        // Five digits with leading zeros make byte order the same as order by size, so the file
        // for sizes[k] stands at position k + 1, after SUB.
        std::snprintf(name, sizeof name, "S%05zu.BIN", size);
        m.write_file(name, bytes(size, unsigned(size)));
    }
    make_dir("SUB");
    open();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(sizes[k]);
        press("Home");
        for (int i = 0; i <= k; ++i) press("Down");
        press("F1");
        char source[16];
        std::snprintf(source, sizeof source, "S%05zu.BIN", sizes[k]);
        EXPECT_EQ(m.text(12, 12, 22), std::string("Copy file : ") + source);
        // The layout is the same for all the sizes, so one look is enough. The field runs from
        // column 24 to 63, and column 64 shows that it ends there.
        if (k == 0) {
            EXPECT_EQ(m.text(10, 35, 11), " FILE COPY ");
            EXPECT_EQ(m.text(13, 12, 46), "            Enter complete drive\\path\\filename");
            EXPECT_EQ(m.text(14, 12, 12), "    to/as : ");
            EXPECT_EQ(m.attr(14, 24), 0x70);   // a field of 40 cells
            EXPECT_EQ(m.attr(14, 63), 0x70);
            EXPECT_EQ(m.attr(14, 64), 0x07);
        }
        m.type("sub\\copy" + std::to_string(k) + ".bin");
        press("Enter");
        EXPECT_FALSE(on_screen(m, "FILE COPY"));
        EXPECT_EQ(m.read_file("SUB/COPY" + std::to_string(k) + ".BIN"), m.read_file(source));
        // Two files that could not be read might compare equal as empty strings, so the size of
        // the source is checked as well.
        EXPECT_EQ(m.read_file(source).size(), sizes[k]);
    }
    press("Home");
    press("Enter");   // into SUB: the copies are listed
    // Five copies and the ".." entry.
    EXPECT_EQ(dir_count, 6);
    EXPECT_EQ(shown_at(5), "COPY4.BIN");
}

TEST_F(FileOps, LeavingTheTargetEmptyOrWithEscCopiesNothing) {
    m.write_file("SOURCE.TXT", "data");
    open();
    for (const char* leave : {"Esc", "Enter"}) {
        press("F1");
        // Esc has to discard a name already typed, while Enter is tried with the field empty.
        // Between them they cover both ways of leaving without a target.
        if (std::string(leave) == "Esc") m.type("NEW.TXT");
        press(leave);
        EXPECT_EQ(host_names(), (std::vector<std::string>{"SOURCE.TXT"})) << leave;
        EXPECT_EQ(dir_count, 1);
    }
}

TEST_F(FileOps, ACopyOntoItselfIsRefusedBeforeTheSourceIsTouched) {
    m.write_file("WORK/README.TXT", "precious");
    m.write_file("WORK/a long name.text", "also precious");
    // With two drives on one folder, comparing full path names is not enough: D:README.TXT and
    // C:\WORK\README.TXT differ as text but are the same file.
    pc::map_drive(3, m.c_path("WORK"));   // D: on the same folder
    ASSERT_TRUE(dos_chdir("WORK"));
    const struct {
        int position;   // README.TXT is at 2, the long name's alias ALONGN~1.TEX at 1
        const char* target;
    } cases[] = {
        {2, "readme.txt"}, {2, "..\\WORK\\README.TXT"}, {2, "C:\\WORK\\.\\README.TXT"}, {2, "D:README.TXT"},
        {1, "alongn~1.tex"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        press("Home");
        for (int i = 0; i < c.position; ++i) press("Down");
        press("F1");
        m.type(c.target);
        press("Enter");
        EXPECT_TRUE(on_screen(m, "A file cannot be copied onto itself"));
        press("x");
        // Opening a file for writing normally empties it, so a refusal that came after the target
        // was opened would show here as lost contents.
        EXPECT_EQ(m.read_file("WORK/README.TXT"), "precious");
        EXPECT_EQ(m.read_file("WORK/a long name.text"), "also precious");
        EXPECT_EQ(host_names("WORK"), (std::vector<std::string>{"README.TXT", "a long name.text"}));
    }
}

TEST_F(FileOps, ACopyThatCannotOpenItsTargetSaysSo) {
    m.write_file("SOURCE.TXT", "data");
    make_dir("FOLDER");
    open();
    // Four different reasons for the same message: the target is a directory, its folder does not
    // exist, its drive is empty, and its name contains a space.
    for (const char* target : {"FOLDER", "NOWHERE\\X.TXT", "A:\\X.TXT", "BAD NAME.TXT"}) {
        SCOPED_TRACE(target);
        press("Home");
        press("Down");
        press("F1");
        m.type(target);
        press("Enter");
        EXPECT_TRUE(on_screen(m, "Error creating outputfile"));
        press("x");
        // Nothing may have been created along the way, neither the target nor a file under another
        // name.
        EXPECT_EQ(host_names(), (std::vector<std::string>{"FOLDER", "SOURCE.TXT"}));
    }
}

// A disk that fills up: a small tmpfs of its own as D: (when this machine
// lets the test mount one), and a file-size limit that fails the writes
// with EFBIG (always).
TEST_F(FileOps, ACopyThatCannotBeWrittenWholeIsRemovedAndReported) {
    // Larger than both the 64 KB disk and the limit of 30000 used below, so each copy fails after
    // part of the data has been written.
    std::string data = bytes(200000, 7);
    m.write_file("BIG.DAT", data);
    SmallDisk full_disk("64k");
    if (full_disk.mounted()) pc::map_drive(3, full_disk.path());
    open();
    press("F1");
    if (full_disk.mounted()) {
        m.type("D:\\BIG.DAT");
        press("Enter");
        EXPECT_TRUE(on_screen(m, "Error writing outputfile, nothing copied"));
        press("x");
        // An empty disk shows that the partial file is gone, under whatever name it was written.
        EXPECT_TRUE(std::filesystem::is_empty(full_disk.path()));
        // The dialog opened above was used up by the attempt on D:, so it is opened again for the
        // attempt below. Without the mount, the first F1 is still waiting for its name.
        press("F1");
    }

    {
        // The limit lasts only as long as this object. The inner block ends it once Enter has been
        // handled, so the checks that follow run without it.
        FullDisk room_for(30000);
        m.type("LIMITED.DAT");
        press("Enter");
    }
    EXPECT_TRUE(on_screen(m, "Error writing outputfile, nothing copied"));
    press("x");
    EXPECT_EQ(host_names(), (std::vector<std::string>{"BIG.DAT"}));
    EXPECT_EQ(m.read_file("BIG.DAT"), data);
    EXPECT_EQ(dir_count, 1);
    // GTEST_SKIP returns from the test, so it has to come after the checks that need no mount.
    if (!full_disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here: only the write error was tried";
}

TEST_F(FileOps, ACopyWithoutMemoryForItsBufferLeavesNoTarget) {
    m.write_file("SOURCE.TXT", "data");
    open();
    // 10000 is the size of the portions a copy is made in. The failure is set up after open(), so
    // that opening the browser is not affected.
    m.fail_allocation_of_size(10000);
    press("F1");
    m.type("NEW.TXT");
    press("Enter");
    EXPECT_TRUE(on_screen(m, "Not enough memory to copy"));
    press("x");
    EXPECT_EQ(host_names(), (std::vector<std::string>{"SOURCE.TXT"}));
}

TEST_F(FileOps, DeleteAsksAndTakesTheEntryOut) {
    make_files(10);
    m.write_file("RO.TXT", "");
    set_mode("RO.TXT", 0444);
    make_dir("SUB");
    open();
    // The order is SUB at 0, F000.TXT to F009.TXT at 1 to 10 and RO.TXT at 11, twelve entries in
    // all.
    press("Del");   // SUB: a directory is not deleted
    EXPECT_FALSE(on_screen(m, "DELETE FILE"));
    press("Down");
    press("Del");
    EXPECT_EQ(m.text(10, 30, 26), "\xC9\xCD\xCD\xCD\xCD\xCD DELETE FILE \xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.text(12, 32, 15), "Delete F000.TXT");
    EXPECT_EQ(m.text(14, 38, 7), " (Y/N) ");
    press("Shift-F6");   // its scan code is that of Y: not an answer
    press("x");
    EXPECT_TRUE(on_screen(m, "DELETE FILE"));
    press("n");
    EXPECT_TRUE(m.file_exists("F000.TXT"));
    EXPECT_EQ(dir_count, 12);
    // No movement is needed after the "n": the bar must still be on F000.TXT.
    press("Del");
    press("y");
    EXPECT_FALSE(m.file_exists("F000.TXT"));
    EXPECT_EQ(dir_count, 11);
    EXPECT_EQ(shown_at(1), "F001.TXT");
    EXPECT_EQ(bar_position(), 1);   // now on the next entry
    EXPECT_EQ(m.text(18, 25, 56).substr(0, 16), "11 Entries      ");

    press("End");   // RO.TXT, read-only
    press("Del");
    press("Y");
    EXPECT_TRUE(on_screen(m, "Could not delete RO.TXT"));
    press("x");
    // A refused delete must leave the entry in the table. With F000.TXT gone, the last position is
    // 10.
    EXPECT_EQ(shown_at(10), "RO.TXT");
    EXPECT_TRUE(m.file_exists("RO.TXT"));

    for (int i = 0; i < 2; ++i) {   // ten entries: no stale character of "11" stays
        press("Home");
        press("Down");
        press("Del");
        press("y");
    }
    std::string totals = m.text(18, 25, 56);
    EXPECT_EQ(totals.substr(0, 16), "9 Entries       ");
    // The 56 cells from column 25 reach the right edge at column 80. A shorter line must overwrite
    // the end of the longer one, so the cells after "free." have to be blank.
    EXPECT_EQ(totals.substr(totals.find("free.") + 5), std::string(56 - totals.find("free.") - 5, ' '));
}

TEST_F(FileOps, DeleteTaggedKeepsWhatTheSystemRefuses) {
    m.write_file("KEEP.TXT", "");
    m.write_file("T1.TXT", "");
    m.write_file("T2.TXT", "");
    m.write_file("T3.TXT", "");
    set_mode("T2.TXT", 0444);
    open();
    press("Down");
    // F10 tags the entry under the bar and moves down, so three presses starting at position 1 tag
    // T1, T2 and T3.
    press_all({"F10", "F10", "F10"});
    ASSERT_EQ(tag_count, 3);
    press("Del");
    EXPECT_EQ(m.text(10, 30, 29), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD DELETE TAGGED \xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.text(12, 32, 22), "Delete 3 tagged files?");
    press("n");
    EXPECT_EQ(host_names().size(), 4u);
    // Answering "n" keeps the tags, so the same set can be deleted by the next Del without tagging
    // it again.
    EXPECT_EQ(tag_count, 3);
    press("Del");
    press("y");
    EXPECT_TRUE(on_screen(m, "1 tagged file could not be deleted"));
    press("x");
    EXPECT_EQ(host_names(), (std::vector<std::string>{"KEEP.TXT", "T2.TXT"}));
    EXPECT_EQ(tag_count, 1);
    ASSERT_EQ(dir_count, 2);
    EXPECT_STREQ(dir_table[1].name, "T2.TXT");
    // The file that was refused keeps its tag and is still counted in tag_count. T1 and T3 leave
    // the table around it, which moves it from position 2 to 1.
    EXPECT_EQ(dir_table[1].tagged, 1);
    EXPECT_EQ(m.ch(4, 1), 0x10);
    EXPECT_EQ(m.text(18, 25, 10), "2 Entries ");
}

TEST_F(FileOps, DeletingEveryTaggedFileBuildsTheTableAgain) {
    m.write_file("T1.TXT", "");
    m.write_file("T2.TXT", "");
    open();
    press_all({"F10", "F10", "Del", "y"});
    // The root has no ".." entry, so the table becomes truly empty, and the header has to cope
    // with zero pages.
    EXPECT_EQ(dir_count, 0);
    EXPECT_EQ(tag_count, 0);
    EXPECT_EQ(header().substr(53), "     Page 0 of 0  ");
}

TEST_F(FileOps, RenameTakesTheTypedNameInUpperCase) {
    m.write_file("README.TXT", "text");
    m.write_file("OTHER.TXT", "other");
    open();
    press("Down");   // README.TXT
    press("Alt-N");
    EXPECT_EQ(m.text(10, 30, 26), "\xC9\xCD\xCD\xCD\xCD\xCD RENAME FILE \xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.text(12, 32, 19), "Rename : README.TXT");
    EXPECT_EQ(m.text(13, 32, 9), "    to : ");
    // The prompt takes nine cells from column 32, so typing starts at 41.
    EXPECT_EQ(m.cursor_col(), 41);
    m.type("old.txt");
    press("Enter");
    // By name OLD.TXT belongs before OTHER.TXT, as the host list below has it, but the entry is
    // changed where it stands and the table is not sorted.
    EXPECT_EQ(shown_at(1), "OLD.TXT");   // in place until the next build
    EXPECT_EQ(host_names(), (std::vector<std::string>{"OLD.TXT", "OTHER.TXT"}));
    EXPECT_EQ(m.read_file("OLD.TXT"), "text");

    for (const char* leave : {"Esc", "Enter"}) {
        press("1");   // the character with Alt-N's value
        if (std::string(leave) == "Esc") m.type("NEW.TXT");
        press(leave);
        EXPECT_EQ(shown_at(1), "OLD.TXT") << leave;
        EXPECT_EQ(host_names(), (std::vector<std::string>{"OLD.TXT", "OTHER.TXT"})) << leave;
    }
}

TEST_F(FileOps, ARenameTheSystemRefusesIsSaidAndTheNameKept) {
    m.write_file("README.TXT", "text");
    m.write_file("OTHER.TXT", "other");
    open();
    // A name already taken, a name with a space and a folder that does not exist.
    for (const char* target : {"other.txt", "BAD NAME", "NOWHERE\\X.TXT"}) {
        SCOPED_TRACE(target);
        press("Home");
        press("Down");
        press("Alt-N");
        m.type(target);
        press("Enter");
        EXPECT_TRUE(on_screen(m, "Could not rename README.TXT"));
        press("x");
        EXPECT_EQ(shown_at(1), "README.TXT");
        // The host's own rename() replaces an existing file without asking, so the contents show
        // that the name was refused before it got that far.
        EXPECT_EQ(m.read_file("OTHER.TXT"), "other");
        EXPECT_EQ(host_names(), (std::vector<std::string>{"OTHER.TXT", "README.TXT"}));
    }
}

// A copy goes beside its target and replaces it only when all of it is
// on the disk: one that fails, on a real full disk (a 64 KB tmpfs as D:,
// when this machine lets the test mount one) or on a file-size limit
// (always), leaves the file it was to replace as it was. One that works
// replaces it, and the file keeps its permissions.
TEST_F(FileOps, ACopyOntoAnExistingFileReplacesItOnlyWhenWhole) {
    const std::string data = bytes(200000, 3);
    const std::string old_words = "old words, kept\r\n";
    m.write_file("BIG.DAT", data);
    m.write_file("SMALL.TXT", "small");
    m.write_file("SUB/OLD.TXT", old_words);
    set_mode("SUB/OLD.TXT", 0640);
    SmallDisk full_disk("64k");
    if (full_disk.mounted()) {
        pc::map_drive(3, full_disk.path());
        // The unnamed stream is closed at the end of the statement, so the words are in the file
        // before the browser opens.
        std::ofstream(full_disk.path() + "/OLD.TXT") << old_words;
    }
    open();
    // Returns to the top and then uses a letter to move the bar: B leads to BIG.DAT. With S it has
    // to reach SMALL.TXT, although the directory SUB begins with the same letter and is where Home
    // puts the bar.
    auto copy = [&](const char* source_key, const std::string& target) {
        press("Home");
        press(source_key);
        press("F1");
        m.type(target);
        press("Enter");
    };

    if (full_disk.mounted()) {
        copy("B", "D:\\OLD.TXT");
        EXPECT_TRUE(on_screen(m, "Error writing outputfile, nothing copied"));
        press("x");
        // Read directly from the host, in binary, because this disk lies outside the folder that
        // serves as C:.
        std::ifstream kept(full_disk.path() + "/OLD.TXT", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), old_words);
        EXPECT_FALSE(std::filesystem::exists(full_disk.path() + "/KORVANE.$$$"));
    }

    {
        FullDisk room_for(30000);
        copy("B", "SUB\\OLD.TXT");
    }
    EXPECT_TRUE(on_screen(m, "Error writing outputfile, nothing copied"));
    press("x");
    EXPECT_EQ(m.read_file("SUB/OLD.TXT"), old_words);
    // Only the old file may be there, so the partly written one beside it has been removed.
    EXPECT_EQ(host_names("SUB"), (std::vector<std::string>{"OLD.TXT"}));

    // The same target without a limit: this copy succeeds and must replace the old words
    // completely, leaving no second file.
    copy("S", "SUB\\OLD.TXT");
    EXPECT_FALSE(on_screen(m, "Error"));
    EXPECT_EQ(m.read_file("SUB/OLD.TXT"), "small");
    EXPECT_EQ(host_names("SUB"), (std::vector<std::string>{"OLD.TXT"}));
    struct stat st {};
    ASSERT_EQ(::stat(m.c_path("SUB/OLD.TXT").c_str(), &st), 0);
    // The replacement is a new file with a mode of its own, so the old mode has to be carried over
    // to it. The mask drops the bits for the file type and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (!full_disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (mounting needs CAP_SYS_ADMIN): "
                                              "only the file-size limit was tried";
}
