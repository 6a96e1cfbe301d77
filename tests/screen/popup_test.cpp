/*
 * Tests the message box by its look on the page, the key it returns and the state it leaves
 * behind. Where the open box matters, show_box runs as a program: run() comes back true while the
 * box waits for a key, the test inspects the page, then supplies a key and runs it to the end. The
 * other tests queue the key first and call popup_box() directly, which then returns without
 * waiting. The program takes no arguments, so its input and result pass through shown_lines,
 * shown_attr and returned_key, which must be set before start().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/popup.h"
#include "screen/screen.h"
#include "screen_fixture.h"

namespace {

constexpr uint16_t HIDDEN_SHAPE = 0x2000;

// The box shown by a program on the machine, looked at while it waits.
std::vector<const char*> shown_lines;
uint8_t shown_attr = 0;
uint16_t returned_key = 0;

void show_box() { returned_key = popup_box(shown_lines.data(), shown_attr); }

// Expected corners, 1-based and inclusive. For n lines, the longest of w characters, they follow
// top = (24 - n) / 2 and left = 38 - w / 2, both rounded down, with n + 2 rows and w + 4 columns.
// Four lines of at most 16 characters give rows 10 to 15 and columns 30 to 49. One more line than
// 22, or one more character than 75, would put the corner at 0.
struct PlacementCase {
    const char* name;
    std::vector<std::string> lines;   // without the closing empty string
    int top, left, bottom, right;
};

class PopupPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PopupPlacement, BoxIsCentredAndSizedFromItsLines) {
    const PlacementCase& c = GetParam();
    pc::Headless m;
    fill_pattern(m);
    put_cursor(20, 70);
    std::string before = page_snapshot(m);
    shown_lines.clear();
    // Only pointers are stored; the strings belong to the test parameter, which outlives the run.
    // The empty string added below ends the list.
    for (const auto& line : c.lines) shown_lines.push_back(line.c_str());
    shown_lines.push_back("");
    shown_attr = 0;

    m.start(show_box);
    ASSERT_TRUE(m.run());   // waiting for the key
    EXPECT_EQ(m.cursor_shape(), HIDDEN_SHAPE);
    int width = c.right - c.left + 1;
    EXPECT_EQ(m.text(c.top, c.left, width), "\xC9" + std::string(size_t(width - 2), '\xCD') + "\xBB");
    EXPECT_EQ(m.text(c.bottom, c.left, width), "\xC8" + std::string(size_t(width - 2), '\xCD') + "\xBC");
    // Attribute 0 asks for the default, which shows as 4Fh on the whole box.
    for (int r = c.top; r <= c.bottom; ++r)
        EXPECT_EQ(m.row_attrs(r).substr(size_t(c.left - 1), size_t(width)), std::string(size_t(width), '\x4F')) << r;
    for (size_t j = 0; j < c.lines.size(); ++j) {
        int row = c.top + int(j) + 1;
        std::string inner = m.text(row, c.left + 1, width - 2);
        // A leading '-' makes the line a rule across the inner width, whatever follows it, though
        // its text still counts towards the width. Other lines get one space before them and are
        // padded after: in a box 20 wide, 9 characters leave 20 - 3 - 9 = 8 spaces.
        std::string expected = c.lines[j][0] == '-' ? std::string(size_t(width - 2), '\xC4')
                                                    : " " + c.lines[j] + std::string(size_t(width - 3) - c.lines[j].size(), ' ');
        EXPECT_EQ(inner, expected) << row;
        EXPECT_EQ(m.ch(row, c.left), 0xBA);
        EXPECT_EQ(m.ch(row, c.right), 0xBA);
    }
    // The cells round the box are untouched.
    if (c.left > 1) {
        // A cell is two bytes, character first. The column left of the box is c.left - 1, or
        // c.left - 2 counted from 0.
        EXPECT_EQ(m.ch(c.top, c.left - 1), uint8_t(before[size_t(((c.top - 1) * 80 + c.left - 2) * 2)]));
    }
    if (c.bottom < 25) {
        EXPECT_EQ(m.ch(c.bottom + 1, c.left), uint8_t(before[size_t((c.bottom * 80 + c.left - 1) * 2)]));
    }

    m.type("n");
    m.run();
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(returned_key, 'n');
    EXPECT_EQ(page_snapshot(m), before);
    EXPECT_EQ(m.cursor_row(), 20);
    EXPECT_EQ(m.cursor_col(), 70);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

INSTANTIATE_TEST_SUITE_P(
    Popup, PopupPlacement,
    ::testing::Values(
        PlacementCase{"rule_between_text", {"Sixteen chars ok", "-", "nine ch..", "eleven ch.."}, 10, 30, 15, 49},
        PlacementCase{"empty_list", {}, 12, 38, 13, 41},
        PlacementCase{"exit_prompt", {" EXIT TO DOS ", "-", "    Y/N"}, 10, 32, 14, 48},
        PlacementCase{"rule_with_text", {"-rule whatever it holds", "short"}, 11, 27, 14, 53},
        PlacementCase{"widest_that_fits", {std::string(75, 'w')}, 11, 1, 13, 79},
        PlacementCase{"tallest_that_fits", std::vector<std::string>(22, "line"), 1, 36, 24, 43}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
    const char* key;
    uint16_t value;
};

class PopupKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PopupKey, ReturnsCharacterLowOrScanCodeHigh) {
    pc::Headless m;
    std::string name = GetParam().key;
    // The key is queued before the box opens, so popup_box() finds it at once.
    if (name.size() == 1)
        m.type(name);
    else
        m.key(name);
    const char* lines[] = {" QUESTION ", "-", "Y/N", ""};
    // A key with a character gives it in the low byte, Esc and Enter included. One without gives
    // its scan code in the high byte, so F1 is 3B00h.
    EXPECT_EQ(popup_box(lines, 0), GetParam().value);
    EXPECT_FALSE(key_waiting());
}

INSTANTIATE_TEST_SUITE_P(Popup, PopupKey,
                         ::testing::Values(KeyCase{"Y", 0x0059}, KeyCase{"y", 0x0079}, KeyCase{"F1", 0x3B00},
                                           KeyCase{"Alt-X", 0x2D00}, KeyCase{"Grey-PgUp", 0x4900},
                                           KeyCase{"Esc", 0x001B}, KeyCase{"Enter", 0x000D}),
                         [](const auto& info) {
                             std::string name = info.param.key;
                             if (name.size() == 1) name = name == "Y" ? "shift_Y" : "plain_y";
                             // Test names may hold only letters, digits and underscores, so
                             // "Alt-X" becomes "Alt_X".
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(Popup, KeyTypedAheadAfterTheAnswerStaysQueued) {
    pc::Headless m;
    m.type("yq");
    const char* lines[] = {"Sure?", ""};
    EXPECT_EQ(popup_box(lines, 0), 0x0079);
    ASSERT_TRUE(key_waiting());
    EXPECT_EQ(read_key_byte(), 'q');
}

class PopupCursor : public ::testing::TestWithParam<bool> {};

TEST_P(PopupCursor, IsNormalAfterwardsWhateverItWasBefore) {
    bool mono = GetParam();
    pc::Headless m(mono);
    // Start from a shape that is not the normal one, so that merely putting the old shape back
    // would fail.
    con_cursor_type(CON_SOLID_CURSOR);
    m.type("x");
    const char* lines[] = {"Note", ""};
    popup_box(lines, 0);
    EXPECT_EQ(m.cursor_shape(), mono ? 0x0B0C : 0x0607);
}

INSTANTIATE_TEST_SUITE_P(Popup, PopupCursor, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "mode7" : "colour"); });

TEST(Popup, GivenAttributeColoursFrameBackgroundAndText) {
    pc::Headless m;
    shown_lines = {"Colour", "-", "x", ""};
    shown_attr = 0x1E;
    m.start(show_box);
    ASSERT_TRUE(m.run());
    // n = 3, w = 6: rows 10 to 14, columns 35 to 44
    for (int r = 10; r <= 14; ++r) EXPECT_EQ(m.row_attrs(r).substr(34, 10), std::string(10, '\x1E')) << r;
    EXPECT_EQ(m.text(11, 37, 6), "Colour");
    m.key("F1");
    m.run();
    EXPECT_EQ(returned_key, 0x3B00);
}

TEST(Popup, NullLineShowsEmptyAndDoesNotEndTheList) {
    pc::Headless m;
    shown_lines = {"top", nullptr, "bottom", ""};
    shown_attr = 0;
    m.start(show_box);
    ASSERT_TRUE(m.run());
    // n = 3, w = 6
    EXPECT_EQ(m.text(11, 36, 8), " top    ");
    // The null line still takes its row and counts in n, so the list ends only at the empty
    // string.
    EXPECT_EQ(m.text(12, 36, 8), std::string(8, ' '));
    EXPECT_EQ(m.text(13, 36, 8), " bottom ");
    EXPECT_EQ(m.text(14, 35, 10), "\xC8" + std::string(8, '\xCD') + "\xBC");
    m.type("y");
    m.run();
    EXPECT_EQ(returned_key, 'y');
}

TEST(Popup, WithoutMemoryForTheBoxNothingIsLeftOnTheScreen) {
    pc::Headless m;
    fill_pattern(m);
    put_cursor(2, 5);
    std::string before = page_snapshot(m);
    // The first allocation is the window's record, so the second one fails here.
    m.fail_allocation(2);   // the box's saved cells
    m.type("y");
    const char* lines[] = {" EXIT TO DOS ", "-", "    Y/N", ""};
    // The question cannot be seen, yet the key is still read and returned.
    EXPECT_EQ(popup_box(lines, 0), 'y');
    constexpr char message[] = "Out of memory allocating window space.";
    std::string expected = before;   // only the message changed the page
    // The message starts at the cursor, row 2, column 5: cell 1 * 80 + 4, byte 168. Only character
    // bytes are replaced, so the attributes below must stay. The bound leaves out the closing
    // zero.
    for (size_t i = 0; i + 1 < sizeof message; ++i) expected[(1 * 80 + 4 + i) * 2] = message[i];
    EXPECT_EQ(page_snapshot(m), expected);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

}  // namespace
