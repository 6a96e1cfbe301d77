// Serial port driver: one 8250 UART on COM1-COM4 with its own interrupt
// handler, a receive ring filled under interrupt, and polled transmission
// gated by Clear To Send.
#pragma once

#include <cstdint>

struct PortEntry {
    uint16_t base;
    uint16_t irq;
    uint16_t vector;
};

struct DivisorEntry {
    uint16_t rate;
    uint8_t high;
    uint8_t low;
};

struct ComRing {
    uint8_t* start;
    uint8_t* write;
    uint8_t* read;
    uint8_t* end;
    int16_t count;
};

struct SerialPort {
    uint16_t reg_data, reg_ier, reg_iir, reg_lcr, reg_mcr, reg_lsr, reg_msr;
    uint16_t irq;
    uint8_t pic_bit;
    uint8_t pic_keep;
    void (*old_vector)();
    uint16_t last_iir;
    uint16_t line_status;
    uint16_t modem_status;
    ComRing rx;
    ComRing tx;
};

extern const PortEntry port_table[4];
extern const DivisorEntry divisor_table[8];
extern SerialPort serial_port;
extern const uint16_t rx_ring_size;

int com_open(int port, int baud, int data_bits, int parity, int ring_size);
void com_set_params(int baud, int data_bits, int parity);
void com_close();
void com_isr();
void com_tx_kick();
int com_rx_count();
int com_read(uint8_t* dest, int max);
int com_read_char();
int com_write(const uint8_t* src, int length);
int com_tx_ready();
void com_send_char(uint8_t byte, int echo);
void com_send_string(const char* text, int echo);

// How long com_send_char waits for CTS before it drops the byte, and how
// long any sender waits before the terminal shows NO CTS.
constexpr unsigned CTS_WAIT_MS = 3000;
// What the driver reports for the status line, which the terminal draws:
// true while a sender has waited longer than CTS_WAIT_MS for CTS and since
// then neither has CTS come back nor has a byte gone out.
extern bool com_cts_waited_out;
inline bool com_cts_held_off() { return com_cts_waited_out; }

// True while the port's modem inputs CTS, DSR and DCD are all off, which is
// what a port shows with nothing on its line (a device missing or held by
// another program, a port that nothing is wired to, a TNC switched off).
constexpr uint16_t MSR_LINE_INPUTS = 0xB0;
inline bool com_line_down() { return (serial_port.modem_status & MSR_LINE_INPUTS) == 0; }

// The wait of the senders that wait as long as the TNC holds them up (a
// text file, an editor block): pass after pass until the next byte may go
// (com_tx_ready), each pass running each_pass first when one is given and
// reading a waiting key. Esc ends the wait with false; other keys are
// dropped. A wait longer than CTS_WAIT_MS is reported (com_cts_held_off)
// and goes on: the byte is never dropped.
bool com_wait_tx_ready(void (*each_pass)());
