// The settings dialogs as the terminal opens them: F4 recolours the
// terminal screen, F7 sets what the monitor listens for.
#include <cstring>
#include <string>

#include "screen/screen.h"
#include "terminal_fixture.h"

namespace {

std::string screen_chars(pc::Headless& m) {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += m.row_text(r);
    return all;
}

// Both end rows count, at one byte per cell: rows 1 to 22 give 22 * 80 = 1760 bytes.
std::string screen_attrs(pc::Headless& m, int from, int to) {
    std::string all;
    for (int r = from; r <= to; ++r) all += m.row_attrs(r);
    return all;
}

class SettingsKeysTest : public TerminalTest {
protected:
    // In the colours dialog: item, its keys, Enter.
    void edit_item(const char* item, std::initializer_list<const char*> keys) {
        type(item);
        for (const char* k : keys) press(k);
        press("Enter");
    }
};

TEST_F(SettingsKeysTest, F4RecoloursTheTerminalWithoutTouchingItsCharacters) {
    start();
    receive("N0CALL de N1CALL\r");
    type("half a line");
    std::string chars = screen_chars(m);
    int row = m.cursor_row(), col = m.cursor_col();
    press("F4");
    EXPECT_EQ(m.text(10, 32, 15), " Change Colors ");
    edit_item("1", {"F2"});
    // F2 raises the high digit, 0Fh to 1Fh; F1 then steps the low digit from Fh round to 0 without
    // a carry, which gives 10h.
    edit_item("2", {"F2", "F1"});
    press("Esc");
    EXPECT_EQ(config.rx_color, 0x17);
    EXPECT_EQ(config.tx_color, 0x10);
    EXPECT_EQ(screen_chars(m), chars);
    EXPECT_EQ(screen_attrs(m, 1, 22), std::string(22 * 80, '\x17'));
    // The status row and both transmit rows follow tx_color.
    EXPECT_EQ(screen_attrs(m, 23, 25), std::string(3 * 80, '\x10'));
    EXPECT_EQ(m.cursor_row(), row);   // back in the transmit window
    EXPECT_EQ(m.cursor_col(), col);
}

TEST_F(SettingsKeysTest, NewTextComesInTheNewColours) {
    start();
    press("F4");
    edit_item("1", {"F2", "F2"});
    edit_item("2", {"F2"});
    press("Esc");
    type("typed");
    EXPECT_EQ(m.row_attrs(25).substr(0, 5), std::string(5, '\x1F'));
    receive("heard\r");
    type("\r");
    EXPECT_EQ(m.text(19, 1, 5), "heard");
    EXPECT_EQ(m.attr(19, 1), 0x27);
    EXPECT_EQ(m.text(20, 1, 5), "typed");   // a sent line in the transmit colour
    EXPECT_EQ(m.attr(20, 1), 0x1F);
    // Cleared cells take the window's own attribute, so this shows that F4 changed the window
    // itself and not just the cells on screen.
    win_clear(rx_window);
    EXPECT_EQ(m.attr(22, 80), 0x27);
}

// Items 3 and 4 change config but no cell on this screen. Row 23 keeps its colour too, since it
// follows tx_color rather than status_color.
TEST_F(SettingsKeysTest, EditorAndStatusColoursLeaveTheTerminalScreenAlone) {
    start();
    std::string chars = screen_chars(m);
    std::string attrs = screen_attrs(m, 1, 25);
    press("F4");
    edit_item("3", {"F2"});
    edit_item("4", {"F1"});
    press("Esc");
    EXPECT_EQ(config.status_color, 0x1F);
    EXPECT_EQ(config.editor_color, 0x08);
    EXPECT_EQ(screen_chars(m), chars);
    EXPECT_EQ(screen_attrs(m, 1, 25), attrs);
}

TEST_F(SettingsKeysTest, F7SetsTheTextThatSoundsTheAlert) {
    start();
    receive("CQ N0CALL\r");
    EXPECT_TRUE(m.tones().empty());
    press("F7");
    EXPECT_EQ(m.text(3, 22, 17), "Old text: (empty)");
    type("N0CALL\r");
    EXPECT_EQ(m.row_text(3).find("Old text"), std::string::npos);   // closed
    // A line without the text stays silent, so the later tones come from the match and not from
    // the mere arrival of a line.
    receive("CQ DX\r");
    EXPECT_TRUE(m.tones().empty());
    receive("CQ N0CALL\r");
    EXPECT_EQ(m.tones().size(), 2u * 650);   // five sweeps of 130 tones
    // The alert text starts at byte 10 of the file. The length 7 is given because a string built
    // from the pointer alone would stop before the NUL.
    EXPECT_EQ(m.read_file("KORVANE.CFG").substr(10, 7), std::string("N0CALL\0", 7));
}

TEST_F(SettingsKeysTest, AnEmptiedAlertTextSoundsNoMore) {
    ConfigRecord record = config_defaults;
    std::strcpy(record.alert_text, "N0CALL");
    start(record);
    press("F7");
    EXPECT_EQ(m.text(3, 22, 16), "Old text: N0CALL");
    type("\ry");
    receive("CQ N0CALL\r");
    EXPECT_TRUE(m.tones().empty());
    // A NUL as first byte makes the text empty, whatever bytes follow it.
    EXPECT_EQ(m.read_file("KORVANE.CFG")[10], '\0');
}

}  // namespace
