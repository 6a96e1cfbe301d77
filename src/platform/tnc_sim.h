// The built-in TNC simulator: a command-mode TNC with a few simulated
// stations, reached by the program only through the UART it is wired to.
#pragma once

#include <memory>

#include "platform/host.h"

namespace pc {

std::unique_ptr<SerialLine> make_tnc_simulator();

}  // namespace pc
