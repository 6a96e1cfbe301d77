// Serial port driver: the UART is programmed through its ports, reception
// runs under its interrupt into the receive ring, and every sender waits
// byte by byte for Clear To Send and an empty transmit holding register.
#include "serial/com.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/copy.h"
#include "platform/pc.h"

const PortEntry port_table[4] = {
    {0x3F8, 4, 0x0C},
    {0x2F8, 3, 0x0B},
    {0x3E8, 4, 0x0C},
    {0x2E8, 3, 0x0B},
};

// 115200 / rate, rounded down; rates not listed program the 1200 row.
const DivisorEntry divisor_table[8] = {
    {110, 0x04, 0x17}, {300, 0x01, 0x80},  {600, 0x00, 0xC0},  {1200, 0x00, 0x60},
    {2400, 0x00, 0x30}, {4800, 0x00, 0x18}, {9600, 0x00, 0x0C}, {19200, 0x00, 0x06},
};

const uint16_t rx_ring_size = 5120;

SerialPort serial_port;

// Bounded wait of com_send_char while the TNC holds CTS off: waiting for
// ever hangs the station on a switched-off TNC. After CTS_WAIT_MS the byte,
// and the rest of the string it belongs to, are dropped, and the wait is
// reported for the status line until CTS comes back or a byte goes out.
constexpr unsigned CTS_POLL_MS = 10;

bool com_cts_waited_out = false;

namespace {

constexpr uint16_t PIC_MASK_PORT = 0x21;
constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint16_t TX_RING_SIZE = 2000;
constexpr uint8_t LCR_DLAB = 0x80;
constexpr uint8_t MCR_OPEN = 0x0B;       // DTR, RTS, OUT2
constexpr uint8_t IER_OPEN = 0x0D;       // received data, line status, modem status
constexpr uint8_t IER_RX = 0x01;
constexpr uint8_t IER_THRE = 0x02;
constexpr uint16_t LSR_THRE = 0x20;
constexpr uint16_t MSR_CTS = 0x10;
constexpr uint16_t MSR_DCTS = 0x01;

bool sending_string = false;
bool string_dropped = false;

void ring_reset(ComRing& ring, uint8_t* block, uint16_t size) {
    ring.start = block;
    ring.read = block;
    ring.write = block;
    ring.end = block + size;
    ring.count = 0;
}

// CTS back: a wait that was reported is over, whether or not a byte goes
// out now (a send stopped by Esc sends none).
void note_modem_status() {
    if (serial_port.modem_status & MSR_CTS) com_cts_waited_out = false;
}

// The wait of every sender: CTS as last reported and THRE now. It also
// ends when bytes wait in the transmit ring (never the case here).
bool wait_tx_ready() {
    for (unsigned waited = 0; !com_tx_ready(); waited += CTS_POLL_MS) {
        if (serial_port.tx.count != 0) break;
        if (waited >= CTS_WAIT_MS) return false;
        delay_ms(CTS_POLL_MS);
    }
    return true;
}

}  // namespace

int com_open(int port, int baud, int data_bits, int parity, int ring_size) {
    SerialPort& sp = serial_port;
    // The settings never hold a port outside COM1-COM4 (one that a file
    // names is read as COM1); any other index is taken as COM1 the same way.
    const PortEntry& entry = port_table[port >= 0 && port < 4 ? port : 0];
    sp.reg_data = entry.base;
    sp.reg_ier = uint16_t(entry.base + 1);
    sp.reg_iir = uint16_t(entry.base + 2);
    sp.reg_lcr = uint16_t(entry.base + 3);
    sp.reg_mcr = uint16_t(entry.base + 4);
    sp.reg_lsr = uint16_t(entry.base + 5);
    sp.reg_msr = uint16_t(entry.base + 6);
    sp.irq = entry.irq;
    sp.pic_bit = uint8_t(1u << entry.irq);
    sp.pic_keep = uint8_t(~sp.pic_bit);

    auto* rx_block = static_cast<uint8_t*>(far_alloc(uint32_t(ring_size)));
    if (!rx_block) {
        std_out("Out of memory allocating rx buffer\n");
        dos_exit(0);
    }
    ring_reset(sp.rx, rx_block, uint16_t(ring_size));
    auto* tx_block = static_cast<uint8_t*>(far_alloc(TX_RING_SIZE));
    if (!tx_block) {
        std_out("Out of memory allocating tx buffer\n");
        dos_exit(0);
    }
    ring_reset(sp.tx, tx_block, TX_RING_SIZE);

    com_cts_waited_out = false;   // nothing has waited on this port yet
    sp.old_vector = get_vector(sp.irq + 8);
    set_vector(sp.irq + 8, com_isr);
    com_set_params(baud, data_bits, parity);
    return 0;
}

