// The user's terminal as the PC's screen and keyboard: the page rendered by
// diff, keys decoded into BIOS codes, the speaker handed to its output (or
// rung as the terminal's bell), and the one restore that gives the terminal
// back as it was found.
//
// Principles:
// - The terminal runs raw: Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-Z and Ctrl-\ are keys.
// - Signal handlers only set flags and wake the wait. SIGTERM, SIGHUP and
//   SIGINT end the program through its normal exit path at its next platform
//   call (while a file is being written, once the program next waits for a
//   key or for time), with status 128 + the signal's number; a second one
//   while no file is being written, or a fatal signal, restores the
//   terminal and ends the process at once.
// - terminal_restore is idempotent and async-signal-safe; it runs from the
//   normal path, atexit, the signal path and std::terminate.
#pragma once

#include <string>

#include "platform/host.h"

namespace host {

// Opens standard input as the terminal and reads its capabilities: false
// with a message for the user when standard input is no terminal.
bool terminal_open(std::string* message);
// The terminal sends Alt as the eighth bit of a character (the user says
// so): bytes from 80h up are Alt keys, not UTF-8. Before terminal_start.
void terminal_eight_bit_meta(bool on);
// False for a terminal without colours: the PC is then a monochrome one.
bool terminal_has_colour();
// The terminal window's title while the program runs (a terminal that
// keeps titles gets its own back at the end); before terminal_start.
void terminal_title(const std::string& title);
// Takes the screen: raw mode, alternate screen, keyboard modes, bracketed
// paste, the title, signals.
void terminal_start();
void terminal_restore();
pc::Host& terminal_host();
class Speaker;
// Where the speaker's tones go; null: the terminal's bell.
void terminal_speaker(Speaker* speaker);

// Text from the program for the user's own terminal: code page 437 shown
// as Unicode, controls other than line ends and tabs as their glyphs.
std::string terminal_text(const std::string& cp437);

}  // namespace host
