// The PC keyboard's BIOS codes (INT 16h function 00h: scan code high,
// character low, 00h for extended keys) as one table, and the US layout's
// scan codes of the printable characters. Shared by the host's key decoder
// and the headless machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

struct NamedKey {
    std::string_view name;
    uint16_t code;
};

// clang-format off
inline constexpr std::array<NamedKey, 132> NAMED_KEYS = {{
    {"Esc", 0x011B}, {"Enter", 0x1C0D}, {"Ctrl-Enter", 0x1C0A}, {"Backspace", 0x0E08},
    {"Tab", 0x0F09}, {"Shift-Tab", 0x0F00}, {"Space", 0x3920},
    {"F1", 0x3B00}, {"F2", 0x3C00}, {"F3", 0x3D00}, {"F4", 0x3E00}, {"F5", 0x3F00},
    {"F6", 0x4000}, {"F7", 0x4100}, {"F8", 0x4200}, {"F9", 0x4300}, {"F10", 0x4400},
    {"F11", 0x8500}, {"F12", 0x8600},
    {"Shift-F1", 0x5400}, {"Shift-F2", 0x5500}, {"Shift-F3", 0x5600}, {"Shift-F4", 0x5700},
    {"Shift-F5", 0x5800}, {"Shift-F6", 0x5900}, {"Shift-F7", 0x5A00}, {"Shift-F8", 0x5B00},
    {"Shift-F9", 0x5C00}, {"Shift-F10", 0x5D00},
    {"Ctrl-F1", 0x5E00}, {"Ctrl-F2", 0x5F00}, {"Ctrl-F3", 0x6000}, {"Ctrl-F4", 0x6100},
    {"Ctrl-F5", 0x6200}, {"Ctrl-F6", 0x6300}, {"Ctrl-F7", 0x6400}, {"Ctrl-F8", 0x6500},
    {"Ctrl-F9", 0x6600}, {"Ctrl-F10", 0x6700},
    {"Alt-F1", 0x6800}, {"Alt-F2", 0x6900}, {"Alt-F3", 0x6A00}, {"Alt-F4", 0x6B00},
    {"Alt-F5", 0x6C00}, {"Alt-F6", 0x6D00}, {"Alt-F7", 0x6E00}, {"Alt-F8", 0x6F00},
    {"Alt-F9", 0x7000}, {"Alt-F10", 0x7100},
    {"Home", 0x4700}, {"Up", 0x4800}, {"PgUp", 0x4900}, {"Left", 0x4B00}, {"Right", 0x4D00},
    {"End", 0x4F00}, {"Down", 0x5000}, {"PgDn", 0x5100}, {"Ins", 0x5200}, {"Del", 0x5300},
    {"Ctrl-Left", 0x7300}, {"Ctrl-Right", 0x7400}, {"Ctrl-End", 0x7500}, {"Ctrl-PgDn", 0x7600},
    {"Ctrl-Home", 0x7700}, {"Ctrl-PgUp", 0x8400}, {"Ctrl-Up", 0x8D00}, {"Ctrl-Down", 0x9100},
    {"Ctrl-Ins", 0x9200}, {"Ctrl-Del", 0x9300},
    {"Grey-PgUp", 0x49E0}, {"Grey-PgDn", 0x51E0},
    {"Alt-A", 0x1E00}, {"Alt-B", 0x3000}, {"Alt-C", 0x2E00}, {"Alt-D", 0x2000}, {"Alt-E", 0x1200},
    {"Alt-F", 0x2100}, {"Alt-G", 0x2200}, {"Alt-H", 0x2300}, {"Alt-I", 0x1700}, {"Alt-J", 0x2400},
    {"Alt-K", 0x2500}, {"Alt-L", 0x2600}, {"Alt-M", 0x3200}, {"Alt-N", 0x3100}, {"Alt-O", 0x1800},
    {"Alt-P", 0x1900}, {"Alt-Q", 0x1000}, {"Alt-R", 0x1300}, {"Alt-S", 0x1F00}, {"Alt-T", 0x1400},
    {"Alt-U", 0x1600}, {"Alt-V", 0x2F00}, {"Alt-W", 0x1100}, {"Alt-X", 0x2D00}, {"Alt-Y", 0x1500},
    {"Alt-Z", 0x2C00},
    {"Alt-1", 0x7800}, {"Alt-2", 0x7900}, {"Alt-3", 0x7A00}, {"Alt-4", 0x7B00}, {"Alt-5", 0x7C00},
    {"Alt-6", 0x7D00}, {"Alt-7", 0x7E00}, {"Alt-8", 0x7F00}, {"Alt-9", 0x8000}, {"Alt-0", 0x8100},
    {"Alt-Minus", 0x8200}, {"Alt-Equals", 0x8300},
    {"Ctrl-Backspace", 0x0E7F}, {"Alt-Backspace", 0x0E00}, {"Alt-Enter", 0x1C00}, {"Alt-Esc", 0x0100},
    {"Ctrl-Tab", 0x9400}, {"Alt-Tab", 0xA500},
    {"Shift-F11", 0x8700}, {"Shift-F12", 0x8800}, {"Ctrl-F11", 0x8900}, {"Ctrl-F12", 0x8A00},
    {"Alt-F11", 0x8B00}, {"Alt-F12", 0x8C00},
    {"Alt-Home", 0x9700}, {"Alt-Up", 0x9800}, {"Alt-PgUp", 0x9900}, {"Alt-Left", 0x9B00},
    {"Alt-Right", 0x9D00}, {"Alt-End", 0x9F00}, {"Alt-Down", 0xA000}, {"Alt-PgDn", 0xA100},
    {"Alt-Ins", 0xA200}, {"Alt-Del", 0xA300},
}};

