// Helpers for the host line tests: a pseudo-terminal pair the test drives
// as the TNC, a test clock for the lines' retries, and the notices the
// operator was given.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace serial_test {

// Everything host::notice was told in this test.
extern std::vector<std::string> notices;

// The last termios any code asked the kernel for. A pty keeps the speed,
// the stop bits and the kind of parity, but forces 8 bits without parity,
// so the whole request is read here.
extern termios last_requested;

// A pty made by the test: the slave path is the "device", the master the TNC.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    const std::string& slave_path() const { return slave_path_; }
    void write(std::string_view bytes);
    // Bytes from the master until count have come or the time is up.
    std::string read(size_t count, int timeout_ms = 2000);
    void close_master();

private:
    int master_ = -1;
    std::string slave_path_;
};

// The clock the lines' ticks see: each step is past a retry.
struct TestClock {
    uint64_t now_us = 10'000'000;
    void step(pc::SerialLine& line) {
        now_us += 1'100'000;
        line.tick(now_us);
    }
};

// Bytes from the line until count have come or the time is up.
std::string receive(pc::SerialLine& line, size_t count, int timeout_ms = 2000);
// Send every byte, waiting while the line is not ready.
void send_all(pc::SerialLine& line, std::string_view bytes);
// Step the clock (with a little real time between steps, for the kernel)
// until done says so; false when it never did.
bool step_until(pc::SerialLine& line, TestClock& clock, const std::function<bool()>& done, int steps = 40);
termios attributes_of(const std::string& path);
// A PID that no process has.
pid_t dead_pid();

}  // namespace serial_test