void com_set_params(int baud, int data_bits, int parity) {
    SerialPort& sp = serial_port;
    const DivisorEntry* rate = &divisor_table[3];   // 1200
    for (const DivisorEntry& e : divisor_table) {
        if (e.rate == baud) {
            rate = &e;
            break;
        }
    }
    uint8_t lcr = 0;
    if (data_bits >= 5 && data_bits <= 8) lcr = uint8_t(data_bits - 5);
    if (rate->rate < 300) lcr |= 0x04;
    if (parity == 1) lcr |= 0x18;
    else if (parity == 2) lcr |= 0x08;

    // While the divisor latch is set, base+0 is the latch, not the received
    // byte: a receive interrupt taken then would read the latch, leave data
    // ready standing and never leave com_isr. So no interrupt is taken from
    // here to the end, as the port is reprogrammed while open (F3).
    disable_interrupts();
    port_out(sp.reg_lcr, LCR_DLAB);
    port_out(sp.reg_ier, rate->high);
    port_out(sp.reg_data, rate->low);
    port_out(sp.reg_lcr, lcr);

    // A port already receiving keeps the byte that waits in its receive
    // buffer: com_isr takes it when interrupts come back below. Only a port
    // being opened drops what stood there from before.
    if (!(port_in(sp.reg_ier) & IER_RX)) port_in(sp.reg_data);
    sp.line_status = port_in(sp.reg_lsr);
    sp.modem_status = port_in(sp.reg_msr);
    note_modem_status();
    port_out(sp.reg_mcr, MCR_OPEN);
    port_out(PIC_MASK_PORT, uint8_t(port_in(PIC_MASK_PORT) & sp.pic_keep));
    port_out(sp.reg_ier, IER_OPEN);
    enable_interrupts();
}

void com_close() {
    SerialPort& sp = serial_port;
    port_out(sp.reg_ier, 0);
    port_out(PIC_MASK_PORT, uint8_t(port_in(PIC_MASK_PORT) | sp.pic_bit));
    port_out(sp.reg_mcr, 0);
    set_vector(sp.irq + 8, sp.old_vector);
    far_free(sp.rx.start);
    far_free(sp.tx.start);
    sp.rx = {};
    sp.tx = {};
}

void com_isr() {
    SerialPort& sp = serial_port;
    // The ring and the two registers of every byte in locals for the
    // handler's run, the ring put back at its end: a byte stored through
    // the write place could, for all the compiler knows, change them, and
    // each would be loaded again for every byte. Nothing else touches the
    // ring while the handler runs.
    ComRing rx = sp.rx;
    const uint16_t reg_iir = sp.reg_iir, reg_data = sp.reg_data;
    for (;;) {
        sp.last_iir = port_in(reg_iir);
        if (sp.last_iir & 0x01) break;
        switch (sp.last_iir & 0x06) {
        case 0:
            sp.modem_status = port_in(sp.reg_msr);
            note_modem_status();
            if (sp.modem_status & MSR_DCTS) com_tx_kick();
            break;
        case 2:
            com_tx_kick();
            break;
        case 4:
            *rx.write = uint8_t(port_in(reg_data));
            if (++rx.write == rx.end) rx.write = rx.start;
            if (rx.write == rx.read) {
                if (++rx.read == rx.end) rx.read = rx.start;   // full: the oldest byte goes
            } else {
                ++rx.count;
            }
            break;
        case 6:
            sp.line_status = port_in(sp.reg_lsr);
            if (sp.line_status & LSR_THRE) com_tx_kick();
            break;
        }
    }
    sp.rx = rx;
    port_out(PIC_COMMAND_PORT, PIC_EOI);
}

