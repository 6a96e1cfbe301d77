// What the benchmark drivers share: a clock, pseudo-terminals, the flood
// text a TNC sends, /proc readings.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace bench {

// Lines of the flood: lower case, digits and a little punctuation, so that
// no line looks like a TNC report (those are upper case) or a control code.
constexpr std::string_view FLOOD_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789 .,-:;/";
constexpr int LINE_MIN = 60;
constexpr int LINE_MAX = 80;
constexpr std::string_view MARKER_PREFIX = "end of flood ";

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), errno ? std::strerror(errno) : "failed");
    std::exit(2);
}

inline double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline void sleep_s(double seconds) {
    if (seconds <= 0) return;
    timespec ts{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

struct Rng {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int n) { return int(next() % uint64_t(n)); }
    static Rng seeded(uint64_t seed) { return Rng{seed * 0x9E3779B97F4A7C15ull | 1}; }
};

// One text line of 60-80 printable characters, CR LF.
inline void append_line(std::string& out, Rng& rng) {
    int length = LINE_MIN + rng.below(LINE_MAX - LINE_MIN + 1);
    for (int i = 0; i < length; ++i) out += FLOOD_ALPHABET[size_t(rng.below(int(FLOOD_ALPHABET.size())))];
    out += "\r\n";
}

// At least bytes of lines, then the marker line; marker gets its text.
inline std::string flood_text(size_t bytes, uint64_t seed, std::string* marker) {
    Rng rng = Rng::seeded(seed);
    std::string out;
    out.reserve(bytes + 256);
    while (out.size() < bytes) append_line(out, rng);
    *marker = std::string(MARKER_PREFIX) + std::to_string(rng.next() % 1000000000);
    out += *marker;
    out += "\r\n";
    return out;
}

struct Pty {
    int master = -1;
    int slave = -1;   // held open so the master never sees a hang-up while the program reopens
    std::string path;
};

inline void make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
}

inline Pty open_pty(bool raw) {
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) die("posix_openpt");
    char name[128];
    if (ptsname_r(p.master, name, sizeof name) != 0) die("ptsname");
    p.path = name;
    p.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave < 0) die(p.path);
    if (raw) make_raw(p.slave);
    fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK);
    return p;
}

// Everything readable now, thrown away; the count comes back. Appended to
// keep when it is given.
inline size_t drain(int fd, std::string* keep = nullptr) {
    size_t total = 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return total;
        total += size_t(n);
        if (keep) keep->append(buffer, size_t(n));
    }
}

using support::read_file;
using support::write_file;

// utime + stime of a process, in seconds.
inline double cpu_seconds(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // fields after the name start at 3 (state); utime is 14, stime 15
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A "Name:  value kB" line of /proc/PID/status, in kB (-1 when missing).
inline long status_kb(int pid, std::string_view name) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::atol(line.c_str() + name.size() + 1);
    return -1;
}

// One field of /proc/PID/io ("rchar", "wchar").
inline long long io_field(int pid, std::string_view name) {
    std::istringstream io(read_file("/proc/" + std::to_string(pid) + "/io"));
    std::string line;
    while (std::getline(io, line))
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::atoll(line.c_str() + name.size() + 1);
    return -1;
}

}  // namespace bench
