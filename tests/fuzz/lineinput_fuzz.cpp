// The line-input field: keys on a text in a field anywhere on a row.
//
// Input: the field's row, column and length, upper-casing, the character
// set (all, or digits only), the text it starts with, then keys, one byte
// each; Enter ends it. Invariants, at every key and after:
// - the text stays within the field's length and its buffer, and holds
//   only what it started with and accepted characters typed;
// - the cursor stays in the field, nothing outside the field changes;
// - at the end the field shows the text in the colour it found, the rest
//   blank, and the cursor is back where it was.
#include <memory>
#include <set>
#include <string>

#include "fuzz/fuzz_pc.h"
#include "screen/line_input.h"
#include "screen/screen.h"

namespace {

constexpr char DIGITS[] = "0123456789";

struct Run {
    explicit Run(fuzz::Input& input) : in(input) {}
    fuzz::ScriptedPc m;
    fuzz::Input& in;
    int row = 1, col = 1, max_len = 1;
    char* text = nullptr;
    std::set<char> allowed;   // what the text may hold
    std::string page_before;

    void check_outside() const {
        const uint8_t* p = pc::active_page();
        for (int i = 0; i < VIDEO_PAGE_BYTES / 2; ++i) {
            int r = i / 80 + 1, c = i % 80 + 1;
            if (r == row && c >= col && c < col + max_len) continue;
            FUZZ_CHECK(p[i * 2] == uint8_t(page_before[size_t(i * 2)]) &&
                           p[i * 2 + 1] == uint8_t(page_before[size_t(i * 2 + 1)]),
                       "cell %d/%d outside the field changed", r, c);
        }
    }

    void check_text() const {
        size_t n = strnlen(text, size_t(max_len) + 1);
        FUZZ_CHECK(n <= size_t(max_len), "the text is longer than its field");
        for (size_t i = 0; i < n; ++i)
            FUZZ_CHECK(allowed.count(text[i]), "the text holds %02X, which was neither there nor accepted",
                       uint8_t(text[i]));
    }

    void check() {
        check_text();
        check_outside();
        FUZZ_CHECK(m.cursor_row() == row && m.cursor_col() >= col && m.cursor_col() <= col + max_len,
                   "the cursor is at %d/%d, outside the field", m.cursor_row(), m.cursor_col());
    }
};

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=512")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProgramState::reset();
    fuzz::Input in(data, size);
    Run run(in);
    run.row = 1 + in.byte() % 25;
    run.max_len = 1 + in.byte() % 79;
    // A cell behind the field for the cursor, as every caller leaves.
    run.col = 1 + in.byte() % (80 - run.max_len);
    uint8_t flags = in.byte();
    int16_t upper = flags & 1;
    const char* accepted = flags & 2 ? DIGITS : nullptr;
    std::string start(in.take(in.byte() % 96));
    start = start.substr(0, start.find('\0'));

    // The page in many colours, the field's cell in one of them.
    uint8_t* p = run.m.page();
    for (int i = 0; i < VIDEO_PAGE_BYTES / 2; ++i) {
        p[i * 2] = uint8_t('a' + i % 26);
        p[i * 2 + 1] = uint8_t(1 + i % 127);
    }
    bios_set_cursor(uint8_t(run.row - 1), uint8_t(run.col - 1));
    uint8_t attr = run.m.attr(run.row, run.col);
    run.page_before.assign(reinterpret_cast<const char*>(p), VIDEO_PAGE_BYTES);

    // The buffer as the callers give it: room for the field and its end, no more.
    size_t room = std::max(start.size(), size_t(run.max_len)) + 1;
    std::unique_ptr<char[]> buffer(new char[room]);
    std::memcpy(buffer.get(), start.c_str(), start.size() + 1);
    run.text = buffer.get();
    for (char c : start) run.allowed.insert(c);
    for (const char* c = accepted ? accepted : line_default_chars; *c; ++c) {
        run.allowed.insert(*c);
        if (upper && *c >= 'a' && *c <= 'z') run.allowed.insert(char(*c - 'a' + 'A'));
    }

    run.m.next = [&run](fuzz::ScriptedPc& m) {
        run.check();
        if (run.in.empty()) return false;
        m.key(fuzz::key_of_byte(run.in.byte()));
        return true;
    };
    run.m.way_out = {pc::key_for_char('\r')};
    try {
        line_input(int16_t(run.max_len), run.text, upper, accepted);
    } catch (const fuzz::Stuck& s) {
        fuzz::fail("%s", s.why);
    }

    run.check_text();
    run.check_outside();
    std::string shown = run.m.text(run.row, run.col, run.max_len);
    std::string want = std::string(run.text) + std::string(size_t(run.max_len) - std::strlen(run.text), ' ');
    FUZZ_CHECK(shown == want, "the field shows \"%s\", not \"%s\"", shown.c_str(), want.c_str());
    for (int c = run.col; c < run.col + run.max_len; ++c)
        FUZZ_CHECK(run.m.attr(run.row, c) == attr, "the field's cell %d is left in %02X", c, run.m.attr(run.row, c));
    FUZZ_CHECK(run.m.cursor_row() == run.row && run.m.cursor_col() == run.col, "the cursor is left at %d/%d",
               run.m.cursor_row(), run.m.cursor_col());
    return 0;
}
