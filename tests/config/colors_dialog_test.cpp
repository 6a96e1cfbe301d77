/*
 * Tests the colour settings at two levels: the whole list through cfg_colors_dialog, and the
 * editing of one attribute through cfg_edit_attr. In the list a number opens an item, F1 and F2
 * step its colour in config at once, and Enter or Esc goes back to the list. Esc in the list saves
 * the record and ends the dialog. An attribute byte holds the foreground in its low four bits and
 * the background in the three above them, which is where the expected hex values come from.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "browser/browser.h"
#include "config/config.h"
#include "platform/headless/headless.h"
#include "screen/screen.h"

namespace {

// start() takes a function without arguments, so this one supplies them. Row 12, column 36 is also
// where the list shows its RX sample.
void edit_rx_color() { cfg_edit_attr(12, 36, &config.rx_color); }

class ColorsDialogTest : public ::testing::Test {
protected:
    void start(void (*entry)() = cfg_colors_dialog) {
        m.start(entry);
        ASSERT_TRUE(m.run());
    }
    void press(std::string_view key) {
        m.key(key);
        m.run();
    }
    // Offset 35 is column 36; the nine cells end at column 44.
    std::string sample_attrs(int row) { return m.row_attrs(row).substr(35, 9); }
    pc::Headless m;
};

TEST_F(ColorsDialogTest, ShowsEachColourAsASampleInItself) {
    // Five different values, so an item that showed another item's colour would fail. The list
    // order differs from the order here: STATUS is item 3 and EDITOR item 4.
    config.rx_color = 0x1E;
    config.tx_color = 0x2F;
    config.editor_color = 0x30;
    config.status_color = 0x4E;
    config.dir_color = 0x5A;
    start();
    EXPECT_EQ(m.text(10, 24, 31), "\xC9" + std::string(7, '\xCD') + " Change Colors " + std::string(7, '\xCD') + "\xBB");
    EXPECT_EQ(m.text(20, 24, 1), "\xC8");
    EXPECT_EQ(m.text(20, 54, 1), "\xBC");
    const struct {
        int row;
        const char* text;
        uint8_t attr;
    } items[] = {
        {12, "1.  RX WIN  ", 0x1E}, {13, "2.  TX WIN  ", 0x2F}, {14, "3.  STATUS  ", 0x4E},
        {15, "4.  EDITOR  ", 0x30}, {16, "5.  DIRECT  ", 0x5A},
    };
    for (const auto& item : items) {
        EXPECT_EQ(m.text(item.row, 33, 12), item.text) << item.row;
        // Columns 33 and 45 lie on either side of the sample and must keep the plain attribute, so
        // the colour does not spill over.
        EXPECT_EQ(m.attr(item.row, 33), 0x07) << item.row;
        EXPECT_EQ(sample_attrs(item.row), std::string(9, char(item.attr))) << item.row;
        EXPECT_EQ(m.attr(item.row, 45), 0x07) << item.row;
    }
    EXPECT_EQ(m.text(18, 25, 28), "   Enter number to change   ");
    EXPECT_EQ(m.text(19, 25, 28), "       ESC to exit.         ");
    EXPECT_EQ(m.cursor_row(), 19);
    EXPECT_EQ(m.cursor_col(), 50);
    EXPECT_EQ(m.cursor_shape() & 0x2000, 0);   // the cursor stays visible
}

TEST_F(ColorsDialogTest, ANumberNamesTheItemBeingEdited) {
    const struct {
        const char* key;
        const char* row18;
    } cases[] = {
        {"1", " Change RX DATA attributes"}, {"2", " Change TX DATA attributes"},
        {"3", " Change STATUS  attributes"}, {"4", " Change EDITOR  attributes"},
        {"5", " Change DIRECT  attributes"},
    };
    start();
    for (const auto& c : cases) {
        m.type(c.key);
        m.run();
        EXPECT_EQ(m.text(18, 25, 28), std::string(" ") + c.row18 + " ") << c.key;
        EXPECT_EQ(m.text(19, 25, 28), "    F1 - fore   F2 - back   ") << c.key;
        // Ends the item, so that the next number is read by the list and not by the editor.
        press("Enter");
        EXPECT_EQ(m.text(18, 25, 28), "   Enter number to change   ") << c.key;
    }
}

TEST_F(ColorsDialogTest, AnyOtherKeyShowsTheEditHelpThenRedrawsTheList) {
    start();
    m.type("x");
    m.run();
    EXPECT_TRUE(m.running());
    EXPECT_EQ(m.text(18, 25, 28), "   Enter number to change   ");
}

// Starts the editor on rx_color and notes the value after each key. Running the machine between
// keys makes the single steps visible, and the sample on the screen must follow each one. The
// editor is still waiting for a key when this returns.
std::vector<uint8_t> steps(pc::Headless& m, uint8_t from, std::string_view key, int count) {
    std::vector<uint8_t> seen;
    config.rx_color = from;
    m.start(edit_rx_color);
    m.run();
    for (int i = 0; i < count; ++i) {
        m.key(key);
        m.run();
        seen.push_back(config.rx_color);
        EXPECT_EQ(m.row_attrs(12).substr(35, 9), std::string(9, char(config.rx_color)));
    }
    return seen;
}

TEST_F(ColorsDialogTest, F1StepsTheForegroundAndWraps) {
    // From 0x0F the foreground goes to 0x00 without a carry into the background.
    std::vector<uint8_t> want = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00, 0x01};
    EXPECT_EQ(steps(m, 0x07, "F1", 10), want);
}

TEST_F(ColorsDialogTest, F2StepsTheBackgroundAndWraps) {
    // The background counts from 0 to 7 and then starts again, so 0x77 is followed by 0x07. The
    // foreground 7 stays throughout.
    std::vector<uint8_t> want = {0x17, 0x27, 0x37, 0x47, 0x57, 0x67, 0x77, 0x07};
    EXPECT_EQ(steps(m, 0x07, "F2", 8), want);
}

// Calls the editor directly from the test, on a local byte, to try starting values with the blink
// bit, 0x80, set. For 0x9F and F1 the foreground wraps from F to 0, the background stays 1 and
// blink goes, which gives 0x10.
TEST(ColorsEditAttr, OneStepFromEachStart) {
    const struct {
        uint8_t from;
        const char* key;
        uint8_t want;
    } cases[] = {
        {0x87, "F1", 0x08},   // blink is lost at the first step
        {0x87, "F2", 0x17},
        {0xF7, "F2", 0x07},
        {0x9F, "F1", 0x10},
        {0x07, ";", 0x08},    // the characters with F1's and F2's codes act the same
        {0x07, "<", 0x17},
        {0x4E, "x", 0x4E},    // any other key only repaints
        {0x4E, "Alt-D", 0x4E},
    };
    for (const auto& c : cases) {
        pc::Headless m;
        uint8_t attr = c.from;
        // A string of one character is typed as that character; a longer one is the name of a key.
        if (c.key[1] == '\0') m.type(c.key);
        else m.key(c.key);
        // Has to be queued before the call, because cfg_edit_attr runs within the test and returns
        // when it reads the key that ends it.
        m.key("Enter");
        cfg_edit_attr(12, 36, &attr);
        EXPECT_EQ(attr, c.want) << int(c.from) << " " << c.key;
        EXPECT_EQ(m.attr(12, 36), c.want);
        EXPECT_EQ(m.attr(12, 44), c.want);
        EXPECT_EQ(m.attr(12, 45), 0x07);   // 9 cells and no more
        EXPECT_EQ(m.attr(12, 35), 0x07);
    }
}

TEST_F(ColorsDialogTest, EnterAndEscEndAnItemOnlyEscInTheListLeaves) {
    start();
    m.type("1");
    press("F1");
    press("Enter");                      // ends the item, keeps the colour
    EXPECT_EQ(config.rx_color, 0x08);
    press("Enter");                      // in the list: only redraws
    EXPECT_TRUE(m.running());
    EXPECT_EQ(sample_attrs(12), std::string(9, '\x08'));
    m.type("2");
    press("F2");
    press("Esc");                        // ends the item, keeps the colour
    EXPECT_TRUE(m.running());
    EXPECT_EQ(config.tx_color, 0x1F);
    // Ending an item changes config in memory but writes nothing; the file appears when the list
    // is left.
    EXPECT_FALSE(m.file_exists("KORVANE.CFG"));
    press("Esc");                        // in the list: leaves
    EXPECT_TRUE(m.ended());
    std::string file = m.read_file("KORVANE.CFG");
    ASSERT_EQ(file.size(), 512u);
    // Bytes 5 and 6 of the record are rx_color and tx_color.
    EXPECT_EQ(file[5], 0x08);
    EXPECT_EQ(file[6], 0x1F);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

TEST_F(ColorsDialogTest, LeavingRestoresTheCharactersAndDerivesTheBrowserColours) {
    for (int r = 1; r <= 25; ++r) scr_fill_attr(r, 1, uint8_t('A' + r), 0x4E, 80, 0);
    std::string before;
    // Takes the characters without their attributes: what is checked is that the text under the
    // dialog returns, not its colours.
    for (int r = 1; r <= 25; ++r) before += m.row_text(r);
    start();
    m.type("5");
    press("F2");
    press("Enter");
    m.type("3");
    press("F2");
    press("Enter");
    press("Esc");
    EXPECT_TRUE(m.ended());
    std::string after;
    for (int r = 1; r <= 25; ++r) after += m.row_text(r);
    EXPECT_EQ(after, before);
    EXPECT_EQ(config.dir_color, 0x17);
    EXPECT_EQ(config.status_color, 0x1F);
    // browse_attr follows dir_color, while the directory and box attributes both follow
    // status_color. They must be up to date once the dialog has ended.
    EXPECT_EQ(browse_attr, 0x17);
    EXPECT_EQ(browse_dir_attr, 0x1F);
    EXPECT_EQ(browse_box_attr, 0x1F);
}

TEST_F(ColorsDialogTest, AFailedSaveIsShownAndTheColoursStayInUse) {
    mkdir(m.c_path("KORVANE.CFG").c_str(), 0755);   // a folder in the file's place
    start();
    m.type("1");
    press("F2");
    press("Enter");
    press("Esc");
    ASSERT_TRUE(m.running());
    bool shown = false;
    for (int r = 1; r <= 25; ++r) shown |= m.row_text(r).find("SETTINGS NOT SAVED") != std::string::npos;
    EXPECT_TRUE(shown);
    // The dialog does not end until the message has been answered.
    press("Enter");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(config.rx_color, 0x17);
    // The screen's top left cell is in the new receive colour, so the change takes effect although
    // it was not saved.
    EXPECT_EQ(m.attr(1, 1), 0x17);
}

}  // namespace
