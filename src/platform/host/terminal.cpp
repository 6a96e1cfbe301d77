#include "platform/host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>

#include "platform/host/cp437.h"
#include "platform/host/keydecode.h"
#include "platform/host/notice.h"
#include "platform/host/render.h"
#include "platform/host/sound.h"
#include "platform/host/terminfo.h"
#include "platform/machine/machine.h"

namespace host {

namespace {

// While the program runs, the terminal is read this often at most; a wait
// that sees it readable has it read at once.
constexpr uint64_t KEY_POLL_US = 1000;
// A tone that starts after this much silence rings the bell.
constexpr uint64_t BELL_SILENCE_US = 100'000;
// A line whose descriptor reports a hang-up is left out of the wait this long.
constexpr uint64_t LINE_QUIET_US = 50'000;
constexpr uint8_t NOTICE_ATTR = 0x70;
// Keyboard modes that tell Ctrl-M from Enter and Esc from Alt: kitty's
// "disambiguate" (plain typing stays text) and xterm's modifyOtherKeys 2
// (the decoder reads every key it reports).
constexpr const char* KEYBOARD_ON = "\x1b[>1u\x1b[>4;2m";
constexpr const char* KEYBOARD_OFF = "\x1b[<u\x1b[>4m";
// A paste comes bracketed, so that its keys are told from typing.
constexpr const char* PASTE_ON = "\x1b[?2004h";
constexpr const char* PASTE_OFF = "\x1b[?2004l";
// The window's title, the one before it kept on the terminal's title stack.
constexpr const char* TITLE_PUSH = "\x1b[22;0t";
constexpr const char* TITLE_POP = "\x1b[23;0t";
constexpr const char* TITLE_BEGIN = "\x1b]2;";
constexpr const char* TITLE_END = "\a";
constexpr size_t TITLE_MAX = 200;
constexpr const char* NOT_A_TERMINAL =
    "standard input is not a terminal: KORVANE runs in a terminal of at least 80 x 25";
constexpr const char* TEXT_UNKNOWN_TYPE_BEFORE = "terminal type '";
constexpr const char* TEXT_UNKNOWN_TYPE_AFTER = "' is unknown to terminfo: xterm is assumed";
// What the operator is told of the PC's wiring.
constexpr const char* TEXT_PORT_WITHOUT_LINE = "COM%d has no line: start with --com%d DEVICE";
constexpr const char* TEXT_NO_PRINTER = "no printer is wired: start KORVANE with --lpt1 FILE or --lpt1 '|lp'";

// ---- signals ------------------------------------------------------------------------

// Signals that ask the program to end, from outside or from the CPU time
// limit: it ends through its normal exit path, with the port closed and the
// terminal restored, at its next platform call (a save under way finishes
// first), with the status a shell gives a program a signal ended: 128 and
// the signal's number.
constexpr int END_REQUEST_SIGNALS[] = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Raised at an instruction of the program that cannot go on: the terminal
// is restored and the signal raised again with its default action.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Ignored: the write that raised them fails instead and is handled as the
// failed write it is: a printer command that quits (SIGPIPE), a file over
// the size limit, which a save reports like a full disk (SIGXFSZ).
constexpr int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};

// ---- state shared with the signal handlers ----------------------------------------

std::atomic<bool> screen_raw{false};   // the terminal is ours: a restore is owed
static_assert(std::atomic<bool>::is_always_lock_free, "the restore runs in signal handlers");
volatile sig_atomic_t flag_terminate = 0;
volatile sig_atomic_t flag_resize = 0;
volatile sig_atomic_t flag_continue = 0;
volatile sig_atomic_t terminate_signals = 0;
volatile sig_atomic_t end_signal = 0;   // the first of them
constexpr int SIGNALLED_STATUS = 128;
int in_fd = STDIN_FILENO;
int out_fd = STDOUT_FILENO;
// The screen's own descriptor on the terminal, opened non-blocking, so that
// a terminal that stops reading (a stalled ssh link, a busy multiplexer)
// never holds up the program: the TNC's bytes and the keys are still taken
// and frames wait. Its own open file, so the shell's descriptor keeps its
// flags. -1: frames are written on out_fd and may block.
int screen_fd = -1;
int wake_pipe[2] = {-1, -1};
termios saved_termios{};
char restore_bytes[512];
size_t restore_length = 0;

void write_fully(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n > 0) {
            data += n;
            length -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;   // the terminal is gone
        }
    }
}

void restore_now() {
    if (!screen_raw.exchange(false)) return;
    int saved_errno = errno;
    write_fully(out_fd, restore_bytes, restore_length);
    tcsetattr(in_fd, TCSADRAIN, &saved_termios);
    errno = saved_errno;
}

