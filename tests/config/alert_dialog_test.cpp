/*
 * Runs the alert text dialog on a headless PC and checks what it leaves behind. Keys are queued,
 * the machine runs until the dialog wants another one or returns, and then the screen, the global
 * config record and KORVANE.CFG are compared with what is expected. A typed text is stored at
 * once, while an empty entry leads to a Y/N question first. The later tests make the save fail, or
 * start from a text too long for the window.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "platform/headless/headless.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t DIALOG_ATTR = 0x1E;

// The record exactly as held in memory, including whatever lies behind the text's terminator, so a
// comparison with the file covers all its bytes.
std::string record_bytes() { return std::string(reinterpret_cast<const char*>(&config), sizeof config); }

bool on_screen(pc::Headless& m, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (m.row_text(r).find(text) != std::string::npos) return true;
    return false;
}

class AlertDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.status_color = DIALOG_ATTR;
        // Each row gets its own letter, 'b' in row 1 to 'z' in row 25, so a row put back in the
        // wrong place shows up as a difference.
        for (int r = 1; r <= 25; ++r) scr_fill(r, 1, uint8_t('a' + r), 80, 0);
        for (int r = 1; r <= 25; ++r) screen_before += m.row_text(r) + m.row_attrs(r);
    }
    void start() {
        m.start(cfg_alert_dialog);
        ASSERT_TRUE(m.run());
    }
    void type(std::string_view text) {
        m.type(text);
        m.run();
    }
    void press(std::string_view key) {
        m.key(key);
        m.run();
    }
    std::string screen() {
        std::string all;
        for (int r = 1; r <= 25; ++r) all += m.row_text(r) + m.row_attrs(r);
        return all;
    }
    // Even root can neither open a folder for writing nor rename a file onto it, so the save fails
    // whoever runs the test.
    void fail_saves() { mkdir(m.c_path("KORVANE.CFG").c_str(), 0755); }   // a folder in the file's place

    pc::Headless m;
    std::string screen_before;
};

TEST(AlertDialogLayout, ShowsTheOldTextOrEmpty) {
    for (const char* old : {"", "N0CALL"}) {
        pc::Headless m;
        config.status_color = DIALOG_ATTR;
        std::strcpy(config.alert_text, old);
        m.start(cfg_alert_dialog);
        ASSERT_TRUE(m.run());
        // The frame is 41 wide, columns 20 to 60: two corners, two runs of 10 and the 19
        // characters of the title with its blanks.
        EXPECT_EQ(m.text(1, 20, 41),
                  "\xC9" + std::string(10, '\xCD') + " CHANGE ALERT TEXT " + std::string(10, '\xCD') + "\xBB");
        EXPECT_EQ(m.text(9, 20, 1), "\xC8");
        EXPECT_EQ(m.text(9, 60, 1), "\xBC");
        EXPECT_EQ(m.text(3, 22, 20), *old ? "Old text: N0CALL    " : "Old text: (empty)   ");
        EXPECT_EQ(m.text(5, 22, 27), "Type in a new alert string.");
        EXPECT_EQ(m.text(7, 22, 11), "New text:  ");
        EXPECT_EQ(m.row_attrs(3).substr(19, 41), std::string(41, char(DIALOG_ATTR)));
        EXPECT_EQ(m.row_attrs(1).substr(19, 41), std::string(41, char(DIALOG_ATTR)));
        EXPECT_EQ(m.cursor_row(), 7);
        // The prompt starts in column 22 and takes 10 cells, so the entry begins in column 32.
        EXPECT_EQ(m.cursor_col(), 32);
    }
}

TEST_F(AlertDialogTest, KeepsNineteenCharactersEchoedInTheDialogColour) {
    config.baud = 1200;
    start();
    type("ABCDEFGHIJKLMNOPQRSTUVWXY");
    // 25 letters go in and A to S stay; the twentieth cell, column 51, must still be blank.
    EXPECT_EQ(m.text(7, 32, 20), "ABCDEFGHIJKLMNOPQRS ");
    EXPECT_EQ(m.row_attrs(7).substr(31, 19), std::string(19, char(DIALOG_ATTR)));
    type("\r");
    EXPECT_TRUE(m.ended());   // no question after a text
    EXPECT_STREQ(config.alert_text, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(m.read_file("KORVANE.CFG"), record_bytes());
    EXPECT_EQ(config.baud, 1200);
    EXPECT_EQ(screen(), screen_before);
    con_putc('z');   // the console writes in its own attribute again
    EXPECT_EQ(m.attr(m.cursor_row(), m.cursor_col() - 1), 0x07);
}

TEST_F(AlertDialogTest, BackspaceAndLeftRemoveEscAndTabAreCharacters) {
    start();
    // The entry goes from "abc" to "ab" here, to "a" with Left, and then takes d, Esc and Tab
    // before Enter ends it.
    type("abc\b");
    EXPECT_EQ(m.text(7, 32, 4), "ab  ");
    press("Left");
    press("F1");   // other extended keys do nothing
    type("d\x1B\t\r");
    EXPECT_TRUE(m.ended());
    EXPECT_STREQ(config.alert_text, "ad\x1B\t");
}

TEST_F(AlertDialogTest, ANewTextReplacesTheOldAndTheWholeRecordIsWritten) {
    std::strcpy(config.alert_text, "OLD ALERT");
    start();
    type("new\r");
    EXPECT_TRUE(m.ended());
    EXPECT_STREQ(config.alert_text, "new");
    std::string file = m.read_file("KORVANE.CFG");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(file, record_bytes());
    // The text starts at offset 10 of the record. "new" and its zero cover only the first four
    // bytes of "OLD ALERT", so "ALERT" remains behind them. The explicit length keeps the embedded
    // zeros in the expected string.
    EXPECT_EQ(file.substr(10, 10), std::string("new\0ALERT\0", 10));   // the bytes after the end as held
}

TEST(AlertDialogQuestion, EmptyEntryAsksWhetherToEmptyTheText) {
    const struct {
        const char* answer;
        bool emptied;
    } cases[] = {{"n", false}, {"N", false}, {"y", true}, {"Y", true}};
    for (const auto& c : cases) {
        pc::Headless m;
        std::strcpy(config.alert_text, "N0CALL");
        m.start(cfg_alert_dialog);
        m.run();
        m.type("\r");
        m.run();
        EXPECT_EQ(m.text(3, 22, 36), "Do you wish to empty the alert text?");
        EXPECT_EQ(m.text(4, 22, 18), "               Y/N");
        EXPECT_EQ(m.text(6, 20, 1), "\xC8");
        EXPECT_EQ(m.text(1, 21, 39), std::string(39, '\xCD'));   // no title
        EXPECT_EQ(m.attr(3, 22), config.status_color);
        m.type("x\x1B\r");
        // The comm dialog accepts a scan code as the character of the same value; this question
        // must not.
        m.key("Shift-F6");   // scan code 59h, the code of "Y": not an answer
        m.key("Alt-2");      // 79h, "y"
        m.run();
        EXPECT_TRUE(m.running());
        EXPECT_TRUE(m.tones().empty());   // ignored without a beep
        m.type(c.answer);
        m.run();
        EXPECT_TRUE(m.ended()) << c.answer;
        EXPECT_STREQ(config.alert_text, c.emptied ? "" : "N0CALL") << c.answer;
        // The machine starts without a settings file, so one exists afterwards only if the answer
        // caused a save.
        EXPECT_EQ(m.file_exists("KORVANE.CFG"), c.emptied) << c.answer;
        if (c.emptied) { EXPECT_EQ(m.read_file("KORVANE.CFG"), record_bytes()); }
    }
}

TEST_F(AlertDialogTest, AFailedSaveKeepsTheNewTextInUseAndSaysSo) {
    fail_saves();
    start();
    type("abc\r");
    ASSERT_TRUE(m.running());
    EXPECT_TRUE(on_screen(m, "SETTINGS NOT SAVED"));
    EXPECT_TRUE(on_screen(m, "KORVANE.CFG could not be written."));
    type("\r");
    EXPECT_TRUE(m.ended());
    EXPECT_STREQ(config.alert_text, "abc");
    EXPECT_EQ(screen(), screen_before);
}

TEST_F(AlertDialogTest, ATextThatCannotBeSavedEmptyIsKept) {
    std::strcpy(config.alert_text, "KEEP");
    fail_saves();
    start();
    // Enter on the empty entry brings up the question and y answers it. Unlike a failed save of a
    // new text, this one leaves the old text in config.
    type("\ry");
    ASSERT_TRUE(m.running());
    EXPECT_TRUE(on_screen(m, "SETTINGS NOT SAVED"));
    EXPECT_TRUE(on_screen(m, "The alert text stays as it was."));
    EXPECT_FALSE(on_screen(m, "used until you exit"));
    type(" ");
    EXPECT_TRUE(m.ended());
    EXPECT_STREQ(config.alert_text, "KEEP");
    EXPECT_EQ(screen(), screen_before);
}

TEST_F(AlertDialogTest, AnOldTextLongerThanTheWindowStopsAtTheFrame) {
    std::memset(config.alert_text, 'A', sizeof config.alert_text - 1);
    start();
    // Columns 22 to 59 hold 38 characters: the 10 of the label and 28 of the text.
    EXPECT_EQ(m.text(3, 22, 38), "Old text: " + std::string(28, 'A'));
    // A row takes 160 bytes in screen_before, 80 of text and 80 of attributes, so this offset is
    // row 3, column 61, the first cell right of the frame.
    EXPECT_EQ(m.text(3, 60, 21), "\xBA" + screen_before.substr(2 * 160 + 60, 20));
    EXPECT_EQ(m.text(4, 20, 41), "\xBA" + std::string(39, ' ') + "\xBA");
}

}  // namespace
