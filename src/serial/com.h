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

// How long com_send_char waits for CTS before it drops the byte and the
// status line shows the NO CTS notice.
constexpr unsigned CTS_WAIT_MS = 3000;
// The NO CTS notice on the status line: on while a sender has waited longer
// than CTS_WAIT_MS for CTS; the next byte that goes out takes it away.
// Written even when it stands as asked, so that a sender whose window
// covered the status line can put it right.
void com_cts_notice(bool on);
bool com_cts_notice_shown();

// The NO LINE mark on the status line: on while the port's modem inputs
// CTS, DSR and DCD are all off, which is what a port shows with nothing on
// its line (a device missing or held by another program, a port that
// nothing is wired to, a TNC switched off); off again when one comes on.
// The terminal loop keeps it up to date (com_line_check).
constexpr uint16_t MSR_LINE_INPUTS = 0xB0;
extern bool com_line_notice_on;
void com_line_notice(bool on);
inline void com_line_check() {
    bool down = (serial_port.modem_status & MSR_LINE_INPUTS) == 0;
    if (down != com_line_notice_on) com_line_notice(down);
}

// The wait of the senders that wait as long as the TNC holds them up (a
// text file, an editor block): pass after pass until the next byte may go
// (com_tx_ready), each pass running each_pass first when one is given and
// reading a waiting key. Esc ends the wait with false; other keys are
// dropped. While CTS stays off longer than CTS_WAIT_MS the NO CTS notice
// shows, and the wait goes on: the byte is never dropped. The next byte
// sent takes the notice away.
bool com_wait_tx_ready(void (*each_pass)());
