// The TNC's settings, as a TNC's battery-backed memory keeps them: the
// station's call, the path of unconnected packets, the link's parameters
// and the modem's timing. The same table names them for the operator's
// commands and for the file they are kept in.
//
// The file is text, one setting a line in the form the operator types it
// ("MYCALL N0CALL-7", "PACLEN 128", "UNPROTO CQ VIA WIDE1-1"); a line that
// is not a setting with a valid value is ignored, so a damaged or missing
// file leaves the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tnc/frame.h"

namespace tnc {

// A destination and the digipeaters to it.
struct Path {
    Address dest;
    std::array<Address, DIGI_MAX> digis{};
    uint8_t digi_count = 0;
};

struct Settings {
    Address mycall = default_mycall();
    Path unproto = default_unproto();
    int paclen = 128;     // bytes of a packet sent from converse mode
    int maxframe = 4;     // I frames sent and not yet acknowledged, on a version 2.0 link
    int emaxframe = 32;   // the same on a version 2.2 link (modulo 128)
    bool ax25v22 = true;  // calls with SABME and answers it; off: version 2.0 only
    int frack = 3;        // seconds before a frame is asked after (T1), per hop
    int retry = 10;       // times it is asked after before the link is given up
    int txdelay = 30;     // the modem's keying delay, 10 ms units
    int persist = 63;     // the modem's persistence, p = (PERSIST + 1) / 256
    int slottime = 10;    // the modem's slot time, 10 ms units
    bool fulldup = false;
    bool conok = true;    // incoming connects accepted
    bool monitor = true;  // frames of other stations shown
    // Command mode echoes what is typed; off, since a terminal shows each
    // line it sends (KORVANE does), and the echo would show it twice.
    bool echo = false;

    static Address default_mycall();
    static Path default_unproto();
};

// Until MYCALL is set the TNC sends nothing: a station on the air needs a call.
bool mycall_set(const Settings& s);

enum class ParameterKind : uint8_t { Number, Switch, Call, Path };

struct Parameter {
    std::string_view name;
    size_t abbreviation;   // how many letters name it at least
    ParameterKind kind;
    int low = 0;
    int high = 0;
    int Settings::*number = nullptr;
    bool Settings::*flag = nullptr;
};

// The parameter a typed word names (upper case), or null.
const Parameter* find_parameter(std::string_view word);
// Sets it from the typed value; false with the TNC's error text when the
// value does not fit ("?range", "?bad", "?bad call", ...).
bool set_parameter(Settings* s, const Parameter& p, std::string_view value, std::string* error);
// Its value as the TNC shows it and the file keeps it: "128", "ON", "CQ VIA WIDE1-1".
std::string parameter_value(const Settings& s, const Parameter& p);
// Every parameter, for the file and for DISPLAY.
std::string_view parameter_name(size_t index);
size_t parameter_count();

// "CALL", "CALL VIA D1,D2", "CALL V D1 D2": false with the error text.
bool parse_path(std::string_view text, Path* out, std::string* error);
std::string path_text(const Path& p);

// Reads the file over s. Lines that are no setting are counted in
// *ignored; a missing file reads as empty. False when it cannot be read.
bool load_settings(const std::string& path, Settings* s, int* ignored);
// Writes the file whole (a new file renamed over the old). False with the
// reason when it cannot.
bool save_settings(const std::string& path, const Settings& s, std::string* error);

}  // namespace tnc
