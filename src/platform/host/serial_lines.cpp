// The host lines behind the virtual UARTs: a serial device, a new
// pseudo-terminal, a raw TCP line to a serial server.
//
// Every line is non-blocking and never takes the program down: a device
// that goes away (or never came) is a dead line with its modem inputs off,
// opened again about once a second with the settings and modem outputs the
// program last chose; the operator is told once when it goes and once when
// it is back (or, for a COM port's line, when the program opens a port
// whose line is down, and while it keeps it open). Bytes read from the host are handed on as they come, never
// dropped here; bytes to send wait in a short queue of our own at most, so
// the line is never far ahead of what the far end takes. A TCP line whose
// far end is gone (reset or closed) goes down at once, whatever it still
// has to hand on: that is taken out of the dead socket and handed on as
// before, while the line is tried again.
#include "platform/host/serial_lines.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/notice.h"

namespace host {

namespace {

// ---- fixed texts -------------------------------------------------------------

constexpr std::string_view TEXT_MISSING = "no such device: is the adapter plugged in?";
constexpr std::string_view TEXT_BUSY = "busy: in use by another program";
constexpr std::string_view TEXT_PID_BEFORE = " (PID ";
constexpr std::string_view TEXT_PID_AFTER = ")";
constexpr std::string_view TEXT_NO_PERMISSION =
    "no permission: add yourself to the dialout group: sudo usermod -aG dialout $USER, then log in again";
constexpr std::string_view TEXT_NOT_SERIAL = "not a serial device";
constexpr std::string_view TEXT_GONE = "the device is gone";
constexpr std::string_view TEXT_CLOSED = "closed by the far end";
constexpr std::string_view TEXT_A_TERMINAL = "a terminal in use, not a line";
constexpr std::string_view TEXT_NO_ANSWER = "no answer";
constexpr std::string_view TEXT_RETRYING = " (trying again every second)";
constexpr std::string_view TEXT_BACK = " is back";
constexpr std::string_view TEXT_IS = " is ";
constexpr std::string_view TEXT_NO_PTY = "cannot make a pseudo-terminal: ";
constexpr std::string_view TEXT_NO_HOST = "cannot find the host: ";
constexpr std::string_view TEXT_BAD_SPEC = "not a line: give a device path, pty or tcp:HOST:PORT";
constexpr std::string_view PTY_SPEC = "pty";
constexpr std::string_view TCP_PREFIX = "tcp:";

// ---- timing and sizes --------------------------------------------------------

constexpr uint64_t RETRY_US = 1'000'000;           // a dead line tries again this often
constexpr uint64_t CONNECT_POLL_US = 10'000;       // a TCP connect in progress is looked at this often
constexpr uint64_t HANGUP_CHECK_US = 50'000;       // an open line is asked for a hang-up this often
constexpr std::chrono::seconds CONNECT_TIMEOUT{5};
constexpr int START_CONNECT_WAIT_MS = 1000;        // at start-up, so the first message can tell
// A port whose line is down is told of once the program has kept it open
// this long: the start-up's first open, closed again at once when the
// settings choose another port, goes untold.
constexpr uint64_t OPEN_SETTLE_US = 200'000;
constexpr size_t OWN_QUEUE_MAX = 16;
// The program drops what its port receives in its first two seconds (the
// start-up pause), and a serial server greets the moment we connect, which
// is at start: a COM port's TCP line hands on nothing until the port has
// been open this long (the TNC inside signs on after as long).
constexpr uint64_t OPEN_HOLD_US = 3'000'000;
// What a gone TCP line still had is kept up to this much; the rest waits
// in its socket (which then holds the line down until it is read).
constexpr size_t BACKLOG_MAX = 16 * 1024 * 1024;
// A device's kernel queue may hold this much sending time, no more, so that
// what the program sends now (a Ctrl-C) goes out soon.
constexpr uint32_t DEVICE_AHEAD_MS = 50;
constexpr int DEVICE_AHEAD_MIN = 16;

struct Speed {
    uint32_t baud;
    speed_t code;
};
constexpr std::array<Speed, 15> SPEEDS = {{
    {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
}};

// UUCP lock files: the first of these folders that exists and is writable.
constexpr std::array<const char*, 2> LOCK_DIRS = {"/var/lock", "/run/lock"};
constexpr std::string_view LOCK_PREFIX = "LCK..";
constexpr std::string_view DEV_PREFIX = "/dev/";
// The kernel's list of file locks: who holds an flock on a device.
constexpr const char* KERNEL_LOCKS = "/proc/locks";

// ---- small helpers -----------------------------------------------------------

std::string error_text(int err) {
    std::string text = std::strerror(err);
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// One descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

const Speed& nearest_speed(uint32_t baud) {
    // nearest by ratio: 23040 (divisor 5) is 19200, not 38400
    const Speed* best = &SPEEDS[0];
    double best_distance = INFINITY;
    for (const Speed& s : SPEEDS) {
        double distance = std::fabs(std::log(double(baud ? baud : 1) / s.baud));
        if (distance < best_distance) {
            best_distance = distance;
            best = &s;
        }
    }
    return *best;
}

// Raw, no flow control, the line settings the UART was given.
void apply_settings(int fd, const pc::LineSettings& s) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr std::array<tcflag_t, 4> sizes = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[size_t(std::clamp<int>(s.data_bits, 5, 8) - 5)];
    switch (s.parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.stop_bits >= 2) t.c_cflag |= CSTOPB;
    // VMIN 1: a read with nothing there says EAGAIN, so 0 only ever means hang-up
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t code = nearest_speed(s.baud).code;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    tcsetattr(fd, TCSANOW, &t);
}

// ---- UUCP lock file ----------------------------------------------------------

// The lock other serial programs look for, beside our flock: "LCK..ttyUSB0"
// holding the PID in ten columns. A lock of a PID that is gone is stale.
class UucpLock {
public:
    ~UucpLock() { release(); }

    // False when another live process holds the device; holder gets its PID.
    bool take(const std::string& device, pid_t* holder) {
        release();
        std::string dir = lock_dir();
        if (dir.empty()) return true;
        std::string name = device;
        if (name.starts_with(DEV_PREFIX)) name.erase(0, DEV_PREFIX.size());
        while (!name.empty() && name.front() == '/') name.erase(0, 1);
        for (char& c : name)
            if (c == '/') c = '_';
        std::string file = dir + "/" + std::string(LOCK_PREFIX) + name;
        for (int attempt = 0; attempt < 2; ++attempt) {
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                char text[16];
                int n = std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
                bool written = ::write(fd, text, size_t(n)) == n;
                ::close(fd);
                if (!written) {
                    ::unlink(file.c_str());
                    return true;
                }
                path_ = file;
                return true;
            }
            if (errno != EEXIST) return true;   // cannot lock here: the flock still guards
            pid_t pid = read_pid(file);
            if (pid > 0 && (kill(pid, 0) == 0 || errno == EPERM)) {
                *holder = pid;
                return false;
            }
            ::unlink(file.c_str());   // stale
        }
        return false;
    }

    void release() {
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        path_.clear();
    }

private:
    static std::string lock_dir() {
        for (const char* dir : LOCK_DIRS)
            if (::access(dir, W_OK | X_OK) == 0) return dir;
        return {};
    }

    static pid_t read_pid(const std::string& file) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        char text[32] = {};
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) return 0;
        return pid_t(std::strtol(text, nullptr, 10));
    }

