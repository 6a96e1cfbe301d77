// One 8250 UART: its registers, its interrupt priorities and its far side.
// A line without a speed of its own is paced at the programmed rate here;
// bytes the line delivers wait in an unbounded host queue, so none is
// dropped before the program's own ring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace pc {

constexpr uint8_t UART_IER_RX = 0x01;
constexpr uint8_t UART_IER_THRE = 0x02;
constexpr uint8_t UART_IER_LINE = 0x04;
constexpr uint8_t UART_IER_MODEM = 0x08;
constexpr uint8_t UART_LSR_DR = 0x01;
constexpr uint8_t UART_LSR_OE = 0x02;
constexpr uint8_t UART_LSR_THRE = 0x20;
constexpr uint8_t UART_LSR_TEMT = 0x40;
constexpr uint8_t UART_MCR_DTR = 0x01;
constexpr uint8_t UART_MCR_RTS = 0x02;
constexpr uint8_t UART_MCR_OUT1 = 0x04;
constexpr uint8_t UART_MCR_OUT2 = 0x08;
constexpr uint8_t UART_MCR_LOOP = 0x10;
constexpr uint8_t UART_MSR_DCTS = 0x01;
constexpr uint8_t UART_MSR_CTS = 0x10;

// The MSR's upper nibble for the line's modem inputs.
constexpr uint8_t msr_lines(const ModemInputs& in) {
    return uint8_t((in.cts ? 0x10 : 0) | (in.dsr ? 0x20 : 0) | (in.ri ? 0x40 : 0) | (in.dcd ? 0x80 : 0));
}

struct Uart {
    uint16_t base = 0;
    uint8_t irq = 0;
    SerialLine* line = nullptr;

    uint16_t divisor = 12;
    uint8_t rbr = 0;
    uint8_t ier = 0;
    uint8_t lcr = 0x03;
    uint8_t mcr = 0;
    uint8_t lsr = UART_LSR_THRE | UART_LSR_TEMT;
    uint8_t msr = 0;
    uint8_t scratch = 0;
    bool thre_pending = false;       // THRE interrupt not yet acknowledged
    bool configured = false;
    LineSettings applied{};

    // Bytes from the line, not yet in RBR: a ring the line refills when it
    // runs low, so the kernel holds the rest (and the writer waits).
    static constexpr size_t HOST_RX_SIZE = 8192;
    std::array<uint8_t, HOST_RX_SIZE> host_rx{};
    size_t host_rx_head = 0;         // next byte to land
    size_t host_rx_count = 0;
    bool line_paced = true;          // the line's paced(), read at each pull
    std::array<uint8_t, 8> last_read{};   // per register, for telling progress from polling
    uint64_t rx_due_us = 0;          // paced: when the next byte may land
    uint64_t tx_done_us = 0;         // paced: when the shift register empties
    bool tx_holding = false;         // a byte waits in THR for the line
    uint8_t thr = 0;
    // An unpaced line runs as fast as the program takes its bytes: a burst
    // of at most this many per keyboard poll (or wait), no more than the
    // terminal's loop takes in a pass, so its ring is never outrun.
    static constexpr int UNPACED_BURST = 10;
    int rx_budget = UNPACED_BURST;

    uint8_t read(int offset);
    void write(int offset, uint8_t value);
    // True while the IRQ output is asserted (a cause pending, OUT2 on).
    bool irq_asserted() const;
    // Host side: take line bytes, land the next one in RBR when due, finish
    // a transmission, follow the modem inputs. Returns true when anything
    // changed.
    enum Pull { STEP, PULL_BYTES, PULL_ALL };   // PULL_ALL: modem lines and timers too
    bool service(uint64_t now_us, Pull pull);
    // The earliest time service has something to do (NO_DEADLINE: none).
    uint64_t next_event_us() const;
    uint64_t char_time_us() const;
    uint8_t iir() const;

    size_t queued() const { return host_rx_count; }
    void queue(uint8_t byte);

private:
    bool paced_now() const { return line_paced || (mcr & UART_MCR_LOOP); }
    bool land_next(uint64_t now_us);
    void apply_settings();
    void update_modem(ModemInputs in);
    void start_tx(uint64_t now_us);
};

}  // namespace pc
