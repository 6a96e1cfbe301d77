// Bytes from the TNC through the whole receive path of the running
// terminal: the UART and its ring, the receive window, the store, the line
// scan with its status line fields and the alert, the printer echo.
//
// The input is what the TNC sends, as it is; it arrives in pieces of
// varying size, each taken in by the loop before the next comes. Whenever
// the terminal waits:
// - the receive window shows what a teletype of its size shows for the
//   bytes received (a model of its own, started from the window as the
//   welcome text left it), in the receive colour;
// - the status line keeps its banner, its dashes and the printer's PRN,
//   and only the call, node and OK fields change;
// - the transmit window is untouched, and so is the hardware cursor;
// - the store holds the last 9999 bytes received, LF left out, and the
//   printer got every byte but LF, CR as CR LF: nothing is lost.
#include <array>
#include <string>

#include "fuzz/fuzz_pc.h"
#include "screen/screen.h"

namespace {

constexpr int RX_ROWS = 22, COLS = 80, STATUS_ROW = 23;
constexpr char ALERT[] = "QSL";
constexpr size_t STORE_MAX = COMMBUF_SIZE - 1;
constexpr std::string_view BANNER = " KORVANE Ver 2.7 ";
constexpr int BANNER_COL = 32;

// The receive window as a teletype: what win_putc promises.
struct Teletype {
    std::array<std::array<uint8_t, COLS>, RX_ROWS> cell{};
    int row = 0, col = 0;   // 0-based inside the window

    void put(uint8_t ch) {
        cell[row][col] = ' ';
        if (ch == '\b') {
            if (col > 0) --col;
            cell[row][col] = ' ';
        } else if (ch == '\r' || ch == '\n') {
            col = 0;
            ++row;
        } else {
            cell[row][col++] = ch;
        }
        if (col >= COLS) {
            col = 0;
            ++row;
        }
        if (row >= RX_ROWS) {
            for (int r = 1; r < RX_ROWS; ++r) cell[r - 1] = cell[r];
            cell[RX_ROWS - 1].fill(' ');
            row = RX_ROWS - 1;
            col = 0;
        }
    }
};

struct Run {
    fuzz::ScriptedPc m;
    std::string_view input;
    size_t sent = 0;
    uint32_t chunk_seed = 0;
    bool printer_on = false;
    bool started = false;
    Teletype model;
    std::string delivered;   // every byte but LF, as the store should have them
    std::string printed;     // and as the printer should have them
    std::string status_at_start;
    std::string tx_rows_at_start;
    int cursor_row = 0, cursor_col = 0;

    void first_look() {
        started = true;
        for (int r = 0; r < RX_ROWS; ++r)
            for (int c = 0; c < COLS; ++c) model.cell[r][c] = m.ch(r + 1, c + 1);
        model.row = rx_window->row - 1;
        model.col = rx_window->col - 1;
        status_at_start = m.row_text(STATUS_ROW);
        tx_rows_at_start.assign(reinterpret_cast<const char*>(m.page()) + STATUS_ROW * COLS * 2, 2 * COLS * 2);
        cursor_row = m.cursor_row();
        cursor_col = m.cursor_col();
    }

