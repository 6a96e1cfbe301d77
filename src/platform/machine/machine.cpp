// The virtual PC's core: memory map, I/O ports, the 8259, interrupt
// delivery at platform calls, keyboard queue, time, speaker, heap, exit.
#include "platform/machine/machine.h"

#include <algorithm>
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
// How often a platform call refreshes the clock, the screen and host input.
constexpr uint32_t SERVICE_CADENCE = 64;
constexpr uint64_t HOST_POLL_US = 1000;
constexpr int MAX_INTERRUPTS_PER_CALL = 64;

uint64_t last_host_poll_us = 0;

// The UARTs by port / 8: COM1-COM4 sit on 8-port boundaries below 400h.
std::array<Uart*, 0x80> uart_by_block{};
// The UARTs with a line, the only ones a platform call has to look at.
std::array<Uart*, 4> wired{};
size_t wired_count = 0;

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

void deliver_interrupts() {
    Machine& m = the_machine;
    for (int n = 0; n < MAX_INTERRUPTS_PER_CALL; ++n) {
        if (!m.interrupt_flag || m.in_isr || m.pic_in_service) return;
        int irq = 8;   // the lowest line asserted and unmasked wins
        for (const Uart& u : m.uarts) {
            if (u.ier && u.irq < irq && !(m.pic_mask & (1u << u.irq)) && u.irq_asserted()) irq = u.irq;
        }
        if (irq == 8) return;
        m.pic_in_service |= uint8_t(1u << irq);
        m.in_isr = true;
        m.interrupt_flag = false;
        ++m.activity;
        InterruptHandler handler = m.vectors[8 + irq];
        if (handler) {
            handler();
        } else {
            m.pic_in_service = 0;   // the BIOS's dummy handler: EOI only
        }
        m.in_isr = false;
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

// ---- frames ----

uint64_t frame_slot_of(uint64_t t, uint64_t interval) { return interval ? t / interval : t; }

// What a frame shows beside the page: cursor row and column, shape, mode.
std::array<uint8_t, 5> frame_bios() {
    const Machine& m = the_machine;
    return {m.bios_data[0x50], m.bios_data[0x51], m.bios_data[0x60], m.bios_data[0x61], m.bios_data[BDA_VIDEO_MODE]};
}

// The program writes the page between platform calls, which are the only
// activity the machine sees: a frame shown at a call in the middle of the
// program's work missed what it wrote after that call. So before the
// program waits, the page itself is compared with the frame shown.
bool same_as_shown() {
    const Machine& m = the_machine;
    return frame_bios() == m.shown_bios && std::memcmp(active_page(), m.shown_page.data(), VIDEO_PAGE_BYTES) == 0;
}

// The page may differ from what was shown: something was done since, or
// (looked at before a wait) the page differs from the frame shown.
bool frame_owed(bool look_at_page = false) {
    const Machine& m = the_machine;
    if (!m.frame_shown || m.activity != m.activity_shown) return true;
    return look_at_page && !same_as_shown();
}

// Owed, and the frame interval it was last shown in is over.
bool frame_due(uint64_t now, bool look_at_page = false) {
    const Machine& m = the_machine;
    if (!frame_owed(look_at_page)) return false;
    uint64_t interval = m.host->frame_interval_us();
    return !m.frame_shown || interval == 0 || frame_slot_of(now, interval) != m.frame_slot;
}

void show_frame(uint64_t now) {
    Machine& m = the_machine;
    m.host->present();
    m.frame_slot = frame_slot_of(now, m.host->frame_interval_us());
    m.activity_shown = m.activity;
    m.frame_shown = true;
    std::memcpy(m.shown_page.data(), active_page(), VIDEO_PAGE_BYTES);
    m.shown_bios = frame_bios();
}

// Keys and modem lines are looked at every millisecond (a real adapter's
// modem lines every few); a line's bytes are read whenever its queue has
// room for a good piece, so that a flood is read in large pieces and a
// trickle at once.
void poll_host(bool force) {
    Machine& m = the_machine;
    if (!m.host) return;
    m.now_us = m.host->now_us();
    bool timed = force || m.now_us - last_host_poll_us >= HOST_POLL_US;
    if (timed) {
        last_host_poll_us = m.now_us;
        m.host->poll_input();
    }
    for (auto& u : m.uarts) {
        if (!u.line) continue;
        if (timed) {
            if (u.service(m.now_us, Uart::PULL_ALL)) ++m.activity;
        } else if (u.queued() < Uart::HOST_RX_REFILL) {
            if (u.service(m.now_us, Uart::PULL_BYTES)) ++m.activity;
        }
    }
    if (frame_due(m.now_us)) show_frame(m.now_us);
}

// A read of the line status while a paced line's THR holds a byte for the
// shift register waits out that character: a polled sender's test of THRE
// right after a write sees the register empty when the line takes the
// next byte, not a step of its own wait later. At most one character time.
void finish_character(Uart& u) {
    Machine& m = the_machine;
    uint64_t until = u.thr_empties_us();
    if (until == NO_DEADLINE || !m.host) return;
    while (u.tx_holding && m.now_us < until) {
        wait_until(until);
        service();
    }
}

}  // namespace

Machine& machine() { return the_machine; }

void machine_reset(Host* host, bool monochrome) {
    for (void* p : the_machine.live_blocks) std::free(p);
    the_machine.live_blocks.clear();
    the_machine.~Machine();
    new (&the_machine) Machine();
    Machine& m = the_machine;
    m.host = host;
    uart_by_block.fill(nullptr);
    wired_count = 0;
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
    m.drives[0].floppy = m.drives[1].floppy = true;
    last_host_poll_us = 0;
    if (host) m.now_us = host->now_us();
}

void attach_line(int com_index, SerialLine* line) {
    Uart& u = the_machine.uarts.at(size_t(com_index));
    if (!u.line && line) wired[wired_count++] = &u;
    if (u.line && !line) {
        auto end = std::remove(wired.begin(), wired.begin() + wired_count, &u);
        wired_count = size_t(end - wired.begin());
    }
    u.line = line;
    u.msr = 0;
    u.host_rx_count = 0;   // what the old line left is not the new one's
    if (line) {
        u.set_line_paced(line->paced());
        u.msr = msr_lines(line->modem_inputs());
    }
}

void attach_printer(PrinterSink* printer) { the_machine.printer = printer; }

void push_key(uint16_t code) {
    Machine& m = the_machine;
    if (!m.pasted.empty()) {
        m.pasted.push_back(code);
        return;
    }
    m.keys.push_back(code);
}

void push_pasted_key(uint16_t code) { the_machine.pasted.push_back(code); }

void request_terminate() { the_machine.terminate_requested = true; }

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

void service() {
    Machine& m = the_machine;
    if (m.in_isr) return;
    if (m.terminate_requested && !m.exiting) {
        m.terminate_requested = false;
        dos_exit(0);
    }
    if (++m.calls % SERVICE_CADENCE == 0 || m.eager_poll) poll_host(m.eager_poll);
    for (size_t i = 0; i < wired_count; ++i) {
        if (wired[i]->step(m.now_us)) ++m.activity;
    }
    deliver_interrupts();
}

// The wait watches the descriptors of the lines whose UART takes bytes now
// and ends at the first UART event, at the next look at a real adapter's
// modem lines while the program waits on them, and at the next frame
// interval when the page still has to be shown.
void wait_until(uint64_t deadline_us) {
    Machine& m = the_machine;
    for (auto& u : m.uarts) u.rx_budget = Uart::UNPACED_BURST;
    uint64_t before = m.activity;
    size_t keys_before = m.keys.size() + m.pasted.size();
    poll_host(true);
    // something arrived (a key read just now is gone from the terminal's
    // descriptor, so the wait would not end for it): no wait
    if (m.activity != before || m.keys.size() + m.pasted.size() != keys_before) return;
    uint64_t next = deadline_us;
    bool watch_modem = m.status_polled || m.status_polled_before;
    std::array<LineWait, 4> lines{};
    size_t count = 0;
    for (size_t i = 0; i < wired_count; ++i) {
        const Uart& u = *wired[i];
        next = std::min(next, u.next_event_us());
        // nothing else would tell of a change of a real adapter's modem lines
        if (watch_modem) next = std::min(next, u.next_modem_look_us());
        int fd = u.wants_line_input() ? u.line->wait_fd() : -1;
        if (fd >= 0) lines[count++] = {fd, int(&u - m.uarts.data())};
    }
    tell_ports_without_line();
    m.now_us = m.host->now_us();
    if (next > m.now_us) {
        if (frame_due(m.now_us, true)) {
            show_frame(m.now_us);
        } else if (frame_owed(true)) {
            next = std::min(next, (m.frame_slot + 1) * m.host->frame_interval_us());
        }
        m.host->wait(next, std::span<const LineWait>(lines.data(), count));
    }
    poll_host(true);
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

namespace {

// The UART status reads since the last key poll tell whether the program
// waits on the UART; the ones before it count once more.
void note_key_poll() {
    Machine& m = machine();
    m.status_polled_before = m.status_polled;
    m.status_polled = false;
}

// The next key of a paste goes to the queue when the program asks for a
// key the second time with the queue empty since it took the last one (the
// first ask is a program dropping what was typed meanwhile), or when it
// waits for one (now).
bool hand_pasted_key(bool now) {
    Machine& m = machine();
    if (m.pasted.empty()) return false;
    if (!now && !m.paste_asked) {
        m.paste_asked = true;
        return false;
    }
    m.keys.push_back(m.pasted.front());
    m.pasted.pop_front();
    m.paste_asked = false;
    note_activity();
    return true;
}

}  // namespace

bool key_waiting() {
    Machine& m = machine();
    for (auto& u : m.uarts) u.rx_budget = Uart::UNPACED_BURST;
    service();
    if (!m.keys.empty() || m.pending_scan >= 0) {
        m.idle_polls = 0;
        return true;
    }
    if (!m.pasted.empty()) [[unlikely]] {
        m.idle_polls = 0;   // no sleep while a paste waits
        return hand_pasted_key(false);
    }
    note_key_poll();
    // Asked again with nothing done in between: sleep until something happens.
    if (m.activity == m.activity_at_poll) {
        if (++m.idle_polls >= 2) {
            wait_until(NO_DEADLINE);
            service();
            m.idle_polls = 0;
        }
    } else {
        m.idle_polls = 0;
    }
    m.activity_at_poll = m.activity;
    return !m.keys.empty() || m.pending_scan >= 0;
}

uint16_t read_key() {
    Machine& m = machine();
    m.pending_scan = -1;
    while (m.keys.empty()) {
        service();
        note_key_poll();
        if (m.keys.empty() && !hand_pasted_key(true)) wait_until(NO_DEADLINE);
    }
    uint16_t code = m.keys.front();
    m.keys.pop_front();
    m.paste_asked = false;
    note_activity();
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

// A status read that shows nothing new is no progress.
inline void note_register_read(Uart& u, int offset, uint8_t value) {
    if (value == u.last_read[offset]) return;
    ++machine().activity;
    u.last_read[offset] = value;
}

// A UART register other than IIR and the data register, out of line (and
// called last) so that the two reads of every received byte stay lean. A
// status read outside the handler tells that the program waits on the UART.
[[gnu::noinline]] uint8_t uart_register_in(Uart& u, int offset) {
    Machine& m = machine();
    if ((offset == 5 || offset == 6) && !m.in_isr) {
        m.status_polled = true;
        if (offset == 5) finish_character(u);
    }
    uint8_t v = u.read(offset);
    note_register_read(u, offset, v);
    return v;
}

}  // namespace

// The interrupt handler reads IIR and the data register for every byte:
// those two are served here, every other port out of line.
uint8_t port_in(uint16_t port) {
    Machine& m = machine();
    if (!m.in_isr) service();
    int offset = 0;
    Uart* u = uart_at(port, &offset);
    if (!u) [[unlikely]]
        return other_port_in(port);
    if (offset == 0 && !(u->lcr & 0x80)) {
        ++m.activity;   // a byte taken is progress
        return u->read_data(m.now_us);
    }
    if (offset != 2) return uart_register_in(*u, offset);
    uint8_t v = u->read_iir();
    note_register_read(*u, offset, v);
    return v;
}

void port_out(uint16_t port, uint8_t value) {
    Machine& m = machine();
    note_activity();
    int offset = 0;
    if (Uart* u = uart_at(port, &offset)) {
        u->write(offset, value);
    } else {
        switch (port) {
        case PIC_MASK: m.pic_mask = value; break;
        case PIC_COMMAND:
            if (value == 0x20 && m.pic_in_service)   // non-specific EOI: highest priority first
                m.pic_in_service &= uint8_t(m.pic_in_service - 1);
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
    note_activity();
    service();
    m.now_us = m.host->now_us();
    uint64_t target = m.now_us + uint64_t(milliseconds) * 1000;
    while (m.now_us < target) {
        wait_until(target);
        service();
    }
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

// ---- process and heap -----------------------------------------------------------

void dos_at_exit(void (*handler)()) {
    note_activity();
    machine().exit_handlers.push_back(handler);
}

void dos_exit(int status) {
    Machine& m = machine();
    // An exit handler that ends the process itself (with 0) must not turn a
    // failure that is ending the program into a success.
    if (!m.exiting || m.exit_status == 0) m.exit_status = status;
    if (!m.exiting) {
        m.exiting = true;
        while (!m.exit_handlers.empty()) {
            void (*handler)() = m.exit_handlers.back();
            m.exit_handlers.pop_back();
            try {
                handler();
            } catch (const ProgramExit&) {
                // a handler that ends the process: the ones before it still run
            }
        }
    }
    throw ProgramExit{m.exit_status};
}

namespace {

void* allocate(size_t bytes) {
    Machine& m = machine();
    note_activity();
    ++m.allocations;
    if (m.allocations == m.fail_allocation_number) return nullptr;
    if (m.fail_allocation_size && bytes == m.fail_allocation_size) return nullptr;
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
