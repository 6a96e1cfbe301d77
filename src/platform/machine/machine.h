// The virtual PC behind pc.h: its state and the wiring calls that the
// launcher and the headless test machine use. The program never includes
// this header.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/state.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/machine/pacing.h"
#include "platform/machine/uart.h"

namespace pc {

// Ends the program's flow of control: thrown by dos_exit after the exit
// handlers ran, caught by whoever started the program.
struct ProgramExit {
    int status;
};

// Thrown at a platform call when the headless machine is being torn down.
struct MachineStopped {};

struct ToneEvent {
    uint64_t time_us;
    unsigned hertz;     // 0: off
};

struct Machine {
    Host* host = nullptr;

    // memory
    std::array<uint8_t, VIDEO_PAGE_BYTES> color_page{};
    std::array<uint8_t, VIDEO_PAGE_BYTES> mono_page{};
    std::array<uint8_t, 256> bios_data{};
    uint8_t console_attr = 0x07;   // the console library's text attribute

    // keyboard: BIOS codes; a scan code owed to read_key_byte
    std::deque<uint16_t> keys;
    int pending_scan = -1;

    // interrupts
    std::array<Uart, 4> uarts{};
    // The UARTs with a line, the only ones a platform call has to look at.
    std::array<Uart*, 4> wired{};
    size_t wired_count = 0;
    std::array<InterruptHandler, 256> vectors{};
    bool interrupt_flag = true;
    bool in_isr = false;
    // The UART whose interrupt the running handler serves (null outside a
    // handler): its reads of that UART need no port lookup.
    Uart* isr_uart = nullptr;
    uint8_t pic_mask = 0xB8;
    // The UARTs whose interrupt can reach the CPU (IER set, OUT2 on, the
    // IRQ unmasked), by priority (lowest IRQ first, then port order): kept
    // at every write that changes one.
    std::array<Uart*, 4> armed{};
    size_t armed_count = 0;
    uint8_t pic_in_service = 0;

    // timer channel 2 and speaker
    uint16_t pit_divisor = 0;
    bool pit_low_next = true;
    uint8_t port61 = 0;
    unsigned tone_hertz = 0;
    std::vector<ToneEvent> tones;

    // standard output, since the last clear screen
    std::string stdout_tail;

    // heap
    std::vector<void*> live_blocks;

    // printer
    PrinterSink* printer = nullptr;

    // COM ports without a line that the program keeps open, told to the host
    std::array<bool, 4> told_without_line{};

    // time: the host's clock, read at service points (pacing.h)
    uint64_t now_us = 0;
    // SIGTERM, SIGHUP: the program leaves at its next platform call, with
    // this status (128 + the signal's number, as a shell expects)
    bool terminate_requested = false;
    int terminate_status = 0;
};

Machine& machine();

// Fresh machine state (page blank in 07h, BIOS data area filled, no
// drives, no lines). Backends are attached afterwards.
void machine_reset(Host* host, bool monochrome);
void attach_line(int com_index, SerialLine* line);
void attach_printer(PrinterSink* printer);
void map_drive(int drive, const std::string& host_root, bool floppy = false);
// Make a mapped drive's directory current: a DOS path such as "\HOME\USER".
void set_drive_cwd(int drive, const std::string& dos_path);
// The same from a host folder below the drive's root (the start-up
// folder): false when it does not lie below it.
bool set_drive_cwd_from_host(int drive, const std::string& host_dir);
// The program starts in this host folder: it is made the current
// directory of the first drive it lies below (C: first) where its DOS path
// fits DOS_MAXPATH, and that drive the default drive. A folder on no drive,
// or too deep on every one, becomes the root of the first free letter from
// D: up. Answers the drive.
int start_in(const std::string& host_dir);
// SIGTERM, SIGHUP, the terminal gone: the program leaves through dos_exit
// with status at its next platform call outside the interrupt handler;
// while a file is being written, when the program next waits for a key or
// for time, so that a save under way finishes whole.
void request_terminate(int status);
// A file is opened for writing (the DOS layer): a request to end waits
// until the program next waits for a key or for time.
void hold_end_for_writing();
// True while a request to end waits for that; async-signal-safe, for the
// signal handlers, which then do not end the process at once either.
bool end_held();
// At a platform call: a request to end that need not wait is taken here.
void take_end_request();
// The page the renderer shows: B000h in mode 7, else B800h.
const uint8_t* active_page();
uint8_t video_mode();
void cursor_position(int* row, int* col);   // 0-based
uint16_t cursor_shape();

// Tests and the launcher: release what the program left allocated.
void release_heap();

// Inside the machine, for its pacing: the interrupts that are pending and
// let in go to their handlers; the ports the program keeps open without a
// line are told to the host.
void deliver_interrupts();
void tell_ports_without_line();

}  // namespace pc
