// Helpers for the host line tests: a pseudo-terminal pair the test drives
// as the TNC, a test clock for the lines' retries, and the notices the
// operator was given.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/tcp_listener.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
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

// A serial server on 127.0.0.1 and the one connection it takes.
class Server {
public:
    explicit Server(uint16_t port = 0) : listener_(port) {}
    ~Server() { drop(); }
    uint16_t port() const { return listener_.port(); }
    std::string wiring() const { return listener_.wiring(); }
    bool accept_one(int timeout_ms = 2000) {
        pollfd p{listener_.fd(), POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return false;
        peer_ = ::accept(listener_.fd(), nullptr, nullptr);
        return peer_ >= 0;
    }
    void write(std::string_view bytes) { ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    std::string read(size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd p{peer_, POLLIN, 0};
            if (poll(&p, 1, 2000) != 1) break;
            char chunk[256];
            ssize_t n = ::recv(peer_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.append(chunk, size_t(n));
        }
        return got;
    }
    void drop() {
        if (peer_ >= 0) ::close(peer_);
        peer_ = -1;
    }
    // The far end has taken (acknowledged) everything written to it.
    bool all_taken() const {
        int unsent = 0;
        return ioctl(peer_, SIOCOUTQ, &unsent) == 0 && unsent == 0;
    }
    // The connection is reset (RST), as a serial server that restarts
    // does: what it had not sent yet is gone.
    void reset() {
        linger hard{1, 0};
        setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        drop();
    }
    // The server goes away altogether.
    void stop() {
        drop();
        listener_.stop();
    }

private:
    support::TcpListener listener_;
    int peer_ = -1;
};


}  // namespace serial_test
