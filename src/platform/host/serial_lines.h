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
};

// wiring: a device path ("/dev/ttyUSB0"), "pty", or "tcp:HOST:PORT". Never
// fails for a device path: a device that cannot be opened is a dead line
// (CTS off) that is opened again when it comes back. message gets what the
// operator should be told now (empty when nothing); for "pty" it names the
// new pseudo-terminal. Returns null only for a wiring that is not valid.
std::unique_ptr<pc::SerialLine> open_serial_line(const std::string& wiring, const LineOptions& options,
                                                 std::string* message);

}  // namespace host
