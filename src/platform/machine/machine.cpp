// The virtual PC's core: memory map, I/O ports, the 8259, interrupt
// delivery at platform calls, keyboard queue, time, speaker, heap, exit.
// When it looks at the host, sleeps and shows frames is its pacing's
// (pacing.cpp).
#include "platform/machine/machine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

Machine the_machine;

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint16_t PIT_CHANNEL2 = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint16_t SPEAKER_PORT = 0x61;
constexpr uint16_t LPT1_BASE = 0x378;
constexpr uint32_t PIT_CLOCK = 1193181;
constexpr std::array<uint16_t, 4> UART_BASES = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<uint8_t, 4> UART_IRQS = {4, 3, 4, 3};
constexpr int MAX_INTERRUPTS_PER_CALL = 64;

// The UARTs by port / 8: COM1-COM4 sit on 8-port boundaries below 400h.
std::array<Uart*, 0x80> uart_by_block{};

Uart* uart_at(uint16_t port, int* offset) {
    if (port >= 0x400) return nullptr;
    *offset = port & 7;
    return uart_by_block[port >> 3];
}

void update_tone() {
    Machine& m = the_machine;
    unsigned hz = 0;
    if ((m.port61 & 0x03) == 0x03) hz = PIT_CLOCK / (m.pit_divisor ? m.pit_divisor : 0x10000);
    if (hz == m.tone_hertz) return;
    m.tone_hertz = hz;
    m.tones.push_back({m.now_us, hz});
    if (m.host) m.host->tone(hz != 0, hz);
}

uint8_t printer_status_port() {
    Machine& m = the_machine;
    if (!m.printer && m.host) m.host->printer_missing();
    bool ready = m.printer && m.printer->ready();
    // bit 3 high: no error; bit 4: selected; bit 7: not busy
    return ready ? 0xD8 : 0x07;
}

}  // namespace

Machine& machine() { return the_machine; }

namespace {

void arm_interrupts() {
    Machine& m = the_machine;
    m.armed_count = 0;
    for (Uart& u : m.uarts)
        if (u.ier && (u.mcr & UART_MCR_OUT2) && !(m.pic_mask & (1u << u.irq))) m.armed[m.armed_count++] = &u;
    std::stable_sort(m.armed.begin(), m.armed.begin() + m.armed_count,
                     [](const Uart* a, const Uart* b) { return a->irq < b->irq; });
}

}  // namespace

void deliver_interrupts() {
    Machine& m = the_machine;
    for (int n = 0; n < MAX_INTERRUPTS_PER_CALL; ++n) {
        // The flag is off while a handler runs: no interrupt nests.
        if (!m.interrupt_flag || m.pic_in_service) return;
        // The lowest line asserted wins: the first in the armed order.
        Uart* asserting = nullptr;
        for (size_t i = 0; i < m.armed_count; ++i) {
            if (m.armed[i]->iir() != IIR_NONE) {
                asserting = m.armed[i];
                break;
            }
        }
        if (!asserting) return;
        int irq = asserting->irq;
        m.pic_in_service |= uint8_t(1u << irq);
        m.in_isr = true;
        m.isr_uart = asserting;
        m.interrupt_flag = false;
        note_activity();
        InterruptHandler handler = m.vectors[8 + irq];
        if (handler) {
            handler();
        } else {
            m.pic_in_service = 0;   // the BIOS's dummy handler: EOI only
        }
        m.in_isr = false;
        m.isr_uart = nullptr;
        m.interrupt_flag = true;
    }
}

// A port without a line that the program opened is told when the program
// next waits with it still open: a port opened and closed again at once (the
// start-up's first open, before the settings choose another) goes untold.
void tell_ports_without_line() {
    Machine& m = the_machine;
    for (size_t i = 0; i < m.uarts.size(); ++i) {
        const Uart& u = m.uarts[i];
        bool open = !u.line && (u.mcr & UART_MCR_DTR);
        if (open && !m.told_without_line[i]) m.host->port_without_line(int(i));
        m.told_without_line[i] = open;
    }
}

