// When the virtual PC sleeps, when it shows a frame and when it hands over
// a key: the pacing of the machine, in one place. The PC's devices (ports,
// UARTs, video, DOS) call in here at every platform call; nothing else
// decides when the host is looked at.
//
// The rules:
// - Every platform call services the machine: the host's clock and the
//   lines are looked at every SERVICE_CADENCE calls (keys and modem lines
//   at most every HOST_POLL_US, a line's bytes whenever its UART's queue
//   runs low), or at every call for a host that asks for it (the headless
//   machine, whose clock stands still between waits); then the UARTs step
//   and pending interrupts are delivered.
// - Idle costs nothing: a key poll that finds nothing done since the poll
//   before it (no port write, no byte taken, no status that changed, no
//   interrupt, no screen or DOS call), twice in a row, sleeps in the host's
//   wait until something happens.
// - The wait ends at input (keys, a line's descriptor), at a UART's next
//   event (a paced byte due, a character sent), at the next look at a real
//   adapter's modem lines while the program waits on the UART (it read LSR
//   or MSR since the last key poll or the one before), and at the end of
//   the frame interval when the page still has to be shown.
// - Frames: the page is shown at most once in each of the host's frame
//   intervals, when something was done since the last frame; before the
//   machine sleeps the page itself is compared with the frame shown, since
//   the program writes it between platform calls. A frame that shows only
//   what the lines brought, with no key handed to the program since the
//   last one, comes at most once in the host's line frame interval (the
//   echo of a key at the frame rate, what a slow line brings less often),
//   or once the lines have no more and have been quiet for a frame
//   interval (the end of a burst shows at once). The look at the host that
//   ends a wait shows no frame: the program is about to take what woke it.
// - An unpaced line lands at most UNPACED_BURST bytes between two key polls
//   (or waits): the terminal's loop takes 10 received bytes a pass and then
//   polls the keyboard, so its ring is never outrun.
// - A paste is handed to the keyboard queue one key at a time: the next key
//   goes in when the program asks for a key the second time with the queue
//   empty since it took the last one (the editor drops keys typed while it
//   worked, asking once), or when it waits for a key. Keys typed meanwhile
//   wait behind the paste; no poll sleeps while a paste waits.
// - A paced line's bytes wake a waiting program on the grid of the line
//   frames (paced_wake_us): the bytes due by then land one after the other,
//   each a character time after the one before.
// - A read of the line status while a paced line's transmitter holds a byte
//   waits out that character: a polled sender sees THRE when the line takes
//   the next byte.
// - The page's scrolls of whole rows are noted as they happen, for the host
//   to scroll its screen rather than draw the rows again; it takes them
//   when it draws.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "platform/host.h"
#include "platform/pc.h"

namespace pc {

struct Uart;

// How often a platform call looks at the host's clock, screen and lines.
constexpr uint32_t SERVICE_CADENCE = 64;
// Keys and modem lines are looked at this often while the program runs.
constexpr uint64_t HOST_POLL_US = 1000;
// Bytes an unpaced line lands between two key polls: the terminal loop's
// chunk.
constexpr int UNPACED_BURST = 10;
// The page's scrolls kept for the host between two of its frames.
constexpr size_t PAGE_SCROLLS_KEPT = 8;

struct Pacing {
    // platform calls and looks at the host; whether the host asks to be
    // looked at at every call, as it last said (and until it first says)
    uint32_t calls = 0;
    uint64_t host_polled_us = 0;
    bool poll_every_call = true;

    // the idle rule: anything done counts as activity
    uint64_t activity = 0;
    uint64_t activity_at_poll = 0;
    int idle_polls = 0;
    // A UART status register (LSR, MSR) read outside the handler since the
    // last key poll, or before it: the program waits on the UART, and the
    // modem lines are looked at while it waits.
    bool status_polled = false;
    bool status_polled_before = false;

    // frames: when the last one was shown, the activity then, and the
    // page, cursor, shape and mode it showed; a key handed over since
    uint64_t frame_shown_us = 0;
    uint64_t activity_shown = 0;
    bool frame_shown = false;
    bool key_since_frame = false;
    uint64_t lines_active_us = 0;   // when the lines last brought something
    std::array<uint8_t, VIDEO_PAGE_BYTES> shown_page{};
    std::array<uint8_t, 5> shown_bios{};
    // The page's scrolls of whole rows since the host last took them,
    // oldest first; one that finds no room is left out (the host then
    // draws those rows again).
    std::array<PageScroll, PAGE_SCROLLS_KEPT> scrolls{};
    size_t scroll_count = 0;

    // The keys of a paste (and what is typed behind it), not yet in the
    // keyboard queue.
    std::deque<uint16_t> pasted;
    bool paste_asked = false;   // asked with the queue empty since a key was taken
};

Pacing& pacing();
void pacing_reset();

// Something was done: the next key polls do not count as idle.
inline void note_activity() { ++pacing().activity; }
// Called at every platform call: services the host and the lines and
// delivers pending interrupts.
void service();
// Wait for something to happen until the deadline (the earliest line
// event is folded in); the page is brought up to date first.
void wait_until(uint64_t deadline_us);
// The clock to the deadline, the machine serviced meanwhile.
void sleep_until(uint64_t deadline_us);
// The grid on which a waiting program is woken for a paced line's bytes:
// the host's line frame interval (the frame rate where it has none).
uint64_t paced_wake_us();

// A key typed: it goes to the keyboard queue, or behind a paste.
void push_key(uint16_t code);
// A key of a paste. A paste comes in one burst, and a program that drops
// the keys typed while it worked (the editor) would keep only its first:
// so each is handed to the keyboard queue only once the program has taken
// the one before and asks again, as fast typing would.
void push_pasted_key(uint16_t code);
// The keyboard BIOS's side: key_waiting's answer after the idle rule and
// the paste; read_key's wait until a key is in the queue, and its take.
bool poll_keys();
void wait_for_key();
void key_taken();

// Whole rows top..bottom (0-based) of the page scrolled up by lines.
void note_page_scroll(int top, int bottom, int lines);
// The scrolls noted since the last take, oldest first; the list is emptied.
size_t take_page_scrolls(std::array<PageScroll, PAGE_SCROLLS_KEPT>& into);

// A UART register read: a value that shows nothing new since the last
// read of that register is no progress.
inline void note_register_read(uint8_t& last_read, uint8_t value) {
    if (value == last_read) return;
    last_read = value;
    note_activity();
}
// LSR or MSR (offset 5 or 6) read outside the handler: the program waits on
// the UART.
void note_status_read(Uart& u, int offset);

}  // namespace pc
