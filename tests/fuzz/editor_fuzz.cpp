// The editor: random keys on a random text, as the user types them one at
// a time; every command of its key table, the dialogs, the help screen,
// the browser behind Alt-L and the send to the TNC included.
//
// Input: a byte of flags (bit 0: the text repeated up to nearly the
// room, bit 1: overwrite mode), the text's length (two bytes), the text,
// then keys, one byte each. Invariants whenever the editor waits:
// - length within 32000, the byte behind the text a blank, the cursor
//   within the text, a marked block's start before its end;
// - the view: the cursor's line on its screen row below top_line, its
//   column as the line lays out, the sideways scroll a step of 8; the
//   view beginning at a line's start and the cursor never on the LF of a
//   CR LF, whatever line ends (CR LF, CR, LF alone) the text mixes;
// - back in its loop after an editing key: the text area as a full
//   redraw draws it, the length and the cursor where they belong.
#include <string>

#include "fuzz/fuzz_pc.h"
#include "screen/screen.h"

namespace {

uint8_t block_store[ED_TEXT_SIZE];

// A byte the length field never shows, put in its first cell at every
// wait: the editor's loop writes the field before it reads a key, so the
// byte's absence, with the status area showing, says the loop has run.
constexpr uint8_t SENTINEL = 0x01;
constexpr int SENTINEL_AT = (24 - 1) * 160 + (2 - 1) * 2;

struct Run {
    explicit Run(fuzz::Input& input) : in(input) {}
    fuzz::ScriptedPc m;
    fuzz::Input& in;
    bool entered = false;
    unsigned loops = 0;

    void check_state() {
        FUZZ_CHECK(edit.length <= ED_TEXT_SIZE, "length %u", edit.length);
        FUZZ_CHECK(edit.cursor <= edit.length, "the cursor at %u behind the text of %u", edit.cursor, edit.length);
        FUZZ_CHECK(edit.top_line <= edit.cursor, "top_line %u behind the cursor %u", edit.top_line, edit.cursor);
        if (edit.block_marked)
            FUZZ_CHECK(edit.block_start <= edit.block_end, "the block runs from %u back to %u", edit.block_start,
                       edit.block_end);
        FUZZ_CHECK(edit.clip_length <= ED_TEXT_SIZE, "clip_length %u", edit.clip_length);
        FUZZ_CHECK(edit.hscroll % 8 == 0 && edit.hscroll <= 184, "hscroll %u", edit.hscroll);
        FUZZ_CHECK(edit.screen_row >= 1 && edit.screen_row <= edit.text_rows, "screen_row %u", edit.screen_row);
        FUZZ_CHECK(edit.screen_col >= 1 && edit.screen_col <= 80, "screen_col %u", edit.screen_col);
        FUZZ_CHECK(strnlen(file_name, sizeof file_name) < sizeof file_name, "file_name unterminated");

        FUZZ_CHECK(edit.cursor == 0 || edit.cursor == edit.length || text[edit.cursor] != '\n' ||
                       text[edit.cursor - 1] != '\r',
                   "the cursor at %u on the LF of a CR LF", edit.cursor);
        FUZZ_CHECK(ed_line_start(edit.top_line) == edit.top_line, "the view begins at %u inside a line",
                   edit.top_line);
        // The cursor's line is screen_row - 1 lines below top_line.
        uint16_t line = ed_line_start(edit.cursor);
        uint16_t p = edit.top_line;
        int rows = 1;
        while (p < line && rows <= edit.text_rows) {
            uint16_t n = ed_next_line(p);
            if (n <= p) break;
            p = n;
            ++rows;
        }
        FUZZ_CHECK(p == line && rows == edit.screen_row, "the cursor's line is on row %d, not %u", rows,
                   edit.screen_row);
        uint8_t col = edit.screen_col;
        ed_sync_col();
        FUZZ_CHECK(edit.screen_col == col, "the cursor shows in column %u, its place is %u", col, edit.screen_col);
    }

