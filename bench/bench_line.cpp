// The TNC end of a benchmark line: a pseudo-terminal whose master we hold.
//
//   bench_line hold  --path-file F
//       make a pty, write its slave path to F, then only read what comes.
//   bench_line serve --path-file F
//       as hold, and take commands on standard input, one a line:
//         flood BYTES SEED SOCKET PANE TIMEOUT   write BYTES of text lines
//             and a marker line as fast as the far end takes them, then
//             watch the tmux pane until the marker shows; answers
//             "done WRITTEN_S SHOWN_S" (seconds from the first byte; -1
//             when it did not show within TIMEOUT seconds)
//         quit
//   bench_line cat --bytes N --seed S
//       the limit of the path: cat reads the raw slave into /dev/null;
//       answers "done SECONDS CAT_CPU_S" once cat has read every byte.
//   bench_line send --open PATH --baud B --seconds S --seed X
//                   --save SENT --rx RECEIVED [--linger S]
//       a TNC on a line that exists: text lines at the line's own rate
//       (B/10 bytes a second) for S seconds, ending on a whole line; what
//       the program sends back is kept. Answers "sent N RECEIVED_N".
//   bench_line send --make F --start G ...
//       the same on a pty of our own whose slave path is written to F, for
//       a program that opens it; sending starts once the file G exists.
//   bench_line take --open PATH --bytes N --timeout S --save F
//       the TNC's end of a line the program sends on: reads until N bytes
//       came (or S seconds passed) into F; answers "took N SECONDS", the
//       time from the first byte to the last.
#include <signal.h>
#include <sys/wait.h>

#include <map>

#include "common.h"

using namespace bench;

namespace {

constexpr double WATCH_INTERVAL_S = 0.010;
constexpr double SEND_TICK_S = 0.005;
constexpr size_t CHUNK = 65536;

std::map<std::string, std::string> options(int argc, char** argv, int first) {
    std::map<std::string, std::string> out;
    for (int i = first; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (!key.starts_with("--")) die("option expected: " + key);
        out[key.substr(2)] = argv[i + 1];
    }
    return out;
}

std::string need(const std::map<std::string, std::string>& opts, const std::string& key) {
    auto it = opts.find(key);
    if (it == opts.end()) {
        errno = 0;
        die("missing --" + key);
    }
    return it->second;
}

void publish_path(const Pty& pty, const std::string& file) {
    std::string temp = file + ".tmp";
    write_file(temp, pty.path + "\n");
    if (rename(temp.c_str(), file.c_str()) != 0) die(file);
}

// Writes all of text to fd as fast as it is taken, reading (and dropping)
// whatever comes back meanwhile.
void write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        pollfd p{fd, POLLOUT | POLLIN, 0};
        if (poll(&p, 1, 1000) < 0 && errno != EINTR) die("poll");
        if (p.revents & POLLIN) drain(fd);
        if (!(p.revents & POLLOUT)) continue;
        ssize_t n = write(fd, text.data() + done, std::min(CHUNK, text.size() - done));
        if (n > 0) done += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) die("write");
    }
}

bool pane_shows(const std::string& socket, const std::string& pane, const std::string& text) {
    std::string command = "tmux -S '" + socket + "' capture-pane -p -t '" + pane + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string screen;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) screen.append(buffer, n);
    pclose(pipe);
    return screen.find(text) != std::string::npos;
}

void flood(const Pty& pty, size_t bytes, uint64_t seed, const std::string& socket, const std::string& pane,
           double timeout) {
    std::string marker;
    std::string text = flood_text(bytes, seed, &marker);
    drain(pty.master);
    double start = now_s();
    write_all(pty.master, text);
    double written = now_s() - start;
    double shown = -1;
    while (now_s() - start < timeout) {
        drain(pty.master);
        if (pane_shows(socket, pane, marker)) {
            shown = now_s() - start;
            break;
        }
        sleep_s(WATCH_INTERVAL_S);
    }
    std::printf("done %.6f %.6f\n", written, shown);
    std::fflush(stdout);
}

int hold(const std::map<std::string, std::string>& opts) {
    Pty pty = open_pty(false);
    publish_path(pty, need(opts, "path-file"));
    for (;;) {
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) die("poll");
        drain(pty.master);
    }
}

