// A clock of the test's own for what wakes at deadlines (a TNC, the
// simulator, a link's timers): time passes to a target, the thing woken at
// each deadline on the way, and a serial line driven on that clock.
//
//   struct Sim : ::testing::Test, support::ClockedLine { ... };
//   tnc = pc::make_tnc_simulator();
//   command("C ECHO");          // typed with its CR; what the line answered
//   pass_ms(3000);              // every deadline on the way
//   std::string greeting = take();
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace support {

// Deadlines met on the way to one target before the rest of the way goes
// at once: what asks to be woken every few milliseconds (a stalled modem
// looked at again and again) is then woken as on a busy machine.
constexpr int CLOCK_WAKEUPS_MAX = 10000;

// Moves now to target: tick(now) at each deadline next() names on the
// way, then at the target itself.
template <class Next, class Tick>
void run_clock(uint64_t& now, uint64_t target, Next next, Tick tick, int wakeups_max = CLOCK_WAKEUPS_MAX) {
    for (int wakeups = 0; wakeups < wakeups_max; ++wakeups) {
        uint64_t due = next();
        if (due > target) break;
        now = std::max(now, due);
        tick(now);
    }
    now = std::max(now, target);
    tick(now);
}

// A serial line (a TNC) driven through its line methods on the clock.
class ClockedLine {
public:
    void type(std::string_view bytes) {
        for (char c : bytes) tnc->send(uint8_t(c));
    }
    // Everything the line has for the program now.
    std::string take() {
        std::string out;
        uint8_t chunk[256];
        while (size_t n = tnc->receive(chunk, sizeof chunk)) out.append(reinterpret_cast<char*>(chunk), n);
        return out;
    }
    // A command line typed with its CR; the line woken once, and what it
    // answered.
    std::string command(std::string_view line) {
        type(line);
        type("\r");
        tnc->tick(now_us);
        return take();
    }
    void pass_ms(uint64_t ms) {
        tnc->tick(now_us);
        run_clock(
            now_us, now_us + ms * 1000, [&] { return tnc->next_deadline_us(); }, [&](uint64_t now) { tnc->tick(now); });
    }

    std::unique_ptr<pc::SerialLine> tnc;
    uint64_t now_us = 0;
};

}  // namespace support
