// Alt-L, F8 and Alt-S against real files below C:: the file picked in the
// browser, loaded or appended as raw bytes, the room of the text, the save
// dialog, and saves that cannot be made or cannot be written whole.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "browser/browser_fixture.h"
#include "support/full_disk.h"
#include "editor_fixture.h"
#include "screen/screen.h"
#include "serial/com.h"

namespace {

// The parentheses pick the count-and-character constructor, so xs(3, 'y') is "yyy"; braces would
// ask for a list of characters instead.
std::string xs(size_t n, char c = 'x') { return std::string(n, c); }

// Binary mode keeps CR, LF and 0x1A as given. The stream is a temporary that closes at the end of
// the statement, so the bytes are in the file before the caller goes on.
void write_host(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// Stream buffer iterators take each byte as it is, white space included. A file that cannot be
// opened gives an empty string, not an error.
std::string read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program: the start-up's directory table, then one command for each
// F12 the test presses; between two commands the test looks and sets up.
void (*command)() = nullptr;

// Runs as the program under start() and never returns by itself. While it waits in read_key the
// test may change the globals: text, file_name, edit and command.
void commands() {
    dir_init();
    drive_count = int16_t(dos_set_drive(current_drive));
    for (;;) {
        // The key only wakes the loop and its code is dropped. It is read before the command
        // starts, so the command does not find the F12 among its own keys.
        read_key();
        command();
    }
}

// The same start-up as commands(), but the editor is entered at once and once only, for the cases
// about entering and leaving it.
void editor() {
    dir_init();
    drive_count = int16_t(dos_set_drive(current_drive));
    ed_run();
}

// The order in a case is: write the files, start() the program, set the globals, run() a command,
// then press the keys it waits for. A command that still waits for a key must get it before the
// next run(), or it takes the F12 for itself.
class FilesTest : public BrowserTest {
protected:
    // An empty text without a name, also when the cases share a process.
    void SetUp() override {
        // The editor's state is global. A text left by an earlier case would make a load ask its
        // Y/N question, and a name left over would stand in the save field.
        block_buffer = clip_store;
        ed_clear();
        file_name[0] = '\0';
    }

    // Returns with the program waiting for its first key: the F12 in commands(), the file browser
    // in editor() when the text is empty.
    void start(void (*program)() = commands) {
        m.start(program);
        ASSERT_TRUE(m.run());
    }
    // The command runs until it waits for a key (or is done).
    void run(void (*c)()) {
        // Set before the key goes in, because the loop calls through this pointer as soon as the
        // F12 arrives.
        command = c;
        press("F12");
    }
    // In the browser: the bar to the first file that starts with the
    // letter, then Enter.
    void pick(const char* letter) {
        // The letter only moves the bar, so files of one case need different first letters. Cases
        // that remove the file in between press the two keys themselves.
        press(letter);
        press("Enter");
    }
    // The save field: what it held cleared, the name typed, Enter.
    void save_as(const char* name) {
        // The field opens with file_name in it, and after a drive error it still holds the refused
        // name; without clearing, the new name would mix with the old.
        press("Ctrl-End");
        press(name);
        press("Enter");
    }
    // Looks through the 25 rows one at a time, so a string broken over two rows is not found.
    bool shows(const std::string& s) {
        for (int r = 1; r <= 25; ++r)
            if (m.row_text(r).find(s) != std::string::npos) return true;
        return false;
    }
    // All 36 cells of the save field, blanks included. Expected values are padded to match: a name
    // of 7 characters takes 29 blanks.
    std::string field() { return m.text(3, 22, 36); }
};

constexpr const char* LOAD_TITLE = " Select File to load into EDITOR ";
constexpr const char* APPEND_TITLE = " Select File to append onto EDITOR ";
constexpr const char* LOAD_CUT = "File longer than 32000 bytes: only the first 32000 loaded";
constexpr const char* HIT_ANY_KEY = "Hit any key to continue";
constexpr const char* OPEN_ERROR = "Unable to open file";
constexpr const char* WRITE_ERROR = "Unable to write file, nothing saved";

// ---- load ------------------------------------------------------------------------

TEST_F(FilesTest, LoadReadsTheFileAsRawBytes) {
    // The room is 32000 bytes, and one 0x1A at the end of what was read is dropped. G reads 31999
    // + 1 bytes and keeps 31999. H has its mark as byte 32001, so nothing is lost and no box
    // comes. J has the mark as byte 32000 with more behind it: the mark goes, 31999 stay, and the
    // load still counts as cut.
    struct Case {
        const char* file;   // its first letter picks it in the browser
        std::string bytes;
        std::string text;
        bool cut;
    } const cases[] = {
        {"A.TXT", "one\r\ntwo\r\n", "one\r\ntwo\r\n", false},
        {"B.TXT", "CR only\rand LF\n\t\xE9\r\n", "CR only\rand LF\n\t\xE9\r\n", false},
        {"C.TXT", "text\x1A", "text", false},
        {"D.TXT", "two marks\x1A\x1A", "two marks\x1A", false},   // only the last goes
        {"E.TXT", "", "", false},
        {"F.TXT", xs(32000), xs(32000), false},
        {"G.TXT", xs(31999) + "\x1A", xs(31999), false},
        {"H.TXT", xs(32000) + "\x1A", xs(32000), false},   // the mark behind the room is no loss
        {"I.TXT", xs(32000) + "y", xs(32000), true},
        {"J.TXT", xs(31999) + "\x1A" + "more", xs(31999), true},
        {"K.TXT", xs(40000), xs(32000), true},
    };
    for (const Case& c : cases) m.write_file(c.file, c.bytes);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Without this the text of the case before would bring up the question, and the letter
        // meant for the browser would answer it.
        run(ed_clear);   // an empty text: no question
        run(ed_load_file);
        EXPECT_TRUE(shows(LOAD_TITLE));
        pick(std::string(c.file, 1).c_str());
        // Compared both ways, so a box that comes up for a file that fits fails as well.
        EXPECT_EQ(shows(LOAD_CUT), c.cut);
        if (c.cut) {
            EXPECT_TRUE(shows(HIT_ANY_KEY));
            // The box holds the command until a key; left open, it would swallow the F12 of the
            // next case.
            press("x");
            EXPECT_FALSE(shows(LOAD_CUT));
        }
        EXPECT_EQ(buffer_text(), c.text);
        EXPECT_STREQ(file_name, c.file);
        EXPECT_EQ(m.text(25, 2, int(std::strlen(c.file))), c.file);
        EXPECT_EQ(edit.cursor, 0);
        EXPECT_EQ(edit.top_line, 0);
        // The loop in commands() draws no text, so the request the load leaves behind is still
        // there to be seen.
        EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
    }
}

TEST_F(FilesTest, LoadResetsTheViewAndTheBlock) {
    m.write_file("NEW.TXT", "new");
    start();
    // 40 lines of 5 bytes make 200 bytes, so the cursor at 200 stands right behind the last line.
    // The scroll and the block are set too, so that every value checked below has to change.
    set_text(numbered_lines(40));
    cursor_at(200);
    edit.hscroll = 16;
    mark(10, 20);
    run(ed_load_file);
    press("Y");
    pick("N");
    EXPECT_EQ(buffer_text(), "new");
    EXPECT_EQ(edit.cursor, 0);
    EXPECT_EQ(edit.top_line, 0);
    // Screen row and column count from 1, while cursor and top_line are offsets from 0; all four
    // mean the start of the text.
    EXPECT_EQ(edit.screen_row, 1);
    EXPECT_EQ(edit.screen_col, 1);
    EXPECT_EQ(edit.hscroll, 0);
    EXPECT_EQ(edit.block_marked, 0);
    EXPECT_EQ(edit.block_start, ED_NO_BLOCK);
    EXPECT_EQ(text[3], ' ');   // the store behind the text was blanked
    EXPECT_EQ(text[100], ' ');
}

TEST_F(FilesTest, LoadOverATextAsksFirst) {
    m.write_file("NEW.TXT", "new");
    start();
    set_text("old text");
    std::strcpy(file_name, "OLD.TXT");
    run(ed_load_file);
    EXPECT_EQ(m.text(4, 19, 33), " Continue with buffer load (Y/N) ");
    press("n");   // the text stays, the name goes
    EXPECT_EQ(buffer_text(), "old text");
    EXPECT_STREQ(file_name, "");
    EXPECT_FALSE(shows(LOAD_TITLE));

    run(ed_load_file);
    // Either case of the letter is an answer: n and y here, Y below.
    press("y");
    EXPECT_TRUE(shows(LOAD_TITLE));
    press("Esc");   // the browser left: still the old text, no name
    EXPECT_EQ(buffer_text(), "old text");
    EXPECT_STREQ(file_name, "");

    run(ed_load_file);
    press("Y");
    pick("N");
    EXPECT_EQ(buffer_text(), "new");
    EXPECT_STREQ(file_name, "NEW.TXT");
}

TEST_F(FilesTest, LoadFromAFolderTheBrowserEntered) {
    make_dir("SUB");
    m.write_file("SUB/INNER.TXT", "inside");
    start();
    run(ed_load_file);
    press("Enter");   // SUB, the first entry
    pick("I");
    EXPECT_EQ(buffer_text(), "inside");
    // Only the bare name is kept, without the folder it came from.
    EXPECT_STREQ(file_name, "INNER.TXT");
}

// The file goes between the listing and the load: the message stays until
// a key, and the screen under it comes back.
TEST_F(FilesTest, LoadOfAFileThatCannotBeOpenedSaysSoUntilAKey) {
    m.write_file("GONE.TXT", "data");
    start();
    set_text("old");
    std::string before;
    // Text and attributes both go into the picture, so a change of colour alone would show in the
    // comparison.
    for (int r = 1; r <= 25; ++r) before += m.row_text(r) + m.row_attrs(r);
    run(ed_load_file);
    press("Y");
    // pick() in two halves: the file must still be there for the bar to find it, and be gone when
    // Enter opens it.
    press("G");
    std::filesystem::remove(m.c_path("GONE.TXT"));
    press("Enter");
    EXPECT_EQ(m.text(9, 22, 19), OPEN_ERROR);
    EXPECT_EQ(m.attr(9, 22), 0x97);
    // The message is 19 characters long, so columns 22 and 40 are its first and last cells.
    EXPECT_EQ(m.attr(9, 40), 0x97);
    EXPECT_EQ(edit.length, 0);   // the text is gone already
    EXPECT_STREQ(file_name, "GONE.TXT");
    press("F1");   // any key, an extended one taken whole
    std::string after;
    for (int r = 1; r <= 25; ++r) after += m.row_text(r) + m.row_attrs(r);
    EXPECT_EQ(after, before);
    // Half of an extended key left behind would wake the command loop as if F12 had been pressed.
    EXPECT_FALSE(key_waiting());
}

TEST_F(FilesTest, EnteringWithAnEmptyTextOffersAFile) {
    m.write_file("NOTE.TXT", "first\r\nsecond\r\n");
    scr_write(9, 1, "the terminal's own row", 0);
    // No run() here: the program goes straight into ed_run, and its first wait for a key is
    // already the browser.
    start(editor);
    EXPECT_TRUE(shows(LOAD_TITLE));
    EXPECT_FALSE(shows("DISPLAY/EDIT BUFFER"));   // the editor comes after
    pick("N");
    // The cell behind each word must be blank: the CR and LF are not drawn.
    EXPECT_EQ(m.text(1, 1, 6), "first ");
    EXPECT_EQ(m.text(2, 1, 7), "second ");
    // 7 bytes for the first line and 8 for the second, line ends included, shown right-aligned in
    // 5 cells.
    EXPECT_EQ(m.text(24, 2, 5), "   15");
    EXPECT_EQ(m.text(25, 2, 8), "NOTE.TXT");
    EXPECT_EQ(m.text(24, 25, 30), "******** BUFFER START ********");
}

TEST_F(FilesTest, AFailedLoadOnEntryLeavesTheTerminalScreenAsItWas) {
    m.write_file("GONE.TXT", "data");
    scr_write(9, 1, "the terminal's own row", 0);
    start(editor);
    press("G");
    std::filesystem::remove(m.c_path("GONE.TXT"));
    press("Enter");
    EXPECT_EQ(m.text(9, 22, 19), OPEN_ERROR);
    press("x");
    EXPECT_TRUE(shows("DISPLAY/EDIT BUFFER"));
    press("Esc");
    // The row's text ends in column 22, where the error message began. Reading 24 cells therefore
    // takes in the first three cells of the message, which must be gone.
    EXPECT_EQ(m.text(9, 1, 24), "the terminal's own row  ");
}

// ---- append --------------------------------------------------------------------------

TEST_F(FilesTest, AppendAddsTheFileBehindTheTextWithinItsRoom) {
    struct Case {
        const char* name;
        std::string before;
        const char* file;
        std::string bytes;
        std::string after;
        std::string said;   // the box, empty for none
        // The text's name afterwards: the file's, but for a text that holds
        // nothing of it, whose save would put it in the file's place.
        const char* named = nullptr;   // nullptr: the file's
    } const cases[] = {
        {"behind the text", "abc\r\n", "A.TXT", "def\x1A", "abc\r\ndef", ""},
        {"to an empty text", "", "A.TXT", "def\x1A", "def", ""},
        {"filling the room", xs(31890), "B.TXT", xs(10, 'y'), xs(31890) + xs(10, 'y'), ""},
        {"cut at the room", xs(31890), "C.TXT", xs(20, 'y'), xs(31890) + xs(10, 'y'),
         "No room for the whole file: only its first 10 bytes appended"},
        {"at 31900 nothing is read", xs(31900), "A.TXT", "def\x1A", xs(31900),
         "No room in the editor: nothing of the file appended", ""},
        {"above 31900", xs(31950), "A.TXT", "def\x1A", xs(31950),
         "No room in the editor: nothing of the file appended", ""},
        {"an empty file at 31900", xs(31900), "D.TXT", "", xs(31900), ""},
        {"a typed Ctrl-Z stays", "typed\x1A", "D.TXT", "", "typed\x1A", ""},
    };
    for (const Case& c : cases) m.write_file(c.file, c.bytes);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.before);
        const uint16_t cursor = c.before.size() >= 2 ? 2 : 0;
        edit.cursor = cursor;
        mark(0, 1);
        run(ed_append_file);
        EXPECT_TRUE(shows(APPEND_TITLE));
        pick(std::string(c.file, 1).c_str());
        if (!c.said.empty()) {
            EXPECT_TRUE(shows(c.said));
            press("x");
        }
        EXPECT_FALSE(shows(HIT_ANY_KEY));
        EXPECT_EQ(buffer_text(), c.after);
        EXPECT_STREQ(file_name, c.named ? c.named : c.file);
        EXPECT_EQ(edit.cursor, cursor);   // the cursor and the view stay
        EXPECT_EQ(edit.block_marked, 0);
        EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
    }
}

