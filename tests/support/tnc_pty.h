// The TNC end of a pseudo-terminal: the program opens the slave as its
// serial device, the test reads and writes the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "support/tmux.h"

namespace e2e {

// Reads a pty's master into *got until it holds wanted or the time is up;
// true when it does.
inline bool read_master_until(int master, std::string* got, const std::string& wanted, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got->find(wanted) == std::string::npos) {
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return false;
        got->append(buf, size_t(n));
    }
    return true;
}

class TncPty {
public:
    TncPty() {
        // Close-on-exec: a tmux server started after must not keep the
        // master open, or closing it here would hang nothing up.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name) slave_ = name;
        // Hold the slave open until the program has it, so that the master
        // never reads EIO in between; raw, so nothing is echoed back.
        hold_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (hold_ >= 0 && tcgetattr(hold_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(hold_, TCSANOW, &t);
        }
    }
    ~TncPty() {
        close_master();
        release_slave();
    }
    TncPty(const TncPty&) = delete;
    TncPty& operator=(const TncPty&) = delete;

    bool ok() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& slave() const { return slave_; }

    void release_slave() {
        if (hold_ >= 0) close(hold_);
        hold_ = -1;
    }
    // The TNC's end goes away, as a bridge that ends does. The slave stays
    // open here, so that its number does not go to the next pty made (another
    // test's terminal) while the program tries the path again.
    void hang_up() {
        if (hold_ < 0) hold_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        close_master();
    }
    void close_master() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    void write_text(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    // Everything that arrives within the time, or until the predicate of
    // what arrived so far holds.
    std::string read_until(const std::string& wanted, int timeout_ms = 5000) {
        read_master_until(master_, &received_, wanted, timeout_ms);
        return received_;
    }
    // What arrived in a short while (nothing expected, or the rest).
    std::string drain(int ms = 300) {
        read_until(std::string(1, '\xFF') + "never", ms);
        return received_;
    }
    std::string take() {
        std::string out;
        out.swap(received_);
        return out;
    }

    // The slave's speed as stty reports it.
    std::string stty_speed() const {
        std::string out = run_program({"stty", "-F", slave_, "speed"});
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

private:
    int master_ = -1;
    int hold_ = -1;
    std::string slave_;
    std::string received_;
};

}  // namespace e2e
