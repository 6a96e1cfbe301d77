// KORVANE: the launcher wires the virtual PC, then the program runs on it.
#include "platform/host/launcher.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) { return korvane_launch(argc, argv, term_main); }
