// Command keys: the dispatcher for function, Alt and cursor-block keys.
#pragma once

#include <cstdint>

void term_command(uint16_t key);
void term_resend_last();