// Scan codes of the US layout for the ASCII characters; 0 where the key
// has none. Letters share the scan code of their key in both cases, and
// the shifted symbols that of their unshifted key.
inline constexpr std::array<uint8_t, 128> ASCII_SCAN = [] {
    std::array<uint8_t, 128> t{};
    constexpr std::string_view row_digits = "1234567890-=";
    constexpr std::string_view row_digits_shift = "!@#$%^&*()_+";
    for (size_t i = 0; i < row_digits.size(); ++i) {
        t[size_t(row_digits[i])] = uint8_t(0x02 + i);
        t[size_t(row_digits_shift[i])] = uint8_t(0x02 + i);
    }
    constexpr std::string_view rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    constexpr std::string_view rows_shift[] = {"QWERTYUIOP{}", "ASDFGHJKL:\"~", "ZXCVBNM<>?"};
    constexpr uint8_t starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r) {
        for (size_t i = 0; i < rows[r].size(); ++i) {
            t[size_t(rows[r][i])] = uint8_t(starts[r] + i);
            t[size_t(rows_shift[r][i])] = uint8_t(starts[r] + i);
        }
    }
    t['\\'] = t['|'] = 0x2B;
    t[' '] = 0x39;
    return t;
}();
// clang-format on

// The BIOS code of a character as typed: printable characters with their
// scan codes, control characters as the Ctrl-letter (Backspace, Tab, Enter
// and Esc as their own keys), characters from 80h up with scan code 0 (as
// typed on the numeric pad with Alt).
constexpr uint16_t key_for_char(uint8_t ch) {
    switch (ch) {
    case 0x08: return 0x0E08;
    case 0x09: return 0x0F09;
    case 0x0D: return 0x1C0D;
    case 0x1B: return 0x011B;
    case 0x7F: return 0x0E7F;
    default: break;
    }
    if (ch >= 0x80) return ch;
    if (ch < 0x20) {
        if (ch == 0) return 0x0300;                   // Ctrl-@
        if (ch <= 0x1A) return uint16_t(ASCII_SCAN[size_t('a' + ch - 1)] << 8 | ch);
        constexpr uint8_t rest[] = {0x1A, 0x2B, 0x1B, 0x07, 0x0C};   // Ctrl-[ \ ] ^ _
        return uint16_t(rest[ch - 0x1B] << 8 | ch);
    }
    return uint16_t(ASCII_SCAN[ch] << 8 | ch);
}

constexpr std::optional<uint16_t> key_by_name(std::string_view name) {
    for (const NamedKey& k : NAMED_KEYS)
        if (k.name == name) return k.code;
    // "Ctrl-A" .. "Ctrl-Z", Ctrl-M (320Dh) told from Enter (1C0Dh)
    if (name.size() == 6 && name.substr(0, 5) == "Ctrl-" && name[5] >= 'A' && name[5] <= 'Z')
        return uint16_t(ASCII_SCAN[size_t('a' + name[5] - 'A')] << 8 | (name[5] - 'A' + 1));
    return std::nullopt;
}

}  // namespace pc