void wake() {
    if (wake_pipe[1] >= 0) {
        char b = 0;
        ssize_t ignored = write(wake_pipe[1], &b, 1);
        (void)ignored;
    }
}

void on_flag_signal(int sig) {
    int saved_errno = errno;
    switch (sig) {
    case SIGWINCH: flag_resize = 1; break;
    case SIGCONT: flag_continue = 1; break;
    default:
        // A second request while the program has not reached a platform
        // call: the user means it. Not while a file is being written: the
        // window closing sends two hang-ups, and the save goes on.
        terminate_signals = terminate_signals + 1;
        // Signals that come together are delivered lowest number first, but
        // their handlers run last first: the lowest of those not yet taken
        // is the one that came first.
        if (end_signal == 0 || (flag_terminate && sig < end_signal)) end_signal = sig;
        if (terminate_signals >= 2 && !pc::end_held()) {
            restore_now();
            signal(sig, SIG_DFL);
            raise(sig);
        }
        flag_terminate = 1;
        break;
    }
    wake();
    errno = saved_errno;
}

void on_fatal_signal(int sig) {
    restore_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Stopped from outside (kill -TSTP): the shell gets its terminal back.
void on_stop_signal(int sig) {
    int saved_errno = errno;
    restore_now();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // continued
    signal(sig, on_stop_signal);
    flag_continue = 1;
    wake();
    errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
    restore_now();
    if (previous_terminate) previous_terminate();
    std::abort();
}

// ---- the main flow's state ---------------------------------------------------------

struct Terminal {
    TermCaps caps = xterm_caps();
    bool started = false;
    bool unknown_type = false;
    std::string type;
    int rows = PAGE_ROWS;
    int cols = PAGE_COLS;
    Frame last;
    bool have_last = false;
    // Something of the host's own changed what the terminal should show
    // (a notice, the size): drawn before the next wait.
    bool host_changed = false;
    KeyDecoder decoder{true};
    std::string title;
    bool input_gone = false;
    bool input_ready = true;      // the last wait saw the terminal readable
    uint64_t input_read_us = 0;   // when it was last read
    NoticeBoard notices;
    bool tone_on = false;
    bool toned = false;
    uint64_t silent_since_us = 0;
    Speaker* speaker = nullptr;
    std::array<uint64_t, 4> line_quiet_until{};
    // What the terminal has not taken yet; no frame is made while it waits.
    std::string unsent;
    // The page's scrolls since the last frame, oldest first.
    std::array<pc::PageScroll, pc::PAGE_SCROLLS_KEPT> scrolls{};
    size_t scroll_count = 0;
};

Terminal term;

uint64_t clock_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
}

// Writes what waits as far as the terminal takes it now; true when all
// of it went.
bool flush_unsent() {
    size_t done = 0;
    while (done < term.unsent.size()) {
        ssize_t n = write(screen_fd, term.unsent.data() + done, term.unsent.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            done = term.unsent.size();   // the terminal is gone
        }
    }
    term.unsent.erase(0, done);
    return term.unsent.empty();
}

// Before anything else writes to the terminal: what waits goes first.
void flush_unsent_blocking() {
    write_fully(out_fd, term.unsent.data(), term.unsent.size());
    term.unsent.clear();
}

void send(const std::string& bytes) {
    if (screen_fd < 0) {
        write_fully(out_fd, bytes.data(), bytes.size());
        return;
    }
    term.unsent += bytes;
    flush_unsent();
}

void ring(bool on) {
    uint64_t now = clock_us();
    if (on) {
        bool after_silence = !term.toned || now - term.silent_since_us >= BELL_SILENCE_US;
        if (!term.tone_on && after_silence && term.started && screen_raw) send(term.caps.bel);
        term.tone_on = true;
        term.toned = true;
    } else if (term.tone_on) {
        term.tone_on = false;
        term.silent_since_us = now;
    }
}

void read_size() {
    winsize ws{};
    if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        term.rows = ws.ws_row;
        term.cols = ws.ws_col;
    }
}

bool shows_title() { return term.caps.modern && !term.title.empty(); }

// A terminal without an alternate screen is left cleared: the last page
// (with the exit box) is not the shell's.
void build_restore() {
    std::string r = term.caps.sync_end;
    r += term.caps.sgr0;
    if (term.caps.rmcup.empty()) r += term.caps.clear;
    if (!term.caps.ss.empty()) r += term.caps.se;
    r += term.caps.cnorm;
    if (term.caps.modern) r += std::string(KEYBOARD_OFF) + PASTE_OFF;
    if (shows_title()) r += TITLE_POP;
    r += term.caps.rmcup;
    restore_length = std::min(r.size(), sizeof restore_bytes);
    std::memcpy(restore_bytes, r.data(), restore_length);
}

