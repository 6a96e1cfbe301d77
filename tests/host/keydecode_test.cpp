// Terminal input bytes to BIOS key codes, as xterm, tmux and screen, rxvt,
// the Linux console and the kitty protocol send them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/keydecode.h"
#include "platform/machine/keys.h"

using host::KeyDecoder;

namespace {

constexpr uint64_t LATER = host::ESC_TIMEOUT_US + 1;

// Every key the bytes make, the lone-Esc wait included.
std::vector<uint16_t> keys_of(std::string_view bytes, bool utf8 = true) {
    KeyDecoder d(utf8);
    d.feed(bytes, 0);
    std::vector<uint16_t> out;
    uint16_t code = 0;
    while (d.next(0, &code)) out.push_back(code);
    while (d.next(LATER, &code)) out.push_back(code);
    return out;
}

uint16_t key(std::string_view name) { return pc::key_by_name(name).value(); }

struct KeyCase {
    const char* bytes;
    const char* name;   // the key expected; nullptr: none
};

void check(const std::vector<KeyCase>& cases, bool utf8 = true) {
    for (const KeyCase& c : cases) {
        std::vector<uint16_t> want;
        if (c.name) want.push_back(key(c.name));
        EXPECT_EQ(keys_of(c.bytes, utf8), want) << "bytes: " << testing::PrintToString(std::string(c.bytes))
                                                << " want " << (c.name ? c.name : "none");
    }
}

}  // namespace

TEST(KeyDecoder, XtermSequences) {
    check({
        {"\x1bOP", "F1"}, {"\x1bOQ", "F2"}, {"\x1bOR", "F3"}, {"\x1bOS", "F4"},
        {"\x1b[15~", "F5"}, {"\x1b[17~", "F6"}, {"\x1b[21~", "F10"}, {"\x1b[24~", "F12"},
        {"\x1b[1;2P", "Shift-F1"}, {"\x1b[1;5P", "Ctrl-F1"}, {"\x1b[1;3P", "Alt-F1"},
        {"\x1b[1;2R", "Shift-F3"}, {"\x1b[15;2~", "Shift-F5"}, {"\x1b[21;5~", "Ctrl-F10"},
        {"\x1b[20;3~", "Alt-F9"}, {"\x1b[1;6P", "Ctrl-F1"}, {"\x1b[1;7P", "Alt-F1"},
        {"\x1b[A", "Up"}, {"\x1b[B", "Down"}, {"\x1b[C", "Right"}, {"\x1b[D", "Left"},
        {"\x1bOA", "Up"}, {"\x1bOD", "Left"}, {"\x1b[H", "Home"}, {"\x1b[F", "End"},
        {"\x1bOH", "Home"}, {"\x1bOF", "End"},
        {"\x1b[2~", "Ins"}, {"\x1b[3~", "Del"}, {"\x1b[5~", "PgUp"}, {"\x1b[6~", "PgDn"},
        {"\x1b[1;5D", "Ctrl-Left"}, {"\x1b[1;5C", "Ctrl-Right"}, {"\x1b[1;5F", "Ctrl-End"},
        {"\x1b[1;5H", "Ctrl-Home"}, {"\x1b[5;5~", "Ctrl-PgUp"}, {"\x1b[6;5~", "Ctrl-PgDn"},
        {"\x1b[1;5A", "Ctrl-Up"}, {"\x1b[3;5~", "Ctrl-Del"}, {"\x1b[1;3A", "Alt-Up"},
        {"\x1b[1;2A", "Up"}, {"\x1b[1;9D", "Alt-Left"}, {"\x1b[1;16F", "Alt-End"},
        {"\x1b[Z", "Shift-Tab"}, {"\x1bOM", "Enter"}, {"\x1bO2P", "Shift-F1"},
    });
}

