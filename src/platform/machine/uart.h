// One 8250 UART: its registers, its interrupt priorities and its far side.
// A line without a speed of its own is paced at the programmed rate here,
// both ways. Bytes the line delivers wait in a fixed buffer of our own,
// which is refilled from the line only when it runs low, so the kernel holds
// the rest and none is dropped before the program's own ring.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host.h"
#include "platform/machine/pacing.h"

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
constexpr uint8_t UART_LSR_ERRORS = 0x1E;
constexpr uint8_t IIR_NONE = 0x01;
constexpr uint8_t IIR_MODEM = 0x00;
constexpr uint8_t IIR_THRE = 0x02;
constexpr uint8_t IIR_RX = 0x04;
constexpr uint8_t IIR_LINE = 0x06;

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

    // Bytes from the line, not yet in RBR: a flat buffer the line refills
    // when it runs low, after what is left is moved to its start, so that a
    // landing is one step of an index (and the kernel holds the rest, and
    // the writer waits).
    static constexpr size_t HOST_RX_SIZE = 8192;
    std::array<uint8_t, HOST_RX_SIZE> host_rx{};
    size_t host_rx_next = 0;         // next byte to land
    size_t host_rx_end = 0;          // one past the line's last byte
    // The buffer is read from the line once it is below this, in large pieces.
    static constexpr size_t HOST_RX_REFILL = HOST_RX_SIZE / 2;
    bool line_paced = true;          // the line's paced(), read at each pull
    bool rx_paced = true;            // line_paced or loopback: kept by set_line_paced and MCR writes
    std::array<uint8_t, 8> last_read{};   // per register, for telling progress from polling
    uint64_t rx_due_us = 0;          // paced: when the next byte may land
    uint64_t tx_done_us = 0;         // paced: when the shift register empties (or the line is tried again)
    uint64_t thr_written_us = 0;     // when the program wrote the byte in THR
    bool tx_holding = false;         // a byte waits in THR for the line
    uint8_t thr = 0;
    // How far a paced line's bytes may fall behind their character times
    // (a program busy elsewhere) and still land back to back to catch up,
    // in paced wake intervals (pacing.h).
    static constexpr uint64_t PACED_CATCH_UP_WAKES = 2;
    // A paced line with bytes still to land is read again once what is left
    // would land within this many wake intervals.
    static constexpr uint64_t PACED_READ_AHEAD_WAKES = 4;
    // A byte in THR that the line cannot take now is offered again after
    // at least this long.
    static constexpr uint64_t TX_RETRY_US = 1000;
    // A real adapter's modem lines cost a system call (on some a round trip
    // to the device): they are looked at this often, while the program
    // runs and while it waits on the UART, so a change is seen in time.
    static constexpr uint64_t MODEM_WATCH_US = 5000;
    uint64_t modem_looked_us = 0;    // when the line's modem inputs were last read
    uint64_t rx_read_after_us = 0;   // paced: the line is read again from then on (or once the buffer is empty)
    // An unpaced line runs as fast as the program takes its bytes, until
    // the next key poll or wait (pacing.h): its burst lands the bytes
    // before this index.
    size_t rx_burst_end = UNPACED_BURST;
    // The bytes before this index land as soon as RBR is free: those of the
    // burst that are here, none on a paced line. Kept by update_land_until
    // so that the landing of a flood's byte is one test.
    size_t rx_land_until = 0;

    uint8_t read(int offset);
    // The interrupt handler's two reads for every byte, IIR and then the
    // data (DLAB clear), are inline: they are most of a flood's work.
    uint8_t read_iir() {
        uint8_t id = iir();
        if (id == IIR_THRE) thre_pending = false;   // reading IIR acknowledges THRE
        return id;
    }
    uint8_t read_data(uint64_t now_us) {
        uint8_t byte = rbr;
        if (!(lsr & UART_LSR_DR)) return byte;
        // A burst's next byte is there at once: it takes this one's place
        // in RBR, and DR stays set (so not land(), whose setting of DR costs
        // the flood a store a byte).
        if (host_rx_next < rx_land_until) {
            rbr = host_rx[host_rx_next++];
            return byte;
        }
        lsr &= uint8_t(~UART_LSR_DR);
        land_next(now_us);
        return byte;
    }
    void write(int offset, uint8_t value);
    // Host side: take line bytes, land the next one in RBR when due, finish
    // a transmission, follow the modem inputs. Returns true when anything
    // changed.
    enum Pull { STEP, PULL_BYTES, PULL_ALL };   // PULL_ALL: modem lines and timers too
    bool service(uint64_t now_us, Pull pull);
    // service(now, STEP) for a UART with a line, the common case inline:
    // nothing being sent, at most a byte to land.
    bool step(uint64_t now_us) {
        if (tx_holding || !(lsr & UART_LSR_TEMT)) return service(now_us, STEP);
        return land_next(now_us);
    }
    // The earliest time service has something to do (NO_DEADLINE: none).
    uint64_t next_event_us() const;
    // When a waiting program next looks at the line's modem inputs: only a
    // line whose inputs change by themselves needs it.
    uint64_t next_modem_look_us() const {
        return line && line->live_modem_inputs() ? modem_looked_us + MODEM_WATCH_US : NO_DEADLINE;
    }
    uint64_t char_time_us() const;
    // A new burst for an unpaced line: at a key poll and at a wait.
    void new_burst() {
        rx_burst_end = host_rx_next + UNPACED_BURST;
        update_land_until();
    }
    // What the old line left is not the new one's.
    void drop_host_rx() {
        host_rx_next = host_rx_end = 0;
        new_burst();
    }
    // When THR empties by itself: a byte held for the shift register of a
    // paced line goes out then (NO_DEADLINE: THR is empty, or it waits on
    // something else).
    uint64_t thr_empties_us() const {
        bool paced = line ? line_paced : true;
        return tx_holding && paced ? tx_done_us : NO_DEADLINE;
    }
    // True while the line's descriptor is worth waiting on: the buffer is
    // empty. Bytes still in it land at their own times (paced) or at once,
    // so the line is read again then, not woken for.
    bool wants_line_input() const { return line && queued() == 0 && !(mcr & UART_MCR_LOOP); }
    uint8_t iir() const {
        // A flood's two answers first, a test each: data ready with no
        // line error, and nothing asserted at all.
        uint8_t rx = lsr & (UART_LSR_ERRORS | UART_LSR_DR);
        if (rx == UART_LSR_DR && (ier & UART_IER_RX)) return IIR_RX;
        if (!rx && !thre_pending && !(msr & 0x0F)) return IIR_NONE;
        if ((ier & UART_IER_LINE) && (lsr & UART_LSR_ERRORS)) return IIR_LINE;
        if ((ier & UART_IER_RX) && (lsr & UART_LSR_DR)) return IIR_RX;
        if ((ier & UART_IER_THRE) && thre_pending) return IIR_THRE;
        if ((ier & UART_IER_MODEM) && (msr & 0x0F)) return IIR_MODEM;
        return IIR_NONE;
    }

    size_t queued() const { return host_rx_end - host_rx_next; }
    void queue(uint8_t byte);
    void set_line_paced(bool paced) {
        line_paced = paced;
        update_rx_paced();
    }