// Raw mode and our screen modes; the page is repainted in full next.
void enter_screen() {
    termios raw = saved_termios;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;   // reads never block: the wait is poll's
    raw.c_cc[VTIME] = 0;
    tcsetattr(in_fd, TCSADRAIN, &raw);
    screen_raw = true;
    std::string init = term.caps.smcup;
    if (term.caps.modern) init += std::string(KEYBOARD_ON) + PASTE_ON;
    if (shows_title()) init += TITLE_PUSH + (TITLE_BEGIN + term.title + TITLE_END);
    init += term.caps.civis;
    term.unsent.clear();   // a frame cut short by a stop: the whole page follows
    send(init);
    term.have_last = false;
    read_size();
}

void handle_signals() {
    if (flag_terminate) {
        flag_terminate = 0;
        terminate_signals = 0;
        pc::request_terminate(SIGNALLED_STATUS + end_signal);
    }
    // A resize may have cropped or moved what the terminal shows, even when
    // it ends at the size of the last frame: the next frame is drawn whole.
    if (flag_resize) {
        flag_resize = 0;
        read_size();
        term.have_last = false;
        term.host_changed = true;
    }
    if (flag_continue) {
        flag_continue = 0;
        if (term.started && !screen_raw) enter_screen();
        term.have_last = false;
        term.host_changed = true;
    }
}