TEST(KeyDecoder, TmuxScreenRxvtAndConsoleSequences) {
    check({
        // screen and tmux
        {"\x1b[1~", "Home"}, {"\x1b[4~", "End"}, {"\x1b[1;5~", "Ctrl-Home"}, {"\x1b[4;5~", "Ctrl-End"},
        // rxvt
        {"\x1b[7~", "Home"}, {"\x1b[8~", "End"}, {"\x1bOd", "Ctrl-Left"}, {"\x1bOc", "Ctrl-Right"},
        {"\x1b[8^", "Ctrl-End"}, {"\x1b[7^", "Ctrl-Home"}, {"\x1b[5^", "Ctrl-PgUp"}, {"\x1b[6^", "Ctrl-PgDn"},
        {"\x1b[11^", "Ctrl-F1"}, {"\x1b[21^", "Ctrl-F10"}, {"\x1b[25~", "Shift-F3"}, {"\x1b[34~", "Shift-F10"},
        {"\x1b[a", "Up"}, {"\x1b[11~", "F1"}, {"\x1b[14~", "F4"},
        // the Linux console
        {"\x1b[[A", "F1"}, {"\x1b[[E", "F5"},
    });
}

TEST(KeyDecoder, TypedCharactersAndControlKeys) {
    using namespace std::string_view_literals;
    struct Typed {
        std::string_view bytes;
        uint16_t code;
    } const typed[] = {
        {"a", 0x1E61}, {"A", 0x1E41}, {"1", 0x0231}, {"!", 0x0221}, {"~", 0x297E}, {"\\", 0x2B5C},
        {" ", 0x3920}, {"\r", 0x1C0D}, {"\t", 0x0F09}, {"\x7f", 0x0E08}, {"\x08", 0x0E08},
        {"\x03", 0x2E03}, {"\x13", 0x1F13}, {"\x11", 0x1011}, {"\x1a", 0x2C1A}, {"\x1c", 0x2B1C},
        {"\x0a", 0x240A}, {"\x00"sv, 0x0300}, {"\x1d", 0x1B1D},
    };
    for (const Typed& t : typed)
        EXPECT_EQ(keys_of(t.bytes), std::vector<uint16_t>{t.code}) << testing::PrintToString(std::string(t.bytes));
}

TEST(KeyDecoder, AltKeys) {
    check({
        {"\x1bx", "Alt-X"}, {"\x1bX", "Alt-X"}, {"\x1b" "a", "Alt-A"}, {"\x1b" "1", "Alt-1"},
        {"\x1b" "0", "Alt-0"}, {"\x1b-", "Alt-Minus"}, {"\x1b=", "Alt-Equals"}, {"\x1b\x7f", "Alt-Backspace"},
        {"\x1b\r", "Alt-Enter"}, {"\x1b\x18", "Alt-X"},
    });
    // 8-bit meta, on a terminal that is not UTF-8
    check({{"\xf8", "Alt-X"}, {"\xb1", "Alt-1"}, {"\xe3", "Alt-C"}}, false);
}

