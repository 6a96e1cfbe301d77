/*
 * Turns the command line into a running virtual PC and gives back the exit status. Options are
 * parsed first; then the terminal is opened, the machine reset, and drives, serial lines, printer
 * and speaker are attached before the program runs. The machine is handed plain pointers to lines
 * and a printer that korvane_launch owns, so they are detached before that function returns. Texts
 * for the operator are collected while the ports are wired and shown once the screen is up. Status
 * 2 means an option or a line was refused, 1 that the terminal, printer or speaker could not be
 * opened; otherwise the status is the program's own.
 */
#include "platform/host/launcher.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/diagnostics.h"
#include "platform/host/kiss_line.h"
#include "platform/host/notice.h"
#include "platform/host/options.h"
#include "platform/host/printer.h"
#include "platform/host/serial_lines.h"
#include "platform/host/sound.h"
#include "platform/host/terminal.h"
#include "platform/machine/machine.h"
#include "platform/tnc/tnc.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

constexpr const char* PROGRAM_TITLE = "KORVANE 2.7";
// The terminal window's title: KORVANE and its lines.
constexpr const char* WINDOW_TITLE = "KORVANE";
constexpr const char* WINDOW_TITLE_LINES = ": ";
constexpr const char* WINDOW_TITLE_SEPARATOR = ", ";
// Drives are counted from A = 0, as take_drive stores them.
constexpr int DRIVE_C = 2;
constexpr int COM_PORTS = host::LAUNCH_COM_PORTS;
constexpr std::array<const char*, COM_PORTS> DEFAULT_DEVICES = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
constexpr std::string_view SIM = "sim";
// The TNC inside keeps its settings here, beside KORVANE.CFG.
constexpr const char* TNC_SETTINGS_FILE = "KORVANE.TNC";

// The simulator at full speed: what ",unpaced" asks of it.
class UnpacedLine final : public pc::SerialLine {
public:
    explicit UnpacedLine(std::unique_ptr<pc::SerialLine> line) : line_(std::move(line)) {}
    void configure(const pc::LineSettings& s) override { line_->configure(s); }
    void set_modem_outputs(bool dtr, bool rts) override { line_->set_modem_outputs(dtr, rts); }
    bool ready_to_send() override { return line_->ready_to_send(); }
    void send(uint8_t byte) override { line_->send(byte); }
    size_t receive(uint8_t* dest, size_t max) override { return line_->receive(dest, max); }
    pc::ModemInputs modem_inputs() override { return line_->modem_inputs(); }
    // The one answer that is not the wrapped line's. A virtual function with a default body added
    // to pc::SerialLine has to be forwarded here too, or the default would hide the line's own.
    bool paced() const override { return false; }
    int wait_fd() const override { return line_->wait_fd(); }
    uint64_t next_deadline_us() const override { return line_->next_deadline_us(); }
    void tick(uint64_t now_us) override { line_->tick(now_us); }

private:
    std::unique_ptr<pc::SerialLine> line_;
};

// The drives named with --drive are mapped before start_in, because a current folder too deep for
// a DOS path gets the first free drive from D:. C: falls back to the root folder only when no
// --drive named it.
void map_drives(const host::LaunchOptions& o) {
    bool c_mapped = false;
    for (const auto& [drive, dir] : o.drives) {
        pc::map_drive(drive, dir);
        c_mapped |= drive == DRIVE_C;
    }
    if (!c_mapped) pc::map_drive(DRIVE_C, "/");
    char cwd[PATH_MAX];
    // getcwd fails when the current folder has been removed or its path does not fit; the program
    // then starts on C:.
    if (getcwd(cwd, sizeof cwd)) pc::start_in(cwd);
    else dos_set_drive(DRIVE_C);
}

}  // namespace