    std::string path_;
};

// The process that holds an flock on the file at path, from the kernel's
// list ("1: FLOCK  ADVISORY  WRITE 4242 00:19:7 0 EOF"); 0 when none is found.
pid_t flock_holder(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return 0;
    std::ifstream in(KERNEL_LOCKS);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;   // "->" lines are waiters
        if (!(fields >> mode >> access >> pid >> where)) continue;
        unsigned major_id = 0, minor_id = 0;
        unsigned long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major_id, &minor_id, &inode) != 3) continue;
        if (major_id == major(st.st_dev) && minor_id == minor(st.st_dev) && inode == st.st_ino) return pid_t(pid);
    }
    return 0;
}

// A pseudo-terminal slave that some session has as its terminal: a shell's
// window, not a TNC's line. A pty's number goes to the next pty made once
// its own is gone, so a line that was a pty and comes "back" may be some
// terminal window; opened, the terminal's keys would go to the TNC and the
// program's bytes to the terminal.
bool session_terminal(dev_t device) {
    constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;   // Unix98 pty slaves: majors 136-143
    constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;
    if (major(device) < PTY_SLAVE_MAJOR_FIRST || major(device) > PTY_SLAVE_MAJOR_LAST) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return false;
    while (dirent* e = ::readdir(proc.get())) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        // read, not streamed: a process that ends meanwhile fails the read (ESRCH)
        Fd fd(::open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
        char buffer[1024];
        ssize_t n = fd ? ::read(fd.get(), buffer, sizeof buffer - 1) : -1;
        if (n <= 0) continue;
        std::string stat(buffer, size_t(n));
        // "pid (comm) state ppid pgrp session tty_nr ...": comm may hold anything
        size_t after = stat.rfind(')');
        if (after == std::string::npos) continue;
        std::istringstream fields(stat.substr(after + 1));
        std::string state;
        long ppid = 0, pgrp = 0, session = 0;
        unsigned long tty = 0;
        if (!(fields >> state >> ppid >> pgrp >> session >> tty) || tty == 0) continue;
        unsigned tty_major = unsigned(tty >> 8) & 0xFFF;
        unsigned tty_minor = unsigned(tty & 0xFF) | unsigned((tty >> 12) & 0xFFF00);
        if (tty_major == major(device) && tty_minor == minor(device)) return true;
    }
    return false;
}

