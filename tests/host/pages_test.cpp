// The code page's glyphs, the text handed back to the user's terminal, and
// the built-in key test and character set pages on the headless PC.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/headless/headless.h"
#include "platform/host/cp437.h"
#include "platform/host/diagnostics.h"
#include "platform/host/terminal.h"

// Codes below 0x20 and 0x7F have pictures on this page, not control meanings: 0x0D is a music note
// and 0x1B a left arrow. Code 0x00 is the one that gives a plain blank, and 0xFF gives the
// no-break space.
TEST(CodePage437, SpotChecks) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    } const cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'},
        {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x9B, U'\u00A2'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
        {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xFE, U'\u25A0'},
        {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(host::CP437[c.byte], c.glyph) << std::hex << int(c.byte);
}

TEST(CodePage437, EveryGlyphIsPrintableAndItsOwn) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        char32_t g = host::CP437[size_t(b)];
        EXPECT_GE(g, U' ') << b;
        // A glyph in this range would be obeyed by a terminal instead of shown. The no-break space
        // of code 0xFF, U+00A0, lies just above it and passes.
        EXPECT_FALSE(g >= 0x7F && g < 0xA0) << b;   // DEL and the C1 controls
        // Code 0 shares the blank with 0x20, so it stays out of the set; from 1 on, insert()
        // reports false for a glyph met before.
        if (b != 0) {
            EXPECT_TRUE(seen.insert(g).second) << "twice: " << b;
        }
    }
    // The way back is checked for the upper half only, where a glyph must return to the byte it
    // came from.
    for (int b = 0x80; b < 0x100; ++b) EXPECT_EQ(host::cp437_from_unicode(host::CP437[size_t(b)]), uint8_t(b));
    EXPECT_EQ(host::cp437_from_unicode(U'\u263A'), std::nullopt);   // a typed face is no Ctrl-A
    EXPECT_EQ(host::cp437_from_unicode(U'\u20AC'), std::nullopt);
}

TEST(TerminalText, ProgramOutputForTheUsersTerminal) {
    // CR LF becomes a bare LF, and tab and newline pass through. ESC turns into its arrow glyph,
    // so "[31m" is left as harmless-looking text and no colour changes.
    EXPECT_EQ(host::terminal_text("Bye\r\n\tC:\\\x1b[31m\x07\xb3\n"), "Bye\n\tC:\\\u2190[31m\u2022\u2502\n");
}

TEST(KeyTestPage, ShowsTheCodeOfEachKeyUntilEscTwice) {
    pc::Headless m;
    m.start(host::keytest_main);
    // Each key takes one row from row 3 on. The Esc on row 5 is followed by Ctrl-M and so ends
    // nothing; the two in a row on rows 7 and 8 do, and row 9 has the closing line.
    for (const char* k : {"F1", "Alt-X", "Esc", "Ctrl-M", "Esc", "Esc"}) m.key(k);
    m.type("a");   // after the end: not read
    m.run();
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.exit_status(), 0);
    EXPECT_EQ(m.text(1, 1, 17), "KORVANE key test:");
    EXPECT_EQ(m.row_text(3).substr(0, 8), "3B00  F1");
    EXPECT_EQ(m.row_text(4).substr(0, 11), "2D00  Alt-X");
    EXPECT_EQ(m.row_text(5).substr(0, 9), "011B  Esc");
    EXPECT_EQ(m.row_text(6).substr(0, 12), "320D  Ctrl-M");
    EXPECT_EQ(m.row_text(8).substr(0, 9), "011B  Esc");
    EXPECT_EQ(m.row_text(9).substr(0, 15), "Key test ended.");
    // the codes stay readable after the screen is given back
    EXPECT_NE(m.stdout_text().find("2D00  Alt-X\n"), std::string::npos);
}

// The high byte is the scan code, the low byte the character. Enter and Ctrl-M both carry 0x0D, so
// only the scan codes 0x1C and 0x32 tell them apart.
TEST(KeyTestPage, DescribesKeys) {
    struct Case {
        uint16_t code;
        const char* text;
    } const cases[] = {
        {0x3B00, "F1"},  {0x2E03, "Ctrl-C"}, {0x1E61, "'a'"},      {0x1C0D, "Enter"},
        {0x320D, "Ctrl-M"}, {0x0082, "'\x82'"}, {0xEE00, "extended key"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::key_description(c.code), c.text) << std::hex << c.code;
}

TEST(CharsetPage, HoldsEveryCodeInFourAttributes) {
    for (bool mono : {false, true}) {
        pc::Headless m(mono);
        m.start(host::charset_main);
        m.run();
        // The page waits for a key, so run() comes back with the program still active and its
        // cells can be read.
        ASSERT_TRUE(m.running());
        for (int ch = 0; ch < 256; ++ch) {
            for (int block = 0; block < 4; ++block) {
                // The charset functions count from 0, the machine's screen from 1.
                int row = host::charset_row(ch) + 1;
                int col = host::charset_col(block, ch) + 1;
                EXPECT_EQ(m.ch(row, col), ch) << ch << " block " << block;
                EXPECT_EQ(m.attr(row, col), host::charset_attr(block, mono)) << ch;
            }
        }
        // Bit 5 of the cursor's start line, 0x2000 in the shape word, hides the cursor.
        EXPECT_EQ(m.cursor_shape() & 0x2000, 0x2000);
        m.key("Space");
        m.run();
        EXPECT_TRUE(m.ended());
    }
}