namespace {
// While set, a request to end waits (hold_end_for_writing); read by the
// signal handlers.
volatile sig_atomic_t end_hold = 0;
}  // namespace

void machine_reset(Host* host, bool monochrome) {
    for (void* p : the_machine.live_blocks) std::free(p);
    the_machine.live_blocks.clear();
    the_machine.~Machine();
    new (&the_machine) Machine();
    Machine& m = the_machine;
    m.host = host;
    end_hold = 0;
    pacing_reset();
    uart_by_block.fill(nullptr);
    for (size_t i = 0; i < m.uarts.size(); ++i) {
        m.uarts[i].base = UART_BASES[i];
        m.uarts[i].irq = UART_IRQS[i];
        m.uarts[i].msr = 0;
        uart_by_block[UART_BASES[i] >> 3] = &m.uarts[i];
    }
    for (size_t i = 0; i < VIDEO_PAGE_BYTES; i += 2) {
        m.color_page[i] = m.mono_page[i] = ' ';
        m.color_page[i + 1] = m.mono_page[i + 1] = 0x07;
    }
    m.bios_data[BDA_VIDEO_MODE] = monochrome ? 7 : 3;
    m.bios_data[0x4A] = 80;
    m.bios_data[0x84] = 24;
    // cursor shape at 60h (end line) / 61h (start line)
    uint16_t shape = monochrome ? 0x0B0C : 0x0607;
    m.bios_data[0x60] = uint8_t(shape);
    m.bios_data[0x61] = uint8_t(shape >> 8);
    m.bios_data[BDA_LPT1_ADDRESS] = uint8_t(LPT1_BASE);
    m.bios_data[BDA_LPT1_ADDRESS + 1] = uint8_t(LPT1_BASE >> 8);
    dos_reset();
    if (host) m.now_us = host->now_us();
}

void attach_line(int com_index, SerialLine* line) {
    Machine& m = the_machine;
    Uart& u = m.uarts.at(size_t(com_index));
    if (!u.line && line) m.wired[m.wired_count++] = &u;
    if (u.line && !line) {
        auto end = std::remove(m.wired.begin(), m.wired.begin() + m.wired_count, &u);
        m.wired_count = size_t(end - m.wired.begin());
    }
    u.line = line;
    u.msr = 0;
    u.drop_host_rx();
    if (line) {
        u.set_line_paced(line->paced());
        u.msr = msr_lines(line->modem_inputs());
    }
}

void attach_printer(PrinterSink* printer) { the_machine.printer = printer; }

namespace {

// The program waits for a key or for time: a file it wrote is done with.
void release_end_hold() {
    end_hold = 0;
    take_end_request();
}

}  // namespace

void request_terminate(int status) {
    Machine& m = the_machine;
    if (!m.terminate_requested) m.terminate_status = status;   // the first reason is the one told
    m.terminate_requested = true;
}

void hold_end_for_writing() { end_hold = 1; }

bool end_held() { return end_hold != 0; }

void take_end_request() {
    Machine& m = the_machine;
    if (!m.terminate_requested || dos_state().exiting || end_hold) return;
    m.terminate_requested = false;
    dos_exit(m.terminate_status);
}

const uint8_t* active_page() {
    return video_mode() == 7 ? the_machine.mono_page.data() : the_machine.color_page.data();
}

uint8_t video_mode() { return the_machine.bios_data[BDA_VIDEO_MODE]; }

void cursor_position(int* row, int* col) {
    *col = the_machine.bios_data[0x50];
    *row = the_machine.bios_data[0x51];
}

uint16_t cursor_shape() {
    return uint16_t(the_machine.bios_data[0x60] | (the_machine.bios_data[0x61] << 8));
}

void release_heap() {
    for (void* p : the_machine.live_blocks) std::free(p);
    the_machine.live_blocks.clear();
}

}  // namespace pc

using namespace pc;

// ---- memory -------------------------------------------------------------

