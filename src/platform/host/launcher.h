// The launcher: reads the options, wires the virtual PC to the host
// (terminal, serial lines, drives, printer), runs the program and restores
// the user's terminal on every way out.
#pragma once

// browser_test: what --browser-test runs instead of the program (tests only).
int korvane_launch(int argc, char** argv, void (*program)(), void (*browser_test)() = nullptr);
