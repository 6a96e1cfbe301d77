// Waiting on a condition with a deadline, never for a fixed time: the
// condition is looked at every few milliseconds until it holds or the time
// is up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace support {

inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000, int every_ms = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
}

}  // namespace support
