// Terminal core: start-up, the main loop, sending typed lines, the exit
// handler.
#pragma once

#include <cstdint>

struct Window;

extern Window* rx_window;
extern Window* tx_window;
extern uint8_t* block_buffer;
extern char tx_line[256];
extern uint16_t tx_length;
extern char last_line[255];
extern int16_t exit_requested;

void term_main();
void term_exit_handler();
void term_show_sent(const char* text);
// A byte from the TNC as the loop handles it: shown, printed, stored, and
// at CR the line scanned.
void term_receive(uint8_t c);