void drain_wake_pipe() {
    char buffer[64];
    while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

Frame next_frame() {
    Frame f;
    std::memcpy(f.page.data(), pc::active_page(), f.page.size());
    int row = 0;
    int col = 0;
    pc::cursor_position(&row, &col);
    f.cursor_row = uint8_t(row);
    f.cursor_col = uint8_t(col);
    f.cursor_shape = pc::cursor_shape();
    f.mode = pc::video_mode();
    f.rows = term.rows;
    f.cols = term.cols;
    if (!term.notices.empty()) {
        std::vector<std::string> rows = term.notices.rows();
        int top = notice_top(int(rows.size()), row);
        for (size_t r = 0; r < rows.size(); ++r) {
            uint8_t* cell = f.page.data() + size_t(top + int(r)) * PAGE_COLS * 2;
            for (int c = 0; c < PAGE_COLS; ++c) {
                cell[c * 2] = uint8_t(rows[r][size_t(c)]);
                cell[c * 2 + 1] = NOTICE_ATTR;
            }
        }
    }
    return f;
}

void age_notices(uint64_t now) {
    if (!term.notices.empty() && term.notices.age(now)) term.host_changed = true;
}

// Keys typed while the terminal is too small to show the page would go
// unseen to the TNC: they are refused, with a bell.
bool keys_refused() { return term.rows < PAGE_ROWS || term.cols < PAGE_COLS; }

// The page's scrolls since the machine was last asked, behind the ones the
// last frame drawn has not shown yet; those that find no room are left out
// (their rows are then written again).
void take_scrolls() {
    std::array<pc::PageScroll, pc::PAGE_SCROLLS_KEPT> taken{};
    size_t n = pc::take_page_scrolls(taken);
    for (size_t i = 0; i < n && term.scroll_count < term.scrolls.size(); ++i) term.scrolls[term.scroll_count++] = taken[i];
}

// Brings the terminal up to date with the page (and the notice over it).
void render() {
    if (!term.started || !screen_raw) return;
    take_scrolls();
    // The terminal has not taken the last frame: the next one waits for it,
    // and is then made from the page as it is by then.
    if (!term.unsent.empty() && !flush_unsent()) {
        term.host_changed = true;
        return;
    }
    age_notices(clock_us());
    term.host_changed = false;
    Frame next = next_frame();
    std::span<const pc::PageScroll> scrolls(term.scrolls.data(), term.have_last ? term.scroll_count : 0);
    term.scroll_count = 0;
    if (term.have_last && next == term.last) return;
    send(render_frame(term.have_last ? &term.last : nullptr, next, term.caps, scrolls));
    term.last = next;
    term.have_last = true;
}

// The terminal hung up (its window closed): the program ends as on SIGHUP,
// which may never come (a shell that ignores it passes that on).
void terminal_gone() {
    if (term.input_gone) return;
    term.input_gone = true;
    pc::request_terminate(SIGNALLED_STATUS + SIGHUP);
}

timespec timespec_of(uint64_t us) {
    return timespec{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
}

class TerminalHost final : public pc::Host {
public:
    uint64_t now_us() override { return clock_us(); }

    void wait(uint64_t deadline_us, std::span<const pc::LineWait> lines) override {
        handle_signals();
        if (!term.started) return;
        if (term.host_changed) render();
        uint64_t now = clock_us();
        uint64_t until = std::min({deadline_us, term.decoder.deadline_us(),
                                   term.notices.next_change_us()});
        std::array<pollfd, 7> fds{};
        std::array<int, 7> line_of{};
        size_t n = 0;
        fds[n++] = {wake_pipe[0], POLLIN, 0};
        line_of[0] = -1;
        if (!term.input_gone) {
            line_of[n] = -1;
            fds[n++] = {in_fd, POLLIN, 0};
        }
        if (!term.unsent.empty()) {
            line_of[n] = -1;
            fds[n++] = {screen_fd, POLLOUT, 0};
        }
        for (const pc::LineWait& line : lines) {
            if (n == fds.size() || line.port < 0 || line.port >= int(term.line_quiet_until.size())) continue;
            uint64_t quiet_until = term.line_quiet_until[size_t(line.port)];
            if (now < quiet_until) {
                until = std::min(until, quiet_until);
                continue;
            }
            line_of[n] = line.port;
            fds[n++] = {line.fd, POLLIN, 0};
        }
        // to the microsecond: a paced line's character time is about one
        // millisecond at 9600 baud
        timespec timeout = timespec_of(until > now ? until - now : 0);
        int ready = ppoll(fds.data(), nfds_t(n), until == pc::NO_DEADLINE ? nullptr : &timeout, nullptr);
        // a wait that ended with the terminal not readable looked at it
        if (!term.input_gone && ready >= 0) term.input_read_us = clock_us();
        if (ready > 0) {
            now = clock_us();
            for (size_t k = 0; k < n; ++k) {
                short ev = fds[k].revents;
                bool hung = (ev & (POLLERR | POLLNVAL)) || ((ev & POLLHUP) && !(ev & POLLIN));
                if (fds[k].fd == wake_pipe[0]) {
                    if (ev & POLLIN) drain_wake_pipe();
                } else if (fds[k].fd == screen_fd) {
                    // the next wait draws what the last frame held back
                    if (ev & POLLOUT) flush_unsent();
                    if (hung) term.unsent.clear();
                } else if (line_of[k] >= 0) {
                    if (hung) term.line_quiet_until[size_t(line_of[k])] = now + LINE_QUIET_US;
                } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
                    // a terminal that hung up stays readable (its reads fail)
                    terminal_gone();
                } else if (ev & POLLIN) {
                    term.input_ready = true;
                }
            }
        }
        handle_signals();
        age_notices(clock_us());
    }

    void poll_input() override {
        handle_signals();
        if (!term.started || term.input_gone || !screen_raw) return;
        uint64_t now = clock_us();
        if (term.input_ready || now - term.input_read_us >= KEY_POLL_US) {
            term.input_ready = false;
            term.input_read_us = now;
            char buffer[4096];
            for (;;) {
                ssize_t n = read(in_fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno == EIO) terminal_gone();
                if (n <= 0) break;
                term.decoder.feed(std::string_view(buffer, size_t(n)), now);
                if (size_t(n) < sizeof buffer) break;
            }
        }
        uint16_t code = 0;
        bool pasted = false;
        bool refused = false;
        // Keys that came in one read were all typed before the program
        // could look (fast typing over a slow link, a paste the terminal
        // does not bracket): the first is typed now, the rest are handed
        // over as a paste's are, so the editor, which drops what is typed
        // while it works, drops none of them.
        bool first = true;
        while (term.decoder.next(now, &code, &pasted)) {
            if (keys_refused()) {
                refused = true;
            } else if (pasted || !first) {
                pc::push_pasted_key(code);
            } else {
                pc::push_key(code);
            }
            first = false;
        }
        // a character the PC has no code for is refused too
        if (term.decoder.take_refused()) refused = true;
        if (refused) send(term.caps.bel);
    }

    void present() override {
        handle_signals();
        render();
    }

    uint64_t frame_interval_us() const override { return pc::FRAME_INTERVAL_US; }
    // A line whose bytes come slowly costs a wake and a frame each time:
    // ten a second show received text soon enough, and the echo of a key
    // still comes at the frame rate.
    uint64_t line_frame_interval_us() const override { return pc::LINE_FRAME_INTERVAL_US; }

    // The speaker's output plays the tone; without one, or while nothing
    // answers it, the terminal's bell rings once a burst.
    void tone(bool on, unsigned hertz) override {
        bool played = term.speaker && term.speaker->tone(on ? hertz : 0);
        if (!played || !on) ring(on);
    }

    void bell(unsigned hertz, unsigned ms) override {
        if (term.speaker && term.speaker->bell(hertz, ms)) return;
        ring(true);
        ring(false);
    }

    // The child runs in a session of its own, its output teletyped into the
    // page, so the screen stays ours meanwhile; after it nothing is taken
    // for granted of what the terminal shows.
    void child_begin(const std::string& how_to_end) override {
        child_notice = how_to_end;
        term.notices.add_lasting(child_notice);
        term.host_changed = true;
        if (term.started) render();
        flush_unsent_blocking();
    }

    void child_end() override {
        term.notices.take_down(child_notice);
        term.have_last = false;
        term.host_changed = true;
    }

    void port_without_line(int com_index) override {
        char text[64];
        std::snprintf(text, sizeof text, TEXT_PORT_WITHOUT_LINE, com_index + 1, com_index + 1);
        notice(text);
    }

    void printer_missing() override { notice(TEXT_NO_PRINTER); }

private:
    std::string child_notice;   // up while a child runs
};

TerminalHost the_host;

}  // namespace

