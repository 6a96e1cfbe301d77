// The line-input field: key sequences and what they leave in the text, the
// field and the cursor; its colours; how it is left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/keys.h"
#include "screen/line_input.h"
#include "screen/screen.h"
#include "screen_fixture.h"

namespace {

constexpr int ROW = 5, COL = 20;
constexpr uint8_t UNDER = 0x1E;       // yellow on blue ...
constexpr uint8_t FIELD = 0x60;       // ... gives black on brown

// What the program gets: the arguments, and what came back.
struct Call {
    int16_t max_len = 12;
    int16_t upper = 1;
    const char* accepted = nullptr;
    char text[64] = "";
    int16_t result = -1;
};
Call call;

void run_field() { call.result = line_input(call.max_len, call.text, call.upper, call.accepted); }

// A key by its name, else the characters typed.
void press(pc::Headless& m, const std::string& k) {
    if (pc::key_by_name(k)) m.key(k);
    else m.type(k);
}

int beeps(pc::Headless& m) {
    int n = 0;
    for (const auto& t : m.tones()) n += t.hertz != 0;
    return n;
}

// The field's row under a colour of its own, the cursor at its start.
void prepare(pc::Headless& m) {
    scr_fill_attr(ROW, 1, '.', UNDER, 80, 0);
    put_cursor(ROW, COL);
}

}  // namespace

TEST(LineInput, KeySequences) {
    const struct {
        const char* given;
        int16_t max_len;
        int16_t upper;
        std::vector<std::string> keys;
        const char* shown;   // the text while the field is open
        int cursor;          // cells right of the field's start
        int beeps;
        const char* accepted = nullptr;
    } cases[] = {
        {"ABC", 12, 1, {}, "ABC", 0, 0},                          // the cursor starts on the first character
        {"ABC", 12, 1, {"x"}, "XBC", 1, 0},                       // overwrite
        {"ABC", 12, 0, {"x"}, "xBC", 1, 0},                       // no upper-casing
        {"ABC", 12, 1, {"End", "d"}, "ABCD", 4, 0},
        {"ABC", 3, 1, {"End", "x"}, "ABC", 3, 1},                 // full: beeps in overwrite ...
        {"ABC", 3, 1, {"End", "Ins", "x"}, "ABC", 3, 1},          // ... and in insert mode
        {"ABC", 3, 1, {"Home", "Ins", "x"}, "XAB", 1, 0},         // the third character drops off
        {"ABC", 3, 1, {"End", "Left", "Ins", "x"}, "ABX", 3, 0},
        {"ABC", 3, 1, {"xyzw"}, "XYZ", 3, 1},
        {"ABCDEFGHIJ", 5, 1, {}, "ABCDE", 0, 0},                  // cut to the field
        {"", 12, 1, {"ab\t"}, "AB\t", 3, 0},                      // TAB is taken
        {"", 12, 1, {"\x82"}, "", 0, 1},                          // nothing from 80h up
        {"AB", 12, 1, {"Backspace"}, "AB", 0, 0},                 // at the start: nothing, no beep
        {"AB", 12, 1, {"Left"}, "AB", 0, 1},
        {"", 12, 1, {"Right"}, "", 0, 0},
        {"AB", 12, 1, {"End", "Right"}, "AB", 2, 1},
        {"AB", 12, 1, {"End", "Home", "Right", "Right", "Right"}, "AB", 2, 1},
        {"AB", 12, 1, {"F1", "PgUp", "Alt-X", "Up"}, "AB", 0, 0},  // extended keys do nothing
        {"ABCD", 12, 1, {"Right", "Del"}, "ACD", 1, 0},
        {"ABCD", 12, 1, {"End", "Del"}, "ABCD", 4, 0},
        {"ABCD", 12, 1, {"Right", "Ctrl-End"}, "A", 1, 0},
        {"ABCD", 12, 1, {"End", "Backspace", "Backspace"}, "AB", 2, 0},
        {"ABCD", 12, 1, {"Right", "Right", "Ins", "x"}, "ABXCD", 3, 0},
        {"ABCD", 12, 1, {"Right", "Ins", "Ins", "x"}, "AXCD", 2, 0},  // back to overwrite
        {"", 12, 1, {"1a2"}, "12", 2, 1, "0123456789"},          // the caller's set
    };
    for (const auto& c : cases) {
        std::string label = std::string("'") + c.given + "' in " + std::to_string(c.max_len);
        for (const auto& k : c.keys) label += " " + k;
        SCOPED_TRACE(label);
        pc::Headless m;
        prepare(m);
        call = Call{};
        call.max_len = c.max_len;
        call.upper = c.upper;
        call.accepted = c.accepted;
        std::strcpy(call.text, c.given);
        for (const auto& k : c.keys) press(m, k);
        m.start(run_field);
        ASSERT_TRUE(m.run());
        std::string shown = c.shown;
        EXPECT_EQ(m.text(ROW, COL, c.max_len), shown + std::string(size_t(c.max_len) - shown.size(), ' '));
        EXPECT_EQ(m.cursor_row(), ROW);
        EXPECT_EQ(m.cursor_col(), COL + c.cursor);
        EXPECT_EQ(beeps(m), c.beeps);
        m.key("Enter");
        EXPECT_FALSE(m.run());
        EXPECT_EQ(call.result, 0);
        EXPECT_STREQ(call.text, c.shown);
    }
}

