/*
 * Reads the command line into LaunchOptions and writes the --help text, both from the one table
 * OPTIONS. parse_launch_options splits off a value, has find_option look up the row, checks
 * whether that row wants a value, and calls the row's take function, which checks the value and
 * stores it. Parsing stops at the first error with a message in error, and what earlier options
 * stored stays in o. launch_help walks the same rows in table order, so a new row is both parsed
 * and described.
 */
#include "platform/host/options.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace host {

namespace {

// The defaults told here are set in launcher.cpp (DEFAULT_DEVICES and map_drives), so the two must
// change together.
constexpr std::string_view USAGE =
    "Usage: korvane [OPTION]...\n"
    "KORVANE, the packet-radio terminal, on a PC made of this machine's terminal,\n"
    "serial lines and folders. Without --com options COM1-COM4 are /dev/ttyS0-3;\n"
    "with them, only the ports named are wired. There is no printer, and C: is\n"
    "the root folder with the current folder current (a folder too deep for a\n"
    "DOS path is the root of a drive of its own, the first free from D:).\n"
    "\n";

constexpr std::string_view EXAMPLES =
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

// --help's words for an option begin in this column; a longer head puts
// them on the next line.
constexpr size_t TEXT_COLUMN = 19;
constexpr std::string_view HEAD_INDENT = "  ";
constexpr std::string_view RANGE_MARK = " .. ";

constexpr std::string_view NOCTS = ",nocts";
constexpr std::string_view UNPACED = ",unpaced";

// "pty,nocts,unpaced": the line and its options, in any order.
bool take_line(int port, const std::string& value, LaunchOptions* o, std::string* error) {
    // A view into value, shortened from the end without copying; value outlives it.
    std::string_view v = value;
    LineOptions& options = o->line_options[size_t(port)];
    // Strips one suffix a turn until neither matches: "pty,nocts,unpaced" loses ",unpaced", then
    // ",nocts", and leaves "pty". Other commas stay in the name, so "kiss:/dev/ttyACM0,9600,nocts"
    // keeps its speed.
    for (bool more = true; more;) {
        more = false;
        if (v.ends_with(NOCTS)) {
            options.ignore_cts = true;
            v.remove_suffix(NOCTS.size());
            more = true;
        } else if (v.ends_with(UNPACED)) {
            options.unpaced = true;
            v.remove_suffix(UNPACED.size());
            more = true;
        }
    }
    // Reached by an empty value and by options alone, such as ",nocts". An empty name must not be
    // stored, because the launcher reads an empty entry as a port that was not named.
    if (v.empty()) {
        *error = "'" + value + "' names no line";
        return false;
    }
    o->com[size_t(port)] = std::string(v);
    return true;
}

bool take_drive(int, const std::string& value, LaunchOptions* o, std::string* error) {
    // The length is tested first, so that both characters exist when they are read; three is the
    // shortest form, as in "D=/". The cast keeps a byte from 80h up from reaching isalpha as a
    // negative number, which is undefined.
    if (value.size() < 3 || value[1] != '=' || !std::isalpha(uint8_t(value[0]))) {
        *error = "--drive takes X=DIR, e.g. --drive D=/home/me/packet";
        return false;
    }
    char resolved[PATH_MAX];
    struct stat st {};
    std::string dir = value.substr(2);
    // realpath follows symbolic links and makes the path absolute, so a relative DIR is fixed at
    // the folder korvane was started in. It fails for a path that does not exist, and stat then
    // turns away anything but a folder.
    if (!realpath(dir.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "--drive " + value + ": '" + dir + "' is not a folder";
        return false;
    }
    // Either case of the letter gives the same number: "d=/srv/packet" is stored as drive 3.
    o->drives.emplace_back(std::toupper(uint8_t(value[0])) - 'A', resolved);
    return true;
}

bool take_printer(int, const std::string& value, LaunchOptions* o, std::string* error) {
    // An empty value is refused because an empty lpt1 means no printer to the launcher. A leading
    // '|' is stored as it stands, for open_printer to act on.
    if (value.empty()) {
        *error = "--lpt1 needs a file or '|COMMAND'";
        return false;
    }
    o->lpt1 = value;
    return true;
}

bool take_speaker(int, const std::string& value, LaunchOptions* o, std::string* error) {
    return parse_speaker(value, &o->speaker, error);
}

// A flag's row: its take sets the one field.
template <bool LaunchOptions::*field>
bool take_flag(int, const std::string&, LaunchOptions* o, std::string*) {
    // The field is a template argument, so each flag gets a function of its own with the same
    // signature as the other takes, and the table can hold a plain pointer to it.
    o->*field = true;
    return true;
}

// clang-format off
constexpr LaunchOption OPTIONS[] = {
    {"--com1", "--com4", "", "LINE",
     "wire a COM port. LINE is a serial device, 'pty' (a new\n"
     "pseudo-terminal; its name is shown), 'tcp:HOST:PORT' (a raw\n"
     "TCP serial server) or 'sim' (a built-in TNC simulator), with\n"
     "',nocts' for a cable without CTS and ',unpaced' to take bytes\n"
     "as fast as they come instead of at the port's speed.\n"
     "Examples: --com1 /dev/ttyUSB0   --com2 pty,unpaced\n"
     "          --com1 tcp:192.0.2.7:4001   --com1 sim\n"
     "LINE may also be the TNC that KORVANE carries, speaking\n"
     "AX.25 through a KISS modem: 'kiss:tcp:HOST:PORT' (a\n"
     "sound-card modem's KISS TCP port) or 'kiss:DEVICE[,SPEED]'\n"
     "(a KISS TNC on a serial device, 9600 baud unless told).\n"
     "Its settings are kept in KORVANE.TNC beside KORVANE.CFG.\n"
     "Examples: --com1 kiss:tcp:127.0.0.1:8001\n"
     "          --com1 kiss:/dev/ttyUSB0,57600\n"
     "          --com1 kiss:/dev/rfcomm0   (Bluetooth)",
     take_line},
    {"--drive", "", "", "X=DIR", "make folder DIR drive X: (A-Z), e.g. --drive D=$HOME/packet", take_drive},
    {"--lpt1", "", "", "FILE", "print to FILE (appended), e.g. --lpt1 printed.txt", take_printer},
    // The same option's other form: only --help reads this row.
    {"--lpt1", "", "", "'|COMMAND'", "print into a command, e.g. --lpt1 '|lp' (the printer)", take_printer},
    {"--mono", "", "", "", "a monochrome PC (as on a terminal without colours)", take_flag<&LaunchOptions::mono>},
    {"--meta8", "", "", "",
     "the terminal sends Alt as the eighth bit of a key (the\n"
     "Linux console's meta bit, an xterm with eightBitInput and\n"
     "no UTF-8): bytes from 80h up are Alt keys. Without it keys\n"
     "are UTF-8 whatever the locale, and Alt comes as ESC first",
     take_flag<&LaunchOptions::meta8>},
    {"--speaker", "", "", "OUTPUT",
     "where the PC speaker is heard: 'auto' (the sound server\n"
     "when one answers, else the terminal bell: the default),\n"
     "'sound' (the sound server, said at start when none answers),\n"
     "'bell' (the terminal bell), 'wav:FILE' (the tones written\n"
     "to a WAV file) or 'off'.\n"
     "Examples: --speaker bell   --speaker wav:alert.wav",
     take_speaker},
    {"--keytest", "", "", "",
     "instead of the terminal: show the BIOS code of each key\n"
     "pressed (Esc twice ends), to check what this terminal sends;\n"
     "no serial line is opened",
     take_flag<&LaunchOptions::keytest>},
    {"--charset", "", "", "",
     "instead of the terminal: show all 256 characters in four\n"
     "attributes (any key ends), to check this terminal's glyphs;\n"
     "no serial line is opened",
     take_flag<&LaunchOptions::charset>},
    {"--help", "", "-h", "", "this text", take_flag<&LaunchOptions::help>},
    {"--version", "", "", "", "the program's version and this build's", take_flag<&LaunchOptions::version>},
};
// clang-format on

static_assert(OPTIONS[0].name.size() == OPTIONS[0].last.size() &&
              OPTIONS[0].last.back() - OPTIONS[0].name.back() + 1 == LAUNCH_COM_PORTS);

// The row that arg names, and arg's place in its range; nullptr for none.
const LaunchOption* find_option(std::string_view arg, int* index) {
    for (const LaunchOption& row : OPTIONS) {
        *index = 0;
        // An exact name or alias leaves index at 0, which is also right for the first name of a
        // range.
        if (arg == row.name || (!row.alias.empty() && arg == row.alias)) return &row;
        // Only a row with a last name is a range, and the lengths must agree, so "--com12" is not
        // taken for a port.
        if (row.last.empty() || arg.size() != row.name.size()) continue;
        std::string_view stem = row.name.substr(0, row.name.size() - 1);
        char c = arg.back();
        // The names of a range differ in their last character alone: "--com3" has the stem
        // "--com", and '3' - '1' gives index 2. The static_assert above ties the range to
        // LAUNCH_COM_PORTS, which keeps the index inside the per-port arrays.
        if (arg.starts_with(stem) && c >= row.name.back() && c <= row.last.back()) {
            *index = c - row.name.back();
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

// The table is a constant with static storage, so the span stays valid for the whole run.
std::span<const LaunchOption> launch_options() { return OPTIONS; }

bool parse_launch_options(std::span<char* const> args, LaunchOptions* o, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool has_value = false;
        // Split at the first '=', so "--drive=D=/srv/packet" gives the value "D=/srv/packet". A
        // short option is not split: "-h=x" is looked up whole and is unknown.
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            has_value = true;
        }
        int index = 0;
        const LaunchOption* row = find_option(arg, &index);
        if (!row) {
            *error = "unknown option '" + std::string(args[i]) + "'";
            return false;
        }
        // has_value is asked rather than whether value is empty, so "--mono=" is refused as well.
        if (row->value.empty() && has_value) {
            *error = arg + " takes no value";
            return false;
        }
        // "--lpt1=" counts as having a value, so it does not swallow the next argument; the empty
        // value goes on to take_printer, which refuses it.
        if (!row->value.empty() && !has_value) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            // The next argument is used up as the value whatever it begins with, and the loop goes
            // on after it.
            value = args[++i];
        }
        // index matters only to a range; take has already filled error when it returns false.
        if (!row->take(index, value, o, error)) return false;
    }
    return true;
}

// Gives "--mono" for a flag and "--com1 LINE .. --com4 LINE" for a range, with the value's name
// after both ends. An alias is not shown.
std::string launch_head(const LaunchOption& row) {
    auto one = [&](std::string_view name) {
        return std::string(name) + (row.value.empty() ? "" : " ") + std::string(row.value);
    };
    return one(row.name) + (row.last.empty() ? "" : std::string(RANGE_MARK) + one(row.last));
}

std::string launch_help() {
    std::string out(USAGE);
    for (const LaunchOption& row : OPTIONS) {
        std::string head = std::string(HEAD_INDENT) + launch_head(row);
        out += head;
        // Strictly less, so that at least one blank parts head and words: "  --mono" is 8
        // characters and gets 11 blanks, while "  --lpt1 '|COMMAND'" is exactly 19 and sends its
        // words to the next line.
        if (head.size() < TEXT_COLUMN)
            out += std::string(TEXT_COLUMN - head.size(), ' ');
        else
            out += "\n" + std::string(TEXT_COLUMN, ' ');
        // Each line break inside a text is followed by the indent, so the table's texts carry none
        // of their own, and they end without a line break because one is added after the loop.
        for (char c : row.text) {
            out += c;
            if (c == '\n') out += std::string(TEXT_COLUMN, ' ');
        }
        out += "\n";
    }
    out += EXAMPLES;
    return out;
}

}  // namespace host
