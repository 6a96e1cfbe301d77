// KORVANE: the launcher wires the virtual PC, then the program runs on it.
#include <cstdio>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "config/config.h"
#include "platform/host/launcher.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "terminal/terminal.h"

namespace {

constexpr char BROWSER_TEST_TITLE[] = " BROWSER TEST ";
constexpr char BROWSER_TEST_AGAIN[] = "Any key: the browser again. Esc: the end.";
constexpr uint8_t KEY_ESC = 0x1B;

// For the tests only (--browser-test): the file browser alone, until the
// commands that open it are part of the terminal. The settings' colours
// are used when KORVANE.CFG is there.
void browser_test_main() {
    con_clear_screen();
    dir_init();
    drive_count = int16_t(dos_set_drive(current_drive));
    if (DosFile* f = dos_fopen("KORVANE.CFG", "rb")) {
        dos_fclose(f);
        cfg_load();
    }
    cfg_derive_colors();
    for (;;) {
        dir_set_mask("*.*");
        dir_build();
        int16_t chosen = dir_select(BROWSER_TEST_TITLE);
        con_clear_screen();
        char said[160];
        if (chosen >= 0)
            std::snprintf(said, sizeof said, "Chosen: %s in %s", dir_table[chosen].name, current_dir);
        else
            std::snprintf(said, sizeof said, "Cancelled (%d) in %s", chosen, current_dir);
        scr_write(1, 1, said, 0);
        scr_write(3, 1, BROWSER_TEST_AGAIN, 0);
        if (uint8_t(read_key()) == KEY_ESC) dos_exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) { return korvane_launch(argc, argv, term_main, browser_test_main); }
