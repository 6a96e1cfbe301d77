// A private tmux server for end-to-end tests: one program in a pane of a
// fixed size, keys sent by tmux's names or as text, the screen read back as
// text or as cells with their attributes, waits with a time-out.
//
//   e2e::Tmux t;                       // 80 x 25
//   t.start(std::string(KORVANE_BINARY) + " --keytest");
//   ASSERT_TRUE(t.wait_for("key test"));
//   t.send_keys({"F1"});
//   ASSERT_TRUE(t.wait_for("3B00"));
//   e2e::Cell c = t.cells()[0][0];     // text "K", attributes
//
// Each Tmux has a server of its own (tmux -L), killed by the destructor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/wait.h"

namespace e2e {

// Runs a program (no shell) and returns its standard output; status gets
// its exit status (-1 when it could not run).
inline std::string run_program(const std::vector<std::string>& argv, int* status = nullptr) {
    int out[2];
    if (pipe(out) != 0) {
        if (status) *status = -1;
        return "";
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return text;
}

// The processes whose parent is pid.
inline std::vector<int> child_pids(int pid) {
    std::vector<int> children;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    while (in >> child) children.push_back(child);
    return children;
}

// The process named name (as /proc/PID/comm has it) among pid's children; 0: none.
inline int child_named(int pid, const std::string& name) {
    for (int child : child_pids(pid)) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string n;
        comm >> n;
        if (n == name) return child;
    }
    return 0;
}

struct Attr {
    int fg = -1;   // 0-15, 16-255, or -1 (the default); 0x1000000 | rgb for direct colour
    int bg = -1;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool hidden = false;
    bool operator==(const Attr&) const = default;
};

struct Cell {
    std::string text;   // the cell's character as UTF-8
    Attr attr;
};

namespace detail {

inline void apply_sgr(const std::string& params, Attr* a) {
    std::vector<int> p;
    std::string field;
    for (size_t i = 0; i <= params.size(); ++i) {
        if (i == params.size() || params[i] == ';' || params[i] == ':') {
            p.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
            field.clear();
        } else {
            field += params[i];
        }
    }
    for (size_t i = 0; i < p.size(); ++i) {
        int n = p[i];
        auto colour = [&](int* target) {
            if (i + 2 < p.size() && p[i + 1] == 5) {
                *target = p[i + 2];
                i += 2;
            } else if (i + 4 < p.size() && p[i + 1] == 2) {
                *target = 0x1000000 | p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
                i += 4;
            }
        };
        if (n == 0) *a = Attr{};
        else if (n == 1) a->bold = true;
        else if (n == 2) a->dim = true;
        else if (n == 3) a->italic = true;
        else if (n == 4) a->underline = true;
        else if (n == 5 || n == 6) a->blink = true;
        else if (n == 7) a->reverse = true;
        else if (n == 8) a->hidden = true;
        else if (n == 22) a->bold = a->dim = false;
        else if (n == 23) a->italic = false;
        else if (n == 24) a->underline = false;
        else if (n == 25) a->blink = false;
        else if (n == 27) a->reverse = false;
        else if (n == 28) a->hidden = false;
        else if (n >= 30 && n <= 37) a->fg = n - 30;
        else if (n == 38) colour(&a->fg);
        else if (n == 39) a->fg = -1;
        else if (n >= 40 && n <= 47) a->bg = n - 40;
        else if (n == 48) colour(&a->bg);
        else if (n == 49) a->bg = -1;
        else if (n >= 90 && n <= 97) a->fg = n - 90 + 8;
        else if (n >= 100 && n <= 107) a->bg = n - 100 + 8;
    }
}

}  // namespace detail

class Tmux {
public:
    static bool available() {
        int status = 0;
        run_program({"tmux", "-V"}, &status);
        return status == 0;
    }

    explicit Tmux(int cols = 80, int rows = 25) : cols_(cols), rows_(rows) {
        // The clock too: a test process that was killed leaves its server
        // behind, and a later test may get the same PID.
        static std::atomic<int> counter{0};
        socket_ = "korvane-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000);
    }
    ~Tmux() { kill_server(); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Runs a tmux command on this server: its output.
    std::string tmux(std::vector<std::string> args, int* status = nullptr) const {
        std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, status);
    }

