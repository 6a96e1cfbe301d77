// The console's line reader (the alert text's entry): what is typed is
// kept and echoed at the cursor; a control character typed is a character
// of the text, shown as its glyph, never acted on (a line feed scrolled the
// whole page, a BEL rang).
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"

namespace {

TEST(LineReader, ControlsTypedAreShownAsTheirGlyphs) {
    pc::Headless m;
    for (int r = 1; r <= 25; ++r) {
        std::string row = "row " + std::to_string(r);
        for (size_t c = 0; c < row.size(); ++c) m.page()[((r - 1) * 80 + int(c)) * 2] = uint8_t(row[c]);
    }
    bios_set_cursor(6, 31);   // row 7, column 32: "New text: " ends there
    m.type("a");
    m.key(0x240A);   // Ctrl-J: a line feed
    m.type("b");
    m.key(0x2207);   // Ctrl-G: a bell
    m.key("Tab");
    m.key("Esc");
    m.key("Backspace");   // takes the Esc out again
    m.key("Enter");
    char entry[22] = {20};
    EXPECT_STREQ(con_read_line(entry), "a\nb\a\t");
    EXPECT_EQ(entry[1], 5);
    EXPECT_EQ(m.text(7, 32, 6), std::string("a\nb\a\t "));
    EXPECT_EQ(m.cursor_row(), 7);
    EXPECT_EQ(m.cursor_col(), 37);
    for (int r = 1; r <= 25; ++r) {
        std::string row = "row " + std::to_string(r);
        EXPECT_EQ(m.text(r, 1, int(row.size())), row) << "the page moved";
    }
    EXPECT_TRUE(m.tones().empty()) << "the BEL rang";
}

}  // namespace
