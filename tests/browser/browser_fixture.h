// The browser on a headless PC with a temporary folder as C:: files made
// below it, the selection screen run as the program, keys pressed one by
// one, and the listing read back from the page.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "config/config.h"
#include "platform/dos_fixture.h"
#include "platform/machine/keys.h"

class BrowserTest : public DosTest {
protected:
    // What dir_select gave back, kept before the exit handler frees the table.
    struct Picked {
        int16_t result;
        std::string name;
        std::string dir;
    };
    static inline Picked picked{-2, "", ""};
    static inline const char* title = " PICK A FILE ";

    static void select_once() {
        int16_t r = dir_select(title);
        picked = {r, r >= 0 ? dir_table[r].name : "", current_dir};
    }

    // dir_init as at start-up, then the screen as the program; it runs
    // until it waits for a key.
    void open(void (*program)() = select_once) {
        dir_init();
        drive_count = int16_t(dos_set_drive(current_drive));
        m.start(program);
        ASSERT_TRUE(m.run());
    }

    // A key by its name ("F10", "Alt-C", "Ctrl-D") or, failing that, the
    // characters typed; then the program runs until it waits again.
    void press(std::string_view keys) {
        if (pc::key_by_name(keys)) m.key(keys);
        else m.type(keys);
        m.run();
    }
    void press_all(std::initializer_list<std::string_view> keys) {
        for (std::string_view k : keys) press(k);
    }

    // The name shown at a page position, trailing blanks cut.
    std::string shown_at(int position) {
        int row = position % DIR_ROWS_PER_PAGE + 3;
        int col = 2 + position / DIR_ROWS_PER_PAGE * column_width;
        std::string s = m.text(row, col, 12);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The page position under the bar, -1 when none shows.
    int bar_position() {
        for (int p = 0; p < per_page; ++p) {
            int row = p % DIR_ROWS_PER_PAGE + 3;
            int col = 2 + p / DIR_ROWS_PER_PAGE * column_width;
            if (row <= 17 && col <= 80 && m.attr(row, col) == bar_attr) return p;
        }
        return -1;
    }
    std::string header() { return m.text(1, 10, 71); }

    // count files named PREFIX000.TXT and up, of one byte each
    void make_files(int count, const char* prefix = "F", const char* ext = "TXT") {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%03d.%s", prefix, i, ext);
            m.write_file(name, "x");
        }
    }
};
