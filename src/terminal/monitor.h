// Received-text monitor: the scan of every received line, the status
// line's fields, the alert, the printer echo and the OK counter.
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
void term_scan_line();
void term_alert_beep();
int term_printer_ready();
void term_printer_toggle();
void term_ok_counter_off();
// "OK=%d" with ok_count in its place on the status line.
void term_ok_counter_show();
