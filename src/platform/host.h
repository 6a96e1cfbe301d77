// The far side of the virtual PC: what a backend plugs in. The host
// terminal, the serial lines, the printer and the headless test machine all
// meet the PC here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {

constexpr uint64_t NO_DEADLINE = UINT64_MAX;
// A screen is shown at most about 60 times a second; what the lines bring,
// with no key typed since the last frame, at most 10 times a second.
constexpr uint64_t FRAME_INTERVAL_US = 1'000'000 / 60;
constexpr uint64_t LINE_FRAME_INTERVAL_US = 100'000;

// Line settings as programmed into a UART's divisor latch and LCR.
struct LineSettings {
    uint32_t baud = 9600;       // 115200 / divisor (divisor 0 reads as 65536)
    uint8_t data_bits = 8;      // 5..8
    char parity = 'N';          // N, E, O, M (mark), S (space)
    uint8_t stop_bits = 1;      // 1 or 2 (2 stands for 1.5 with 5 data bits)
    bool brk = false;           // LCR bit 6
    bool operator==(const LineSettings&) const = default;
};

struct ModemInputs {
    bool cts = true;
    bool dsr = true;
    bool ri = false;
    bool dcd = true;
    bool operator==(const ModemInputs&) const = default;
};

// One COM port's line: bytes in, bytes out, line settings, modem lines.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    virtual void configure(const LineSettings&) {}
    virtual void set_modem_outputs(bool /*dtr*/, bool /*rts*/) {}
    // False while the far side cannot take a byte now (a full kernel queue);
    // the UART then holds its transmitter busy.
    virtual bool ready_to_send() { return true; }
    virtual void send(uint8_t byte) = 0;
    // Several bytes at once, when the far side can take them now (a KISS
    // frame to a modem): one write instead of one a byte.
    virtual void send_bytes(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) send(bytes[i]);
    }
    // Non-blocking: bytes that arrived, at most max.
    virtual size_t receive(uint8_t* dest, size_t max) = 0;
    virtual ModemInputs modem_inputs() { return {}; }
    // True when the modem inputs change with nothing to wake a wait (a real
    // adapter's CTS, DSR, DCD and RI): they are then looked at while the
    // program waits on the UART.
    virtual bool live_modem_inputs() const { return false; }
    // True when the line has no speed of its own and the UART must deliver
    // its bytes at the programmed rate.
    virtual bool paced() const { return true; }
    // A descriptor that becomes readable when input may be there (-1: none).
    virtual int wait_fd() const { return -1; }
    // Timers of the line's own (the TNC simulator): when it next wants tick.
    virtual uint64_t next_deadline_us() const { return NO_DEADLINE; }
    virtual void tick(uint64_t /*now_us*/) {}
};

// The printer on LPT1.
class PrinterSink {
public:
    virtual ~PrinterSink() = default;
    virtual bool ready() = 0;
    virtual void put(uint8_t byte) = 0;
    // The status byte of the BIOS printer service: selected and not busy
    // (90h) when ready, selected with an I/O error (18h) when not.
    virtual uint8_t status() { return ready() ? 0x90 : 0x18; }
};

// Whole rows of the page moved up together (INT 10h scrolling): rows
// top + lines .. bottom now show at top .. bottom - lines, and lines blank
// rows came in at the bottom. Rows 0-based.
struct PageScroll {
    uint8_t top = 0;
    uint8_t bottom = 0;
    uint8_t lines = 0;
    bool operator==(const PageScroll&) const = default;
};

// A line's descriptor that a wait watches, and its COM port (0-3).
struct LineWait {
    int fd;
    int port;
};

// The host: clock, waiting, keys, the screen shown to the user.
class Host {
public:
    virtual ~Host() = default;
    virtual uint64_t now_us() = 0;
    // Block until host input may be there (the keyboard, or one of the
    // lines' descriptors readable) or the deadline (on now_us's clock) has
    // passed.
    virtual void wait(uint64_t deadline_us, std::span<const LineWait> lines) = 0;
    // Non-blocking: move waiting key presses into the keyboard queue.
    virtual void poll_input() {}
    // Show the page, cursor and mode as they are now. Called at most once
    // in each frame interval (frame_interval_us), while the program runs
    // and before it waits.
    virtual void present() {}
    // 0: a host that shows nothing, asked to present whenever the page may
    // have changed.
    virtual uint64_t frame_interval_us() const { return 0; }
    // The interval of a frame that shows only what the lines brought (no
    // key was handed to the program since the last one), on its grid of
    // the clock; a paced line's bytes wake a waiting program on the same
    // grid.
    virtual uint64_t line_frame_interval_us() const { return frame_interval_us(); }
    // The speaker started (a burst) or stopped.
    virtual void tone(bool /*on*/, unsigned /*hertz*/) {}
    // The BIOS bell: a tone ms long that does not hold the program.
    virtual void bell(unsigned hertz, unsigned /*ms*/) {
        tone(true, hertz);
        tone(false, 0);
    }
    // A child program takes the screen; its output comes back through
    // the console teletype. Called around the run; how_to_end is for the
    // user while it runs (how to end a program that does not finish).
    virtual void child_begin(const std::string& /*how_to_end*/) {}
    virtual void child_end() {}
    // The program keeps a COM port (0-3) open, DTR up, that no line is
    // wired to. Called once each time it opens one.
    virtual void port_without_line(int /*com_index*/) {}
    // The program asked the printer on LPT1 for its status, and none is
    // wired (it answers time-out).
    virtual void printer_missing() {}

    // For the headless test machine: a host whose clock stands still
    // between waits is looked at at every platform call; one may refuse
    // an allocation (the heap is then exhausted) or make the next child
    // program that is found fail to start with a DOS error code (0: it
    // starts).
    virtual bool polled_at_every_call() const { return false; }
    virtual bool refuses_allocation(size_t /*bytes*/) { return false; }
    virtual int child_start_fault() { return 0; }
};

}  // namespace pc