TEST_F(FilesTest, AppendLeftOrFailedKeepsTheText) {
    m.write_file("GONE.TXT", "data");
    start();
    set_text("kept");
    std::strcpy(file_name, "OLD.TXT");
    run(ed_append_file);
    press("Esc");
    EXPECT_EQ(buffer_text(), "kept");
    // Choosing a file gives up the old name at once, so leaving the browser does not bring it
    // back.
    EXPECT_STREQ(file_name, "");

    run(ed_append_file);
    press("G");
    std::filesystem::remove(m.c_path("GONE.TXT"));
    press("Enter");
    EXPECT_EQ(m.text(9, 22, 19), OPEN_ERROR);
    press("x");
    EXPECT_FALSE(shows(OPEN_ERROR));
    // Unlike a failed load, a failed append has not cleared anything.
    EXPECT_EQ(buffer_text(), "kept");
    EXPECT_STREQ(file_name, "GONE.TXT");
}

// ---- save --------------------------------------------------------------------------------

TEST_F(FilesTest, SaveDialogOffersTheNameInUpperCase) {
    start();
    set_text("text");
    std::strcpy(file_name, "OLD.TXT");
    run(ed_save_file);
    EXPECT_EQ(m.text(2, 30, 21), "Name of file to save ");
    EXPECT_EQ(m.attr(1, 20), 0x0F);
    EXPECT_EQ(m.attr(4, 60), 0x0F);
    EXPECT_EQ(m.ch(1, 20), ' ');   // a blank frame
    EXPECT_EQ(field(), "OLD.TXT" + xs(29, ' '));
    EXPECT_EQ(m.attr(3, 22), 0x70);
    EXPECT_EQ(m.attr(3, 57), 0x70);   // 36 cells
    EXPECT_EQ(m.cursor_row(), 3);
    EXPECT_EQ(m.cursor_col(), 22);
    press("Ctrl-End");
    press("new.txt");
    EXPECT_EQ(field(), "NEW.TXT" + xs(29, ' '));
    press("Enter");
    EXPECT_EQ(m.read_file("NEW.TXT"), "text");
    EXPECT_TRUE(host_names() == std::vector<std::string>{"NEW.TXT"});   // no scratch file left
    EXPECT_STREQ(file_name, "OLD.TXT");   // saving does not rename the text
}

