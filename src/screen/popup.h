// Pop-up box: a short message or question centred on the screen; one key
// closes it.
#pragma once

#include <cstdint>

// Lines, ended by a pointer to an empty string; a line starting with "-"
// is drawn as a rule.
using PopupBox = const char* const*;

// Attribute 0 selects 4Fh. Returns an ordinary key in the low byte, an
// extended key's scan code in the high byte.
uint16_t popup_box(PopupBox lines, uint8_t attr);