uint8_t* real_memory(uint16_t segment, uint16_t offset) {
    Machine& m = machine();
    uint32_t linear = uint32_t(segment) * 16 + offset;
    if (linear >= 0xB8000 && linear < 0xB8000 + VIDEO_PAGE_BYTES) return &m.color_page[linear - 0xB8000];
    if (linear >= 0xB0000 && linear < 0xB0000 + VIDEO_PAGE_BYTES) return &m.mono_page[linear - 0xB0000];
    if (linear >= 0x400 && linear < 0x500) return &m.bios_data[linear - 0x400];
    std::fprintf(stderr, "korvane: no memory at %04X:%04X\n", segment, offset);
    std::abort();
}

// ---- keyboard -----------------------------------------------------------

bool key_waiting() {
    release_end_hold();
    return poll_keys();
}

uint16_t read_key() {
    Machine& m = machine();
    release_end_hold();
    m.pending_scan = -1;
    wait_for_key();
    uint16_t code = m.keys.front();
    m.keys.pop_front();
    key_taken();
    return code;
}

int read_key_byte() {
    Machine& m = machine();
    if (m.pending_scan >= 0) {
        int scan = m.pending_scan;
        m.pending_scan = -1;
        note_activity();
        return scan;
    }
    uint16_t code = read_key();
    uint8_t ch = uint8_t(code);
    if (ch == 0x00 || ch == 0xE0) {
        m.pending_scan = code >> 8;
        return 0;
    }
    return ch;
}

// ---- ports and interrupts ----------------------------------------------------

namespace {

[[gnu::noinline]] uint8_t other_port_in(uint16_t port) {
    Machine& m = machine();
    note_activity();
    switch (port) {
    case PIC_MASK: return m.pic_mask;
    case PIC_COMMAND: return m.pic_in_service;
    case SPEAKER_PORT: return m.port61;
    case LPT1_BASE + 1: return printer_status_port();
    default: return 0xFF;
    }
}

// A UART register other than IIR and the data register, out of line (and
// called last) so that the two reads of every received byte stay lean. A
// status read outside the handler tells that the program waits on the UART.
[[gnu::noinline]] uint8_t uart_register_in(Uart& u, int offset) {
    if (offset == 5 || offset == 6) note_status_read(u, offset);
    uint8_t v = u.read(offset);
    note_register_read(u.last_read[size_t(offset)], v);
    return v;
}

}  // namespace

namespace {

// A port read outside the interrupt handler: a platform call.
[[gnu::noinline]] uint8_t port_in_called(uint16_t port) {
    Machine& m = machine();
    service();
    int offset = 0;
    Uart* u = uart_at(port, &offset);
    if (!u) [[unlikely]]
        return other_port_in(port);
    if (offset == 0 && !(u->lcr & 0x80)) {
        note_activity();   // a byte taken is progress
        return u->read_data(m.now_us);
    }
    if (offset != 2) return uart_register_in(*u, offset);
    uint8_t v = u->read_iir();
    note_register_read(u->last_read[2], v);
    return v;
}

}  // namespace

namespace {

// A read inside the handler other than its two of every byte on the UART it
// serves. Inside the handler the machine is not serviced.
[[gnu::noinline]] uint8_t port_in_handler(uint16_t port) {
    int offset = 0;
    Uart* u = uart_at(port, &offset);
    return u ? uart_register_in(*u, offset) : other_port_in(port);
}

}  // namespace

// The interrupt handler reads IIR and the data register of the UART it
// serves for every byte: those two are answered here, inline in the
// handler (the Release build links the program and the platform as one;
// GCC warns that a function not declared inline may not be), every other
// read out of line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] uint8_t port_in(uint16_t port) {
    Machine& m = machine();
    if (Uart* u = m.isr_uart) [[likely]] {
        uint16_t offset = uint16_t(port - u->base);
        if (offset == 0 && !(u->lcr & 0x80)) return u->read_data(m.now_us);
        if (offset == 2) return u->read_iir();
    }
    if (!m.in_isr) return port_in_called(port);
    return port_in_handler(port);
}
#pragma GCC diagnostic pop