std::string busy_text(pid_t holder) {
    std::string text(TEXT_BUSY);
    if (holder > 0) text += std::string(TEXT_PID_BEFORE) + std::to_string(holder) + std::string(TEXT_PID_AFTER);
    return text;
}

// ---- what every host line shares ----------------------------------------------

// A descriptor that may be down, a short queue of bytes the kernel could not
// take yet, once-a-second retries and the operator told of each change.
class HostLine : public pc::SerialLine {
public:
    HostLine(std::string who, const LineOptions& options)
        : who_(std::move(who)), told_while_open_(options.told_while_open) {}

    void set_modem_outputs(bool dtr, bool /*rts*/) override { follow_port(dtr); }

    bool ready_to_send() override {
        poll_connect();
        if (state_ != State::up) return false;
        flush();
        return state_ == State::up && queue_.size() < OWN_QUEUE_MAX && !kernel_ahead();
    }

    void send(uint8_t byte) override {
        if (state_ != State::up) return;   // a dead line drops what is sent
        queue_.push_back(byte);
        flush();
    }

    void send_bytes(const uint8_t* bytes, size_t count) override {
        if (state_ != State::up) return;
        queue_.insert(queue_.end(), bytes, bytes + count);
        flush();
    }

    size_t receive(uint8_t* dest, size_t max) override {
        poll_connect();
        if (max == 0 || holding()) return 0;
        if (size_t n = from_backlog(dest, max)) return n;
        if (state_ != State::up) return 0;
        ssize_t n = ::read(fd_.get(), dest, max);
        if (n > 0) return size_t(n);
        if (n == 0) {
            read_ended(0);
        } else if (!would_block(errno)) {
            read_ended(errno);
        }
        return 0;
    }

    pc::ModemInputs modem_inputs() override {
        poll_connect();
        if (state_ != State::up) return {false, false, false, false};
        return {true, true, false, true};
    }

    // Held input is not waited for: it is taken when the hold ends.
    int wait_fd() const override { return holding() ? -1 : fd_.get(); }

