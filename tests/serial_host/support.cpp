/*
 * Surrounds the line code with things a test can observe and control. Two functions take the place
 * of ones that code calls: notices go into a list, and terminal settings are recorded on their way
 * to the kernel. The transfer helpers poll against a steady-clock deadline, so a silent peer gives
 * a short result instead of a hang. Retries run on TestClock's invented time, which step_until
 * advances while sleeping briefly in real time.
 */
#include "serial_host/support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/host/notice.h"

namespace host {
void notice(const std::string& text) { serial_test::notices.push_back(text); }
}  // namespace host

// Defined in the test program, this is found before the C library's function of the same name.
// __THROW repeats the exception specification of the system header's declaration.
extern "C" int tcsetattr(int fd, int actions, const struct termios* t) __THROW {
    using Real = int (*)(int, int, const struct termios*);
    // RTLD_NEXT looks past this definition to the library's; calling tcsetattr by name would
    // recurse forever.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    // Copied before the real call, so the request is kept even where the kernel alters or refuses
    // it.
    serial_test::last_requested = *t;
    return real(fd, actions, t);
}

namespace serial_test {

std::vector<std::string> notices;
termios last_requested{};

namespace {
using Clock = std::chrono::steady_clock;
}

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    // The slave cannot be opened until grantpt and unlockpt have run on the master.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pty");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slave_path_ = name;
}

PtyPair::~PtyPair() { close_master(); }

void PtyPair::write(std::string_view bytes) {
    size_t done = 0;
    auto until = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && Clock::now() < until) {
        // A full terminal buffer gives a short write or an error; the next try goes on from done.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += size_t(n);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string PtyPair::read(size_t count, int timeout_ms) {
    std::string got;
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < count && Clock::now() < until) {
        pollfd p{master_, POLLIN, 0};
        // With no slave open, poll reports a hangup without POLLIN; that is not taken as the end,
        // and the loop waits on.
        if (poll(&p, 1, 5) != 1 || !(p.revents & POLLIN)) continue;
        char chunk[4096];
        // Never takes more than was asked for, so later bytes stay for the next read. receive()
        // below can return more than count.
        ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - got.size()));
        if (n > 0) got.append(chunk, size_t(n));
    }
    return got;
}

void PtyPair::close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

std::string receive(pc::SerialLine& line, size_t count, int timeout_ms) {
    std::string got;
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < count && Clock::now() < until) {
        uint8_t chunk[512];
        size_t n = line.receive(chunk, sizeof chunk);
        if (n) got.append(reinterpret_cast<char*>(chunk), n);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

void send_all(pc::SerialLine& line, std::string_view bytes) {
    // One deadline covers all the bytes; once it has passed, the rest are sent without waiting.
    auto until = Clock::now() + std::chrono::seconds(5);
    for (char c : bytes) {
        while (!line.ready_to_send() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        line.send(uint8_t(c));
    }
}

bool step_until(pc::SerialLine& line, TestClock& clock, const std::function<bool()>& done, int steps) {
    // The default 40 steps are 44 seconds to the line but under a second of sleep. done runs
    // before each step and once after the last, so its side effects repeat.
    for (int i = 0; i < steps; ++i) {
        if (done()) return true;
        clock.step(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

termios attributes_of(const std::string& path) {
    termios t{};
    int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || tcgetattr(fd, &t) != 0) throw std::runtime_error("no attributes for " + path);
    close(fd);
    return t;
}

pid_t dead_pid() {
    pid_t pid = fork();
    // _exit skips the exit handlers and stream flushing that the child copied from the test
    // process.
    if (pid == 0) _exit(0);
    // Until it is reaped, the ended child is a zombie and its PID still exists.
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace serial_test