// Both ends of a block belong to it: 0 to 2 saves the three bytes "ab" and CR. An end past the
// text is cut to it, so 1 to 9 in "abc" saves "bc". Saving also takes the mark off, as the checks
// below show.
TEST_F(FilesTest, SaveWritesTheBlockOrTheText) {
    struct Case {
        const char* name;
        std::string text;
        bool block;
        uint16_t from, to;
        std::string saved;
    } const cases[] = {
        {"the whole text", "ab\r\ncd\r\n", false, 0, 0, "ab\r\ncd\r\n"},
        {"an empty text", "", false, 0, 0, ""},
        {"a block ending on a CR: not its LF", "ab\r\ncd\r\n", true, 0, 2, "ab\r"},
        {"a block ending on the LF", "ab\r\ncd\r\n", true, 0, 3, "ab\r\n"},
        {"a block across a line end", "ab\r\ncd\r\n", true, 1, 4, "b\r\nc"},
        {"one byte", "ab\r\ncd\r\n", true, 4, 4, "c"},
        {"a block reaching past the text", "abc", true, 1, 9, "bc"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.text);
        if (c.block) mark(c.from, c.to);
        // With no name the field opens empty, so OUT.TXT can be typed without clearing it first.
        file_name[0] = '\0';
        run(ed_save_file);
        press("OUT.TXT");
        press("Enter");
        // Each case saves to the same file, so a shorter save must also leave nothing of a longer
        // one before it.
        EXPECT_EQ(m.read_file("OUT.TXT"), c.saved);
        EXPECT_EQ(buffer_text(), c.text);
        EXPECT_EQ(edit.block_marked, 0);
        EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
        // the browser's table shows the file
        ASSERT_EQ(dir_count, 1);
        EXPECT_STREQ(dir_table[0].name, "OUT.TXT");
    }
}

