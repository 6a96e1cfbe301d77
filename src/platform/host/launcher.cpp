#include "platform/host/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/diagnostics.h"
#include "platform/host/kiss_line.h"
#include "platform/host/notice.h"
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
constexpr int DRIVE_C = 2;
constexpr int COM_PORTS = 4;
constexpr std::array<const char*, COM_PORTS> DEFAULT_DEVICES = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
constexpr std::string_view NOCTS = ",nocts";
constexpr std::string_view UNPACED = ",unpaced";
constexpr std::string_view SIM = "sim";
// The TNC inside keeps its settings here, beside KORVANE.CFG.
constexpr const char* TNC_SETTINGS_FILE = "KORVANE.TNC";

constexpr const char* HELP_TEXT =
    "Usage: korvane [OPTION]...\n"
    "KORVANE, the packet-radio terminal, on a PC made of this machine's terminal,\n"
    "serial lines and folders. Without --com options COM1-COM4 are /dev/ttyS0-3;\n"
    "with them, only the ports named are wired. There is no printer, and C: is\n"
    "the root folder with the current folder current.\n"
    "\n"
    "  --com1 LINE .. --com4 LINE\n"
    "                   wire a COM port. LINE is a serial device, 'pty' (a new\n"
    "                   pseudo-terminal; its name is shown), 'tcp:HOST:PORT' (a raw\n"
    "                   TCP serial server) or 'sim' (a built-in TNC simulator), with\n"
    "                   ',nocts' for a cable without CTS and ',unpaced' to take bytes\n"
    "                   as fast as they come instead of at the port's speed.\n"
    "                   Examples: --com1 /dev/ttyUSB0   --com2 pty,unpaced\n"
    "                             --com1 tcp:192.0.2.7:4001   --com1 sim\n"
    "                   LINE may also be the TNC that KORVANE carries, speaking\n"
    "                   AX.25 through a KISS modem: 'kiss:tcp:HOST:PORT' (a\n"
    "                   sound-card modem's KISS TCP port) or 'kiss:DEVICE[,SPEED]'\n"
    "                   (a KISS TNC on a serial device, 9600 baud unless told).\n"
    "                   Its settings are kept in KORVANE.TNC beside KORVANE.CFG.\n"
    "                   Examples: --com1 kiss:tcp:127.0.0.1:8001\n"
    "                             --com1 kiss:/dev/ttyUSB0,57600\n"
    "                             --com1 kiss:/dev/rfcomm0   (Bluetooth)\n"
    "  --drive X=DIR    make folder DIR drive X: (A-Z), e.g. --drive D=$HOME/packet\n"
    "  --lpt1 FILE      print to FILE (appended), e.g. --lpt1 printed.txt\n"
    "  --lpt1 '|COMMAND'\n"
    "                   print into a command, e.g. --lpt1 '|lp' (the printer)\n"
    "  --mono           a monochrome PC (as on a terminal without colours)\n"
    "  --meta8          the terminal sends Alt as the eighth bit of a key (the\n"
    "                   Linux console's meta bit, an xterm with eightBitInput and\n"
    "                   no UTF-8): bytes from 80h up are Alt keys. Without it keys\n"
    "                   are UTF-8 whatever the locale, and Alt comes as ESC first\n"
    "  --speaker OUTPUT where the PC speaker is heard: 'auto' (the sound server\n"
    "                   when one answers, else the terminal bell: the default),\n"
    "                   'sound' (the sound server, said at start when none answers),\n"
    "                   'bell' (the terminal bell), 'wav:FILE' (the tones written\n"
    "                   to a WAV file) or 'off'.\n"
    "                   Examples: --speaker bell   --speaker wav:alert.wav\n"
    "  --keytest        instead of the terminal: show the BIOS code of each key\n"
    "                   pressed (Esc twice ends), to check what this terminal sends;\n"
    "                   no serial line is opened\n"
    "  --charset        instead of the terminal: show all 256 characters in four\n"
    "                   attributes (any key ends), to check this terminal's glyphs;\n"
    "                   no serial line is opened\n"
    "  --help           this text\n"
    "  --version        the program's version and this build's\n"
    "\n"
    "Examples:\n"
    "  korvane --com1 /dev/ttyUSB0              the TNC on a USB serial adapter\n"
    "  korvane --com1 sim                       try KORVANE without a radio\n"
    "  korvane --com1 kiss:tcp:127.0.0.1:8001   a sound-card modem's KISS port\n"
    "  korvane --com1 kiss:/dev/ttyACM0,9600    a KISS TNC on USB\n"
    "  korvane --com2 pty --lpt1 '|lp'          COM2 to another program, lp prints\n"
    "  korvane --drive D=/srv/packet --mono     a drive D:, on a monochrome screen\n"
    "  korvane --keytest                        what the keys of this terminal send\n"
    "  korvane --charset                        the PC's characters here\n"
    "  korvane --version                        which KORVANE this is\n";

struct Options {
    std::array<std::string, COM_PORTS> com;
    std::array<host::LineOptions, COM_PORTS> line_options{};
    std::vector<std::pair<int, std::string>> drives;
    std::string lpt1;
    host::SpeakerChoice speaker;
    bool mono = false;
    bool meta8 = false;
    bool help = false;
    bool version = false;
    bool keytest = false;
    bool charset = false;
};

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// "pty,nocts,unpaced": the line and its options.
bool parse_line(const std::string& value, std::string* line, host::LineOptions* options, std::string* error) {
    std::string_view v = value;
    for (bool more = true; more;) {
        more = false;
        if (ends_with(v, NOCTS)) {
            options->ignore_cts = true;
            v.remove_suffix(NOCTS.size());
            more = true;
        } else if (ends_with(v, UNPACED)) {
            options->unpaced = true;
            v.remove_suffix(UNPACED.size());
            more = true;
        }
    }
    if (v.empty()) {
        *error = "'" + value + "' names no line";
        return false;
    }
    *line = std::string(v);
    return true;
}

