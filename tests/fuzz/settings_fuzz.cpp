// The settings file: any 0 to 1024 bytes as KORVANE.CFG (or none at all),
// the program started on it, the comm parameters dialog run with keys of
// the input, the program left.
//
// Input: a byte whose bit 7 means "no file" and whose low bits count the
// dialog's keys, those keys (one byte each), then the file's bytes.
// Invariants:
// - the program starts, runs the dialog and leaves with status 0;
// - the dialog acts on 1 to 4 only (an extended key by its scan code),
//   and ends on Enter or Esc: what it
//   saves is the record as read with the port, speed, data bits and parity
//   those keys make of it, every other byte as it was read;
// - the saved file is the whole record and nothing else is left beside it;
// - the dialog opened with F3 gives the screen back as it found it, but for
//   the NO LINE mark, which is up after it when the port chosen has no line
//   (only COM1 is wired here).
#include <filesystem>
#include <string>

#include "fuzz/fuzz_pc.h"

namespace {

constexpr int BAUDS[7] = {300, 600, 1200, 2400, 4800, 9600, 19200};
constexpr size_t FILE_MAX = 1024;
// Where the status line's NO LINE mark is: row 23, columns 50-58.
constexpr size_t LINE_MARK_AT = (22 * 80 + 49) * 2;
constexpr std::string_view LINE_MARK = " NO LINE ";

// What the dialog's keys make of the line settings.
struct DialogModel {
    int port, baud, baud_index, data_bits, parity;
    bool open = true;

    explicit DialogModel(const ConfigRecord& r)
        : port(r.port), baud(r.baud), baud_index(-1), data_bits(r.data_bits), parity(r.parity <= 2 ? r.parity : 0) {
        for (int i = 0; i < 7; ++i)
            if (BAUDS[i] == baud) baud_index = i;
    }

    void key(uint16_t code) {
        // An extended key comes as a 0 and its scan code, which counts as
        // the character of that code (Alt-M, 3200h, is a "2").
        uint8_t ch = uint8_t(code);
        if (ch == 0x00 || ch == 0xE0) ch = uint8_t(code >> 8);
        if (ch == '\r' || ch == 0x1B) open = false;
        if (ch == '1') port = (port + 1) % 4;
        if (ch == '2') {
            if (baud_index >= 0) {
                baud_index = (baud_index + 1) % 7;
            } else {
                baud_index = 0;
                for (int i = 6; i >= 0; --i)
                    if (BAUDS[i] > baud) baud_index = i;
            }
            baud = BAUDS[baud_index];
        }
        if (ch == '3' && ++data_bits > 8) data_bits = 7;
        if (ch == '4') parity = (parity + 1) % 3;
    }
};

// The record as the program reads the file.
ConfigRecord as_read(std::string_view file) {
    ConfigRecord r = config_defaults;
    if (!file.empty()) std::memcpy(&r, file.data(), std::min(file.size(), sizeof r));
    if (!std::memchr(r.alert_text, '\0', sizeof r.alert_text)) r.alert_text[sizeof r.alert_text - 1] = '\0';
    if (r.port >= 4) r.port = 0;
    return r;
}

struct Run {
    fuzz::ScriptedPc m;
    std::string_view keys;
    bool has_file = false;
    DialogModel model{config_defaults};
    enum { BEFORE, IN_DIALOG, AFTER } phase = BEFORE;
    size_t next_key = 0;
    std::string page_before;

    std::string page() const { return std::string(reinterpret_cast<const char*>(pc::active_page()), VIDEO_PAGE_BYTES); }

    bool act() {
        if (phase == BEFORE) {
            phase = IN_DIALOG;
            if (has_file) {
                page_before = page() + char(m.cursor_row()) + char(m.cursor_col());
                m.key("F3");
                return true;
            }
        }
        if (phase == IN_DIALOG) {
            uint16_t code = next_key < keys.size() ? fuzz::key_of_byte(uint8_t(keys[next_key++])) : pc::key_for_char('\r');
            model.key(code);
            if (!model.open) phase = AFTER;
            m.key(code);
            return true;
        }
        if (has_file) {
            std::string after = page() + char(m.cursor_row()) + char(m.cursor_col());
            std::string mark, before = page_before;
            for (size_t i = 0; i < LINE_MARK.size(); ++i) {
                mark += after[LINE_MARK_AT + 2 * i];
                after[LINE_MARK_AT + 2 * i] = before[LINE_MARK_AT + 2 * i] = ' ';
            }
            FUZZ_CHECK(after == before, "the comm dialog did not give the screen back");
            FUZZ_CHECK((mark == LINE_MARK) == (model.port != 0), "the NO LINE mark is %s for COM%d",
                       mark.c_str(), model.port + 1);
        }
        return false;
    }
};

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=1100")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProgramState::reset();
    fuzz::Input in(data, size);
    uint8_t head = in.byte();
    Run run;
    run.has_file = (head & 0x80) == 0;
    run.keys = in.take(head & 0x0F);
    std::string_view file = in.take(FILE_MAX);
    if (run.has_file) run.m.write_file("KORVANE.CFG", file);
    const ConfigRecord read = as_read(run.has_file ? file : std::string_view());
    run.model = DialogModel(read);
    run.m.com(0);
    run.m.next = [&run](fuzz::ScriptedPc&) { return run.act(); };
    run.m.way_out = fuzz::leave_terminal();
    const char* why = nullptr;
    if (!fuzz::run_to_end(term_main, &why)) fuzz::fail("%s", why);
    FUZZ_CHECK(pc::dos_state().exit_status == 0, "the program ended with status %d", pc::dos_state().exit_status);

    ConfigRecord want = read;
    want.port = uint8_t(run.model.port);
    want.baud = uint16_t(run.model.baud);
    want.data_bits = uint8_t(run.model.data_bits);
    want.parity = uint8_t(run.model.parity);
    std::string saved = run.m.read_file("KORVANE.CFG");
    FUZZ_CHECK(saved.size() == sizeof want, "KORVANE.CFG holds %zu bytes", saved.size());
    for (size_t i = 0; i < sizeof want; ++i)
        FUZZ_CHECK(uint8_t(saved[i]) == reinterpret_cast<const uint8_t*>(&want)[i],
                   "byte %zu of the saved record is %02X, not %02X", i, uint8_t(saved[i]),
                   reinterpret_cast<const uint8_t*>(&want)[i]);
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(run.m.drive_c())) files += e.is_regular_file();
    FUZZ_CHECK(files == 1, "%zu files beside the settings", files - 1);
    return 0;
}