TEST_F(FilesTest, SaveGoesWhereTheNameSays) {
    make_dir("SUB");
    std::string d_root = m.c_path("DRIVE_D");
    make_dir("DRIVE_D");
    // Drives count from A as 0, so 3 is D. Its root is a folder below C:, which lets read_file and
    // host_names look at it as DRIVE_D.
    pc::map_drive(3, d_root);
    start();
    set_text("saved");
    for (const char* name : {"SUB\\IN.TXT", "D:ON_D.TXT", "D:\\ROOT.TXT", "SUB/SLASH.TXT"}) {
        SCOPED_TRACE(name);
        run(ed_save_file);
        save_as(name);
        // A save that worked closes the dialog; one that failed would keep it open for another
        // name.
        EXPECT_FALSE(shows("Name of file to save"));
    }
    EXPECT_EQ(m.read_file("SUB/IN.TXT"), "saved");
    EXPECT_EQ(m.read_file("SUB/SLASH.TXT"), "saved");
    EXPECT_EQ(m.read_file("DRIVE_D/ON_D.TXT"), "saved");
    EXPECT_EQ(m.read_file("DRIVE_D/ROOT.TXT"), "saved");
    // The full lists also show that no scratch file stays in the folder that was saved to.
    EXPECT_EQ(host_names("SUB"), (std::vector<std::string>{"IN.TXT", "SLASH.TXT"}));
    EXPECT_EQ(host_names("DRIVE_D"), (std::vector<std::string>{"ON_D.TXT", "ROOT.TXT"}));
}

