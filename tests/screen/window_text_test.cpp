// Received text put into a window a run at a time: the same page and the
// same teletype cursor as the bytes put one by one.
#include <gtest/gtest.h>

#include <string>

#include "screen/screen.h"
#include "screen_fixture.h"

namespace {

struct Outcome {
    std::string page;
    int row, col;
};

struct Case {
    const char* name;
    int top, left, bottom, right, style;
    int row, col;   // teletype cursor before the text; -1 keeps the window's own
    int length;
};

// Text without controls, every byte from blank up, so a misplaced cell shows.
std::string text_of(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += char(' ' + i % 224);
    return text;
}

Outcome put(pc::Headless& m, const Case& c, bool as_run) {
    fill_pattern(m);
    put_cursor(9, 17);
    Window* w = win_open(c.top, c.left, c.bottom, c.right, c.style, 0x1F, 0x2E);
    if (c.row >= 0) w->row = uint8_t(c.row);
    if (c.col >= 0) w->col = uint8_t(c.col);
    std::string text = text_of(c.length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (as_run) {
        win_put_text(w, bytes, c.length);
    } else {
        for (int i = 0; i < c.length; ++i) win_putc(w, bytes[i], WIN_CURSOR_NONE);
    }
    Outcome out{page_snapshot(m), w->row, w->col};
    EXPECT_EQ(m.cursor_row(), 9) << c.name;   // the hardware cursor stays
    EXPECT_EQ(m.cursor_col(), 17) << c.name;
    win_close(w);
    return out;
}

TEST(WindowText, RunIsTheBytesOneByOne) {
    pc::Headless m;
    const Case cases[] = {
        {"short run in the receive area", 1, 1, 22, 80, 0, -1, -1, 7},
        {"run up to the right edge", 1, 1, 22, 80, 0, 3, 75, 6},
        {"run across the right edge", 1, 1, 22, 80, 0, 3, 75, 10},
        {"run across the edge of the last row scrolls", 1, 1, 22, 80, 0, 22, 78, 10},
        {"many rows and scrolls", 1, 1, 22, 80, 0, 20, 1, 400},
        {"framed dialog", 5, 10, 9, 20, 1, -1, -1, 40},
        {"one column wide", 3, 40, 6, 40, 0, -1, -1, 9},
        {"wider than the page: cells run into the next row", 2, 70, 4, 90, 0, -1, -1, 30},
        {"below the page: cells past it are dropped", 24, 1, 27, 80, 0, 26, 1, 100},
        {"column 0: the general writer puts it at the hardware cursor", 3, 1, 6, 80, 0, -1, 0, 5},
        {"empty run", 1, 1, 22, 80, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        Outcome single = put(m, c, false);
        Outcome run = put(m, c, true);
        EXPECT_EQ(run.page, single.page) << c.name;
        EXPECT_EQ(run.row, single.row) << c.name;
        EXPECT_EQ(run.col, single.col) << c.name;
    }
}

}  // namespace
