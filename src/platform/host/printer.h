// The printer on LPT1: a file that grows, or a command that takes the bytes.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace host {

// wiring: "FILE" (appended to) or "|COMMAND" (run through the shell once, its
// standard input fed the printed bytes). Null with a message when it cannot
// be opened.
std::unique_ptr<pc::PrinterSink> open_printer(const std::string& wiring, std::string* message);

}  // namespace host