TEST_F(FilesTest, SaveReplacesAFileWhole) {
    m.write_file("NOTE.TXT", xs(5000, 'o'));
    start();
    set_text("short now");
    std::strcpy(file_name, "NOTE.TXT");
    run(ed_save_file);
    // Enter alone takes the offered name. The 9 new bytes must replace all 5000 old ones, with no
    // old tail behind them.
    press("Enter");
    EXPECT_EQ(m.read_file("NOTE.TXT"), "short now");
    EXPECT_EQ(host_names(), (std::vector<std::string>{"NOTE.TXT"}));
}

// A file named like the scratch file that a save writes beside its target.
TEST_F(FilesTest, SaveOfAFileNamedLikeTheScratchFile) {
    m.write_file("KORVANE.$$$", "old");
    start();
    set_text("new");
    run(ed_save_file);
    save_as("KORVANE.$$$");
    EXPECT_EQ(m.read_file("KORVANE.$$$"), "new");
    // Target and scratch file would have the same name here; one file must remain, with the new
    // text.
    EXPECT_EQ(host_names(), (std::vector<std::string>{"KORVANE.$$$"}));
}

TEST_F(FilesTest, SaveLeftWithEscOrAnEmptyNameWritesNothing) {
    start();
    set_text("text");
    std::strcpy(file_name, "OLD.TXT");
    std::string before;
    for (int r = 1; r <= 25; ++r) before += m.row_text(r) + m.row_attrs(r);
    run(ed_save_file);
    press("Esc");
    EXPECT_FALSE(shows("Name of file to save"));
    run(ed_save_file);
    press("Ctrl-End");
    // Enter on an empty field leaves the dialog just as Esc does, rather than trying to save.
    press("Enter");
    std::string after;
    for (int r = 1; r <= 25; ++r) after += m.row_text(r) + m.row_attrs(r);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(host_names().empty());
    EXPECT_EQ(edit.redraw, ED_REDRAW_TEXT);
    // Leaving the save dialog keeps the name, whereas leaving the browser of a load or an append
    // empties it.
    EXPECT_STREQ(file_name, "OLD.TXT");
}