    uint64_t next_deadline_us() const override {
        uint64_t next = pc::NO_DEADLINE;
        if (state_ == State::down) next = std::min(retry_at_us_, tell_at_us_);
        if (state_ == State::connecting) next = now_us_ + CONNECT_POLL_US;
        if (hold_after_open_us_ != 0 && open_) {
            // the hold's start is taken at the next tick, its end woken for
            next = std::min(next, opened_at_us_ == pc::NO_DEADLINE ? now_us_ : opened_at_us_ + hold_after_open_us_);
        }
        if (backlog_new_ && !holding()) next = now_us_;   // nothing else wakes a wait for it
        return next;
    }

    void tick(uint64_t now_us) override {
        now_us_ = now_us;
        if (open_ && opened_at_us_ == pc::NO_DEADLINE) opened_at_us_ = now_us;
        if (now_us >= tell_at_us_) {
            tell_at_us_ = pc::NO_DEADLINE;
            if (state_ == State::down && open_ && !told_down_) {
                told_down_ = true;
                report(down_text_);
            }
        }
        if (state_ == State::up && now_us >= hangup_check_at_us_) {
            hangup_check_at_us_ = now_us + HANGUP_CHECK_US;
            check_hangup();
        }
        poll_connect();
        if (state_ == State::down && now_us >= retry_at_us_) {
            retry_at_us_ = now_us + RETRY_US;
            std::string why;
            if (bring_up(&why)) {
                if (state_ == State::up) came_up();
            } else {
                // what a port opened later is told: the reason as it is now
                down_text_ = down_text(why);
            }
        }
    }

    // At start-up: bring the line up; what goes wrong lands in message.
    void start(std::string* message) {
        start_message_ = message;
        std::string why;
        if (!bring_up(&why)) {
            go_down(why);
        } else if (state_ == State::up) {
            came_up();
        }
        if (!told_while_open_) settle_start();
        start_message_ = nullptr;
    }

protected:
    enum class State { down, connecting, up };

    // Open the host side into fd_; false with the reason when it cannot.
    // May leave the line connecting (TCP).
    virtual bool bring_up(std::string* why) = 0;
    virtual void poll_connect() {}
    virtual void settle_start() {}
    virtual void taken_down() {}
    virtual bool kernel_ahead() { return false; }
    // A far end that is gone while input waits: take the input out now and
    // go down, instead of handing it on first (a TCP line, whose socket is
    // dead and would hold the line up for as long as it takes to hand on).
    virtual bool ends_before_its_input() const { return false; }
    // The poll event that says the far end closed (besides a hang-up).
    virtual short far_end_closed_event() const { return 0; }
    virtual std::string_view end_text() const { return TEXT_GONE; }
    virtual ssize_t write_bytes(const uint8_t* bytes, size_t count) { return ::write(fd_.get(), bytes, count); }

    // read() said end of file (err 0) or failed.
    virtual void read_ended(int err) { go_down(err ? error_text(err) : std::string(end_text())); }
    virtual void write_failed(int err) { go_down(error_text(err)); }

    void came_up() {
        state_ = State::up;
        tell_at_us_ = pc::NO_DEADLINE;
        if (told_down_) report(who_ + std::string(TEXT_BACK));
        told_down_ = false;
    }

    void go_down(const std::string& why) {
        state_ = State::down;
        fd_.reset();
        queue_.clear();
        taken_down();
        retry_at_us_ = now_us_ + RETRY_US;
        down_text_ = down_text(why);
        if (told_down_ || (told_while_open_ && !open_)) return;
        told_down_ = true;
        report(down_text_);
    }

    std::string down_text(const std::string& why) const { return who_ + ": " + why + std::string(TEXT_RETRYING); }

    // The program opened its port (DTR up) or closed it.
    void follow_port(bool open) {
        if (open == open_) return;
        open_ = open;
        if (open) opened_at_us_ = pc::NO_DEADLINE;   // the next tick's time
        if (!told_while_open_) return;
        if (!open) {
            told_down_ = false;   // a closed port's line is nobody's concern
            tell_at_us_ = pc::NO_DEADLINE;
        } else if (state_ == State::down && !told_down_) {
            tell_at_us_ = now_us_ + OPEN_SETTLE_US;
        }
    }

