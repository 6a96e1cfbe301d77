// The virtual PC's pacing: the looks at the host, the idle rule, the
// waits, the frames and the paste's hand-over (the rules in pacing.h).
#include "platform/machine/pacing.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/machine.h"
#include "platform/machine/uart.h"

namespace pc {

namespace {

Pacing the_pacing;

// ---- frames ----

// The frame interval that applies now: the host's own after a key, its
// line frame interval when only the lines brought something.
uint64_t frame_interval() {
    const Host* host = machine().host;
    return the_pacing.key_since_frame ? host->frame_interval_us() : host->line_frame_interval_us();
}

// What a frame shows beside the page: cursor row and column, shape, mode.
std::array<uint8_t, 5> frame_bios() {
    const Machine& m = machine();
    return {m.bios_data[0x50], m.bios_data[0x51], m.bios_data[0x60], m.bios_data[0x61], m.bios_data[BDA_VIDEO_MODE]};
}

// The program writes the page between platform calls, which are the only
// activity the machine sees: a frame shown at a call in the middle of the
// program's work missed what it wrote after that call. So before the
// program waits, the page itself is compared with the frame shown.
bool same_as_shown() {
    const Pacing& p = the_pacing;
    return frame_bios() == p.shown_bios && std::memcmp(active_page(), p.shown_page.data(), VIDEO_PAGE_BYTES) == 0;
}

// The page may differ from what was shown: something was done since, or
// (looked at before a wait) the page differs from the frame shown.
bool frame_owed(bool look_at_page = false) {
    const Pacing& p = the_pacing;
    if (!p.frame_shown || p.activity != p.activity_shown) return true;
    return look_at_page && !same_as_shown();
}

// Nothing the lines brought waits to land in a UART.
bool lines_drained() {
    const Machine& m = machine();
    for (size_t i = 0; i < m.wired_count; ++i)
        if (m.wired[i]->queued() != 0) return false;
    return true;
}

// When the frame that is owed is due: the end of the interval the last
// one was shown in. What the lines brought is shown sooner once they have
// no more and have been quiet for a frame interval (the end of a burst, a
// packet from the TNC), though never twice in one frame interval.
uint64_t next_frame_us() {
    const Pacing& p = the_pacing;
    uint64_t interval = frame_interval();
    uint64_t due = (p.frame_shown_us / interval + 1) * interval;
    if (!p.key_since_frame && lines_drained()) {
        uint64_t quiet = std::max(p.lines_active_us + FRAME_INTERVAL_US,
                                  (p.frame_shown_us / FRAME_INTERVAL_US + 1) * FRAME_INTERVAL_US);
        due = std::min(due, quiet);
    }
    return due;
}

// Owed, and due.
bool frame_due(uint64_t now, bool look_at_page = false) {
    const Pacing& p = the_pacing;
    if (!frame_owed(look_at_page)) return false;
    return !p.frame_shown || frame_interval() == 0 || now >= next_frame_us();
}

// The lines brought something (a byte landed, a piece read, a modem line
// changed).
void note_line_activity(uint64_t now) {
    note_activity();
    the_pacing.lines_active_us = now;
}

// bench/run counts the instructions of frames under this function's name.
void show_frame(uint64_t now) {
    Pacing& p = the_pacing;
    Host* host = machine().host;
    host->present();
    p.frame_shown_us = now;
    p.activity_shown = p.activity;
    p.frame_shown = true;
    p.key_since_frame = false;
    std::memcpy(p.shown_page.data(), active_page(), VIDEO_PAGE_BYTES);
    p.shown_bios = frame_bios();
}

// ---- looks at the host ----

// Keys and modem lines are looked at every millisecond (a real adapter's
// modem lines every few); a line's bytes are read whenever its queue has
// room for a good piece, so that a flood is read in large pieces and a
// trickle at once. A frame that is due is shown, unless the look ends a
// wait: the program is about to take what woke it, and shows that.
void poll_host(bool force, bool frames = true) {
    Machine& m = machine();
    Pacing& p = the_pacing;
    if (!m.host) return;
    p.poll_every_call = m.host->polled_at_every_call();
    m.now_us = m.host->now_us();
    bool timed = force || m.now_us - p.host_polled_us >= HOST_POLL_US;
    if (timed) {
        p.host_polled_us = m.now_us;
        m.host->poll_input();
    }
    for (auto& u : m.uarts) {
        if (!u.line) continue;
        if (timed) {
            if (u.service(m.now_us, Uart::PULL_ALL)) note_line_activity(m.now_us);
        } else if (u.queued() < Uart::HOST_RX_REFILL) {
            if (u.service(m.now_us, Uart::PULL_BYTES)) note_line_activity(m.now_us);
        }
    }
    if (frames && frame_due(m.now_us)) show_frame(m.now_us);
}

// A new burst for every unpaced line: at a key poll and at a wait.
void new_bursts() {
    Machine& m = machine();
    for (size_t i = 0; i < m.wired_count; ++i) m.wired[i]->new_burst();
}

// ---- keys ----

// The UART status reads since the last key poll tell whether the program
// waits on the UART; the ones before it count once more.
void note_key_poll() {
    Pacing& p = the_pacing;
    p.status_polled_before = p.status_polled;
    p.status_polled = false;
}

// The next key of a paste goes to the queue when the program asks for a
// key the second time with the queue empty since it took the last one (the
// first ask is a program dropping what was typed meanwhile), or when it
// waits for one (now).
bool hand_pasted_key(bool now) {
    Pacing& p = the_pacing;
    if (p.pasted.empty()) return false;
    if (!now && !p.paste_asked) {
        p.paste_asked = true;
        return false;
    }
    machine().keys.push_back(p.pasted.front());
    p.pasted.pop_front();
    p.paste_asked = false;
    note_activity();
    return true;
}

bool key_in_queue() {
    const Machine& m = machine();
    return !m.keys.empty() || m.pending_scan >= 0;
}

// A read of the line status while a paced line's THR holds a byte for the
// shift register waits out that character: a polled sender's test of THRE
// right after a write sees the register empty when the line takes the
// next byte, not a step of its own wait later. At most one character time.
void finish_character(Uart& u) {
    Machine& m = machine();
    uint64_t until = u.thr_empties_us();
    if (until == NO_DEADLINE || !m.host) return;
    while (u.tx_holding && m.now_us < until) {
        wait_until(until);
        service();
    }
}

}  // namespace

Pacing& pacing() { return the_pacing; }

void pacing_reset() { the_pacing = Pacing{}; }

void service() {
    Machine& m = machine();
    if (m.in_isr) return;
    take_end_request();
    Pacing& p = the_pacing;
    if (++p.calls % SERVICE_CADENCE == 0 || p.poll_every_call) poll_host(p.poll_every_call);
    for (size_t i = 0; i < m.wired_count; ++i) {
        if (m.wired[i]->step(m.now_us)) note_line_activity(m.now_us);
    }
    deliver_interrupts();
}

// The wait watches the descriptors of the lines whose UART takes bytes now
// and ends at the first UART event, at the next look at a real adapter's
// modem lines while the program waits on them, and at the next frame
// interval when the page still has to be shown.
void wait_until(uint64_t deadline_us) {
    Machine& m = machine();
    Pacing& p = the_pacing;
    new_bursts();
    uint64_t before = p.activity;
    size_t keys_before = m.keys.size() + p.pasted.size();
    poll_host(true);
    // something arrived (a key read just now is gone from the terminal's
    // descriptor, so the wait would not end for it): no wait
    if (p.activity != before || m.keys.size() + p.pasted.size() != keys_before) return;
    uint64_t next = deadline_us;
    bool watch_modem = p.status_polled || p.status_polled_before;
    std::array<LineWait, 4> lines{};
    size_t count = 0;
    for (size_t i = 0; i < m.wired_count; ++i) {
        const Uart& u = *m.wired[i];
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
            next = std::min(next, next_frame_us());
        }
        m.host->wait(next, std::span<const LineWait>(lines.data(), count));
    }
    poll_host(true, false);
}