    void check_screen() {
        FUZZ_CHECK(text[edit.length] == ' ', "the byte behind the text is %02X", text[edit.length]);
        const uint8_t* page = pc::active_page();
        std::string shown(reinterpret_cast<const char*>(page), 22 * 160);
        ed_draw_text();
        for (int i = 0; i < 22 * 80; ++i)
            FUZZ_CHECK(page[i * 2] == uint8_t(shown[size_t(i * 2)]) && page[i * 2 + 1] == uint8_t(shown[size_t(i * 2 + 1)]),
                       "row %d column %d shows %02X in %02X, a redraw %02X in %02X", i / 80 + 1, i % 80 + 1,
                       uint8_t(shown[size_t(i * 2)]), uint8_t(shown[size_t(i * 2 + 1)]), page[i * 2], page[i * 2 + 1]);
        char length[8];
        std::snprintf(length, sizeof length, "%5d", edit.length);
        FUZZ_CHECK(m.text(24, 2, 5) == length, "the length shows \"%s\", not %u", m.text(24, 2, 5).c_str(),
                   edit.length);
        FUZZ_CHECK(m.cursor_row() == edit.screen_row && m.cursor_col() == edit.screen_col,
                   "the cursor is at %d/%d, not %u/%u", m.cursor_row(), m.cursor_col(), edit.screen_row,
                   edit.screen_col);
    }

    // Back in the editor's loop: it ran since the last wait, and no
    // window covers the status area.
    bool in_loop() {
        const uint8_t* page = pc::active_page();
        std::string mode = m.text(23, 2, 9);
        return page[SENTINEL_AT] != SENTINEL && m.text(25, 30, 21) == "ALT H for help screen" &&
               (mode == "Insert   " || mode == "Overwrite");
    }

    bool act() {
        // The redraw is dear on long lines: every fourth time in the loop,
        // and when the keys are used up.
        if (entered) {
            check_state();
            if (in_loop() && (++loops % 4 == 0 || in.empty())) check_screen();
        }
        entered = true;
        m.page()[SENTINEL_AT] = SENTINEL;
        if (in.empty()) return false;
        m.key(fuzz::key_of_byte(in.byte()));
        return true;
    }
};

void run_editor() { ed_run(); }

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=1024")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProgramState::reset();
    fuzz::Input in(data, size);
    Run run(in);
    uint8_t flags = in.byte();
    std::string_view start = in.take(in.word() % 4096);
    std::string body(start);
    if (flags & 1 && !body.empty())
        while (body.size() + start.size() <= ED_TYPING_LIMIT - 10) body += start;
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, body.data(), body.size());
    edit.length = uint16_t(body.size());
    edit.insert_mode = flags & 2 ? 0 : 1;
    block_buffer = block_store;
    commbuf_reset();
    for (char c : std::string_view("cmd:*** CONNECTED to N0DE\rHello there\r")) commbuf_put(uint8_t(c));
    run.m.com(0);
    run.m.printer();
    com_open(0, 9600, 8, 0, rx_ring_size);
    run.m.write_file("NOTE.TXT", "A note\r\nof two lines\r\n");

    run.m.next = [&run](fuzz::ScriptedPc&) { return run.act(); };
    // Esc out of the editor and its dialogs, N to its questions, Enter
    // where only Enter ends a dialog (the browser's CHANGE DRIVE). Esc twice:
    // a "Hit any key" box takes the first (a save to a drive that is not
    // ready puts its field back, and only Esc leaves that).
    run.m.way_out = {*pc::key_by_name("Esc"), *pc::key_by_name("Esc"), pc::key_for_char('N'),
                     pc::key_for_char('\r')};
    const char* why = nullptr;
    if (!fuzz::run_to_end(run_editor, &why)) fuzz::fail("%s", why);
    return 0;
}
