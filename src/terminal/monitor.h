// Received-text monitor: the scan of every received line, the status line
// (the only writer of row 23 while the terminal shows it), the alert, the
// printer echo and the OK counter.
#pragma once

#include <cstdint>

extern char rx_line[256];
extern uint16_t rx_length;
extern uint8_t connected;
extern char peer_call[7];
extern char node_name[7];
extern char node_config_name[25];
extern int16_t ok_counter_enabled;
extern int16_t ok_count;
extern int16_t printer_echo;

// Append a received byte to rx_line (the loop's step 4).
void term_rx_append(uint8_t c);
// What term_rx_append does byte by byte.
void term_rx_append_text(const uint8_t* text, int count);
void term_scan_line();
void term_alert_beep();
int term_printer_ready();
void term_printer_toggle();
void term_ok_counter_off();
// "OK=%d" with ok_count in its place on the status line.
void term_ok_counter_show();

// The status line at start-up: the row filled with "-" in tx_color, the
// banner, every mark off.
void term_status_line();
// The marks of the status line, drawn from what the serial driver reports:
// NO CTS while a sender has waited too long for CTS (com_cts_held_off), NO
// LINE while nothing is on the line (com_line_down). Writes the marks whose
// state changed since they were drawn; the terminal loop calls it on every
// pass, a sender on every pass of its wait.
void term_status_marks();
// NO CTS alone, the one mark a sender shows over a window that covers the
// status line (the editor's status area); true when it wrote the mark.
bool term_cts_mark();
// A window now covers the status line: none of the marks shows on it.
void term_status_covered();
// The status line is back from under a window: every mark as it stands.
void term_status_redraw();