void sleep_until(uint64_t deadline_us) {
    Machine& m = machine();
    while (m.now_us < deadline_us) {
        wait_until(deadline_us);
        service();
    }
}

void push_key(uint16_t code) {
    Pacing& p = the_pacing;
    if (!p.pasted.empty()) {
        p.pasted.push_back(code);
        return;
    }
    machine().keys.push_back(code);
}

void push_pasted_key(uint16_t code) { the_pacing.pasted.push_back(code); }

bool poll_keys() {
    Pacing& p = the_pacing;
    new_bursts();
    service();
    if (key_in_queue()) {
        p.idle_polls = 0;
        return true;
    }
    if (!p.pasted.empty()) [[unlikely]] {
        p.idle_polls = 0;   // no sleep while a paste waits
        return hand_pasted_key(false);
    }
    note_key_poll();
    // Asked again with nothing done in between: sleep until something happens.
    if (p.activity == p.activity_at_poll) {
        if (++p.idle_polls >= 2) {
            wait_until(NO_DEADLINE);
            service();
            p.idle_polls = 0;
        }
    } else {
        p.idle_polls = 0;
    }
    p.activity_at_poll = p.activity;
    return key_in_queue();
}

void wait_for_key() {
    Machine& m = machine();
    while (m.keys.empty()) {
        service();
        note_key_poll();
        if (m.keys.empty() && !hand_pasted_key(true)) wait_until(NO_DEADLINE);
    }
}

void key_taken() {
    the_pacing.paste_asked = false;
    the_pacing.key_since_frame = true;
    note_activity();
}

uint64_t paced_wake_us() {
    const Host* host = machine().host;
    uint64_t interval = host ? host->line_frame_interval_us() : 0;
    return interval ? interval : FRAME_INTERVAL_US;
}

// A scroll of the same rows as the one before adds to it; one that moves
// them all out is no scroll to show (the rows are new).
void note_page_scroll(int top, int bottom, int lines) {
    Pacing& p = the_pacing;
    PageScroll s{uint8_t(top), uint8_t(bottom), uint8_t(lines)};
    if (p.scroll_count > 0) {
        PageScroll& last = p.scrolls[p.scroll_count - 1];
        if (last.top == s.top && last.bottom == s.bottom) {
            int total = last.lines + lines;
            if (total <= bottom - top) {
                last.lines = uint8_t(total);
            } else {
                --p.scroll_count;
            }
            return;
        }
    }
    if (lines <= bottom - top && p.scroll_count < p.scrolls.size()) p.scrolls[p.scroll_count++] = s;
}

size_t take_page_scrolls(std::array<PageScroll, PAGE_SCROLLS_KEPT>& into) {
    Pacing& p = the_pacing;
    size_t n = p.scroll_count;
    std::copy_n(p.scrolls.begin(), n, into.begin());
    p.scroll_count = 0;
    return n;
}

void note_status_read(Uart& u, int offset) {
    if (machine().in_isr) return;
    the_pacing.status_polled = true;
    if (offset == 5) finish_character(u);
}

}  // namespace pc
