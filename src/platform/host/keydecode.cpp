/*
 * Turns the raw bytes a terminal sends into 16-bit BIOS key codes. At compile time the templates
 * and key names are expanded into a flat table of byte sequences, and match_key looks at the front
 * of a buffer and reports how many bytes make up one key, or that more must come. Sequences
 * missing from the table are parsed as general control sequences and end in key_for_modified,
 * which applies the modifiers to a character. KeyDecoder keeps the state between reads: feed
 * appends bytes with their arrival time, next takes keys off the front, and bytes inside paste
 * marks go through next_pasted instead. Time decides what an unfinished sequence means, so the
 * caller has to call next again once deadline_us has passed.
 */
#include "platform/host/keydecode.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/ascii.h"
#include "platform/host/cp437.h"
#include "platform/machine/keys.h"

namespace host {

namespace {

// Bracketed paste: the terminal puts these two marks around pasted text, which is how next tells
// it from typed keys.
constexpr std::string_view PASTE_BEGIN = "\x1b[200~";
constexpr std::string_view PASTE_END = "\x1b[201~";
// Modifier bits: xterm's parameter minus one, and kitty's.
constexpr int SHIFT = 1;
constexpr int ALT = 2;
constexpr int CTRL = 4;
constexpr int META = 8 | 32;   // xterm's meta, kitty's super and meta: taken as Alt
// The parameter is the modifier bits plus one: 2 is Shift alone (1 + 1), and 16 is the four low
// bits together (15 + 1).
constexpr int FIRST_MODIFIER = 2;
constexpr int LAST_MODIFIER = 16;
// A control sequence longer than this is noise.
constexpr size_t MAX_SEQUENCE = 32;

// The keys that terminals send as sequences, with their BIOS codes plain,
// with Shift, with Ctrl and with Alt.
enum Key { UP, DOWN, RIGHT, LEFT, HOME, END, INS, DEL, PGUP, PGDN,
           // The order is that of the rows in KEY_NAMES, since the enumerator is the index into
           // KEY_NAMES and KEY_CODES. KEY_COUNT has to stay last because it sizes both arrays.
           F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, BACKTAB, KP_ENTER, KEY_COUNT };

// One row for each Key. Where a modifier makes no difference, the plain name is repeated, as with
// Shift and the arrows.
struct KeyNames {
    std::string_view plain, shift, ctrl, alt;
};

// clang-format off
constexpr std::array<KeyNames, KEY_COUNT> KEY_NAMES = {{
    {"Up", "Up", "Ctrl-Up", "Alt-Up"},             {"Down", "Down", "Ctrl-Down", "Alt-Down"},
    {"Right", "Right", "Ctrl-Right", "Alt-Right"}, {"Left", "Left", "Ctrl-Left", "Alt-Left"},
    {"Home", "Home", "Ctrl-Home", "Alt-Home"},     {"End", "End", "Ctrl-End", "Alt-End"},
    {"Ins", "Ins", "Ctrl-Ins", "Alt-Ins"},         {"Del", "Del", "Ctrl-Del", "Alt-Del"},
    {"PgUp", "PgUp", "Ctrl-PgUp", "Alt-PgUp"},     {"PgDn", "PgDn", "Ctrl-PgDn", "Alt-PgDn"},
    {"F1", "Shift-F1", "Ctrl-F1", "Alt-F1"},       {"F2", "Shift-F2", "Ctrl-F2", "Alt-F2"},
    {"F3", "Shift-F3", "Ctrl-F3", "Alt-F3"},       {"F4", "Shift-F4", "Ctrl-F4", "Alt-F4"},
    {"F5", "Shift-F5", "Ctrl-F5", "Alt-F5"},       {"F6", "Shift-F6", "Ctrl-F6", "Alt-F6"},
    {"F7", "Shift-F7", "Ctrl-F7", "Alt-F7"},       {"F8", "Shift-F8", "Ctrl-F8", "Alt-F8"},
    {"F9", "Shift-F9", "Ctrl-F9", "Alt-F9"},       {"F10", "Shift-F10", "Ctrl-F10", "Alt-F10"},
    {"F11", "Shift-F11", "Ctrl-F11", "Alt-F11"},   {"F12", "Shift-F12", "Ctrl-F12", "Alt-F12"},
    {"Shift-Tab", "Shift-Tab", "Shift-Tab", "Shift-Tab"},
    {"Enter", "Enter", "Ctrl-Enter", "Alt-Enter"},
}};

// What terminals send. '#' stands for xterm's modifier parameter (2-16);
// mods is the modifier a sequence without one carries.
struct Template {
    std::string_view bytes;
    Key key;
    // Used when bytes has no '#'. With a '#', the modifiers come from the parameter instead.
    int mods;
};

// table_lookup takes the first entry whose bytes all match, so a sequence that is the beginning of
// another one would hide it if it stood earlier.
constexpr Template TEMPLATES[] = {
    // xterm: normal and application cursor mode, and with modifiers
    {"\x1b[A", UP, 0}, {"\x1bOA", UP, 0}, {"\x1b[1;#A", UP, 0},
    {"\x1b[B", DOWN, 0}, {"\x1bOB", DOWN, 0}, {"\x1b[1;#B", DOWN, 0},
    {"\x1b[C", RIGHT, 0}, {"\x1bOC", RIGHT, 0}, {"\x1b[1;#C", RIGHT, 0},
    {"\x1b[D", LEFT, 0}, {"\x1bOD", LEFT, 0}, {"\x1b[1;#D", LEFT, 0},
    {"\x1b[H", HOME, 0}, {"\x1bOH", HOME, 0}, {"\x1b[1;#H", HOME, 0},
    {"\x1b[F", END, 0}, {"\x1bOF", END, 0}, {"\x1b[1;#F", END, 0},
    {"\x1bOP", F1, 0}, {"\x1b[1;#P", F1, 0}, {"\x1bO#P", F1, 0},
    {"\x1bOQ", F2, 0}, {"\x1b[1;#Q", F2, 0}, {"\x1bO#Q", F2, 0},
    {"\x1bOR", F3, 0}, {"\x1b[1;#R", F3, 0}, {"\x1bO#R", F3, 0},
    {"\x1bOS", F4, 0}, {"\x1b[1;#S", F4, 0}, {"\x1bO#S", F4, 0},
    {"\x1b[Z", BACKTAB, 0}, {"\x1b[1;#Z", BACKTAB, 0},
    {"\x1bOM", KP_ENTER, 0},
    // vt220 editing keys and function keys (screen, tmux, the Linux console, kitty)
    {"\x1b[1~", HOME, 0}, {"\x1b[1;#~", HOME, 0}, {"\x1b[2~", INS, 0}, {"\x1b[2;#~", INS, 0},
    {"\x1b[3~", DEL, 0}, {"\x1b[3;#~", DEL, 0}, {"\x1b[4~", END, 0}, {"\x1b[4;#~", END, 0},
    {"\x1b[5~", PGUP, 0}, {"\x1b[5;#~", PGUP, 0}, {"\x1b[6~", PGDN, 0}, {"\x1b[6;#~", PGDN, 0},
    {"\x1b[11~", F1, 0}, {"\x1b[11;#~", F1, 0}, {"\x1b[12~", F2, 0}, {"\x1b[12;#~", F2, 0},
    {"\x1b[13~", F3, 0}, {"\x1b[13;#~", F3, 0}, {"\x1b[14~", F4, 0}, {"\x1b[14;#~", F4, 0},
    {"\x1b[15~", F5, 0}, {"\x1b[15;#~", F5, 0}, {"\x1b[17~", F6, 0}, {"\x1b[17;#~", F6, 0},
    {"\x1b[18~", F7, 0}, {"\x1b[18;#~", F7, 0}, {"\x1b[19~", F8, 0}, {"\x1b[19;#~", F8, 0},
    {"\x1b[20~", F9, 0}, {"\x1b[20;#~", F9, 0}, {"\x1b[21~", F10, 0}, {"\x1b[21;#~", F10, 0},
    {"\x1b[23~", F11, 0}, {"\x1b[23;#~", F11, 0}, {"\x1b[24~", F12, 0}, {"\x1b[24;#~", F12, 0},
    // vt220 and rxvt: Shift-F3 to Shift-F10 as F13 to F20
    {"\x1b[25~", F3, SHIFT}, {"\x1b[26~", F4, SHIFT}, {"\x1b[28~", F5, SHIFT}, {"\x1b[29~", F6, SHIFT},
    {"\x1b[31~", F7, SHIFT}, {"\x1b[32~", F8, SHIFT}, {"\x1b[33~", F9, SHIFT}, {"\x1b[34~", F10, SHIFT},
    // the Linux console
    {"\x1b[[A", F1, 0}, {"\x1b[[B", F2, 0}, {"\x1b[[C", F3, 0}, {"\x1b[[D", F4, 0}, {"\x1b[[E", F5, 0},
    // kitty's F1, F2 and F4 (F3 is CSI 13 ~)
    {"\x1b[P", F1, 0}, {"\x1b[Q", F2, 0}, {"\x1b[S", F4, 0},
    // rxvt: Shift ($), Ctrl (^)
    {"\x1b[7~", HOME, 0}, {"\x1b[8~", END, 0},
    {"\x1b[a", UP, SHIFT}, {"\x1b[b", DOWN, SHIFT}, {"\x1b[c", RIGHT, SHIFT}, {"\x1b[d", LEFT, SHIFT},
    {"\x1bOa", UP, CTRL}, {"\x1bOb", DOWN, CTRL}, {"\x1bOc", RIGHT, CTRL}, {"\x1bOd", LEFT, CTRL},
    {"\x1b[2^", INS, CTRL}, {"\x1b[3^", DEL, CTRL}, {"\x1b[5^", PGUP, CTRL}, {"\x1b[6^", PGDN, CTRL},
    {"\x1b[7^", HOME, CTRL}, {"\x1b[8^", END, CTRL},
    {"\x1b[2$", INS, SHIFT}, {"\x1b[3$", DEL, SHIFT}, {"\x1b[5$", PGUP, SHIFT}, {"\x1b[6$", PGDN, SHIFT},
    {"\x1b[7$", HOME, SHIFT}, {"\x1b[8$", END, SHIFT},
    {"\x1b[11^", F1, CTRL}, {"\x1b[12^", F2, CTRL}, {"\x1b[13^", F3, CTRL}, {"\x1b[14^", F4, CTRL},
    {"\x1b[15^", F5, CTRL}, {"\x1b[17^", F6, CTRL}, {"\x1b[18^", F7, CTRL}, {"\x1b[19^", F8, CTRL},
    {"\x1b[20^", F9, CTRL}, {"\x1b[21^", F10, CTRL}, {"\x1b[23^", F11, CTRL}, {"\x1b[24^", F12, CTRL},
};
// clang-format on

constexpr uint16_t code_of(std::string_view name) { return pc::key_by_name(name).value(); }

// BIOS codes: scan code in the high byte, character in the low byte.
struct Codes {
    uint16_t plain, shift, ctrl, alt;
};

// Evaluated by the compiler. If a name in KEY_NAMES yields no code, value() throws, which is not
// allowed in a constant expression, so the build stops instead of the key failing at run time.
constexpr std::array<Codes, KEY_COUNT> KEY_CODES = [] {
    std::array<Codes, KEY_COUNT> t{};
    for (size_t i = 0; i < KEY_COUNT; ++i) {
        const KeyNames& n = KEY_NAMES[i];
        t[i] = {code_of(n.plain), code_of(n.shift), code_of(n.ctrl), code_of(n.alt)};
    }
    return t;
}();

// The PC's rule: Alt wins over Ctrl, Ctrl over Shift.
constexpr uint16_t with_modifiers(Key key, int mods) {
    const Codes& c = KEY_CODES[size_t(key)];
    // The order of the tests is the rule: mods 5 (Ctrl and Shift) gives the Ctrl code, mods 7
    // (with Alt too) the Alt code.
    if (mods & (ALT | META)) return c.alt;
    if (mods & CTRL) return c.ctrl;
    if (mods & SHIFT) return c.shift;
    return c.plain;
}

struct Sequence {
    // Room to spare: the longest expansion, such as ESC [ 2 4 ; 1 6 ~, takes 8 bytes.
    std::array<char, 12> bytes;
    uint8_t length;
    uint16_t code;
    std::string_view view() const { return {bytes.data(), length}; }
};

constexpr bool has_parameter(std::string_view t) { return t.find('#') != std::string_view::npos; }

// A template with '#' counts for 15 sequences (2 to 16), others for one. This must agree with the
// loop that fills SEQUENCES: a count too high would leave entries of length 0, which table_lookup
// would accept for whatever input it gets.
constexpr size_t sequence_count() {
    size_t n = 0;
    for (const Template& t : TEMPLATES) n += has_parameter(t.bytes) ? LAST_MODIFIER - FIRST_MODIFIER + 1 : 1;
    return n;
}

// Writes the parameter in decimal where the '#' stands: ESC [ 1 ; # A with parameter 5 becomes ESC
// [ 1 ; 5 A, length 6.
constexpr Sequence make_sequence(std::string_view t, int parameter, uint16_t code) {
    Sequence s{};
    size_t n = 0;
    for (char ch : t) {
        if (ch != '#') {
            s.bytes[n++] = ch;
        } else {
            // The tens digit appears from 10 up: 16 gives '1' and '6', 5 just '5'.
            if (parameter >= 10) s.bytes[n++] = char('0' + parameter / 10);
            s.bytes[n++] = char('0' + parameter % 10);
        }
    }
    s.length = uint8_t(n);
    s.code = code;
    return s;
}

// Every sequence the templates stand for, looked up by prefix.
constexpr auto SEQUENCES = [] {
    std::array<Sequence, sequence_count()> table{};
    size_t n = 0;
    for (const Template& t : TEMPLATES) {
        if (!has_parameter(t.bytes)) {
            table[n++] = make_sequence(t.bytes, 0, with_modifiers(t.key, t.mods));
            continue;
        }
        // p - 1 turns the parameter back into modifier bits: ESC [ 1 ; 5 A has bits 4, Ctrl, and
        // so gets the code of Ctrl-Up.
        for (int p = FIRST_MODIFIER; p <= LAST_MODIFIER; ++p)
            table[n++] = make_sequence(t.bytes, p, with_modifiers(t.key, p - 1));
    }
    return table;
}();

bool letter(char32_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
char32_t lower(char32_t ch) { return ch >= 'A' && ch <= 'Z' ? ch + 0x20 : ch; }
// The bound keeps the index within ASCII; 0 stands for no scan code.
uint8_t scan_of(char32_t ch) { return ch < 0x80 ? pc::ASCII_SCAN[size_t(ch)] : 0; }

uint16_t plain_key(char32_t ch) {
    // Terminals differ in which of the two bytes their Backspace key sends, so both mean the same
    // key.
    if (ch == 0x7F || ch == 0x08) return code_of("Backspace");
    if (ch < 0x80) return pc::key_for_char(uint8_t(ch));
    std::optional<uint8_t> b = cp437_from_unicode(ch);
    // 0 when code page 437 lacks the character; callers take 0 as no key.
    return b ? pc::key_for_char(*b) : 0;
}

// Letters are raised to capitals ('a' 61h to 'A' 41h). Other characters pass unchanged, as what
// Shift makes of them depends on the keyboard layout.
uint16_t shift_key(char32_t ch) {
    if (ch == '\t') return code_of("Shift-Tab");
    if (ch >= 'a' && ch <= 'z') return plain_key(ch - 0x20);
    return plain_key(ch);
}

uint16_t ctrl_key(char32_t ch) {
    if (letter(ch)) {
        char32_t l = lower(ch);
        // The low byte is the control character: 'c' is 63h, and 63h & 1Fh is 03h. Upper and lower
        // case give the same code because the letter is lowered first.
        return uint16_t(scan_of(l) << 8 | (l & 0x1F));
    }
    switch (ch) {
    case '\r': return code_of("Ctrl-Enter");
    case '\t': return code_of("Ctrl-Tab");
    case 0x7F:
    case 0x08: return code_of("Ctrl-Backspace");
    case 0x1B: return code_of("Esc");
    case ' ': return code_of("Space");
    case '@':
    case '2': return pc::key_for_char(0x00);
    // '6' and '-' are the keys that carry ^ and _ on a US keyboard, so Ctrl with the bare key
    // counts as Ctrl with the symbol: '^' 5Eh gives 1Eh, '_' 5Fh gives 1Fh.
    case '6': ch = '^'; break;
    case '-': ch = '_'; break;
    default: break;
    }
    // Ctrl-[ \ ] ^ _: the control character with the symbol's own scan code
    if (ch == '[' || ch == '\\' || ch == ']' || ch == '^' || ch == '_') return uint16_t(scan_of(ch) << 8 | (ch & 0x1F));
    return 0;
}

uint16_t alt_key(char32_t ch) {
    switch (ch) {
    case 0x1B: return code_of("Alt-Esc");
    case 0x7F:
    case 0x08: return code_of("Alt-Backspace");
    case '\r': return code_of("Alt-Enter");
    case '\t': return code_of("Alt-Tab");
    case ' ': return code_of("Space");
    default: break;
    }
    // 01h + 60h is 'a'. Backspace, Tab and Enter lie in this range too, so the switch has to take
    // them out first.
    if (ch >= 0x01 && ch <= 0x1A) ch += 0x60;   // Ctrl-Alt-letter: Alt wins
    uint8_t scan = scan_of(ch);
    // The digit row does not keep its own scan codes under Alt: 02h + 76h is 78h, 0Dh + 76h is
    // 83h.
    if (scan >= 0x02 && scan <= 0x0D) return uint16_t((scan + 0x76) << 8);   // the digit row: 78h-83h
    // Character byte 0 marks an extended key. A character without a scan code comes out as 0, no
    // key.
    return uint16_t(scan << 8);
}

// Length of the UTF-8 character a lead byte starts: 0 when it starts none.
size_t utf8_length(uint8_t lead) {
    // C0h and C1h could only start overlong forms, and leads above F4h would go past the last
    // Unicode character. ASCII bytes also give 0, so callers deal with them beforehand.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

struct Utf8 {
    Match match;
    // Bytes to take from the input, set for a bad character as well, so that decoding moves on; 0
    // while Partial.
    size_t length;
    char32_t ch;   // 0: not a character
};

Utf8 decode_utf8(std::string_view in, bool timed_out) {
    size_t n = utf8_length(uint8_t(in[0]));
    if (n == 0) return {Match::Complete, 1, 0};
    // The mask keeps the payload bits of the lead: 1Fh for two bytes, 0Fh for three, 07h for four.
    // E2 82 AC builds up as 2h, 82h, 20ACh.
    char32_t ch = uint8_t(in[0]) & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        // A character cut off by the end of a read waits for its rest; after the timeout what is
        // there is taken as one bad character.
        if (i >= in.size()) return timed_out ? Utf8{Match::Complete, in.size(), 0} : Utf8{Match::Partial, 0, 0};
        uint8_t b = uint8_t(in[i]);
        // Takes the bytes before the offending one, which is then decoded afresh: an ESC that cuts
        // a character short still starts its sequence.
        if ((b & 0xC0) != 0x80) return {Match::Complete, i, 0};
        ch = ch << 6 | (b & 0x3F);
    }
    return {Match::Complete, n, ch};
}

// The parameters of a control sequence without kitty's sub-fields
// (":event", ":shifted key"); false for a key release.
bool strip_subfields(std::string_view params, std::string* out) {
    // "97:65;5:1" becomes "97;5". In "97;5:3" the second field's sub-field 3 is the release event,
    // and the result is false, so that a key does not count again when it is let go.
    out->clear();
    size_t field = 0;
    bool in_sub = false;
    std::string sub;
    for (char ch : params) {
        if (ch == ';') {
            if (field == 1 && sub == "3") return false;
            ++field;
            in_sub = false;
            sub.clear();
            *out += ch;
        } else if (ch == ':') {
            in_sub = true;
            sub.clear();
        } else if (in_sub) {
            sub += ch;
        } else {
            *out += ch;
        }
    }
    // The last field has no ';' after it, so the release test is made once more here.
    return !(field == 1 && sub == "3");
}

// Two answers in one: a whole sequence at the front of input returns Complete. Otherwise the
// result is Partial whether or not anything fits, and *partial tells if input is the beginning of
// a longer entry. It is set to true but not cleared here, so the caller starts it at false.
KeyMatch table_lookup(std::string_view input, bool* partial) {
    for (const Sequence& s : SEQUENCES) {
        // Compares over the shorter length, so that ESC [ 1 fits the beginning of ESC [ 1 ~ and of
        // ESC [ 1 ; 5 A alike.
        size_t n = std::min<size_t>(s.length, input.size());
        if (std::memcmp(s.bytes.data(), input.data(), n) != 0) continue;
        if (input.size() >= s.length) return {Match::Complete, s.length, s.code};
        *partial = true;
    }
    return {Match::Partial, 0, 0};
}

// A complete CSI sequence (params and final, no intermediates) as a key.
uint16_t csi_key(std::string_view params, char final) {
    if (!params.empty() && params[0] >= '<' && params[0] <= '?') return 0;   // replies, private modes
    std::string plain;
    if (!strip_subfields(params, &plain)) return 0;
    // -1 marks a field that was left out, as distinct from a 0 that was sent.
    std::array<int, 3> field{-1, -1, -1};
    size_t count = 0;
    // Runs one step past the end so that the last field is closed like those before a ';'. Parsing
    // stops after three fields.
    for (size_t i = 0; i <= plain.size() && count < field.size(); ++i) {
        if (i == plain.size() || plain[i] == ';') {
            ++count;
            continue;
        }
        if (plain[i] < '0' || plain[i] > '9') return 0;
        int& f = field[count];
        f = (f < 0 ? 0 : f * 10) + (plain[i] - '0');
        // Beyond the last Unicode character there is no key; stopping here also keeps f * 10
        // within an int.
        if (f > 0x10FFFF) return 0;
    }
    // A modifier that is missing or 0 reads as 1, none held.
    int mods = field[1] > 0 ? field[1] : 1;
    // Two ways to send a modified character: kitty's CSI 97 ; 5 u and xterm's CSI 27 ; 5 ; 97 ~
    // both mean Ctrl-A.
    if (final == 'u' && field[0] >= 0) return key_for_modified(char32_t(field[0]), mods);
    if (final == '~' && field[0] == 27 && field[2] >= 0) return key_for_modified(char32_t(field[2]), mods);
    // a table sequence that came with sub-fields
    std::string again = std::string("\x1b[") + plain + final;
    // Looks up the cleaned sequence: ESC [ 1 ; 5 : 1 A is not in the table, but ESC [ 1 ; 5 A is.
    // The match must cover it to the last byte.
    bool partial = false;
    KeyMatch m = table_lookup(again, &partial);
    return m.match == Match::Complete && m.length == again.size() ? m.code : 0;
}

KeyMatch match_escape(std::string_view in, bool utf8, bool timed_out) {
    // A lone ESC may be the Esc key or the first byte of a sequence; what tells them apart is
    // whether more arrives before the timeout.
    if (in.size() == 1) return timed_out ? KeyMatch{Match::Complete, 1, code_of("Esc")} : KeyMatch{Match::Partial, 0, 0};
    bool partial = false;
    KeyMatch m = table_lookup(in, &partial);
    if (m.match == Match::Complete) return m;
    // While the input may still grow into a table entry, wait. After the timeout it is read as it
    // stands: ESC O alone becomes Alt-O.
    if (partial && !timed_out) return {Match::Partial, 0, 0};
    if (in[1] == '[') {
        // A control sequence has parameters 30h-3Fh, then intermediates 20h-2Fh, then one final
        // byte 40h-7Eh. i stops at the first byte that fits neither of the first two groups.
        size_t i = 2;
        while (i < in.size() && uint8_t(in[i]) >= 0x30 && uint8_t(in[i]) <= 0x3F) ++i;
        size_t params_end = i;
        while (i < in.size() && uint8_t(in[i]) >= 0x20 && uint8_t(in[i]) <= 0x2F) ++i;
        // Too long for a key: the first bytes go now, the rest of the
        // sequence as it comes, so that how the reads split it never
        // turns its tail into typed keys.
        if (i > MAX_SEQUENCE) return {Match::Complete, MAX_SEQUENCE, 0, true};
        if (i >= in.size()) {
            if (!timed_out) return {Match::Partial, 0, 0};
            if (in.size() > 2) return {Match::Complete, in.size(), 0};   // a broken sequence
        } else if (uint8_t(in[i]) >= 0x40 && uint8_t(in[i]) <= 0x7E) {
            // The whole sequence is taken so that its final byte is not typed. rxvt's ESC [ 2 $
            // ends in an intermediate byte but does not get here, as the table lookup has already
            // matched it.
            if (i != params_end) return {Match::Complete, i + 1, 0};    // intermediates: no key
            return {Match::Complete, i + 1, csi_key(in.substr(2, params_end - 2), in[i])};
        }
        // ESC [ that starts no sequence: Alt-[
    } else if (in[1] == 'O' && in.size() >= 3 && uint8_t(in[2]) >= 0x40 && uint8_t(in[2]) <= 0x7E) {
        // Takes all three bytes, or the last one would show up as a typed letter.
        return {Match::Complete, 3, 0};   // an SS3 key we do not know
    }
    uint8_t next = uint8_t(in[1]);
    // Takes one ESC and leaves the second, which may start a sequence of its own, as when Esc is
    // followed quickly by an arrow key.
    if (next == ESC) return {Match::Complete, 1, code_of("Esc")};
    if (next < 0x80) return {Match::Complete, 2, alt_key(next)};
    if (!utf8) return {Match::Complete, 2, 0};
    Utf8 u = decode_utf8(in.substr(1), timed_out);
    if (u.match == Match::Partial) return {Match::Partial, 0, 0};
    // The ESC and the character go together; without this the bare character would be typed.
    return {Match::Complete, 1 + u.length, 0};   // Alt with a character the PC has no Alt code for
}

}  // namespace

// modifiers is the parameter as sent, bits plus one, and 0 or less counts as none. The tests
// follow the same precedence as with_modifiers: 7 is bits 6, Alt and Ctrl, and goes to alt_key.
uint16_t key_for_modified(char32_t ch, int modifiers) {
    int mods = modifiers > 0 ? modifiers - 1 : 0;
    if (mods & (ALT | META)) return ch < 0x80 ? alt_key(ch) : 0;
    if (mods & CTRL) return ctrl_key(ch);
    if (mods & SHIFT) return shift_key(ch);
    return plain_key(ch);
}

// in must not be empty. Complete comes with a length of at least 1, even for bytes that make no
// key (code 0), so a caller that erases length bytes makes progress. Partial means leave the bytes
// and ask again with more input or after the timeout.
KeyMatch match_key(std::string_view in, bool utf8, bool timed_out) {
    uint8_t b = uint8_t(in[0]);
    if (b == ESC) return match_escape(in, utf8, timed_out);
    if (b >= 0x80) {
        // The top bit stands for Alt: E1h & 7Fh is 61h, so Alt-A.
        if (!utf8) return {Match::Complete, 1, alt_key(b & 0x7F)};   // 8-bit meta
        Utf8 u = decode_utf8(in, timed_out);
        if (u.match == Match::Partial) return {Match::Partial, 0, 0};
        // Both bytes that are no character and characters the PC lacks end as code 0, which sets
        // the refused flag in the result.
        uint16_t code = u.ch ? plain_key(u.ch) : uint16_t(0);
        return {Match::Complete, u.length, code, false, code == 0};
    }
    return {Match::Complete, 1, plain_key(b)};
}

void KeyDecoder::feed(std::string_view bytes, uint64_t now_us) {
    // An empty read must not move last_byte_us_, or it would put off the timeout of a pending ESC.
    if (bytes.empty()) return;
    // A pause ends a sequence that was being dropped: what follows is typed.
    if (now_us >= last_byte_us_ + ESC_TIMEOUT_US) in_long_sequence_ = false;
    // Gets out of a paste whose end mark did not come. Bytes still pending belong to that paste,
    // so it goes on until they are used up.
    if (now_us >= last_byte_us_ + PASTE_QUIET_US && pending_.empty()) in_paste_ = false;
    pending_ += bytes;
    // Set after the tests above, which measure the pause before these bytes.
    last_byte_us_ = now_us;
}

// Takes the next key of pasted text, where sequences have no meaning. False means that the buffer
// ran empty, that the rest of a character or end mark is awaited, or that the paste ended; in the
// last case in_paste_ is cleared, which is how next tells them apart.
bool KeyDecoder::next_pasted(bool timed_out, uint16_t* code) {
    while (!pending_.empty()) {
        uint8_t b = uint8_t(pending_[0]);
        if (b == ESC) {
            std::string_view rest = pending_;
            if (rest.starts_with(PASTE_END)) {
                pending_.erase(0, PASTE_END.size());
                in_paste_ = false;
                return false;
            }
            // ESC [ 2 0 may be the first half of the end mark, split by a read, so it stays
            // pending until the timeout.
            if (!timed_out && PASTE_END.starts_with(rest)) return false;   // its end may be coming
            // Just the ESC goes; what follows is text, so a pasted ESC [ A types "[A".
            pending_.erase(0, 1);   // an ESC in the text acts on nothing
            continue;
        }
        // Remembers whether the byte before was a CR, so that CR LF gives one Enter while a lone
        // LF still gives its own.
        bool after_cr = paste_after_cr_;
        paste_after_cr_ = b == '\r';
        size_t length = 1;
        char32_t ch = b;
        if (b >= 0x80) {
            if (utf8_) {
                Utf8 u = decode_utf8(pending_, timed_out);
                if (u.match == Match::Partial) {
                    // The bytes stay pending and will be read again, so the CR state is put back
                    // as it was.
                    paste_after_cr_ = after_cr;
                    return false;
                }
                length = u.length;
                ch = u.ch;
            }
            // without UTF-8 a byte from 80h up is a Latin-1 character
        }
        pending_.erase(0, length);
        uint16_t key = 0;
        if (b == '\r' || (b == '\n' && !after_cr)) key = code_of("Enter");
        else if (b == '\t') key = code_of("Tab");
        else if (ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0)) key = plain_key(ch);
        // a character the PC lacks, or bytes that are none; controls just go
        if (key == 0 && (b >= 0x80 ? !(ch >= 0x80 && ch < 0xA0) : ch >= 0x20 && ch != 0x7F)) refused_ = true;
        // Without a key the loop goes on to the next character, so that one dropped byte does not
        // look like the end of the input.
        if (key != 0) {
            *code = key;
            return true;
        }
    }
    return false;
}

// Gives one key per call; callers repeat it until it returns false, which means nothing is left or
// the rest is incomplete. *pasted is optional and tells whether the key came from a paste.
bool KeyDecoder::next(uint64_t now_us, uint16_t* code, bool* pasted) {
    bool timed_out_now = now_us >= last_byte_us_ + ESC_TIMEOUT_US;
    while (in_paste_ && !pending_.empty()) {
        if (next_pasted(timed_out_now, code)) {
            if (pasted) *pasted = true;
            return true;
        }
        // Still in the paste: more bytes are needed. If the end mark was found instead, the loop
        // ends and what follows it is decoded as typed keys.
        if (in_paste_) return false;   // waiting for the rest of the paste
    }
    if (pasted) *pasted = false;
    while (!pending_.empty()) {
        // Must come before match_key, which would take the mark as an unknown control sequence and
        // drop it, leaving the pasted text to be read as typed keys.
        if (!in_long_sequence_ && std::string_view(pending_).starts_with(PASTE_BEGIN)) {
            pending_.erase(0, PASTE_BEGIN.size());
            in_paste_ = true;
            paste_after_cr_ = false;
            // Starts over in paste mode. A begin mark has been erased before each such call, so
            // the recursion ends with the buffer.
            return next(now_us, code, pasted);
        }
        if (in_long_sequence_) {
            // Parameter and intermediate bytes go; the final byte goes and
            // ends the sequence; any other byte ends it and is a key.
            uint8_t b = uint8_t(pending_[0]);
            if (b < 0x20 || b > 0x7E) {
                in_long_sequence_ = false;
                continue;
            }
            // Below 40h the sequence goes on (';' is 3Bh); from 40h up the byte is the final one
            // ('m' is 6Dh). It is erased in both cases.
            in_long_sequence_ = b < 0x40;
            pending_.erase(0, 1);
            continue;
        }
        bool timed_out = now_us >= last_byte_us_ + ESC_TIMEOUT_US;
        KeyMatch m = match_key(pending_, utf8_, timed_out);
        // The bytes stay in pending_ for the next feed, or for a call after deadline_us, when
        // timed_out forces a decision.
        if (m.match == Match::Partial) return false;
        pending_.erase(0, m.length);
        // Set when match_key cut a sequence at its limit; the tail is then dropped by the branch
        // above, over later reads too.
        in_long_sequence_ = m.sequence_goes_on;
        // Collects over several keys until take_refused fetches it.
        refused_ |= m.refused;
        if (m.code != 0) {
            *code = m.code;
            return true;
        }
    }
    return false;
}

// Reading clears the flag, so one refusal is reported once.
bool KeyDecoder::take_refused() { return std::exchange(refused_, false); }

// When next has to be called even if no byte arrives. Waking exactly at this time is enough, as
// next compares with >=. With nothing pending there is no deadline.
uint64_t KeyDecoder::deadline_us() const { return pending_.empty() ? UINT64_MAX : last_byte_us_ + ESC_TIMEOUT_US; }

}  // namespace host