int serve(const std::map<std::string, std::string>& opts) {
    Pty pty = open_pty(false);
    publish_path(pty, need(opts, "path-file"));
    for (;;) {
        pollfd p[2] = {{0, POLLIN, 0}, {pty.master, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) die("poll");
        if (p[1].revents & POLLIN) drain(pty.master);
        if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
        char line[1024];
        if (!std::fgets(line, sizeof line, stdin)) return 0;
        char socket[512], pane[128];
        unsigned long long bytes, seed;
        double timeout;
        if (std::sscanf(line, "flood %llu %llu %511s %127s %lf", &bytes, &seed, socket, pane, &timeout) == 5) {
            flood(pty, size_t(bytes), seed, socket, pane, timeout);
        } else if (std::strncmp(line, "quit", 4) == 0) {
            return 0;
        } else {
            std::printf("error %s", line);
            std::fflush(stdout);
        }
    }
}

int cat_limit(const std::map<std::string, std::string>& opts) {
    size_t bytes = std::stoull(need(opts, "bytes"));
    uint64_t seed = std::stoull(need(opts, "seed"));
    Pty pty = open_pty(true);
    std::string marker;
    std::string text = flood_text(bytes, seed, &marker);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(pty.slave, 0);
        dup2(null, 1);
        execlp("cat", "cat", (char*)nullptr);
        _exit(127);
    }
    // the loader's own reads count in rchar: start from where cat waits
    long long base = -1;
    for (int i = 0; i < 100; ++i) {
        sleep_s(0.01);
        long long now = io_field(pid, "rchar");
        if (now >= 0 && now == base) break;
        base = now;
    }
    long long target = base + (long long)text.size();
    double start = now_s();
    size_t done = 0;
    auto gone = [&] {
        if (waitpid(pid, nullptr, WNOHANG) != pid) return false;
        errno = 0;
        die("cat ended before it had read the flood");
    };
    while (done < text.size()) {
        pollfd p{pty.master, POLLOUT, 0};
        if (poll(&p, 1, 1000) == 0) gone();
        ssize_t n = write(pty.master, text.data() + done, std::min(CHUNK, text.size() - done));
        if (n > 0) done += size_t(n);
    }
    while (io_field(pid, "rchar") < target) {
        gone();
        sleep_s(0.0005);
    }
    double seconds = now_s() - start;
    double cpu = cpu_seconds(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf("done %.6f %.6f\n", seconds, cpu);
    return 0;
}

int send(const std::map<std::string, std::string>& opts) {
    double rate = std::stod(need(opts, "baud")) / 10.0;   // start, 8 data bits, stop
    double seconds = std::stod(need(opts, "seconds"));
    uint64_t seed = std::stoull(need(opts, "seed"));
    double linger = opts.count("linger") ? std::stod(opts.at("linger")) : 2.0;
    Pty own;
    int fd = -1;
    if (opts.count("make")) {
        own = open_pty(true);
        publish_path(own, opts.at("make"));
        std::string start_file = need(opts, "start");
        while (access(start_file.c_str(), F_OK) != 0) {
            drain(own.master);
            sleep_s(SEND_TICK_S);
        }
        fd = own.master;
    } else {
        std::string path = need(opts, "open");
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) die(path);
    }

    Rng rng = Rng::seeded(seed);
    std::string text;
    while (double(text.size()) < rate * seconds) append_line(text, rng);
    std::string received;
    double start = now_s();
    size_t sent = 0;
    while (sent < text.size()) {
        size_t due = std::min(text.size(), size_t(rate * (now_s() - start)));
        while (sent < due) {
            ssize_t n = write(fd, text.data() + sent, due - sent);
            if (n <= 0) break;   // the far end is behind: what is due waits for the next tick
            sent += size_t(n);
        }
        drain(fd, &received);
        sleep_s(SEND_TICK_S);
    }
    for (double end = now_s() + linger; now_s() < end; sleep_s(SEND_TICK_S)) drain(fd, &received);
    write_file(need(opts, "save"), text);
    write_file(need(opts, "rx"), received);
    std::printf("sent %zu %zu\n", text.size(), received.size());
    close(fd);
    return 0;
}

int take(const std::map<std::string, std::string>& opts) {
    std::string path = need(opts, "open");
    size_t bytes = std::stoull(need(opts, "bytes"));
    double timeout = std::stod(need(opts, "timeout"));
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) die(path);
    std::string got;
    double first = -1, last = -1;
    for (double end = now_s() + timeout; got.size() < bytes && now_s() < end;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) < 0 && errno != EINTR) die("poll");
        size_t before = got.size();
        drain(fd, &got);
        if (got.size() == before) continue;
        last = now_s();
        if (first < 0) first = last;
    }
    write_file(need(opts, "save"), got);
    std::printf("took %zu %.6f\n", got.size(), first < 0 ? -1.0 : last - first);
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_line hold|serve|cat|send|take OPTIONS\n");
        return 2;
    }
    std::string mode = argv[1];
    auto opts = options(argc, argv, 2);
    if (mode == "hold") return hold(opts);
    if (mode == "serve") return serve(opts);
    if (mode == "cat") return cat_limit(opts);
    if (mode == "send") return send(opts);
    if (mode == "take") return take(opts);
    std::fprintf(stderr, "bench_line: unknown mode %s\n", mode.c_str());
    return 2;
}
