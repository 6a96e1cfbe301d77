// Received-text monitor: every completed line is scanned for the TNC's
// connect, node and disconnect reports, its "OK" answers and the operator's
// alert text; the results go to the status line and to the state that the
// file sender reads.
#include "terminal/monitor.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/config.h"
#include "platform/copy.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "serial/com.h"

char rx_line[256] = "";
uint16_t rx_length = 0;
uint8_t connected = 0;
char peer_call[7] = "";
char node_name[7] = "";
char node_config_name[25] = "";
int16_t ok_counter_enabled = 0;
int16_t ok_count = 0;
int16_t printer_echo = 0;

namespace {

// Reports of the TNC, searched anywhere in the line, case-sensitive.
constexpr std::string_view CONNECT_REPORT = "* CONNECTED to ";
constexpr std::string_view CONNECT_REPORT_VIA = ": CONNECTED to ";
// A node program playing the TNC on a pseudo-terminal reports
// "NODEA:N0AAA} Connected to N0BBB-1"; asked only where the two TNC forms
// find nothing.
constexpr std::string_view CONNECT_REPORT_NODE = "} Connected to ";
static_assert(CONNECT_REPORT.size() == 15 && CONNECT_REPORT_VIA.size() == 15 && CONNECT_REPORT_NODE.size() == 15);
constexpr std::string_view NODE_REPORT = "-0 @ 3100";
constexpr std::string_view DISCONNECT_REPORT = "*** DISCONNECTED";
constexpr std::string_view OK_REPORT = "OK\r";

// Where a field ends: the first of these after its first character that is
// not one of them.
constexpr char CALL_END[] = " \r";
constexpr char NODE_END[] = "\r";
constexpr char BASE_END[] = "-/,<>\a";

constexpr char CONFIG_STATION[] = "CONFIG";
constexpr char TABLE_SUFFIX[] = ".TBL";

// The status line, row 23: every field's first column. All writes are
// characters only, in the attribute the start-up gave the row.
constexpr int STATUS_ROW = 23;
constexpr int STATUS_COLS = 80;
constexpr char STATUS_FILL = '-';
constexpr int CALL_COL = 1;         // 1-10
constexpr int NODE_COL = 10;        // 10-19, its first column shared with the call
constexpr int CTS_MARK_COL = 22;    // 22-29
constexpr int BANNER_COL = 32;      // 32-48
constexpr int LINE_MARK_COL = 50;   // 50-58
constexpr int OK_COL = 60;          // 60-67
constexpr int PRINTER_COL = 75;     // 75-77
constexpr char BANNER[] = " KORVANE Ver 2.7 ";
constexpr int BANNER_LAST = BANNER_COL + int(sizeof BANNER) - 2;
constexpr char FIELD_CLEAR[] = "----------";
constexpr char LINK_CLEAR[] = "--------------------";   // call and node fields
constexpr char OK_FORMAT[] = "OK=%d";
constexpr char OK_CLEAR[] = "--------";
constexpr char PRINTER_ON[] = "PRN";
constexpr char PRINTER_OFF[] = "---";
static_assert(sizeof FIELD_CLEAR - 1 == 10 && sizeof LINK_CLEAR - 1 == 20 && sizeof OK_CLEAR - 1 == 8);
constexpr int NODE_LAST = NODE_COL + int(sizeof FIELD_CLEAR) - 2;

// The marks: what the serial driver reports, in the free columns of the row.
struct StatusMark {
    int col;
    const char* on;
    const char* off;
    bool (*state)();
};
constexpr StatusMark STATUS_MARKS[] = {
    {CTS_MARK_COL, " NO CTS ", "--------", com_cts_held_off},
    {LINE_MARK_COL, " NO LINE ", "---------", com_line_down},
};
constexpr size_t CTS_MARK = 0;
constexpr size_t MARK_COUNT = std::size(STATUS_MARKS);

constexpr bool marks_fit() {
    for (const StatusMark& m : STATUS_MARKS) {
        std::string_view on = m.on, off = m.off;
        int last = m.col + int(on.size()) - 1;
        if (on.size() != off.size()) return false;
        bool before_banner = m.col > NODE_LAST && last < BANNER_COL;
        bool before_ok = m.col > BANNER_LAST && last < OK_COL;
        if (!before_banner && !before_ok) return false;
    }
    return true;
}
static_assert(marks_fit(), "a mark overlaps a field of the status line");

// Whether each mark's "on" text stands on the row; the start-up's fill
// shows every mark off.
std::array<bool, MARK_COUNT> mark_shown{};

constexpr uint8_t CTRL_C = 0x03;

// The alert: five rising sweeps with a short pause between them.
constexpr int ALERT_SWEEPS = 5;
constexpr unsigned ALERT_PAUSE_MS = 100;
constexpr unsigned SWEEP_FROM_HZ = 700;
constexpr unsigned SWEEP_BELOW_HZ = 2000;
constexpr unsigned SWEEP_STEP_HZ = 10;
constexpr unsigned SWEEP_TONE_MS = 5;

constexpr int PRINTER_PORT = 0;
constexpr uint8_t PRINTER_READY_MASK = PRINTER_IO_ERROR | PRINTER_SELECTED;

constexpr uint16_t RX_LINE_MAX = sizeof rx_line - 1;
// The table name keeps its suffix however long the node's name is.
constexpr size_t TABLE_NAME_MAX = sizeof node_config_name - 1 - (sizeof TABLE_SUFFIX - 1);

// The line as received, NUL bytes from the TNC included, so that a stray
// NUL never hides the report at the end of the line.
std::string_view line() { return {rx_line, std::min(rx_length, RX_LINE_MAX)}; }

bool line_has(std::string_view pattern) { return line().find(pattern) != std::string_view::npos; }

// The field that follows a pattern, copied out of the line: the cuts work on
// the copy, so every later test still sees the whole line with its CR.
struct Field {
    char text[sizeof rx_line];
};

bool take_field(std::string_view pattern, Field* field) {
    size_t at = line().find(pattern);
    if (at == std::string_view::npos) return false;
    std::string_view rest = line().substr(at + pattern.size());
    rest.copy(field->text, rest.size());
    field->text[rest.size()] = '\0';
    return true;
}

bool is_one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Leading delimiters stay part of the field; the first delimiter after them
// ends it.
void cut_field(char* text, const char* delimiters) {
    char* p = text;
    while (is_one_of(*p, delimiters)) ++p;
    while (*p != '\0' && !is_one_of(*p, delimiters)) ++p;
    *p = '\0';
}

// A name longer than its place is cut to it.
void copy_cut(char* dest, size_t room, const char* src) {
    size_t n = std::min(std::strlen(src), room - 1);
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

void status_write(int col, const char* text) { scr_write(STATUS_ROW, col, text, 0); }

void draw_mark(size_t i, bool on) {
    status_write(STATUS_MARKS[i].col, on ? STATUS_MARKS[i].on : STATUS_MARKS[i].off);
    mark_shown[i] = on;
}

// True when the mark was written.
bool update_mark(size_t i) {
    bool on = STATUS_MARKS[i].state();
    if (on == mark_shown[i]) return false;
    draw_mark(i, on);
    return true;
}

void play_alert() {
    term_alert_beep();
    for (int i = 1; i < ALERT_SWEEPS; ++i) {
        delay_ms(ALERT_PAUSE_MS);
        term_alert_beep();
    }
}

void check_alert() {
    std::string_view alert(config.alert_text, strnlen(config.alert_text, sizeof config.alert_text));
    if (!alert.empty() && line().find(alert) != std::string_view::npos) play_alert();
}

void check_connect() {
    Field field;
    if (!take_field(CONNECT_REPORT, &field) && !take_field(CONNECT_REPORT_VIA, &field) &&
        !take_field(CONNECT_REPORT_NODE, &field))
        return;
    cut_field(field.text, CALL_END);
    status_write(CALL_COL, FIELD_CLEAR);
    cut_field(field.text, BASE_END);
    copy_cut(peer_call, sizeof peer_call, field.text);
    status_write(CALL_COL, peer_call);
    connected = 1;
}

void check_node() {
    Field field;
    if (!take_field(NODE_REPORT, &field)) return;
    cut_field(field.text, NODE_END);
    status_write(NODE_COL, FIELD_CLEAR);
    cut_field(field.text, BASE_END);
    copy_cut(node_name, sizeof node_name, field.text);
    status_write(NODE_COL, node_name);
    if (std::strcmp(peer_call, CONFIG_STATION) == 0) {
        // the status line shows the field as it came; a file name has no leading blanks
        const char* name = field.text + std::strspn(field.text, " ");
        copy_cut(node_config_name, TABLE_NAME_MAX + 1, name);
        std::strcat(node_config_name, TABLE_SUFFIX);
    } else {
        node_config_name[0] = '\0';
    }
}

void check_disconnect() {
    if (!line_has(DISCONNECT_REPORT)) return;
    status_write(CALL_COL, LINK_CLEAR);
    connected = 0;
    node_name[0] = '\0';
    node_config_name[0] = '\0';
    peer_call[0] = '\0';
    com_send_char(CTRL_C, 0);
}

void check_ok() {
    if (ok_counter_enabled == 0 || !line_has(OK_REPORT)) return;
    ++ok_count;
    term_ok_counter_show();
}

}  // namespace

void term_rx_append(uint8_t c) { term_rx_append_text(&c, 1); }

namespace {

// A run that does not fit as it is, or a long one, out of line.
[[gnu::noinline]] void append_sliding(const uint8_t* text, int count) {
    uint16_t length = rx_length;
    if (count <= RX_LINE_MAX - length) {
        std::memcpy(rx_line + length, text, size_t(count));
        length = uint16_t(length + count);
        count = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (length >= RX_LINE_MAX) [[unlikely]] {
            std::memmove(rx_line, rx_line + 1, RX_LINE_MAX - 1);
            length = RX_LINE_MAX - 1;
        }
        rx_line[length++] = char(text[i]);
    }
    rx_line[length] = '\0';
    rx_length = length;
}

}  // namespace

// A line longer than rx_line before its CR keeps its last 255 characters:
// the report that ends a long line is still there when the CR arrives. A
// short run that fits as it is, the common case, needs no frame.
void term_rx_append_text(const uint8_t* text, int count) {
    uint16_t length = rx_length;
    if (unsigned(count) > COPY_SHORT_MAX || count > RX_LINE_MAX - length) [[unlikely]] {
        append_sliding(text, count);
        return;
    }
    copy_short(rx_line + length, text, size_t(count));
    length = uint16_t(length + count);
    rx_line[length] = '\0';
    rx_length = length;
}

// The state at the start of the scan chooses the tests.
void term_scan_line() {
    bool was_connected = connected != 0;
    check_alert();
    if (!was_connected) {
        check_connect();
        return;
    }
    check_node();
    check_disconnect();
    check_ok();
}

void term_alert_beep() {
    for (unsigned f = SWEEP_FROM_HZ; f < SWEEP_BELOW_HZ; f += SWEEP_STEP_HZ) {
        speaker_on(f);
        delay_ms(SWEEP_TONE_MS);
        speaker_off();
    }
}

int term_printer_ready() {
    return (bios_printer_status(PRINTER_PORT) & PRINTER_READY_MASK) == PRINTER_SELECTED ? 1 : 0;
}

// A printer that answers time-out is no printer at all: the echo stays off
// (the machine tells the operator how to wire one).
void term_printer_toggle() {
    if (!printer_echo && (bios_printer_status(PRINTER_PORT) & PRINTER_TIMEOUT)) {
        scr_beep();
        return;
    }
    printer_echo = printer_echo ? 0 : 1;
    status_write(PRINTER_COL, printer_echo ? PRINTER_ON : PRINTER_OFF);
}

void term_ok_counter_show() {
    char text[sizeof OK_FORMAT + 8];
    std::snprintf(text, sizeof text, OK_FORMAT, ok_count);
    status_write(OK_COL, text);
}

void term_ok_counter_off() {
    ok_counter_enabled = 0;
    status_write(OK_COL, OK_CLEAR);
}

void term_status_line() {
    scr_fill_attr(STATUS_ROW, 1, STATUS_FILL, config.tx_color, STATUS_COLS, 0);
    status_write(BANNER_COL, BANNER);
    mark_shown.fill(false);
}

void term_status_marks() {
    for (size_t i = 0; i < MARK_COUNT; ++i) update_mark(i);
}

bool term_cts_mark() { return update_mark(CTS_MARK); }

void term_status_covered() { mark_shown.fill(false); }

void term_status_redraw() {
    for (size_t i = 0; i < MARK_COUNT; ++i) draw_mark(i, STATUS_MARKS[i].state());
}