    void check() {
        const uint8_t* page = m.page();
        for (int r = 0; r < RX_ROWS; ++r) {
            std::array<uint8_t, COLS * 2> want;
            for (int c = 0; c < COLS; ++c) {
                want[c * 2] = model.cell[r][c];
                want[c * 2 + 1] = config.rx_color;
            }
            if (std::memcmp(page + r * COLS * 2, want.data(), want.size()) == 0) continue;
            for (int c = 0; c < COLS; ++c)
                FUZZ_CHECK(m.ch(r + 1, c + 1) == model.cell[r][c] && m.attr(r + 1, c + 1) == config.rx_color,
                           "receive window %d/%d holds %02X in %02X, not %02X", r + 1, c + 1, m.ch(r + 1, c + 1),
                           m.attr(r + 1, c + 1), model.cell[r][c]);
        }
        FUZZ_CHECK(rx_window->row == model.row + 1 && rx_window->col == model.col + 1,
                   "receive window's cursor at %d/%d, not %d/%d", rx_window->row, rx_window->col, model.row + 1,
                   model.col + 1);
        std::string status = m.row_text(STATUS_ROW);
        for (int c = 1; c <= COLS; ++c) {
            bool field = c <= 19 || (c >= 60 && c <= 67);
            FUZZ_CHECK(field || status[c - 1] == status_at_start[c - 1], "status line column %d holds %02X", c,
                       uint8_t(status[c - 1]));
            FUZZ_CHECK(m.attr(STATUS_ROW, c) == config.tx_color, "status line column %d in colour %02X", c,
                       m.attr(STATUS_ROW, c));
        }
        FUZZ_CHECK(status.substr(BANNER_COL - 1, BANNER.size()) == BANNER, "the banner is gone");
        FUZZ_CHECK(std::memcmp(page + (STATUS_ROW)*COLS * 2, tx_rows_at_start.data(), tx_rows_at_start.size()) == 0,
                   "the transmit window changed");
        FUZZ_CHECK(m.cursor_row() == cursor_row && m.cursor_col() == cursor_col, "the cursor moved to %d/%d",
                   m.cursor_row(), m.cursor_col());
        FUZZ_CHECK(strnlen(peer_call, sizeof peer_call) < sizeof peer_call, "peer_call unterminated");
        FUZZ_CHECK(strnlen(node_name, sizeof node_name) < sizeof node_name, "node_name unterminated");
        FUZZ_CHECK(strnlen(node_config_name, sizeof node_config_name) < sizeof node_config_name,
                   "node_config_name unterminated");
        FUZZ_CHECK(rx_length < sizeof rx_line && rx_line[rx_length] == '\0', "rx_line overrun");

        size_t keep = std::min(delivered.size(), STORE_MAX);
        FUZZ_CHECK(store_holds(std::string_view(delivered).substr(delivered.size() - keep)),
                   "the store does not hold the last %zu bytes received", keep);
        FUZZ_CHECK(m.printer().bytes() == printed, "the printer got %zu bytes, not %zu", m.printer().bytes().size(),
                   printed.size());
    }

    static bool store_holds(std::string_view want) {
        const uint8_t* p = commbuf.head;
        for (char c : want) {
            if (p == commbuf.tail || *p != uint8_t(c)) return false;
            if (++p == commbuf.end) p = commbuf.data;
        }
        return p == commbuf.tail;
    }

    // Pieces of 1 to 300 bytes, their sizes drawn from the input's length.
    size_t next_chunk() {
        chunk_seed = chunk_seed * 1103515245u + 12345u;
        return 1 + (chunk_seed >> 16) % 300;
    }

    bool act() {
        if (!printer_on) {
            m.key("Alt-P");   // printer echo on
            printer_on = true;
            return true;
        }
        if (!started) first_look();
        if (sent >= input.size()) return false;
        std::string_view piece = input.substr(sent, next_chunk());
        sent += piece.size();
        m.com(0).send(piece);
        for (char c : piece) {
            if (c == '\n') continue;
            delivered += c;
            printed += c;
            if (c == '\r') printed += '\n';
            model.put(uint8_t(c));
        }
        return true;
    }
};

}  // namespace

// Long enough for a few screens of text and the store's wrap.
FUZZ_DEFAULT_FLAGS("-max_len=12000")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ProgramState::reset();
    Run run;
    run.input = std::string_view(reinterpret_cast<const char*>(data), size);
    run.chunk_seed = uint32_t(size);
    ConfigRecord record = config_defaults;
    std::memcpy(record.alert_text, ALERT, sizeof ALERT);
    run.m.write_file("KORVANE.CFG", std::string(reinterpret_cast<const char*>(&record), sizeof record));
    run.m.com(0);
    run.m.printer();
    run.m.next = [&run](fuzz::ScriptedPc&) { return run.act(); };
    run.m.on_idle = [&run] {
        if (run.started) run.check();
    };
    run.m.way_out = {*pc::key_by_name("Alt-X"), pc::key_for_char('Y')};
    const char* why = nullptr;
    if (!fuzz::run_to_end(term_main, &why)) fuzz::fail("%s", why);
    return 0;
}