TEST(KeyDecoder, CtrlMToldFromEnterByTheKeyboardProtocols) {
    check({
        // xterm modifyOtherKeys
        {"\x1b[27;5;109~", "Ctrl-M"}, {"\x1b[27;5;13~", "Ctrl-Enter"}, 
        {"\x1b[27;3;120~", "Alt-X"}, {"\x1b[27;5;99~", "Ctrl-C"}, {"\x1b[27;2;9~", "Shift-Tab"},
        // kitty, "disambiguate"
        {"\x1b[109;5u", "Ctrl-M"}, {"\x1b[27u", "Esc"}, {"\x1b[99;5u", "Ctrl-C"}, {"\x1b[120;3u", "Alt-X"},
        {"\x1b[13;5u", "Ctrl-Enter"}, {"\x1b[9;2u", "Shift-Tab"}, {"\x1b[127;5u", "Ctrl-Backspace"},
        {"\x1b[49;3u", "Alt-1"}, {"\x1b[27;3u", "Alt-Esc"}, {"\x1b[13~", "F3"}, {"\x1b[P", "F1"},
        {"\x1b[97;69u", "Ctrl-A"},            // Caps Lock held: ignored
        {"\x1b[1;5:1D", "Ctrl-Left"},         // with the event type
        {"\x1b[1;5:3D", nullptr},             // a release
        {"\x1b[57399u", nullptr},             // a key the PC lacks
    });
    // Ctrl-I and Ctrl-Shift-A keep the PC's codes
    EXPECT_EQ(keys_of("\x1b[27;5;105~"), std::vector<uint16_t>{0x1709});
    EXPECT_EQ(keys_of("\x1b[27;6;65~"), std::vector<uint16_t>{0x1E01});
    EXPECT_EQ(keys_of("\x1b[27;2;65~"), std::vector<uint16_t>{0x1E41});
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> codes;
    } const cases[] = {
        {"\xc3\xa9", {0x0082}},          // é
        {"\xc3\x9f", {0x00E1}},          // ß
        {"\xc2\xa0", {0x00FF}},          // no-break space
        {"\xe2\x94\x80", {0x00C4}},      // ─
        {"\xe2\x82\xac", {}},            // € is not in the code page
        {"\xff", {}},                    // no UTF-8 at all
        {"\xc3\xa9" "a", {0x0082, 0x1E61}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.codes) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, OtherSequencesAreDroppedNotTyped) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> codes;
    } const cases[] = {
        {"\x1b[?1u" "a", {0x1E61}},       // the kitty protocol's reply
        {"\x1b[?62;22c" "a", {0x1E61}},   // device attributes
        {"\x1b[I\x1b[O", {}},             // focus in and out
        {"\x1b[200~" "hi\x1b[201~", {0x2368, 0x1769}},   // a bracketed paste keeps its text
        {"\x1bOz", {}},                   // an SS3 key nobody knows
        {"\x1bOP\x1b[A" "a", {0x3B00, 0x4800, 0x1E61}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.codes) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, LoneEscWaitsOnlyAMoment) {
    KeyDecoder d;
    uint16_t code = 0;
    d.feed("\x1b", 1000);
    EXPECT_FALSE(d.next(1000, &code));
    EXPECT_EQ(d.deadline_us(), 1000 + host::ESC_TIMEOUT_US);
    EXPECT_FALSE(d.next(1000 + host::ESC_TIMEOUT_US - 1, &code));
    ASSERT_TRUE(d.next(1000 + host::ESC_TIMEOUT_US, &code));
    EXPECT_EQ(code, key("Esc"));
    EXPECT_EQ(d.deadline_us(), UINT64_MAX);

    // Esc, then a letter typed after the wait: two keys, not Alt.
    d.feed("\x1b", 0);
    ASSERT_TRUE(d.next(LATER, &code));
    EXPECT_EQ(code, key("Esc"));
    d.feed("x", LATER);
    ASSERT_TRUE(d.next(LATER, &code));
    EXPECT_EQ(code, 0x2D78);

    // Esc twice at once: two Esc keys.
    EXPECT_EQ(keys_of("\x1b\x1b"), (std::vector<uint16_t>{key("Esc"), key("Esc")}));
}

TEST(KeyDecoder, PartialSequencesWaitForTheirRest) {
    KeyDecoder d;
    uint16_t code = 0;
    d.feed("\x1b[1;5", 0);
    EXPECT_FALSE(d.next(1000, &code));
    d.feed("D", 2000);
    ASSERT_TRUE(d.next(2000, &code));
    EXPECT_EQ(code, key("Ctrl-Left"));

    d.feed("\x1bO", 0);
    EXPECT_FALSE(d.next(1000, &code));
    d.feed("P", 1000);
    ASSERT_TRUE(d.next(1000, &code));
    EXPECT_EQ(code, key("F1"));

    d.feed("\xc3", 0);
    EXPECT_FALSE(d.next(0, &code));
    d.feed("\xa9", 10);
    ASSERT_TRUE(d.next(10, &code));
    EXPECT_EQ(code, 0x0082);

    // Left unfinished: what has arrived is taken as it stands.
    EXPECT_EQ(keys_of("\x1bO"), std::vector<uint16_t>{key("Alt-O")});
    EXPECT_EQ(keys_of("\x1b["), std::vector<uint16_t>{0x1A00});   // Alt-[
    EXPECT_EQ(keys_of("\x1b[1;5"), std::vector<uint16_t>{});
    EXPECT_EQ(keys_of("\xc3"), std::vector<uint16_t>{});
}