    void flush() {
        while (!queue_.empty() && state_ == State::up) {
            ssize_t n = write_bytes(queue_.data(), queue_.size());
            if (n > 0) {
                queue_.erase(queue_.begin(), queue_.begin() + n);
            } else if (n == 0 || would_block(errno)) {
                return;
            } else {
                queue_.clear();
                write_failed(errno);
                return;
            }
        }
    }

    // A hang-up seen by poll() ends the line even where a read says EAGAIN;
    // input still there is read first, or, where the line ends before its
    // input, taken out of the descriptor now and handed on from the backlog.
    void check_hangup() {
        short closed = far_end_closed_event();
        pollfd p{fd_.get(), short(POLLIN | closed), 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL | closed))) return;
        if (!(p.revents & POLLIN)) {
            read_ended(0);
        } else if (ends_before_its_input() && backlog_read_ == backlog_.size()) {
            take_backlog();
        }
    }

    // While set, the line's input waits where it is (see OPEN_HOLD_US).
    uint64_t hold_after_open_us_ = 0;

    std::string who_;
    Fd fd_;
    State state_ = State::down;
    uint64_t now_us_ = 0;

private:
    void report(const std::string& text) {
        if (start_message_) {
            *start_message_ = text;
        } else {
            notice(text);
        }
    }

    // Closed, or open for less than the hold.
    bool holding() const {
        if (hold_after_open_us_ == 0) return false;
        return !open_ || opened_at_us_ == pc::NO_DEADLINE || now_us_ < opened_at_us_ + hold_after_open_us_;
    }

    // Everything the dead descriptor still has, then down: what ended it
    // is told as it is, and the line is tried again at once, as one that
    // had nothing left.
    void take_backlog() {
        backlog_.clear();
        backlog_read_ = 0;
        uint8_t chunk[65536];
        int err = 0;
        for (;;) {
            if (backlog_.size() >= BACKLOG_MAX) return;   // the rest is read from the socket later
            ssize_t n = ::read(fd_.get(), chunk, std::min(sizeof chunk, BACKLOG_MAX - backlog_.size()));
            if (n > 0) {
                backlog_.insert(backlog_.end(), chunk, chunk + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && would_block(errno)) {
                if (backlog_.empty()) return;   // nothing after all: read on as usual
                break;
            }
            err = n < 0 ? errno : 0;
            break;
        }
        backlog_new_ = !backlog_.empty();
        read_ended(err);
    }

    size_t from_backlog(uint8_t* dest, size_t max) {
        size_t n = std::min(max, backlog_.size() - backlog_read_);
        if (n == 0) return 0;
        std::memcpy(dest, backlog_.data() + backlog_read_, n);
        backlog_read_ += n;
        backlog_new_ = false;
        if (backlog_read_ == backlog_.size()) {
            backlog_.clear();
            backlog_.shrink_to_fit();
            backlog_read_ = 0;
        }
        return n;
    }

    std::vector<uint8_t> queue_;
    uint64_t retry_at_us_ = 0;
    uint64_t hangup_check_at_us_ = 0;
    bool told_down_ = false;
    bool told_while_open_;
    bool open_ = false;                       // the program's DTR
    uint64_t opened_at_us_ = pc::NO_DEADLINE; // when DTR came up (NO_DEADLINE: at the next tick)
    // What a gone line still had, handed on before anything else.
    std::vector<uint8_t> backlog_;
    size_t backlog_read_ = 0;
    bool backlog_new_ = false;                // taken, and not yet asked for
    uint64_t tell_at_us_ = pc::NO_DEADLINE;   // when an opened port's dead line is told
    std::string down_text_;                   // what is told of it
    std::string* start_message_ = nullptr;
};

// ---- serial device -------------------------------------------------------------

