// The command line: one table of the launcher's options, from which the
// parser reads what each option takes and --help is written (and, through
// --help, the bash completion and the manual page's test). An option is
// added here and nowhere else in the program.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/serial_lines.h"
#include "platform/host/sound.h"

namespace host {

constexpr int LAUNCH_COM_PORTS = 4;

// What the command line asked for.
struct LaunchOptions {
    std::array<std::string, LAUNCH_COM_PORTS> com;   // the line of each port, empty: not named
    std::array<LineOptions, LAUNCH_COM_PORTS> line_options{};
    std::vector<std::pair<int, std::string>> drives;   // drive number (0 = A:), folder
    std::string lpt1;
    SpeakerChoice speaker;
    bool mono = false;
    bool meta8 = false;
    bool help = false;
    bool version = false;
    bool keytest = false;
    bool charset = false;
};

// One row of the table: one entry of --help's list.
struct LaunchOption {
    std::string_view name;    // "--drive"
    // A row for several options whose names differ in their last
    // character: "--com1" to "--com4". Empty for a row of one.
    std::string_view last;
    std::string_view alias;   // another name --help does not show ("-h")
    std::string_view value;   // what it takes, as --help names it; empty for a flag
    std::string_view text;    // --help's words, lines broken with \n
    // Takes the value into the options; index is the option's place in its
    // row's range (0 for a row of one). False with a message.
    bool (*take)(int index, const std::string& value, LaunchOptions* o, std::string* error);
};

std::span<const LaunchOption> launch_options();

// The arguments (argv[1] on) into o; false with a message for the user.
// A value follows its option as the next argument or after "=".
bool parse_launch_options(std::span<char* const> args, LaunchOptions* o, std::string* error);

// A row's head as --help shows it: "--drive X=DIR", "--com1 LINE .. --com4 LINE".
std::string launch_head(const LaunchOption& row);

// What --help prints.
std::string launch_help();

}  // namespace host
