// Command keys: the dispatcher for function, Alt and cursor-block keys.
#pragma once

#include <cstdint>

void term_command(uint16_t key);
void term_resend_last();
// F9: a table file made by the outside converter K.EXE.
void term_convert_table();
