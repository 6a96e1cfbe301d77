// File browser: the colours of the selection screen, derived from the
// settings record.
#pragma once

#include <cstdint>

extern uint8_t browse_attr;
extern uint8_t browse_dir_attr;
extern uint8_t browse_box_attr;
extern uint8_t bar_attr;
