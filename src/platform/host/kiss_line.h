// A COM port wired to the TNC that KORVANE carries, speaking KISS to a
// modem: "kiss:tcp:HOST:PORT" (a sound-card modem's KISS TCP port) or
// "kiss:DEVICE[,SPEED]" (a KISS TNC on a serial device, 9600 baud unless
// told). The modem's line is a host line like any other: a TCP line that
// reconnects, a device that is locked and opened again when it comes back.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/host/serial_lines.h"

namespace host {

constexpr const char* KISS_PREFIX = "kiss:";

// Null for a wiring that is not valid, with message saying why; otherwise
// message gets what the operator should be told now (empty when nothing).
// The TNC keeps its settings in settings_path.
std::unique_ptr<pc::SerialLine> open_kiss_tnc(const std::string& wiring, const LineOptions& options,
                                              const std::string& settings_path, std::string* message);

}  // namespace host
