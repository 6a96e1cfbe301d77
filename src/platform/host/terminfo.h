// The terminfo layer, kept apart: term.h defines a macro for every
// capability's long name.
#pragma once

#include <string>

namespace host {

// Loads the entry of $TERM for the terminal on fd; false when there is none.
bool terminfo_load(int fd);
// A capability of the loaded entry: "" / -1 / false when absent.
std::string terminfo_string(const char* name);
int terminfo_number(const char* name);
bool terminfo_flag(const char* name);
// Padding ("$<5>") is for tputs on slow hardware terminals: written as it
// stands it would show, so strings come without it.
std::string terminfo_without_padding(std::string cap);
// A parameterized capability expanded; "" when cap is empty.
std::string terminfo_expand(const std::string& cap, int p1, int p2 = 0);

}  // namespace host