TEST_F(FilesTest, SaveToADriveThatDoesNotAnswerAsksAgain) {
    start();
    set_text("text");
    run(ed_save_file);
    save_as("a:x.txt");   // an empty floppy drive
    EXPECT_TRUE(shows("Error trying to access drive"));
    // This key only closes the error; the field checked next must not have an X added to it.
    press("x");
    EXPECT_EQ(field(), "A:X.TXT" + xs(29, ' '));   // the name stays for a correction
    EXPECT_EQ(m.cursor_row(), 3);
    EXPECT_EQ(m.cursor_col(), 22);
    // The dialog is still open, so the correction needs no new run().
    save_as("X.TXT");
    EXPECT_EQ(m.read_file("X.TXT"), "text");
}

TEST_F(FilesTest, SaveThatCannotBeMadeSaysSoAndAsksAgain) {
    make_dir("FOLDER");
    m.write_file("RO.TXT", "read-only");
    // Write permission is taken from everyone, so the open for writing is meant to be refused
    // while the file can still be read.
    set_mode("RO.TXT", 0444);
    start();
    set_text("text");
    run(ed_save_file);
    // A missing folder, a folder as the target, a read-only file and a name with a blank. One
    // dialog takes all four, since each refusal asks again.
    for (const char* name : {"NOWHERE\\X.TXT", "FOLDER", "RO.TXT", "BAD NAME.TXT"}) {
        SCOPED_TRACE(name);
        save_as(name);
        // 19 characters and 18 blanks cover the 37 cells of the message line, so leftovers behind
        // the message would show.
        EXPECT_EQ(m.text(4, 22, 37), OPEN_ERROR + xs(18, ' '));
        // A drive error keeps the typed name for correction; here the field is cleared instead.
        EXPECT_EQ(field(), xs(36, ' '));   // emptied
        EXPECT_EQ(m.cursor_row(), 3);
        EXPECT_EQ(m.cursor_col(), 22);
    }
    EXPECT_EQ(m.read_file("RO.TXT"), "read-only");
    EXPECT_EQ(host_names(), (std::vector<std::string>{"FOLDER", "RO.TXT"}));
    save_as("GOOD.TXT");
    EXPECT_EQ(m.read_file("GOOD.TXT"), "text");
}