void com_tx_kick() {
    SerialPort& sp = serial_port;
    ComRing& tx = sp.tx;
    if (tx.count == 0) {
        port_out(sp.reg_ier, uint8_t(port_in(sp.reg_ier) & ~IER_THRE));
        return;
    }
    if (!(sp.modem_status & MSR_CTS)) return;
    if (sp.line_status == 0) return;
    port_out(sp.reg_data, *tx.read);
    if (++tx.read == tx.end) tx.read = tx.start;
    --tx.count;
}

int com_rx_count() { return serial_port.rx.count; }

// What waits, up to max bytes: the part up to the end of the ring, then
// the part from its start.
int com_read(uint8_t* dest, int max) {
    ComRing& rx = serial_port.rx;
    disable_interrupts();
    int moved = max < rx.count ? max : rx.count;
    if (moved <= 0) {   // an empty ring, or a closed port's, whose pointers are null
        enable_interrupts();
        return 0;
    }
    // The read place in a local, as in the handler: the copy's stores
    // would have it loaded again.
    uint8_t* read = rx.read;
    uint8_t* const start = rx.start;
    uint8_t* const end = rx.end;
    int16_t count = rx.count;
    int to_end = int(end - read);
    int first = moved < to_end ? moved : to_end;
    copy_short(dest, read, size_t(first));
    read += first;
    if (read >= end) read = start;
    if (moved > first) {
        copy_short(dest + first, read, size_t(moved - first));
        read += moved - first;
    }
    rx.read = read;
    rx.count = int16_t(count - moved);
    enable_interrupts();
    return moved;
}

int com_read_char() {
    ComRing& rx = serial_port.rx;
    if (rx.read == rx.write) return 0;
    disable_interrupts();
    uint8_t byte = *rx.read;
    if (++rx.read == rx.end) rx.read = rx.start;
    --rx.count;
    enable_interrupts();
    return byte;
}

int com_write(const uint8_t* src, int length) {
    SerialPort& sp = serial_port;
    ComRing& tx = sp.tx;
    int queued = 0;
    disable_interrupts();
    bool was_empty = tx.count == 0;
    for (;;) {
        int n = length < TX_RING_SIZE - tx.count ? length : TX_RING_SIZE - tx.count;
        if (n == 0) break;
        int to_end = int(tx.end - tx.write);
        if (n > to_end) n = to_end;
        std::memcpy(tx.write, src, size_t(n));
        tx.write += n;
        if (tx.write >= tx.end) tx.write = tx.start;
        tx.count = int16_t(tx.count + n);
        length -= n;
        src += n;
        queued += n;
    }
    if (was_empty && queued > 0) {
        port_out(sp.reg_ier, uint8_t(port_in(sp.reg_ier) | IER_THRE));
        com_tx_kick();
    }
    enable_interrupts();
    return queued;
}

// The LSR is read on every test, CTS or not: a sender waiting for CTS
// polls the UART as a DOS sender does, which is how the PC knows to look
// at the modem lines for it.
int com_tx_ready() {
    SerialPort& sp = serial_port;
    bool thre = port_in(sp.reg_lsr) & LSR_THRE;
    return thre && (sp.modem_status & MSR_CTS);
}

void com_send_char(uint8_t byte, int echo) {
    SerialPort& sp = serial_port;
    if (sending_string && string_dropped) return;
    if (!wait_tx_ready()) {
        string_dropped = sending_string;
        com_cts_waited_out = true;
        return;
    }
    com_cts_waited_out = false;
    port_out(sp.reg_data, byte);
    if (echo) {
        con_putc(char(byte));
        if (byte == CR) con_putc(LF);
    }
}

void com_send_string(const char* text, int echo) {
    sending_string = true;
    string_dropped = false;
    while (*text) com_send_char(uint8_t(*text++), echo);
    sending_string = false;
}
