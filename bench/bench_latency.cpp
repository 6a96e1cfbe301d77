// Key-to-line latency of a terminal program, with nothing in between: the
// program's terminal is a pty whose master we hold (80 x 25,
// TERM=xterm-256color), its serial line another pty whose master plays
// the TNC.
//
//   bench_latency --enters N --dir DIR [--settle S] [--gap-min MS --gap-max MS]
//                 -- PROGRAM ARGS...
//
// @LINE@ in the arguments becomes the line's slave path. After the
// program has settled, "ab\r" is written to its terminal N times; each
// time we wait for the CR at the TNC end, then a random gap. Answers
// "p50_ms P p99_ms P max_ms M lost L line_bytes B".
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "common.h"

using namespace bench;

namespace {

constexpr std::string_view KEYS = "ab\r";
constexpr std::string_view LINE_MARK = "@LINE@";
constexpr double QUIET_S = 0.3;          // settled: the screen has not changed this long
constexpr double ENTER_TIMEOUT_S = 2.0;

// The program's terminal output is taken away as it comes, as a terminal
// would; waits up to seconds. Returns when the TNC end saw a CR (true) or
// the time is up.
bool pump(const Pty& terminal, const Pty& line, double seconds, size_t* line_bytes, bool stop_at_cr) {
    double end = now_s() + seconds;
    for (;;) {
        double left = end - now_s();
        if (left <= 0) return false;
        pollfd p[2] = {{terminal.master, POLLIN, 0}, {line.master, POLLIN, 0}};
        int timeout_ms = std::max(0, int(left * 1000.0 + 0.999));
        if (poll(p, 2, timeout_ms) < 0 && errno != EINTR) die("poll");
        if (p[0].revents & POLLIN) drain(terminal.master);
        if (p[1].revents & POLLIN) {
            std::string got;
            drain(line.master, &got);
            *line_bytes += got.size();
            if (stop_at_cr && got.find('\r') != std::string::npos) return true;
        }
    }
}

// Waits at least min_s, then until the terminal output has been quiet.
void settle(const Pty& terminal, const Pty& line, double min_s, size_t* line_bytes) {
    double start = now_s();
    double last_output = start;
    while (now_s() - start < min_s || now_s() - last_output < QUIET_S) {
        pollfd p[2] = {{terminal.master, POLLIN, 0}, {line.master, POLLIN, 0}};
        poll(p, 2, 10);
        if ((p[0].revents & POLLIN) && drain(terminal.master) > 0) last_output = now_s();
        if (p[1].revents & POLLIN) *line_bytes += drain(line.master);
        if (now_s() - start > 30) break;
    }
}

pid_t spawn(const Pty& terminal, const std::string& dir, std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setsid();
    int tty = open(terminal.path.c_str(), O_RDWR);   // our controlling terminal now
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    int enters = 1000;
    double settle_s = 3.5, gap_min = 5, gap_max = 15;
    std::string dir = ".";
    std::vector<std::string> program;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            program.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) break;
        std::string v = argv[++i];
        if (a == "--enters") enters = std::stoi(v);
        else if (a == "--dir") dir = v;
        else if (a == "--settle") settle_s = std::stod(v);
        else if (a == "--gap-min") gap_min = std::stod(v);
        else if (a == "--gap-max") gap_max = std::stod(v);
    }
    if (program.empty()) {
        std::fprintf(stderr, "usage: bench_latency [options] -- PROGRAM ARGS...\n");
        return 2;
    }

    Pty terminal = open_pty(false);
    winsize size{25, 80, 0, 0};
    ioctl(terminal.master, TIOCSWINSZ, &size);
    Pty line = open_pty(false);
    for (auto& a : program)
        for (size_t at; (at = a.find(LINE_MARK)) != std::string::npos;) a.replace(at, LINE_MARK.size(), line.path);
    // the slave is the program's now; we keep only the master
    close(terminal.slave);
    pid_t pid = spawn(terminal, dir, program);

    size_t line_bytes = 0;
    settle(terminal, line, settle_s, &line_bytes);
    line_bytes = 0;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        std::printf("ended %d before the first Enter\n", status);
        return 1;
    }

    Rng rng = Rng::seeded(uint64_t(getpid()));
    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < enters; ++i) {
        drain(terminal.master);
        double start = now_s();
        if (write(terminal.master, KEYS.data(), KEYS.size()) != ssize_t(KEYS.size())) die("write");
        if (pump(terminal, line, ENTER_TIMEOUT_S, &line_bytes, true))
            latencies.push_back((now_s() - start) * 1000.0);
        else if (++lost, waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("ended %d after %d Enters\n", status, i);
            return 1;
        }
        double gap = gap_min + (gap_max - gap_min) * double(rng.below(1000)) / 1000.0;
        pump(terminal, line, gap / 1000.0, &line_bytes, false);
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) pump(terminal, line, 0.01, &line_bytes, false);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        if (latencies.empty()) return -1.0;
        return latencies[std::min(latencies.size() - 1, size_t(q * double(latencies.size())))];
    };
    std::printf("p50_ms %.3f p99_ms %.3f max_ms %.3f lost %d line_bytes %zu\n", at(0.50), at(0.99),
                latencies.empty() ? -1.0 : latencies.back(), lost, line_bytes);
    return 0;
}
