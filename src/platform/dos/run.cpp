// Child processes: a DOS path run as a host program, its output teletyped
// into the page while the machine goes on being serviced.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos/layer.h"
#include "platform/machine/pacing.h"

using namespace pc;
using namespace pc::dos;

namespace {

// A DOS command tail holds 126 characters: each argument and the blank
// before it.
constexpr size_t COMMAND_TAIL_MAX = 126;
constexpr uint64_t CHILD_STEP_US = 10000;
constexpr int PIPE_POLL_MS = 2;
constexpr size_t READ_CHUNK = 4096;
constexpr int LAST_SIGNAL = 31;
constexpr const char* NO_INPUT = "/dev/null";
// Ctrl-C ends the child, as DOS breaks a program: it is told to end, and
// killed if it has not after this long (at once on a second Ctrl-C).
constexpr uint8_t CTRL_C = 0x03;
constexpr uint64_t END_GRACE_US = 2'000'000;
constexpr const char* HOW_TO_END = " is running: Ctrl-C ends it";

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool make_pipe(Fd* read_end, Fd* write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end->reset(fds[0]);
    write_end->reset(fds[1]);
    return true;
}

int dos_error(int host_errno) {
    switch (host_errno) {
    case ENOENT:
    case ENOTDIR: return DOS_ENOENT;
    case ENOMEM:
    case EAGAIN: return DOS_ENOMEM;
    case E2BIG: return DOS_E2BIG;
    default: return DOS_ENOEXEC;
    }
}

// The machine's side of a running child: the screen handed over and taken
// back, and a child that would outlive the program (it leaves through
// dos_exit mid-run) ended with it.
struct ChildRun {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    bool ended = false;                    // the user asked it to end
    uint64_t kill_at_us = NO_DEADLINE;    // then it is killed, if still there
    explicit ChildRun(const std::string& name) {
        if (machine().host) machine().host->child_begin(name + HOW_TO_END);
    }
    ~ChildRun() {
        if (pid > 0 && !reaped) {
            kill(-pid, SIGKILL);   // its session's group: what it started goes too
            waitpid(pid, nullptr, 0);
        }
        if (machine().host) machine().host->child_end();
    }
    bool poll_exit() {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        return reaped;
    }
    // Ctrl-C: asked to end the first time, killed the second time or when
    // it has not ended after the grace.
    void end(uint64_t now_us) {
        if (reaped) return;
        bool again = ended;
        ended = true;
        kill(-pid, again ? SIGKILL : SIGTERM);
        if (!again) kill_at_us = now_us + END_GRACE_US;
    }
    void kill_if_late(uint64_t now_us) {
        if (!reaped && now_us >= kill_at_us) {
            kill(-pid, SIGKILL);
            kill_at_us = NO_DEADLINE;
        }
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
};

// What the child writes goes to the page, LF as CR LF; false at its end.
bool copy_output(int fd) {
    char buffer[READ_CHUNK];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') con_putc('\r');
            con_putc(buffer[i]);
        }
    }
}

// Keys typed while the child runs are for no one (the child reads no
// keyboard): none is left for the program afterwards. True when one of
// them was Ctrl-C.
bool take_keys() {
    Machine& m = machine();
    bool ctrl_c = false;
    for (uint16_t key : m.keys) ctrl_c |= uint8_t(key) == CTRL_C;
    m.keys.clear();
    pacing().pasted.clear();
    return ctrl_c;
}