class DeviceLine : public HostLine {
public:
    DeviceLine(std::string who, std::string path, const LineOptions& options)
        : HostLine(std::move(who), options), path_(std::move(path)), ignore_cts_(options.ignore_cts) {}

    void configure(const pc::LineSettings& s) override {
        settings_ = s;
        if (state_ == State::up) apply();
    }

    void set_modem_outputs(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
        if (state_ == State::up) apply_modem_outputs();
        follow_port(dtr);
    }

    pc::ModemInputs modem_inputs() override {
        // a dead device shows nothing, whatever the cable
        if (state_ != State::up) return {false, false, false, false};
        int bits = 0;
        if (::ioctl(fd_.get(), TIOCMGET, &bits) != 0) {
            if (errno == EIO) {
                read_ended(EIO);
                return {false, false, false, false};
            }
            bits = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;   // no modem lines: a pty
        }
        return {ignore_cts_ || (bits & TIOCM_CTS), bool(bits & TIOCM_DSR), bool(bits & TIOCM_RI),
                bool(bits & TIOCM_CD)};
    }

    bool paced() const override { return false; }   // the device has a speed of its own

    // A real adapter's modem lines change with nothing to wake a wait; a
    // pty's slave has none.
    bool live_modem_inputs() const override { return state_ == State::up && has_modem_lines_; }

protected:
    bool bring_up(std::string* why) override {
        char real[PATH_MAX];
        if (!::realpath(path_.c_str(), real)) {
            *why = open_error(errno);
            return false;
        }
        struct stat st {};
        if (::stat(real, &st) == 0 && S_ISCHR(st.st_mode) && session_terminal(st.st_rdev)) {
            *why = TEXT_A_TERMINAL;
            return false;
        }
        pid_t holder = 0;
        if (!lock_.take(real, &holder)) {
            *why = busy_text(holder);
            return false;
        }
        Fd fd(::open(real, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            *why = open_error(errno);
            lock_.release();
            return false;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            *why = errno == EWOULDBLOCK ? busy_text(flock_holder(real)) : error_text(errno);
            lock_.release();
            return false;
        }
        termios t{};
        if (tcgetattr(fd.get(), &t) != 0) {
            *why = TEXT_NOT_SERIAL;
            lock_.release();
            return false;
        }
        int bits = 0;
        has_modem_lines_ = ::ioctl(fd.get(), TIOCMGET, &bits) == 0;
        fd_ = std::move(fd);
        brk_ = false;
        apply();
        apply_modem_outputs();
        state_ = State::up;
        return true;
    }

    void taken_down() override { lock_.release(); }

    bool kernel_ahead() override {
        int queued = 0;
        if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0) return false;
        // ten bit times a character
        int limit = std::max<int>(DEVICE_AHEAD_MIN, int(nearest_speed(settings_.baud).baud / 10 * DEVICE_AHEAD_MS / 1000));
        return queued >= limit;
    }

private:
    static std::string open_error(int err) {
        switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
        case EIO:   // a serial port without a UART behind it
            return std::string(TEXT_MISSING);
        case EACCES:
        case EPERM: return std::string(TEXT_NO_PERMISSION);
        case EBUSY: return busy_text(0);
        default: return error_text(err);
        }
    }

    void apply() {
        apply_settings(fd_.get(), settings_);
        if (settings_.brk != brk_) {
            ::ioctl(fd_.get(), settings_.brk ? TIOCSBRK : TIOCCBRK);
            brk_ = settings_.brk;
        }
    }

    void apply_modem_outputs() {
        // a pty has no modem lines and refuses these: nothing to do then
        int on = (dtr_ ? TIOCM_DTR : 0) | (rts_ ? TIOCM_RTS : 0);
        int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
        if (on) ::ioctl(fd_.get(), TIOCMBIS, &on);
        if (off) ::ioctl(fd_.get(), TIOCMBIC, &off);
    }

    std::string path_;
    bool ignore_cts_;
    pc::LineSettings settings_{};
    // the UART starts with MCR 0: DTR and RTS off until the program raises them
    bool dtr_ = false;
    bool rts_ = false;
    bool brk_ = false;
    bool has_modem_lines_ = false;
    UucpLock lock_;
};