TEST(KeyDecoder, ModifiedCharacters) {
    struct Case {
        char32_t ch;
        int modifiers;
        uint16_t code;
    } const cases[] = {
        {'m', 5, 0x320D}, {'M', 6, 0x320D}, {'h', 5, 0x2308}, {'[', 5, 0x1A1B}, {'2', 5, 0x0300},
        {'6', 5, 0x071E}, {'-', 5, 0x0C1F}, {'x', 3, 0x2D00}, {'=', 3, 0x8300}, {'!', 4, 0x7800},
        {';', 3, 0x2700}, {'a', 2, 0x1E41}, {'\r', 2, 0x1C0D}, {'\r', 3, 0x1C00}, {'\t', 5, 0x9400},
        {'\t', 3, 0xA500}, {'.', 5, 0}, {0x00E9, 1, 0x0082}, {0x00E9, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::key_for_modified(c.ch, c.modifiers), c.code) << std::hex << uint32_t(c.ch) << " " << c.modifiers;
}

// A control sequence too long for any key is dropped whole, whether it
// comes in one read or in many: its tail never types as keys.
TEST(KeyDecoder, LongSequenceIsDroppedHoweverTheReadsSplitIt) {
    const std::string longer = "\x1b[" + std::string(40, ')') + "\r";   // ended by a byte outside it
    const std::string with_final = "\x1b[" + std::string(40, '1') + "m" + "a";
    for (const std::string& bytes : {longer, with_final}) {
        std::vector<uint16_t> at_once = keys_of(bytes);
        for (size_t piece : {1, 3, 7, 33}) {
            KeyDecoder d;
            std::vector<uint16_t> in_pieces;
            uint16_t code = 0;
            for (size_t at = 0; at < bytes.size(); at += piece) {
                d.feed(std::string_view(bytes).substr(at, piece), at);
                while (d.next(at, &code)) in_pieces.push_back(code);
            }
            while (d.next(bytes.size() + LATER, &code)) in_pieces.push_back(code);
            EXPECT_EQ(in_pieces, at_once) << "pieces of " << piece << ": " << testing::PrintToString(bytes);
        }
    }
    EXPECT_EQ(keys_of(longer), std::vector<uint16_t>{key("Enter")});
    EXPECT_EQ(keys_of(with_final), std::vector<uint16_t>{0x1E61});

    // A pause ends the drop: what is typed after it counts.
    KeyDecoder d;
    uint16_t code = 0;
    d.feed("\x1b[" + std::string(40, '1'), 0);
    EXPECT_FALSE(d.next(0, &code));
    d.feed("a", LATER);
    ASSERT_TRUE(d.next(LATER, &code));
    EXPECT_EQ(code, 0x1E61);
}

namespace {

struct Pressed {
    uint16_t code;
    bool pasted;
    bool operator==(const Pressed&) const = default;
};

void PrintTo(const Pressed& p, std::ostream* os) { *os << std::hex << p.code << (p.pasted ? " pasted" : " typed"); }

// Every key the bytes make, fed in pieces of piece bytes, and whether it was pasted.
std::vector<Pressed> pressed_of(std::string_view bytes, size_t piece = SIZE_MAX, bool utf8 = true) {
    KeyDecoder d(utf8);
    std::vector<Pressed> out;
    uint16_t code = 0;
    bool pasted = false;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        d.feed(bytes.substr(at, piece), at);
        while (d.next(at, &code, &pasted)) out.push_back({code, pasted});
    }
    while (d.next(bytes.size() + LATER, &code, &pasted)) out.push_back({code, pasted});
    return out;
}

std::vector<Pressed> pasted_text(std::string_view text) {
    std::vector<Pressed> out;
    for (char c : text) out.push_back({pc::key_for_char(uint8_t(c)), true});
    return out;
}

}  // namespace