TEST(LineInput, TheFieldTakesTheCellsForegroundAsItsBackground) {
    const struct {
        uint8_t under, field;
    } cases[] = {{0x07, 0x70}, {0x0F, 0x70}, {0x1E, 0x60}, {0x9C, 0x40}};
    for (const auto& c : cases) {
        pc::Headless m;
        scr_fill_attr(ROW, 1, ' ', c.under, 80, 0);
        put_cursor(ROW, COL);
        call = Call{};
        call.max_len = 4;
        m.start(run_field);
        ASSERT_TRUE(m.run());
        std::string want = char(c.under) + std::string(4, char(c.field)) + char(c.under);
        EXPECT_EQ(m.row_attrs(ROW).substr(COL - 2, 6), want) << std::hex << int(c.under);
        m.key("Esc");
        m.run();
    }
}

TEST(LineInput, LeavingRestoresTheCellsAndTheCursor) {
    for (const char* leave : {"Enter", "Esc"}) {
        SCOPED_TRACE(leave);
        pc::Headless m;
        prepare(m);
        call = Call{};
        std::strcpy(call.text, "OLD");
        m.type("new");
        m.key("Ins");
        m.start(run_field);
        ASSERT_TRUE(m.run());
        EXPECT_EQ(m.cursor_shape(), 0x0205);   // the insert block
        m.key(leave);
        EXPECT_FALSE(m.run());
        // Esc says so but keeps what was typed
        EXPECT_EQ(call.result, std::string(leave) == "Esc" ? LINE_ESC : 0);
        EXPECT_STREQ(call.text, "NEW");
        EXPECT_EQ(m.text(ROW, COL, 14), "NEW         ..");
        EXPECT_EQ(m.row_attrs(ROW).substr(COL - 1, 13), std::string(13, char(UNDER)));
        EXPECT_EQ(m.cursor_row(), ROW);
        EXPECT_EQ(m.cursor_col(), COL);
        EXPECT_EQ(m.cursor_shape() & 0x2000, 0);   // a visible, normal cursor
        EXPECT_NE(m.cursor_shape(), 0x0205);
    }
}

TEST(LineInput, PollingGivesCharactersHighAndScanCodesLow) {
    pc::Headless m;
    EXPECT_EQ(line_poll_key(), 0);
    m.type("A");
    m.key("Home");
    m.key("Enter");
    m.key("Grey-PgUp");
    EXPECT_EQ(line_poll_key(), 0x4100);
    EXPECT_EQ(line_poll_key(), 0x0047);
    EXPECT_EQ(line_poll_key(), 0x0D00);
    EXPECT_EQ(line_poll_key(), 0x0049);
    EXPECT_EQ(line_poll_key(), 0);
}

TEST(LineInput, TheDefaultSetIsPrintableAsciiAndTab) {
    EXPECT_EQ(std::strlen(line_default_chars), 96u);
    for (int c = 1; c < 256; ++c) {
        bool printable = (c >= 0x20 && c <= 0x7E) || c == 0x09;
        EXPECT_EQ(std::strchr(line_default_chars, c) != nullptr, printable) << c;
    }
}
