// The launcher: reads the options, wires the virtual PC to the host
// (terminal, serial lines, drives, printer), runs the program and restores
// the user's terminal on every way out.
#pragma once

int korvane_launch(int argc, char** argv, void (*program)());
