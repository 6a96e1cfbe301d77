// Terminal main loop: start-up, received bytes to the screen, the store and
// the line scan, typed keys to the transmit window and the TNC, the exit
// handler.
#include <cstring>

#include "browser/dir_table.h"
#include "config/config.h"
#include "platform/ascii.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "serial/com.h"
#include "terminal/commands.h"
#include "terminal/commbuf.h"
#include "terminal/monitor.h"
#include "terminal/terminal.h"

Window* rx_window = nullptr;
Window* tx_window = nullptr;
uint8_t* block_buffer = nullptr;
char tx_line[256] = "";
uint16_t tx_length = 0;
char last_line[255] = "";
int16_t exit_requested = 0;

namespace {

constexpr uint32_t BLOCK_BUFFER_SIZE = 32000;
constexpr int RX_CHUNK = 10;
constexpr uint16_t TX_LINE_MAX = 240;   // a longer line is sent without waiting for Enter
constexpr unsigned STARTUP_PAUSE_S = 2;
// The controls that term_receive acts on lie at or below it.
constexpr uint8_t LAST_CONTROL = CR;
static_assert(BEL < LAST_CONTROL && BACKSPACE < LAST_CONTROL && LF < LAST_CONTROL);

constexpr int RX_TOP = 1, RX_BOTTOM = 22, TX_TOP = 24, TX_BOTTOM = 25;

// The welcome text: lines with their cursor mode.
constexpr struct {
    const char* text;
    int cursor_mode;
} WELCOME[] = {
    {"Welcome to KORVANE version 2.7\r", WIN_CURSOR_BLOCK},
    {"This program was written to allow you to be able\r", WIN_CURSOR_BLOCK},
    {"to edit TXT files and to create and send TXT files to\r", WIN_CURSOR_BLOCK},
    {"another connected Packet station\r\n", WIN_CURSOR_BLOCK},
    {"Available commands are :\r", WIN_CURSOR_BLOCK},
    {"F1 - Send control c (03hex) to tnc.\r", WIN_CURSOR_BLOCK},
    {"F2 - Send converse command to tnc.\r", WIN_CURSOR_BLOCK},
    {"F3 - Setup communications parameters.\r", WIN_CURSOR_BLOCK},
    {"F4 - Change color parameters.\r", WIN_CURSOR_BLOCK},
    {"F7 - Change alert text.\r", WIN_CURSOR_BLOCK},
    {"F9 - Create table file using K.EXE. (K.EXE must be in same dir as this pgm)\r", WIN_CURSOR_BLOCK},
    {"F10- Create/edit CNF file. (32k max size)\r", WIN_CURSOR_BLOCK},
    {"ALT P to toggle printer on/off\r", WIN_CURSOR_BLOCK},
    {"ALT R to send ASCII or TEXT file.\r", WIN_CURSOR_BLOCK},
    {"ALT X to exit\r", WIN_CURSOR_HW},
    {"--------------------------------------------------------------------------\r\r", WIN_CURSOR_NONE},
};
constexpr char TX_WINDOW_START[] = "\r\r\r";
constexpr char TX_WINDOW_NEXT[] = "\r\r";

void show_welcome() {
    for (const auto& line : WELCOME) win_puts(rx_window, line.text, line.cursor_mode);
    win_puts(tx_window, TX_WINDOW_START, WIN_CURSOR_HW);
}

// The line scan, out of line: inlined, it gave every received byte the
// stack frame that the scan needs.
[[gnu::noinline]] void end_received_line() {
    term_scan_line();
    rx_line[0] = '\0';
    rx_length = 0;
}

// The bytes before the first control, eight at a time while none of the
// eight is one: taking LAST_CONTROL + 1 from every byte of the word sets
// the high bit of the first one below it (for a bound under 80h).
int text_run(const uint8_t* bytes, int count) {
    static_assert(LAST_CONTROL < 0x80, "the borrow test holds for bytes below 80h only");
    constexpr uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;
    int run = 0;
    for (; count - run >= 8; run += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + run, sizeof word);
        if ((word - ONES * (LAST_CONTROL + 1)) & ~word & HIGHS) break;
    }
    while (run < count && bytes[run] > LAST_CONTROL) ++run;
    return run;
}

// Text with the printer off, nearly all of a busy channel, goes to the
// window, the line and the store a run at a time, with the same result as
// term_receive byte by byte; every other byte goes through term_receive.
void receive_chunk(const uint8_t* bytes, int count) {
    while (count > 0) {
        int run = printer_echo ? 0 : text_run(bytes, count);
        if (run == 0) {
            run = 1;
            term_receive(bytes[0]);
        } else {
            win_put_text(rx_window, bytes, run);
            term_rx_append_text(bytes, run);
            commbuf_put_text(bytes, run);
        }
        bytes += run;
        count -= run;
    }
}