// ---- pseudo-terminal -------------------------------------------------------------

// We keep a slave descriptor of our own open, so that the far end closing
// (its last user hanging up) does not leave the master in EIO and POLLHUP
// for good: the next program that opens the slave just goes on.
class PtyLine : public HostLine {
public:
    PtyLine(std::string who, const LineOptions& options)
        : HostLine(std::move(who), options), paced_(!options.unpaced) {}

    // Empty, or why the pseudo-terminal cannot be made.
    std::string create() {
        Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master) return error_text(errno);
        char name[128];
        if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
            ::ptsname_r(master.get(), name, sizeof name) != 0)
            return error_text(errno);
        int flags = ::fcntl(master.get(), F_GETFL);
        ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
        slave_path_ = name;
        fd_ = std::move(master);
        if (!open_own_slave()) return error_text(errno);
        apply_settings(fd_.get(), settings_);   // the master sets the slave's termios
        state_ = State::up;
        return {};
    }

    const std::string& slave_path() const { return slave_path_; }

    void configure(const pc::LineSettings& s) override {
        // nothing on the wire, but the far end sees the speed it is given
        settings_ = s;
        apply_settings(fd_.get(), settings_);
    }

    bool paced() const override { return paced_; }

protected:
    bool bring_up(std::string*) override { return false; }   // never down

    // EIO or a hang-up: nobody holds the slave any more (ours was hung up
    // under us): take it again, or the master stays in POLLHUP
    void read_ended(int) override { open_own_slave(); }

    void write_failed(int) override {}   // the far end is away: like a line with nobody on it

private:
    bool open_own_slave() {
        own_slave_.reset(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        return bool(own_slave_);
    }

    bool paced_;
    std::string slave_path_;
    Fd own_slave_;
    pc::LineSettings settings_{};
};

// ---- raw TCP ---------------------------------------------------------------------

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
};

// Bytes pass as they are: no telnet, no escaping of 0xFF. The host name is
// looked up once, at start-up; a lookup later could stall the program.
class TcpLine : public HostLine {
public:
    TcpLine(std::string who, std::vector<Address> addresses, const LineOptions& options)
        : HostLine(std::move(who), options), addresses_(std::move(addresses)), paced_(!options.unpaced) {
        if (options.held_until_open) hold_after_open_us_ = OPEN_HOLD_US;
    }

    bool paced() const override { return paced_; }

protected:
    // A socket reset by the server (or closed by it) still reads what came
    // before; handed on at the line's pace that could take many minutes,
    // with the line shown up and never tried again.
    bool ends_before_its_input() const override { return true; }
    short far_end_closed_event() const override { return POLLRDHUP; }

    bool bring_up(std::string* why) override {
        next_address_ = 0;
        return connect_next(why);
    }

    void poll_connect() override {
        if (state_ != State::connecting) return;
        pollfd p{fd_.get(), POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1) {
            if (std::chrono::steady_clock::now() - connect_started_ > CONNECT_TIMEOUT)
                attempt_failed(std::string(TEXT_NO_ANSWER));
            return;
        }
        int err = 0;
        socklen_t length = sizeof err;
        if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
        if (err == 0) {
            came_up();
        } else {
            attempt_failed(error_text(err));
        }
    }

    // At start-up wait a moment for the connect, so that a refusal is told
    // with the other start-up messages.
    void settle_start() override {
        int waited_ms = 0;
        while (state_ == State::connecting && waited_ms < START_CONNECT_WAIT_MS) {
            pollfd p{fd_.get(), POLLOUT, 0};
            ::poll(&p, 1, 50);
            waited_ms += 50;
            poll_connect();
        }
    }

    std::string_view end_text() const override { return TEXT_CLOSED; }

