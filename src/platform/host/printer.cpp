// The printer on LPT1: a file that grows, or a command fed the bytes.
// Nothing is held back in our own buffers longer than it must be, so a
// crash loses nothing that was printed.
#include "platform/host/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

extern char** environ;

namespace host {

namespace {

constexpr std::string_view TEXT_NO_FILE = "cannot open the printer file ";
constexpr std::string_view TEXT_NO_COMMAND = "cannot run the printer command ";
constexpr std::string_view TEXT_NO_PRINTER = "no printer named";
constexpr char COMMAND_MARK = '|';
constexpr const char* SHELL = "/bin/sh";
constexpr const char* NULL_DEVICE = "/dev/null";
// Bytes the command has not taken yet; past this the printer is busy.
constexpr size_t PIPE_AHEAD_MAX = 4096;
// At the end the command gets this long to finish its work.
constexpr int FINISH_WAIT_MS = 5000;
constexpr int FINISH_POLL_MS = 10;

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// "FILE": appended to, each byte written through at once.
class FilePrinter : public pc::PrinterSink {
public:
    explicit FilePrinter(int fd) : fd_(fd) {}
    ~FilePrinter() override { ::close(fd_); }
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;

    bool ready() override { return usable_; }

    void put(uint8_t byte) override {
        if (!usable_) return;
        ssize_t n;
        do {
            n = ::write(fd_, &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) usable_ = false;   // a full disk: not ready from now on
    }

private:
    int fd_;
    bool usable_ = true;
};

// "|COMMAND": one shell for the whole run, its standard input our pipe.
// Its output would land in the middle of the screen: it goes to /dev/null.
class CommandPrinter : public pc::PrinterSink {
public:
    CommandPrinter(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~CommandPrinter() override {
        flush();
        ::close(fd_);
        // end of input: let the command finish (a spooler sends its job now)
        for (int waited = 0; pid_ > 0 && waited < FINISH_WAIT_MS; waited += FINISH_POLL_MS) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;
            ::usleep(FINISH_POLL_MS * 1000);
        }
    }
    CommandPrinter(const CommandPrinter&) = delete;
    CommandPrinter& operator=(const CommandPrinter&) = delete;

    bool ready() override {
        if (usable_ && pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;   // ended: nobody takes the bytes any more
            usable_ = false;
        }
        flush();
        return usable_ && pending_.size() < PIPE_AHEAD_MAX;
    }

    void put(uint8_t byte) override {
        if (!usable_) return;
        pending_ += char(byte);
        flush();
    }

private:
    void flush() {
        while (usable_ && !pending_.empty()) {
            ssize_t n = ::write(fd_, pending_.data(), pending_.size());
            if (n > 0) {
                pending_.erase(0, size_t(n));
            } else if (n < 0 && would_block(errno)) {
                return;
            } else {
                usable_ = false;   // EPIPE: the command is gone
                pending_.clear();
            }
        }
    }

    pid_t pid_;
    int fd_;
    std::string pending_;
    bool usable_ = true;
};

std::unique_ptr<pc::PrinterSink> open_command(const std::string& command, std::string* message) {
    auto fail = [&](int err) {
        *message = std::string(TEXT_NO_COMMAND) + command + ": " + std::strerror(err);
        return nullptr;
    };
    // A command that ends early must not end the program with it.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, NULL_DEVICE, O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // What the program ignores is the command's as usual: its own pipes, its file size limit.
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, SHELL, &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (rc != 0) {
        ::close(ends[1]);
        return fail(rc);
    }
    return std::make_unique<CommandPrinter>(pid, ends[1]);
}

}  // namespace

std::unique_ptr<pc::PrinterSink> open_printer(const std::string& wiring, std::string* message) {
    std::string ignored;
    if (!message) message = &ignored;
    message->clear();
    if (wiring.empty() || (wiring[0] == COMMAND_MARK && wiring.size() == 1)) {
        *message = std::string(TEXT_NO_PRINTER) + " '" + wiring + "'";
        return nullptr;
    }
    if (wiring[0] == COMMAND_MARK) return open_command(wiring.substr(1), message);
    int fd = ::open(wiring.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        *message = std::string(TEXT_NO_FILE) + wiring + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FilePrinter>(fd);
}

}  // namespace host