bool parse_drive(const std::string& value, Options* o, std::string* error) {
    if (value.size() < 3 || value[1] != '=' || !std::isalpha(uint8_t(value[0]))) {
        *error = "--drive takes X=DIR, e.g. --drive D=/home/me/packet";
        return false;
    }
    char resolved[PATH_MAX];
    struct stat st {};
    std::string dir = value.substr(2);
    if (!realpath(dir.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "--drive " + value + ": '" + dir + "' is not a folder";
        return false;
    }
    o->drives.emplace_back(std::toupper(uint8_t(value[0])) - 'A', resolved);
    return true;
}

bool parse(int argc, char** argv, Options* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            has_value = true;
        }
        auto take_value = [&]() {
            if (has_value) return true;
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto flag = [&](bool* target) {
            if (has_value) {
                *error = arg + " takes no value";
                return false;
            }
            *target = true;
            return true;
        };
        if (arg.size() == 6 && arg.rfind("--com", 0) == 0 && arg[5] >= '1' && arg[5] <= '4') {
            int port = arg[5] - '1';
            if (!take_value()) return false;
            if (!parse_line(value, &o->com[size_t(port)], &o->line_options[size_t(port)], error)) return false;
        } else if (arg == "--drive") {
            if (!take_value() || !parse_drive(value, o, error)) return false;
        } else if (arg == "--lpt1") {
            if (!take_value()) return false;
            if (value.empty()) {
                *error = "--lpt1 needs a file or '|COMMAND'";
                return false;
            }
            o->lpt1 = value;
        } else if (arg == "--speaker") {
            if (!take_value() || !host::parse_speaker(value, &o->speaker, error)) return false;
        } else if (arg == "--mono") {
            if (!flag(&o->mono)) return false;
        } else if (arg == "--meta8") {
            if (!flag(&o->meta8)) return false;
        } else if (arg == "--help" || arg == "-h") {
            if (!flag(&o->help)) return false;
        } else if (arg == "--version") {
            if (!flag(&o->version)) return false;
        } else if (arg == "--keytest") {
            if (!flag(&o->keytest)) return false;
        } else if (arg == "--charset") {
            if (!flag(&o->charset)) return false;
        } else {
            *error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    return true;
}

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
    bool paced() const override { return false; }
    int wait_fd() const override { return line_->wait_fd(); }
    uint64_t next_deadline_us() const override { return line_->next_deadline_us(); }
    void tick(uint64_t now_us) override { line_->tick(now_us); }

private:
    std::unique_ptr<pc::SerialLine> line_;
};

void map_drives(const Options& o) {
    bool c_mapped = false;
    for (const auto& [drive, dir] : o.drives) {
        pc::map_drive(drive, dir);
        c_mapped |= drive == DRIVE_C;
    }
    if (!c_mapped) pc::map_drive(DRIVE_C, "/");
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) pc::start_in(cwd);
    else dos_set_drive(DRIVE_C);
}

}  // namespace

int korvane_launch(int argc, char** argv, void (*program)()) {
    Options o;
    std::string error;
    if (!parse(argc, argv, &o, &error)) {
        std::fprintf(stderr, "korvane: %s (korvane --help lists the options)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(HELP_TEXT, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("%s (build %s)\n", PROGRAM_TITLE, KORVANE_VERSION);
        return 0;
    }
    if (o.keytest) program = host::keytest_main;
    if (o.charset) program = host::charset_main;

    std::string message;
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
        if (any_named && o.com[size_t(i)].empty()) continue;
        std::string line = o.com[size_t(i)].empty() ? DEFAULT_DEVICES[size_t(i)] : o.com[size_t(i)];
        host::LineOptions options = o.line_options[size_t(i)];
        options.name = "COM" + std::to_string(i + 1);
        std::string said;
        bool kiss = line.starts_with(host::KISS_PREFIX);
        if (kiss) {
            char cwd[PATH_MAX];
            std::string settings = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + TNC_SETTINGS_FILE;
            lines[size_t(i)] = host::open_kiss_tnc(line, options, settings, &said);
            if (!lines[size_t(i)]) {
                std::fprintf(stderr, "korvane: --com%d: %s\n", i + 1, said.c_str());
                return 2;
            }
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
            messages.push_back(said);
        }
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
    host::terminal_start();
    // The pseudo-terminals' names, and a speaker without its server, are
    // shown on the screen too.
    for (const std::string& m : messages) host::notice(m);
    int status = 0;
    try {
        program();
        dos_exit(0);
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    }
    host::terminal_restore();
    host::terminal_speaker(nullptr);
    std::string speaker_trouble = speaker ? speaker->finish() : "";
    std::string tail = host::terminal_text(pc::machine().stdout_tail);
    std::fputs(tail.c_str(), stdout);
    std::fflush(stdout);
    if (!speaker_trouble.empty()) std::fprintf(stderr, "korvane: --speaker: %s\n", speaker_trouble.c_str());

    for (int i = 0; i < COM_PORTS; ++i) pc::attach_line(i, nullptr);
    pc::attach_printer(nullptr);
    pc::release_heap();
    return status;
}