void drain_receive_ring() {
    uint8_t discard[16];
    while (com_rx_count() != 0) com_read(discard, RX_CHUNK);
}

void startup() {
    con_clear_screen();
    // Without the block the program still runs; only the editor's block
    // commands are refused.
    block_buffer = static_cast<uint8_t*>(far_alloc(BLOCK_BUFFER_SIZE));
    con_clear_screen();
    com_open(config.port, config.baud, config.data_bits, config.parity, rx_ring_size);
    dir_init();
    drive_count = int16_t(dos_set_drive(current_drive));
    cfg_load();
    com_close();
    com_open(config.port, config.baud, config.data_bits, config.parity, rx_ring_size);
    tx_line[0] = '\0';
    tx_length = 0;
    last_line[0] = '\0';
    rx_window = win_open(RX_TOP, 1, RX_BOTTOM, 80, 0, config.rx_color, config.rx_color);
    tx_window = win_open(TX_TOP, 1, TX_BOTTOM, 80, 0, config.tx_color, config.tx_color);
    term_status_line();
    show_welcome();
    dos_at_exit(term_exit_handler);
    sleep_seconds(STARTUP_PAUSE_S);
    commbuf_reset();
    drain_receive_ring();
}

void send_line() {
    term_show_sent(tx_line);
    win_puts(tx_window, TX_WINDOW_NEXT, WIN_CURSOR_HW);
    com_send_string(tx_line, 0);
    scr_fill(TX_BOTTOM, 1, ' ', 80, 0);
    std::strcpy(last_line, tx_line);
    tx_line[0] = '\0';
    tx_length = 0;
}

// A backspace at the start of the transmit window's second row takes out
// the character that stands at the end of its first row: the echo goes back
// there, so that the two rows show what will be sent. Everywhere else the
// window's own rule holds.
void echo_key(uint8_t ch) {
    Window* w = tx_window;
    if (ch == BACKSPACE && w && tx_length > 0 && w->col == w->left && w->row > w->top) {
        --w->row;
        w->col = w->right;
        scr_fill_attr(w->row, w->col, ' ', w->attr, 1, 0);
        scr_goto(w->row, w->col);
        return;
    }
    win_putc(tx_window, ch, WIN_CURSOR_HW);
}

void handle_key(uint16_t k) {
    uint8_t ch = uint8_t(k);
    if (ch == 0x00 || ch == 0xE0) {
        term_command(k);
        return;
    }
    if (ch <= 0x06) {
        com_send_char(ch, 0);
        return;
    }
    if (ok_counter_enabled) term_ok_counter_off();
    echo_key(ch);
    tx_line[tx_length++] = char(ch);
    tx_line[tx_length] = '\0';
    if (ch == BACKSPACE) {
        tx_line[--tx_length] = '\0';
        if (tx_length > 0) tx_line[--tx_length] = '\0';
    }
    if (ch == CR || tx_length > TX_LINE_MAX) send_line();
}

}  // namespace

void term_main() {
    startup();
    while (exit_requested == 0) {
        if (com_rx_count() != 0) {
            uint8_t chunk[16];
            receive_chunk(chunk, com_read(chunk, RX_CHUNK));
        }
        if (key_waiting()) handle_key(read_key());
        term_status_marks();
    }
}

void term_receive(uint8_t c) {
    if (c == LF) return;
    win_putc(rx_window, c, WIN_CURSOR_NONE);
    if (c == BEL) con_putc(BEL);
    term_rx_append(c);
    if (printer_echo && term_printer_ready()) {
        bios_printer_out(0, c);
        if (c == CR) bios_printer_out(0, LF);
    }
    commbuf_put(c);
    if (c == CR) end_received_line();
}

// The operator's own lines show in the receive window in the transmit colour.
void term_show_sent(const char* text) {
    if (!rx_window) return;
    rx_window->attr = config.tx_color;
    win_puts(rx_window, text, WIN_CURSOR_NONE);
    rx_window->attr = config.rx_color;
}

void term_exit_handler() {
    win_close(tx_window);
    win_close(rx_window);
    tx_window = rx_window = nullptr;
    con_clear_screen();
    dos_set_drive(home_drive);
    dos_chdir(home_dir);
    com_close();
    dos_exit(0);
}