// Every write fails, as on a full disk: the save says so and the file
// that was there stays whole.
TEST_F(FilesTest, SaveOnAFullDiskSaysSoAndKeepsTheOldFile) {
    m.write_file("NOTE.TXT", "the old note");
    start();
    set_text("a new note");
    std::strcpy(file_name, "NOTE.TXT");
    run(ed_save_file);
    {
        // Only the Enter that saves runs inside this scope. The dialog is already open, and the
        // disk has room again at the closing brace, before the files are read back.
        FullDisk full;
        press("Enter");
    }
    EXPECT_EQ(m.text(4, 22, 37), WRITE_ERROR + xs(2, ' '));
    EXPECT_EQ(field(), xs(36, ' '));
    EXPECT_EQ(m.read_file("NOTE.TXT"), "the old note");
    EXPECT_EQ(host_names(), (std::vector<std::string>{"NOTE.TXT"}));
    // The field was emptied by the failure, so the name has to be typed again in the same dialog.
    save_as("NOTE.TXT");   // room again
    EXPECT_EQ(m.read_file("NOTE.TXT"), "a new note");
}

// A real disk that fills up: 16 KB with an 8 KB file on it, and a text of
// 20000 bytes saved over that file.
TEST_F(FilesTest, SaveOntoADiskThatFillsUpKeepsTheOldFile) {
    SmallDisk disk("16k");
    // Mounting may not be allowed where the test runs; GTEST_SKIP leaves the test here, before the
    // drive is mapped.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here";
    pc::map_drive(3, disk.path());
    const std::string old = xs(8192, 'o');
    write_host(disk.path() + "/BIG.TXT", old);
    start();
    // 20000 bytes are more than the whole 16384 of the disk, so the save cannot succeed even if
    // the old 8192 were given up first.
    set_text(xs(20000, 'n'));
    run(ed_save_file);
    save_as("D:\\BIG.TXT");
    EXPECT_EQ(m.text(4, 22, 35), WRITE_ERROR);
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(disk.path())) left.push_back(e.path().filename());
    // The half-written scratch file must be gone as well, or it would go on filling the disk.
    EXPECT_EQ(left, std::vector<std::string>{"BIG.TXT"});
    // Read straight from the host path, as the disk is not reached through C:.
    EXPECT_EQ(read_host(disk.path() + "/BIG.TXT"), old);
}

// ---- a block that holds none of the text ---------------------------------------

void editor_with_port() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    editor();
}

// A block marked behind the text's end, or left there when the text under
// it went, is no block: every block command says so and does nothing. The
// file keeps its bytes, the last copy stays out, nothing is printed or sent.
class BlockOutsideTheText : public FilesTest {
protected:
    const std::string file = "first\r\nsecond\r\nlast\r\n";   // 21 bytes