// After fork: only calls that are safe in a child of a threaded process.
[[noreturn]] void exec_child(const std::string& program, char* const* argv, const std::string& dir, int input,
                             int output, int report) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s <= LAST_SIGNAL; ++s) sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A session of its own: no way to the user's terminal behind the pipe.
    setsid();
    if (chdir(dir.c_str()) == 0 && dup2(input, 0) >= 0 && dup2(output, 1) >= 0 && dup2(output, 2) >= 0)
        execv(program.c_str(), argv);
    int err = errno;
    ssize_t ignored = write(report, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// The full path of a file that exists (C:\DATA\FILE.TXT): its host path; anything else as given.
std::string host_argument(const char* arg) {
    bool full_path = std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' && arg[2] == '\\';
    if (!full_path) return arg;
    auto loc = locate(arg, Last::MustExist);
    return loc && loc->exists ? loc->host_path : std::string(arg);
}

}  // namespace

DosRunResult dos_run(const char* program, const char* const* argv) {
    service();
    note_activity();
    auto loc = program ? locate(program, Last::MustExist) : std::nullopt;
    if (!loc || loc->name.empty() || loc->directory) return {false, DOS_ENOENT, 0};
    if (!loc->regular || access(loc->host_path.c_str(), X_OK) != 0) return {false, DOS_ENOEXEC, 0};
    if (int error = machine().host ? machine().host->child_start_fault() : 0) return {false, error, 0};

    // The command tail is counted as DOS would; a full DOS path of a file or
    // folder that exists reaches the host program as its host path, as one
    // argument whatever it holds.
    std::vector<std::string> given{argv && argv[0] ? argv[0] : program};
    size_t tail = 0;
    for (size_t i = 1; argv && argv[0] && argv[i]; ++i) {
        tail += 1 + std::strlen(argv[i]);
        given.push_back(host_argument(argv[i]));
    }
    if (tail > COMMAND_TAIL_MAX) return {false, DOS_E2BIG, 0};
    // execv takes the strings as they are; it writes none of them.
    std::vector<char*> args;
    for (std::string& a : given) args.push_back(a.data());
    args.push_back(nullptr);

    // The child starts in the DOS current directory; with a floppy drive
    // current there is none on the host, and the program's own folder serves.
    int drive = dos_state().current_drive;
    std::string dir = drive_mapped(drive) ? host_path(drive, dos_state().drives[size_t(drive)].host_cwd)
                                          : loc->host_path.substr(0, loc->host_path.rfind('/') + 1);

    Fd input(open(NO_INPUT, O_RDONLY | O_CLOEXEC));
    Fd out_read, out_write, report_read, report_write;
    if (input.get() < 0 || !make_pipe(&out_read, &out_write) || !make_pipe(&report_read, &report_write))
        return {false, DOS_ENOMEM, 0};

    ChildRun run(loc->name);
    run.pid = fork();
    if (run.pid < 0) {
        run.reaped = true;
        return {false, DOS_ENOMEM, 0};
    }
    if (run.pid == 0) exec_child(loc->host_path, args.data(), dir, input.get(), out_write.get(), report_write.get());
    out_write.reset();
    report_write.reset();
    input.reset();

    int err = 0;
    ssize_t got;
    do {
        got = read(report_read.get(), &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    if (got == ssize_t(sizeof err)) {
        waitpid(run.pid, nullptr, 0);
        run.reaped = true;
        return {false, dos_error(err), 0};
    }

    fcntl(out_read.get(), F_SETFL, fcntl(out_read.get(), F_GETFL) | O_NONBLOCK);
    bool open_pipe = true;
    while (!run.poll_exit()) {
        if (open_pipe) open_pipe = copy_output(out_read.get());
        wait_until(machine().now_us + CHILD_STEP_US);
        service();
        if (take_keys()) run.end(machine().now_us);
        run.kill_if_late(machine().now_us);
        pollfd p{out_read.get(), POLLIN, 0};
        poll(&p, open_pipe ? 1 : 0, PIPE_POLL_MS);   // a breather where the host's wait costs no time
    }
    take_keys();
    // What it wrote before it ended; a descendant that keeps the pipe open
    // holds nothing up.
    if (open_pipe) copy_output(out_read.get());
    int status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 128 + WTERMSIG(run.status);
    return {true, 0, status, run.ended};
}