bool terminal_open(std::string* message) {
    if (!isatty(in_fd)) {
        *message = NOT_A_TERMINAL;
        return false;
    }
    // The screen goes where the user sees it, even with standard output
    // sent to a file (which then gets the program's last words).
    if (!isatty(STDOUT_FILENO)) {
        const char* name = ttyname(in_fd);
        int fd = name ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
        out_fd = fd >= 0 ? fd : in_fd;
    }
    if (tcgetattr(in_fd, &saved_termios) != 0) {
        *message = NOT_A_TERMINAL;
        return false;
    }
    const char* screen_name = ttyname(out_fd);
    if (screen_name) screen_fd = open(screen_name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    const char* type = std::getenv("TERM");
    term.type = type ? type : "";
    if (!term.type.empty() && terminfo_load(out_fd)) {
        term.caps = terminfo_caps(term.type);
    } else {
        term.caps = xterm_caps();
        term.unknown_type = true;
    }
    return true;
}

// Keys are UTF-8 whatever the locale says: the screen is drawn in UTF-8
// in every locale, and in a C locale a typed letter would otherwise be
// taken for Alt and another key (C3h A9h, an e with its accent, for Alt-C).
void terminal_eight_bit_meta(bool on) { term.decoder = KeyDecoder(!on); }

bool terminal_has_colour() { return term.caps.colors >= 8; }

void terminal_start() {
    if (term.started) return;
    if (pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (int fd : wake_pipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    build_restore();
    std::atexit(terminal_restore);
    previous_terminate = std::set_terminate(on_terminate);
    // Every signal whose default action ends the process restores the
    // terminal first or is ignored (SIGKILL alone cannot be caught).
    for (int sig : END_REQUEST_SIGNALS) install(sig, on_flag_signal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_flag_signal);
    for (int sig : FAULT_SIGNALS) install(sig, on_fatal_signal);
    for (int sig : {SIGWINCH, SIGCONT}) install(sig, on_flag_signal);
    install(SIGTSTP, on_stop_signal);
    for (int sig : IGNORED_SIGNALS) signal(sig, SIG_IGN);
    term.started = true;
    enter_screen();
    if (term.unknown_type) notice(TEXT_UNKNOWN_TYPE_BEFORE + term.type + TEXT_UNKNOWN_TYPE_AFTER);
}

void terminal_restore() {
    if (screen_raw) flush_unsent_blocking();
    restore_now();
}

pc::Host& terminal_host() { return the_host; }

void terminal_speaker(Speaker* speaker) { term.speaker = speaker; }

std::string terminal_text(const std::string& cp437) {
    std::string out;
    for (char c : cp437) {
        uint8_t b = uint8_t(c);
        if (b == '\n' || b == '\t') out += c;
        else if (b == '\r') continue;
        else append_utf8(out, CP437[b]);
    }
    return out;
}

void terminal_title(const std::string& title) { term.title = plain_text(title.substr(0, TITLE_MAX)); }

void notice(const std::string& text) {
    if (!term.started || !screen_raw) {
        std::fprintf(stderr, "korvane: %s\n", plain_text(text).c_str());
        return;
    }
    // told again while it is up or waiting: once is enough
    if (term.notices.add(text)) term.host_changed = true;
}

}  // namespace host