// A bracketed paste is text as typed, whatever bytes it holds: line ends
// are Enter, an ESC in it starts no sequence and no Alt key, other controls
// do nothing; the keys after it are keys again.
TEST(KeyDecoder, BracketedPasteIsText) {
    struct Case {
        std::string bytes;
        std::vector<Pressed> keys;
    } const cases[] = {
        {"\x1b[200~C ECHO\x1b[201~", pasted_text("C ECHO")},
        {"\x1b[200~one\r\ntwo\nthree\r\r\x1b[201~", pasted_text("one\rtwo\rthree\r\r")},
        {"\x1b[200~\x1b[A\x1bx\x1bOP\x1b\x1b[201~", pasted_text("[AxOP")},
        {"\x1b[200~a\tb\x01\x03\x08\x7f\x1a" "c\x1b[201~", pasted_text("a\tbc")},
        {"\x1b[200~caf\xc3\xa9 \xe2\x82\xac\xc2\x9b" "1\x1b[201~",
         {{0x2E63, true}, {0x1E61, true}, {0x2166, true}, {0x0082, true}, {0x3920, true}, {0x0231, true}}},
        {"\x1b[200~x\x1b[201~\x1bOP\x1bx", {{0x2D78, true}, {key("F1"), false}, {key("Alt-X"), false}}},
        {"\x1b[200~\x1b[201~y", {{0x1579, false}}},
    };
    for (const Case& c : cases) {
        for (size_t piece : {SIZE_MAX, size_t(1), size_t(4)})
            EXPECT_EQ(pressed_of(c.bytes, piece), c.keys) << testing::PrintToString(c.bytes) << " in pieces of " << piece;
    }
    // without UTF-8 a byte from 80h up is a Latin-1 character, never Alt
    EXPECT_EQ(pressed_of("\x1b[200~\xe9\x1b[201~", SIZE_MAX, false), (std::vector<Pressed>{{0x0082, true}}));
}

// A paste whose end never comes is over after a quiet while.
TEST(KeyDecoder, PasteWithoutItsEndEndsWhenQuiet) {
    KeyDecoder d;
    uint16_t code = 0;
    bool pasted = false;
    d.feed("\x1b[200~a", 0);
    ASSERT_TRUE(d.next(0, &code, &pasted));
    EXPECT_TRUE(pasted);
    d.feed("\x1bO", host::PASTE_QUIET_US / 2);   // still in the paste: text
    ASSERT_TRUE(d.next(host::PASTE_QUIET_US / 2, &code, &pasted));
    EXPECT_EQ(code, 0x184F);
    EXPECT_TRUE(pasted);
    d.feed("\x1bOP", 2 * host::PASTE_QUIET_US);
    ASSERT_TRUE(d.next(2 * host::PASTE_QUIET_US, &code, &pasted));
    EXPECT_EQ(code, key("F1"));
    EXPECT_FALSE(pasted);
}

// What a terminal sends is never a key the user did not press: a character
// the PC has no code for, typed or pasted, and bytes that are no UTF-8 are
// refused (the caller rings the bell); controls dropped from a paste and
// keys of the keyboard protocols are not refusals.
TEST(KeyDecoder, CharactersWithoutAPcCodeAreRefused) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> keys;
        bool refused;
    } const cases[] = {
        {"\xc3\xa9", {0x0082}, false},                      // é
        {"\xe2\x82\xac", {}, true},                          // the euro sign
        {"a\xc5\x82" "b", {0x1E61, 0x3062}, true},           // ł between two letters
        {"\xe9", {}, true},                                  // Latin-1 é: no UTF-8
        {"\xc3" "a", {0x1E61}, true},                        // a lead byte cut short
        {"\x1b[200~\xe2\x82\xac\x1b[201~", {}, true},        // pasted
        {"\x1b[200~a\x01\x1b[201~", {0x1E61}, false},        // a control in a paste just goes
        {"\x1b[109;5u", {0x320D}, false},                    // kitty's Ctrl-M
        {"\x1b[57399u", {}, false},                          // a kitty key the PC lacks
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        d.feed(c.bytes, 0);
        std::vector<uint16_t> got;
        uint16_t code = 0;
        while (d.next(0, &code)) got.push_back(code);
        while (d.next(LATER, &code)) got.push_back(code);
        EXPECT_EQ(got, c.keys) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(d.take_refused(), c.refused) << testing::PrintToString(std::string(c.bytes));
        EXPECT_FALSE(d.take_refused()) << "told once";
    }
    // Where the user says the terminal sends Alt as the eighth bit, it is Alt.
    KeyDecoder meta(false);
    meta.feed("\xe3", 0);
    uint16_t code = 0;
    ASSERT_TRUE(meta.next(0, &code));
    EXPECT_EQ(code, key("Alt-C"));
    EXPECT_FALSE(meta.take_refused());
}