private:
    // Kept rather than worked out at every landing: the benchmark floods
    // run measurably faster with the one load.
    bool paced_now() const { return rx_paced; }
    void update_rx_paced() {
        rx_paced = line_paced || (mcr & UART_MCR_LOOP);
        update_land_until();
    }
    void update_land_until() { rx_land_until = rx_paced ? 0 : std::min(host_rx_end, rx_burst_end); }
    // Land the next byte once the program has taken the last one: a paced
    // line after its character time, an unpaced one while its burst lasts.
    // Forced inline: GCC would make it a call in the data register's read.
    [[gnu::always_inline]] bool land_next(uint64_t now_us) {
        // Only a UART with a line queues bytes (see queue), so none is checked here.
        if (lsr & UART_LSR_DR) return false;
        if (host_rx_next < rx_land_until) {
            land();
            return true;
        }
        return paced_now() && host_rx_next != host_rx_end && land_paced(now_us);
    }
    void land() {
        rbr = host_rx[host_rx_next++];
        lsr |= UART_LSR_DR;
    }
    // Moves what is left to the buffer's start, for the line's next piece.
    void compact_host_rx();
    // A paced line's landing, out of line (and called last), so that the
    // unpaced one above stays small enough to be inlined into the data
    // register's read and needs no registers saved.
    bool land_paced(uint64_t now_us);
    void apply_settings();
    void update_modem(ModemInputs in);
    void start_tx(uint64_t now_us);
};

}  // namespace pc