    ssize_t write_bytes(const uint8_t* bytes, size_t count) override {
        return ::send(fd_.get(), bytes, count, MSG_NOSIGNAL);
    }

private:
    // Try the addresses from next_address_ on until a connect is under way.
    bool connect_next(std::string* why) {
        while (next_address_ < addresses_.size()) {
            const Address& a = addresses_[next_address_++];
            Fd fd(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!fd) {
                *why = error_text(errno);
                continue;
            }
            int one = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) {
                fd_ = std::move(fd);
                state_ = State::up;
                return true;
            }
            if (errno == EINPROGRESS) {
                fd_ = std::move(fd);
                state_ = State::connecting;
                connect_started_ = std::chrono::steady_clock::now();
                return true;
            }
            *why = error_text(errno);
        }
        return false;
    }

    void attempt_failed(const std::string& why) {
        fd_.reset();
        std::string reason = why;
        if (connect_next(&reason)) {
            if (state_ == State::up) came_up();
            return;
        }
        go_down(reason);
    }

    std::vector<Address> addresses_;
    size_t next_address_ = 0;
    bool paced_;
    // real time: the kernel's connect does not run on the machine's clock
    std::chrono::steady_clock::time_point connect_started_{};
};

// ---- opening ---------------------------------------------------------------------

std::string who_for(const LineOptions& options, const std::string& wiring) {
    return options.name.empty() ? wiring : options.name + ": " + wiring;
}

std::unique_ptr<pc::SerialLine> open_pty(const LineOptions& options, std::string* message) {
    std::string name = options.name.empty() ? std::string(PTY_SPEC) : options.name;
    auto line = std::make_unique<PtyLine>(who_for(options, std::string(PTY_SPEC)), options);
    std::string why = line->create();
    if (!why.empty()) {
        *message = name + ": " + std::string(TEXT_NO_PTY) + why;
        return nullptr;
    }
    *message = name + std::string(TEXT_IS) + line->slave_path();
    return line;
}

// "tcp:HOST:PORT", HOST may be "[v6 address]".
bool split_host_port(std::string_view rest, std::string* host_name, std::string* port) {
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) return false;
    std::string_view h = rest.substr(0, colon);
    std::string_view p = rest.substr(colon + 1);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty() || p.size() > 5) return false;
    for (char c : p)
        if (c < '0' || c > '9') return false;
    long number = std::strtol(std::string(p).c_str(), nullptr, 10);
    if (number < 1 || number > 65535) return false;
    *host_name = std::string(h);
    *port = std::string(p);
    return true;
}

std::unique_ptr<pc::SerialLine> open_tcp(const std::string& wiring, const LineOptions& options, std::string* message) {
    std::string host_name, port;
    if (!split_host_port(std::string_view(wiring).substr(TCP_PREFIX.size()), &host_name, &port)) {
        *message = wiring + ": " + std::string(TEXT_BAD_SPEC);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host_name.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        *message = who_for(options, wiring) + ": " + std::string(TEXT_NO_HOST) + ::gai_strerror(rc);
        return nullptr;
    }
    std::vector<Address> addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        address.family = a->ai_family;
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    auto line = std::make_unique<TcpLine>(who_for(options, wiring), std::move(addresses), options);
    line->start(message);
    return line;
}

}  // namespace

std::unique_ptr<pc::SerialLine> open_serial_line(const std::string& wiring, const LineOptions& options,
                                                 std::string* message) {
    std::string ignored;
    if (!message) message = &ignored;
    message->clear();
    if (wiring.empty()) {
        *message = std::string(TEXT_BAD_SPEC);
        return nullptr;
    }
    if (wiring == PTY_SPEC) return open_pty(options, message);
    if (wiring.starts_with(TCP_PREFIX)) return open_tcp(wiring, options, message);
    auto line = std::make_unique<DeviceLine>(who_for(options, wiring), wiring, options);
    line->start(message);
    return line;
}

std::string pty_path(const pc::SerialLine& line) {
    const auto* pty = dynamic_cast<const PtyLine*>(&line);
    return pty ? pty->slave_path() : std::string();
}

}  // namespace host
