// Host serial lines behind the virtual UARTs: a serial device, a new
// pseudo-terminal, or a raw TCP line to a serial server.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace host {

struct LineOptions {
    bool ignore_cts = false;   // cables without CTS: report it on
    bool unpaced = false;      // pty and TCP: deliver bytes as fast as they come
    std::string name;          // "COM1": the port that messages and notices speak of
    // The operator hears of the line's trouble only while the program keeps
    // its port open (DTR up), and then at once: a port the program does not
    // use stays quiet, and message gets nothing at the start. Otherwise the
    // trouble is told as it comes (a KISS modem's line, always in use).
    bool told_while_open = false;
    // A COM port's line, for the program: a TCP line hands on nothing until
    // the port has been open a few seconds (the program drops what comes in
    // its start-up pause, and a serial server greets as we connect).
    bool held_until_open = false;
};

// wiring: a device path ("/dev/ttyUSB0"), "pty", or "tcp:HOST:PORT". Never
// fails for a device path: a device that cannot be opened is a dead line
// (CTS off) that is opened again when it comes back. message gets what the
// operator should be told now (empty when nothing); for "pty" it names the
// new pseudo-terminal. Returns null only for a wiring that is not valid.
std::unique_ptr<pc::SerialLine> open_serial_line(const std::string& wiring, const LineOptions& options,
                                                 std::string* message);

// The path of the pseudo-terminal behind a line that open_serial_line made
// for "pty"; empty for any other line.
std::string pty_path(const pc::SerialLine& line);

}  // namespace host
