// The TNC that KORVANE carries, on the far side of a COM port: one
// command-mode TNC and AX.25 link layer over a channel, either KISS to a
// modem (a sound-card modem's TCP port, a KISS TNC's serial device) or the
// simulated stations. The program sees the same UART and the same TNC
// texts in every case.
//
//   kiss.h         KISS framing both ways
//   frame.h        AX.25 frames and addresses; the monitor's lines
//   link.h         one connection's state machine
//   settings.h     the TNC's settings and the file that keeps them
//   interpreter.h  the command interpreter: what the terminal talks to
//   channel.h      the air: kiss_channel.h (a modem), sim_channel.h (simulated)
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace pc {

// The built-in simulator: the TNC over the simulated stations. Its settings
// start as the defaults, with MYCALL N0CALL, and are kept for the run only.
std::unique_ptr<SerialLine> make_tnc_simulator();

// The TNC over KISS on modem, a byte line to the modem (a TCP line or a
// serial device, as the host opens them; its CTS says it is up). name is
// what the sign-on calls the modem; the settings are kept in settings_path.
std::unique_ptr<SerialLine> make_kiss_tnc(std::unique_ptr<SerialLine> modem, const std::string& name,
                                          const std::string& settings_path);

}  // namespace pc
