#include "terminal/terminal.h"

#include "platform/pc.h"

void term_main() { read_key(); }