void port_out(uint16_t port, uint8_t value) {
    Machine& m = machine();
    note_activity();
    int offset = 0;
    if (port == PIC_COMMAND) {   // first: the handler's end of every interrupt
        if (value == 0x20 && m.pic_in_service)   // non-specific EOI: highest priority first
            m.pic_in_service &= uint8_t(m.pic_in_service - 1);
    } else if (Uart* u = uart_at(port, &offset)) {
        u->write(offset, value);
        if (offset == 1 || offset == 4) arm_interrupts();
    } else {
        switch (port) {
        case PIC_MASK:
            m.pic_mask = value;
            arm_interrupts();
            break;
        case PIT_CONTROL:
            if ((value & 0xC0) == 0x80) m.pit_low_next = true;
            break;
        case PIT_CHANNEL2:
            if (m.pit_low_next) {
                m.pit_divisor = uint16_t((m.pit_divisor & 0xFF00) | value);
            } else {
                m.pit_divisor = uint16_t((m.pit_divisor & 0x00FF) | (value << 8));
                update_tone();
            }
            m.pit_low_next = !m.pit_low_next;
            break;
        case SPEAKER_PORT:
            m.port61 = value;
            update_tone();
            break;
        default: break;
        }
    }
    if (!m.in_isr) service();
}

InterruptHandler get_vector(int number) {
    service();
    return machine().vectors.at(size_t(number));
}

void set_vector(int number, InterruptHandler handler) {
    note_activity();
    machine().vectors.at(size_t(number)) = handler;
    service();
}

// Like CLI: whatever is pending waits for the next enable.
void disable_interrupts() {
    Machine& m = machine();
    note_activity();
    m.interrupt_flag = false;
}

void enable_interrupts() {
    Machine& m = machine();
    note_activity();
    if (!m.in_isr) m.interrupt_flag = true;
    service();
}

// ---- time and sound ---------------------------------------------------------

void delay_ms(unsigned milliseconds) {
    Machine& m = machine();
    release_end_hold();
    note_activity();
    service();
    m.now_us = m.host->now_us();
    sleep_until(m.now_us + uint64_t(milliseconds) * 1000);
}

void sleep_seconds(unsigned seconds) { delay_ms(seconds * 1000); }

void speaker_on(unsigned hertz) {
    if (hertz == 0) return;
    unsigned divisor = PIT_CLOCK / hertz;
    port_out(PIT_CONTROL, 0xB6);
    port_out(PIT_CHANNEL2, uint8_t(divisor));
    port_out(PIT_CHANNEL2, uint8_t(divisor >> 8));
    port_out(SPEAKER_PORT, uint8_t(port_in(SPEAKER_PORT) | 0x03));
}

void speaker_off() { port_out(SPEAKER_PORT, uint8_t(port_in(SPEAKER_PORT) & ~0x03)); }

// ---- BIOS printer --------------------------------------------------------------

uint8_t bios_printer_status(int port) {
    Machine& m = machine();
    note_activity();
    service();
    if (port == 0 && !m.printer && m.host) m.host->printer_missing();
    if (port != 0 || !m.printer) return PRINTER_IO_ERROR | PRINTER_TIMEOUT;
    return m.printer->status();
}

uint8_t bios_printer_out(int port, uint8_t ch) {
    Machine& m = machine();
    uint8_t status = bios_printer_status(port);
    if ((status & (PRINTER_IO_ERROR | PRINTER_TIMEOUT)) == 0) m.printer->put(ch);
    return status;
}

// ---- heap -----------------------------------------------------------------------

namespace {

void* allocate(size_t bytes) {
    Machine& m = machine();
    note_activity();
    if (m.host && m.host->refuses_allocation(bytes)) return nullptr;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) m.live_blocks.push_back(p);
    return p;
}

void release(void* block) {
    if (!block) return;
    Machine& m = machine();
    note_activity();
    auto it = std::find(m.live_blocks.begin(), m.live_blocks.end(), block);
    if (it == m.live_blocks.end()) {
        std::fprintf(stderr, "korvane: freeing a block the heap never gave\n");
        std::abort();
    }
    m.live_blocks.erase(it);
    std::free(block);
}

}  // namespace

void* dos_alloc(size_t bytes) { return allocate(bytes); }
void dos_free(void* block) { release(block); }
void* far_alloc(uint32_t bytes) { return allocate(bytes); }
void far_free(void* block) { release(block); }
