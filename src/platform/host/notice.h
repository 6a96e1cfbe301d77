// Telling the operator something that concerns the machine, not the
// program (a serial device gone, and back): once, without disturbing the
// program's screen for long.
#pragma once

#include <string>

namespace host {

// Before the screen is up: written to standard error. While it is up: a
// one-line notice over the bottom row for a few seconds.
void notice(const std::string& text);

}  // namespace host