    void every_block_command_refuses(std::initializer_list<const char*> keys, const std::string& text_then) {
        const char* said = "No text in the marked block: F1 unmarks it";
        m.write_file("S.TXT", file);
        pc::Peer& tnc = m.com(0);
        m.printer().set_ready(true);
        std::memcpy(clip_store, "COPY", 4);
        edit.clip_length = 4;
        start(editor_with_port);
        pick("S");
        for (const char* k : keys) press(k);
        ASSERT_EQ(buffer_text(), text_then);
        ASSERT_EQ(edit.block_marked, 1);
        for (const char* command : {"Alt-S", "Ctrl-C", "Ctrl-M", "Ctrl-F1", "Ctrl-F2", "F9"}) {
            SCOPED_TRACE(command);
            press(command);
            EXPECT_TRUE(shows(said));
            EXPECT_FALSE(shows("Name of file to save"));
            press("x");
            EXPECT_FALSE(shows(said));
            EXPECT_EQ(buffer_text(), text_then);
            EXPECT_EQ(edit.block_marked, 1);
            EXPECT_EQ(edit.clip_length, 4);
            EXPECT_EQ(m.read_file("S.TXT"), file);
            EXPECT_EQ(m.printer().bytes(), "");
            EXPECT_EQ(tnc.received(), "");
        }
        // unmarked, the save writes the whole text
        press("F1");
        press("Alt-S");
        press("Enter");
        EXPECT_EQ(m.read_file("S.TXT"), text_then);
    }
};

TEST_F(BlockOutsideTheText, MarkedAtTheTextsEnd) { every_block_command_refuses({"Ctrl-PgDn", "F1"}, file); }

TEST_F(BlockOutsideTheText, LeftBehindWhenTheTextUnderItWasDeleted) {
    every_block_command_refuses({"Ctrl-PgDn", "Up", "F1", "End", "F2", "Ctrl-Y"}, "first\r\nsecond\r\n");
}

// ---- line ends ---------------------------------------------------------------------

// Loaded, edited and saved: each line keeps its line end, a line typed
// among LF lines ends with an LF, and a DOS file is what it was before.
TEST_F(FilesTest, EachLineKeepsItsLineEndThroughALoadEditAndSave) {
    const std::string lf = "one\ntwo\nthree\n", crlf = "one\r\ntwo\r\nthree\r\n";
    const std::string mixed = "dos\r\nunix\nmac\rdos\r\nlast";
    struct Case {
        const char* file;   // its first letter picks it
        std::string bytes;
        std::vector<const char*> keys;   // a key's name, or "=text" typed
        std::string saved;
    } const cases[] = {
        {"A.TXT", lf, {}, lf},
        {"B.TXT", crlf, {}, crlf},
        {"C.TXT", mixed, {}, mixed},
        {"D.TXT", lf, {"Down", "End", "Enter", "=new"}, "one\ntwo\nnew\nthree\n"},
        {"E.TXT", crlf, {"Down", "End", "Enter", "=new"}, "one\r\ntwo\r\nnew\r\nthree\r\n"},
        {"F.TXT", "one\ntwo", {"Ctrl-PgDn", "End", "Enter", "=x"}, "one\ntwo\nx"},
        {"G.TXT", mixed, {"Down", "End", "Enter", "=n"}, "dos\r\nunix\nn\nmac\rdos\r\nlast"},
        {"H.TXT", mixed, {"Down", "Down", "Down", "End", "Enter", "=n"}, "dos\r\nunix\nmac\rdos\r\nn\r\nlast"},
        {"I.TXT", lf, {"Down", "Ctrl-Y"}, "one\nthree\n"},
        {"J.TXT", lf, {"End", "Del"}, "onetwo\nthree\n"},
        {"K.TXT", lf, {"Down", "Backspace"}, "onetwo\nthree\n"},
        {"L.TXT", lf, {"End", "=s"}, "ones\ntwo\nthree\n"},
    };
    for (const Case& c : cases) m.write_file(c.file, c.bytes);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        run(ed_clear);
        run(ed_run);   // an empty text: the browser first
        pick(std::string(c.file, 1).c_str());
        ASSERT_EQ(buffer_text(), c.bytes);
        for (const char* k : c.keys) {
            if (k[0] != '=') {
                press(k);
                continue;
            }
            for (const char* ch = k + 1; *ch; ++ch) press(std::string(1, *ch));   // one at a time
        }
        press("Alt-S");
        press("Enter");   // under its own name
        EXPECT_EQ(m.read_file(c.file), c.saved);
        press("Esc");
    }
}

}  // namespace
