// The virtual PC's pacing rules as one table: what the program does between
// its platform calls (key polls, port reads and writes, page writes, delays)
// against what the machine does about it (sleeps, frames shown, keys handed
// over, line bytes landed).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/headless/headless.h"

namespace {

constexpr uint16_t COM1_DATA = 0x3F8;
constexpr uint16_t COM1_LSR = 0x3FD;
constexpr uint16_t COM1_MSR = 0x3FE;
constexpr uint16_t COM1_SCRATCH = 0x3FF;

// The headless machine with a screen, whose waits are counted: a wait
// without a deadline returns at once, one with a deadline moves the clock
// on to it.
class CountingMachine : public pc::Headless {
public:
    uint64_t frame_interval_us() const override { return pc::FRAME_INTERVAL_US; }
    void present() override { ++frames; }
    void wait(uint64_t deadline_us, std::span<const pc::LineWait> lines) override {
        ++sleeps;
        if (deadline_us != pc::NO_DEADLINE) Headless::wait(deadline_us, lines);
    }
    int sleeps = 0;
    int frames = 0;
};

struct Outcome {
    int sleeps;
    int frames;
    int keys;      // keys the program read
    int landed;    // line bytes the program took from the data register
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{sleeps " << o.sleeps << ", frames " << o.frames << ", keys " << o.keys << ", landed "
               << o.landed << "}";
}

// One letter a step of the program (lower case) or of its user (upper case):
//   k  poll the keyboard, and read the key when one is waiting
//   o  write a port (the UART's scratch register)
//   s  read the line status; m  the modem status
//   d  read the line status, and the data register when a byte is there
//   w  write a cell of the page (no platform call)
//   t  wait 20 ms (a delay)
//   P  paste three keys; T  type a key; B  the line brings 30 bytes
Outcome run(const char* script) {
    CountingMachine m;
    pc::Peer& peer = m.com(0);   // an unpaced line
    delay_ms(20);   // what setting up the machine did is shown
    m.sleeps = m.frames = 0;
    Outcome o{};
    uint8_t cell = 'A';
    for (const char* p = script; *p; ++p) {
        switch (*p) {
        case 'k':
            if (key_waiting()) {
                read_key();
                ++o.keys;
            }
            break;
        case 'o': port_out(COM1_SCRATCH, 0x55); break;
        case 's': port_in(COM1_LSR); break;
        case 'm': port_in(COM1_MSR); break;
        case 'd':
            if (port_in(COM1_LSR) & 0x01) {
                port_in(COM1_DATA);
                ++o.landed;
            }
            break;
        case 'w': m.page()[0] = cell++; break;
        case 't': delay_ms(20); break;
        case 'P': m.paste("abc"); break;
        case 'T': m.type("x"); break;
        case 'B': peer.send(std::string(30, 'z')); break;
        default: ADD_FAILURE() << "no step " << *p;
        }
    }
    o.sleeps = m.sleeps;
    o.frames = m.frames;
    return o;
}

TEST(PacingRules, WhatTheProgramDoesAgainstWhatTheMachineDoes) {
    struct Case {
        const char* what;
        const char* script;
        Outcome expected;
    } cases[] = {
        // The idle rule: a key poll that finds nothing done since the one
        // before it, twice in a row, sleeps until something happens.
        {"one poll", "k", {0, 0, 0, 0}},
        {"polls with nothing between", "kkkk", {1, 0, 0, 0}},
        {"a port write between polls is work", "kokokok", {0, 0, 0, 0}},
        {"a status read that shows nothing new is not", "kssskssskssk", {1, 1, 0, 0}},
        {"the modem status likewise", "kmkmkmk", {1, 1, 0, 0}},
        // Frames: at most one in a frame interval. A page written with no
        // platform call after it is shown before the program sleeps for
        // good: first it sleeps to the end of the interval, then the page is
        // shown. A delay likewise waits for the interval's end to show what
        // changed, then for its own end.
        {"a page write before a sleep is shown", "kwkkkk", {2, 1, 0, 0}},
        {"delays show the page once an interval", "wtwtwt", {6, 3, 0, 0}},
        // Keys: a typed key is there at the next poll; a paste's keys are
        // handed over one at a time, each at the second ask with the queue
        // empty, and no poll sleeps while one waits.
        {"a typed key", "Tk", {0, 0, 1, 0}},
        {"a paste", "Pkkkkkkkk", {0, 0, 3, 0}},
        {"a key typed during a paste comes behind it", "PTkkkkkkkkkk", {0, 0, 4, 0}},
        // An unpaced line lands at most ten bytes between two key polls.
        {"a burst between polls", "Bdddddddddddddddddddd", {0, 0, 0, 10}},
        {"the next burst after a poll", "Bddddddddddddkddddddddddddkdddddddddddd", {0, 0, 0, 30}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.what << ": " << c.script;
}

// The page's scrolls of whole rows are noted for the host as they happen: a
// scroll of the rows scrolled just before adds to it, one that moves all
// of them out leaves none, a scroll of part of the rows' width or a clear
// is no scroll of rows, and what finds no room is left out.
TEST(PacingRules, ThePageScrollsAreNotedForTheHost) {
    struct Scroll {
        uint8_t lines, top, left, bottom, right;   // as INT 10h takes them
    };
    struct Case {
        const char* what;
        std::vector<Scroll> done;
        std::vector<pc::PageScroll> noted;
    } cases[] = {
        {"one", {{1, 0, 0, 21, 79}}, {{0, 21, 1}}},
        {"twice the same rows", {{1, 0, 0, 21, 79}, {2, 0, 0, 21, 79}}, {{0, 21, 3}}},
        {"two windows", {{1, 0, 0, 21, 79}, {1, 23, 0, 24, 79}}, {{0, 21, 1}, {23, 24, 1}}},
        {"all rows moved out", {{1, 23, 0, 24, 79}, {1, 23, 0, 24, 79}}, {}},
        {"part of the width", {{1, 10, 20, 15, 59}}, {}},
        {"a clear", {{0, 0, 0, 24, 79}}, {}},
        {"the same rows many times", std::vector<Scroll>(12, {1, 0, 0, 21, 79}), {{0, 21, 12}}},
        {"no room for a ninth", {{1, 0, 0, 1, 79}, {1, 0, 0, 2, 79}, {1, 0, 0, 3, 79}, {1, 0, 0, 4, 79},
                                 {1, 0, 0, 5, 79}, {1, 0, 0, 6, 79}, {1, 0, 0, 7, 79}, {1, 0, 0, 8, 79},
                                 {1, 0, 0, 9, 79}},
         {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}, {0, 7, 1}, {0, 8, 1}}},
    };
    for (const Case& c : cases) {
        pc::Headless m;
        std::array<pc::PageScroll, pc::PAGE_SCROLLS_KEPT> taken{};
        pc::take_page_scrolls(taken);   // what setting up the machine did
        for (const Scroll& s : c.done) bios_scroll_up(s.lines, 0x07, s.top, s.left, s.bottom, s.right);
        size_t n = pc::take_page_scrolls(taken);
        EXPECT_EQ(std::vector<pc::PageScroll>(taken.begin(), taken.begin() + long(n)), c.noted) << c.what;
        EXPECT_EQ(pc::take_page_scrolls(taken), 0u) << c.what;   // taken once
    }
}

}  // namespace
