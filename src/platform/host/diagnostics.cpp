/*
 * Draws two check pages on the virtual PC: one names each key as it is pressed, the other shows
 * the whole character set. The key test prints through standard output and ends on two Esc codes
 * in a row. The character page writes character and attribute bytes straight into video memory, at
 * cells placed by charset_row, charset_col and charset_attr.
 */
#include "platform/host/diagnostics.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"

namespace host {

namespace {

constexpr const char* KEYTEST_HEADING =
    "KORVANE key test: each key shows its BIOS code. Esc twice ends the test.\n\n";
constexpr const char* KEYTEST_END = "Key test ended.\n";
constexpr uint16_t ESC_KEY = 0x011B;

constexpr std::string_view CHARSET_TITLE = "KORVANE character set: all 256 codes in four attributes. Any key ends.";
constexpr std::string_view CHARSET_DIGITS = "0123456789ABCDEF";
constexpr std::string_view CHARSET_LEGEND_COLOR = "07h normal   1Fh white on blue   4Eh yellow on red   F0h blinking";
constexpr std::string_view CHARSET_LEGEND_MONO = "07h normal   0Fh intense   01h underline   70h reverse";
constexpr std::array<uint8_t, 4> CHARSET_ATTRS_COLOR = {0x07, 0x1F, 0x4E, 0xF0};
constexpr std::array<uint8_t, 4> CHARSET_ATTRS_MONO = {0x07, 0x0F, 0x01, 0x70};
constexpr int CHARSET_TOP = 3;         // row of code 00h
constexpr int CHARSET_LEFT = 4;        // column of the first block
// A block is 16 columns and a gap of 3. The four start at columns 4, 23, 42 and 61, so the last
// ends at 76, inside the 80 of a row.
constexpr int CHARSET_BLOCK_STEP = 19;
constexpr int CHARSET_LEGEND_ROW = 20;
constexpr uint8_t TEXT_ATTR = 0x07;

void put_text(int row, int col, std::string_view text) {
    bool mono = pc::video_mode() == 7;
    // Two bytes a cell: row 3, column 4 is cell 244, offset 488. Text is not clipped at the end of
    // the row.
    uint8_t* cell = real_memory(mono ? VIDEO_MONO_SEGMENT : VIDEO_COLOR_SEGMENT, uint16_t((row * 80 + col) * 2));
    for (char ch : text) {
        *cell++ = uint8_t(ch);
        *cell++ = TEXT_ATTR;
    }
}

}  // namespace

std::string key_description(uint16_t code) {
    for (const pc::NamedKey& k : pc::NAMED_KEYS)
        if (k.code == code) return std::string(k.name);
    uint8_t ch = uint8_t(code);
    uint8_t scan = uint8_t(code >> 8);
    // The scan code must be the letter's own, as other keys give the same control characters.
    // 2E03h has character 3 and the scan code of C, so it is Ctrl-C.
    if (ch >= 1 && ch <= 26 && scan == pc::ASCII_SCAN[size_t('a' + ch - 1)])
        return std::string("Ctrl-") + char('A' + ch - 1);
    if (ch >= 0x20 && ch != 0x7F && code == pc::key_for_char(ch)) return std::string("'") + char(ch) + "'";
    if (ch == 0 && scan != 0) return "extended key";
    if (ch < 0x20) return "control character";
    return "character";
}

void keytest_main() {
    con_clear_screen();
    con_cursor_type(CON_NORMAL_CURSOR);
    std_out(KEYTEST_HEADING);
    uint16_t previous = 0;
    for (;;) {
        uint16_t code = read_key();
        std_printf("%04X  %s\n", code, key_description(code).c_str());
        // The two must be adjacent: a different key between them replaces previous and the count
        // starts again.
        if (code == ESC_KEY && previous == ESC_KEY) break;
        previous = code;
    }
    std_out(KEYTEST_END);
}

int charset_row(int ch) { return CHARSET_TOP + ch / 16; }
int charset_col(int block, int ch) { return CHARSET_LEFT + block * CHARSET_BLOCK_STEP + ch % 16; }
uint8_t charset_attr(int block, bool monochrome) {
    return (monochrome ? CHARSET_ATTRS_MONO : CHARSET_ATTRS_COLOR)[size_t(block)];
}

void charset_main() {
    con_clear_screen();
    con_cursor_type(CON_NO_CURSOR);
    bool mono = pc::video_mode() == 7;
    uint16_t segment = mono ? VIDEO_MONO_SEGMENT : VIDEO_COLOR_SEGMENT;
    put_text(0, 0, CHARSET_TITLE);
    for (int block = 0; block < 4; ++block) put_text(CHARSET_TOP - 1, charset_col(block, 0), CHARSET_DIGITS);
    for (int ch = 0; ch < 256; ++ch) {
        if (ch % 16 == 0) {
            char label[4];
            std::snprintf(label, sizeof label, "%X0", ch / 16);
            put_text(charset_row(ch), 0, label);
        }
        for (int block = 0; block < 4; ++block) {
            // Codes such as 07h, 0Ah and 0Dh would act as controls if teletyped; stored in video
            // memory they show as characters.
            uint8_t* cell = real_memory(segment, uint16_t((charset_row(ch) * 80 + charset_col(block, ch)) * 2));
            cell[0] = uint8_t(ch);
            cell[1] = charset_attr(block, mono);
        }
    }
    put_text(CHARSET_LEGEND_ROW, CHARSET_LEFT, mono ? CHARSET_LEGEND_MONO : CHARSET_LEGEND_COLOR);
    read_key();
    con_clear_screen();
}

}  // namespace host