    // Starts the server with command in its one pane (through sh -c);
    // env holds "NAME=VALUE" for the pane. False when tmux failed.
    bool start(const std::string& command, const std::vector<std::string>& env = {}) {
        std::vector<std::string> args = {"new-session", "-d", "-s", SESSION, "-x", std::to_string(cols_),
                                          "-y", std::to_string(rows_)};
        for (const std::string& e : env) {
            args.push_back("-e");
            args.push_back(e);
        }
        args.push_back(command);
        // the pane stays readable after its program ended
        for (const char* a : {";", "set-option", "-g", "remain-on-exit", "on"}) args.push_back(a);
        int status = 0;
        tmux(args, &status);
        started_ = status == 0;
        return started_;
    }

    void send_keys(std::initializer_list<std::string> keys) const {
        std::vector<std::string> args = {"send-keys", "-t", target()};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }

    void send_text(const std::string& text) const { tmux({"send-keys", "-t", target(), "-l", text}); }

    // The pane's text, one line a row, trailing blanks cut (written or not:
    // a renderer may write a blank or erase it).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(tmux({"capture-pane", "-p", "-t", target()}));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        out.resize(size_t(rows_));
        return out;
    }

    // n bytes of row r (from 0) from byte col on, blanks where the row is
    // shorter: a row not drawn yet, or drawn in part.
    std::string text_at(int r, size_t col, size_t n) const {
        std::string row = lines()[size_t(r)];
        row.resize(std::max(row.size(), col + n), ' ');
        return row.substr(col, n);
    }

    // The last line that is not blank.
    std::string last_line() const {
        std::vector<std::string> all = lines();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->find_first_not_of(' ') != std::string::npos) return *it;
        return "";
    }

    std::string text() const {
        std::string all;
        for (const std::string& l : lines()) all += l + "\n";
        return all;
    }

    // The pane as cells with their attributes, rows by columns.
    std::vector<std::vector<Cell>> cells() const {
        std::string raw = tmux({"capture-pane", "-p", "-e", "-N", "-t", target()});
        std::vector<std::vector<Cell>> rows(1);
        Attr attr;
        for (size_t i = 0; i < raw.size();) {
            unsigned char b = static_cast<unsigned char>(raw[i]);
            if (b == '\n') {
                rows.emplace_back();
                ++i;
            } else if (b == 0x1B && i + 1 < raw.size() && raw[i + 1] == '[') {
                size_t end = raw.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
                if (end == std::string::npos) break;
                if (raw[end] == 'm') detail::apply_sgr(raw.substr(i + 2, end - i - 2), &attr);
                i = end + 1;
            } else if (b == 0x1B && i + 1 < raw.size() && raw[i + 1] == ']') {
                size_t end = raw.find("\x1b\\", i);
                size_t bel = raw.find('\a', i);
                end = std::min(end == std::string::npos ? raw.size() : end + 1, bel == std::string::npos ? raw.size() : bel);
                i = end + 1;
            } else {
                size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                rows.back().push_back({raw.substr(i, n), attr});
                i += n;
            }
        }
        rows.resize(size_t(rows_));
        for (auto& r : rows)
            while (int(r.size()) < cols_) r.push_back({" ", Attr{}});
        return rows;
    }

    // tmux's format, as display-message -p shows it: "#{cursor_x}".
    std::string display(const std::string& format) const {
        std::string s = tmux({"display-message", "-p", "-t", target(), format});
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    int pane_pid() const { return std::atoi(display("#{pane_pid}").c_str()); }

    // The pid of the program called name that the pane's shell runs, once it runs.
    int program_pid(const std::string& name, int timeout_ms = 10000) const {
        int pid = 0;
        wait_until([&] { return (pid = child_named(pane_pid(), name)) != 0; }, timeout_ms);
        return pid;
    }

    bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) const {
        return support::wait_until(done, timeout_ms);
    }

    bool wait_for(const std::string& text, int timeout_ms = 10000) const {
        return wait_until([&] { return this->text().find(text) != std::string::npos; }, timeout_ms);
    }

    // Ends the server and removes its socket.
    void kill_server() {
        if (!started_) return;
        std::string socket_path = display("#{socket_path}");
        tmux({"kill-server"});
        if (!socket_path.empty()) unlink(socket_path.c_str());
        started_ = false;
    }

    const std::string& socket() const { return socket_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }

private:
    static constexpr const char* SESSION = "e2e";
    std::string target() const { return SESSION; }   // its one pane

    int cols_;
    int rows_;
    std::string socket_;
    bool started_ = false;
};

}  // namespace e2e