int korvane_launch(int argc, char** argv, void (*program)()) {
    host::LaunchOptions o;
    std::string error;
    // The count is held at 0 for an empty argv, since argc - 1 would turn into a huge size_t.
    if (!host::parse_launch_options(std::span<char* const>(argv + 1, size_t(argc > 0 ? argc - 1 : 0)), &o, &error)) {
        std::fprintf(stderr, "korvane: %s (korvane --help lists the options)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(host::launch_help().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s (build %s)\n", PROGRAM_TITLE, KORVANE_VERSION);
        return 0;
    }
    // The checking pages take the program's place and run through the same start and end. With
    // both options given, --charset wins because it is tested last.
    if (o.keytest) program = host::keytest_main;
    if (o.charset) program = host::charset_main;

    std::string message;
    // --help and --version have returned by now, so they work without a terminal.
    if (!host::terminal_open(&message)) {
        std::fprintf(stderr, "korvane: %s\n", message.c_str());
        return 1;
    }
    host::terminal_eight_bit_meta(o.meta8);
    bool mono = o.mono || !host::terminal_has_colour();
    pc::machine_reset(&host::terminal_host(), mono);
    map_drives(o);

    std::array<std::unique_ptr<pc::SerialLine>, COM_PORTS> lines;
    std::vector<std::string> messages;
    std::string title = WINDOW_TITLE;
    // Naming any port wires only the ports named: the others stay without a
    // line (CTS off) instead of reporting every missing /dev/ttyS at start.
    // The pages that check the terminal wire none.
    bool any_named = false;
    for (const std::string& c : o.com) any_named |= !c.empty();
    bool diagnostic = o.keytest || o.charset;
    for (int i = 0; i < COM_PORTS && !diagnostic; ++i) {
        // With only --com2 given, i = 0, 2 and 3 are skipped here and their entries in lines stay
        // null; with no port named, each gets its default device.
        if (any_named && o.com[size_t(i)].empty()) continue;
        std::string line = o.com[size_t(i)].empty() ? DEFAULT_DEVICES[size_t(i)] : o.com[size_t(i)];
        host::LineOptions options = o.line_options[size_t(i)];
        // A copy of the port's options is changed, so the name and the two flags set below do not
        // reach o.
        options.name = "COM" + std::to_string(i + 1);
        std::string said;
        bool kiss = line.starts_with(host::KISS_PREFIX);
        if (kiss) {
            char cwd[PATH_MAX];
            // Made absolute from the folder korvane was started in; "." stands in when getcwd
            // fails.
            std::string settings = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + TNC_SETTINGS_FILE;
            lines[size_t(i)] = host::open_kiss_tnc(line, options, settings, &said);
            if (!lines[size_t(i)]) {
                std::fprintf(stderr, "korvane: --com%d: %s\n", i + 1, said.c_str());
                return 2;
            }
            // The wrapper takes over the line, and the array then owns the wrapper. A line from
            // open_serial_line is not wrapped: it gets unpaced with its options.
            if (options.unpaced) lines[size_t(i)] = std::make_unique<UnpacedLine>(std::move(lines[size_t(i)]));
        } else if (line == SIM) {
            lines[size_t(i)] = pc::make_tnc_simulator();
            if (options.unpaced) lines[size_t(i)] = std::make_unique<UnpacedLine>(std::move(lines[size_t(i)]));
        } else {
            // A line's trouble is told on the screen when the program opens
            // its port, not here, for ports the program may never use.
            options.told_while_open = true;
            options.held_until_open = true;
            lines[size_t(i)] = host::open_serial_line(line, options, &said);
        }
        if (!lines[size_t(i)]) {
            std::fprintf(stderr, "korvane: --com%d: '%s' is not a device path, pty, tcp:HOST:PORT or sim\n", i + 1,
                         line.c_str());
            return 2;
        }
        if (!said.empty()) {
            // A new pseudo-terminal's name, for the program at its other
            // end; on the screen too, as is why a KISS modem cannot be reached.
            std::fprintf(stderr, "%s\n", host::plain_text(said).c_str());
            // Kept as it came, since notice_rows replaces controls itself when the text is laid
            // out for the page.
            messages.push_back(said);
        }
        // A pseudo-terminal goes into the title by its path, which the program at the other end
        // needs, rather than as "pty". The first port follows ": " and later ones ", ", as in
        // "KORVANE: COM1 sim, COM3 /dev/ttyUSB0".
        std::string pty = host::pty_path(*lines[size_t(i)]);
        title += (title == WINDOW_TITLE ? WINDOW_TITLE_LINES : WINDOW_TITLE_SEPARATOR) + options.name + " " +
                 (pty.empty() ? line : pty);
        pc::attach_line(i, lines[size_t(i)].get());
    }
    std::unique_ptr<pc::PrinterSink> printer;
    if (!o.lpt1.empty()) {
        std::string said;
        printer = host::open_printer(o.lpt1, &said);
        if (!printer) {
            std::fprintf(stderr, "korvane: --lpt1: %s\n", said.c_str());
            return 1;
        }
        pc::attach_printer(printer.get());
    }
    std::string speaker_error;
    std::string speaker_notice;
    std::unique_ptr<host::Speaker> speaker = host::open_speaker(o.speaker, &speaker_error, &speaker_notice);
    // No speaker and no error is a valid outcome: the launch goes on, and terminal_speaker is
    // given null.
    if (!speaker && !speaker_error.empty()) {
        std::fprintf(stderr, "korvane: %s\n", speaker_error.c_str());
        return 1;
    }
    if (!speaker_notice.empty()) {
        std::fprintf(stderr, "korvane: %s\n", speaker_notice.c_str());
        messages.push_back(speaker_notice);
    }
    host::terminal_speaker(speaker.get());

    if (!diagnostic) host::terminal_title(title);
    // Has to come before the notices: until the screen is up, notice writes to standard error,
    // where these texts have already gone.
    host::terminal_start();
    // The pseudo-terminals' names, and a speaker without its server, are
    // shown on the screen too.
    for (const std::string& m : messages) host::notice(m);
    int status = 0;
    try {
        // A program that simply returns is ended through dos_exit(0), so both ways of ending meet
        // in the ProgramExit handler and share the steps after it.
        program();
        dos_exit(0);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    // The user's screen comes back first, so that the text printed below stays on it. The terminal
    // lets go of the speaker before finish ends it, and what finish reports waits until the
    // program's last output is flushed.
    host::terminal_restore();
    host::terminal_speaker(nullptr);
    std::string speaker_trouble = speaker ? speaker->finish() : "";
    std::string tail = host::terminal_text(pc::machine().stdout_tail);
    std::fputs(tail.c_str(), stdout);
    std::fflush(stdout);
    if (!speaker_trouble.empty()) std::fprintf(stderr, "korvane: --speaker: %s\n", speaker_trouble.c_str());

    // The lines and the printer are destroyed when this function returns, so the machine must drop
    // its pointers to them first.
    for (int i = 0; i < COM_PORTS; ++i) pc::attach_line(i, nullptr);
    pc::attach_printer(nullptr);
    pc::release_heap();
    return status;
}
