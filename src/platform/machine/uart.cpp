#include "platform/machine/uart.h"

#include <algorithm>

#include "platform/machine/machine.h"

namespace pc {

namespace {

uint64_t now() { return machine().now_us; }

}  // namespace

uint64_t Uart::char_time_us() const {
    uint32_t div = divisor ? divisor : 0x10000;
    // start bit, data, parity, stop bits
    uint32_t bits = 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
    return uint64_t(bits) * div * 1000000 / 115200;
}

// Each byte a character time after the one before, even when they land
// together; bytes far behind their times are not made up for.
bool Uart::land_paced(uint64_t now_us) {
    if (now_us < rx_due_us) return false;
    uint64_t next = rx_due_us + char_time_us();
    uint64_t catch_up = PACED_CATCH_UP_WAKES * paced_wake_us();
    uint64_t oldest = now_us > catch_up ? now_us - catch_up : 0;
    rx_due_us = next > oldest ? next : oldest;
    land();
    ++rx_burst_end;   // no part of an unpaced burst, should the line become one
    return true;
}

uint8_t Uart::read(int offset) {
    bool dlab = lcr & 0x80;
    switch (offset) {
    case 0: return dlab ? uint8_t(divisor) : read_data(now());
    case 1: return dlab ? uint8_t(divisor >> 8) : ier;
    case 2: return read_iir();
    case 3: return lcr;
    case 4: return mcr;
    case 5: {
        uint8_t v = lsr;
        lsr &= uint8_t(~(UART_LSR_ERRORS));
        return v;
    }
    case 6: {
        uint8_t v = msr;
        msr &= 0xF0;
        return v;
    }
    default: return scratch;
    }
}

void Uart::write(int offset, uint8_t value) {
    bool dlab = lcr & 0x80;
    switch (offset) {
    case 0:
        if (dlab) {
            divisor = uint16_t((divisor & 0xFF00) | value);
            return;
        }
        thr = value;
        thr_written_us = now();
        tx_holding = true;
        lsr &= uint8_t(~(UART_LSR_THRE | UART_LSR_TEMT));
        thre_pending = false;
        start_tx(now());
        return;
    case 1:
        if (dlab) {
            divisor = uint16_t((divisor & 0x00FF) | (value << 8));
            return;
        }
        // enabling THRE while the holding register is empty raises it at once
        if ((value & UART_IER_THRE) && !(ier & UART_IER_THRE) && (lsr & UART_LSR_THRE))
            thre_pending = true;
        ier = value & 0x0F;
        return;
    case 2: return;   // no FIFO on an 8250
    case 3:
        lcr = value;
        if (!(lcr & 0x80)) apply_settings();
        return;
    case 4: {
        uint8_t old = mcr;
        mcr = value & 0x1F;
        update_rx_paced();
        if (line && ((old ^ mcr) & (UART_MCR_DTR | UART_MCR_RTS)))
            line->set_modem_outputs(mcr & UART_MCR_DTR, mcr & UART_MCR_RTS);
        if (mcr & UART_MCR_LOOP) {
            update_modem({bool(mcr & UART_MCR_RTS), bool(mcr & UART_MCR_DTR), bool(mcr & UART_MCR_OUT1),
                          bool(mcr & UART_MCR_OUT2)});
        } else if (old & UART_MCR_LOOP) {
            update_modem(line ? line->modem_inputs() : ModemInputs{false, false, false, false});
        }
        return;
    }
    case 5: return;
    case 6: return;
    default: scratch = value; return;
    }
}

void Uart::apply_settings() {
    LineSettings s;
    s.baud = 115200 / (divisor ? divisor : 0x10000);
    s.data_bits = uint8_t(5 + (lcr & 0x03));
    static constexpr char parities[] = {'O', 'E', 'M', 'S'};
    s.parity = (lcr & 0x08) ? parities[(lcr >> 4) & 0x03] : 'N';
    s.stop_bits = (lcr & 0x04) ? 2 : 1;
    s.brk = lcr & 0x40;
    if (configured && s == applied) return;
    configured = true;
    applied = s;
    if (line) line->configure(s);
}

void Uart::update_modem(ModemInputs in) {
    uint8_t now_bits = msr_lines(in);
    uint8_t old = msr & 0xF0;
    if (now_bits == old) return;
    uint8_t delta = msr & 0x0F;
    if ((now_bits ^ old) & 0x10) delta |= 0x01;
    if ((now_bits ^ old) & 0x20) delta |= 0x02;
    if ((old & 0x40) && !(now_bits & 0x40)) delta |= 0x04;   // trailing edge of RI
    if ((now_bits ^ old) & 0x80) delta |= 0x08;
    msr = uint8_t(now_bits | delta);
}

void Uart::start_tx(uint64_t t) {
    if (!tx_holding) return;
    bool paced = line ? line_paced : true;
    if (paced && t < tx_done_us) return;          // shift register still busy
    if (mcr & UART_MCR_LOOP) {
        queue(thr);
    } else if (line) {
        if (!line->ready_to_send()) {
            tx_done_us = t + std::max(char_time_us(), TX_RETRY_US);
            return;
        }
        line->send(thr);
    }
    tx_holding = false;
    lsr |= UART_LSR_THRE;
    thre_pending = true;
    if (paced) {
        // The byte entered the shift register when both it and the register
        // were there, however late this call sees it: the line keeps its rate.
        tx_done_us = std::max(thr_written_us, tx_done_us) + char_time_us();
    } else {
        lsr |= UART_LSR_TEMT;
    }
}

void Uart::compact_host_rx() {
    size_t shift = host_rx_next;
    if (shift == 0) return;
    std::copy(host_rx.begin() + shift, host_rx.begin() + host_rx_end, host_rx.begin());
    host_rx_next = 0;
    host_rx_end -= shift;
    rx_burst_end = rx_burst_end > shift ? rx_burst_end - shift : 0;
    update_land_until();
}

void Uart::queue(uint8_t byte) {
    // Only the loopback can get here; without a line nothing would ever land.
    if (!line) return;
    if (host_rx_end == HOST_RX_SIZE) compact_host_rx();
    if (host_rx_end == HOST_RX_SIZE) return;   // full
    host_rx[host_rx_end++] = byte;
    update_land_until();
}

bool Uart::service(uint64_t t, Pull pull) {
    if (!line) return false;
    bool changed = false;
    if (pull == PULL_ALL && !(mcr & UART_MCR_LOOP)) {
        set_line_paced(line->paced());
        line->tick(t);
        if (!line->live_modem_inputs() || t >= modem_looked_us + MODEM_WATCH_US) {
            modem_looked_us = t;
            uint8_t before = msr;
            update_modem(line->modem_inputs());
            changed |= before != msr;
        }
    }
    // A buffer above its refill mark is left alone: a paced line that has more
    // than the program takes is not read a byte at a time. A paced line with
    // bytes still to land is read once in a wake interval at most, and only
    // when what is left would land within a few of them.
    uint64_t wake = line_paced ? paced_wake_us() : 0;
    bool read_line = queued() < HOST_RX_REFILL &&
                     (queued() == 0 || !line_paced ||
                      (t >= rx_read_after_us && queued() * char_time_us() < PACED_READ_AHEAD_WAKES * wake));
    if (pull != STEP && !(mcr & UART_MCR_LOOP) && read_line) {
        if (line_paced) rx_read_after_us = (t / wake + 1) * wake;
        // Take what the line has into the free part of the buffer, after
        // what is left.
        compact_host_rx();
        size_t n = line->receive(&host_rx[host_rx_end], HOST_RX_SIZE - host_rx_end);
        if (n != 0) {
            if (host_rx_end == 0 && line_paced && rx_due_us < t) rx_due_us = t + char_time_us();
            host_rx_end += n;
            update_land_until();
            changed = true;
        }
    }
    // The common case of a platform call: nothing to send, nothing to land.
    if (!tx_holding && (lsr & UART_LSR_TEMT) && (queued() == 0 || (lsr & UART_LSR_DR))) return changed;
    if (tx_holding) {
        start_tx(t);
        changed |= !tx_holding;
    } else if (!(lsr & UART_LSR_TEMT) && t >= tx_done_us) {
        lsr |= UART_LSR_TEMT;
    }
    changed |= land_next(t);
    return changed;
}

uint64_t Uart::next_event_us() const {
    if (!line) return NO_DEADLINE;
    uint64_t next = line->next_deadline_us();
    if (tx_holding && tx_done_us < next) next = tx_done_us;
    if (!(lsr & UART_LSR_TEMT) && tx_done_us < next) next = tx_done_us;
    if (queued() != 0 && !(lsr & UART_LSR_DR)) {
        uint64_t due = NO_DEADLINE;
        if (paced_now()) {
            uint64_t wake = paced_wake_us();
            due = (rx_due_us + wake - 1) / wake * wake;
        } else if (host_rx_next < rx_land_until) {
            due = 0;
        }
        if (due < next) next = due;
    }
    return next;
}

}  // namespace pc
