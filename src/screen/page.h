// The text page as the screen writer and the windows store into it. Only
// screen/ includes this: the video state is theirs alone.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "screen/screen.h"

extern VideoState video;

constexpr int PAGE_COLS = 80;
constexpr int CELL_BYTES = 2;
constexpr int ROW_BYTES = PAGE_COLS * CELL_BYTES;

// Cells in one colour from a 1-based place on, column after column, for
// teletype output, the most common write of all. False, and nothing
// stored, before the page is known or when a cell would lie off the page
// or the place is the hardware cursor's (row or column 0): the general
// writer decides those.
inline bool page_put_cells(int row, int col, const uint8_t* chars, int count, uint8_t attr) {
    int first = (row - 1) * ROW_BYTES + (col - 1) * CELL_BYTES;
    int last = first + (count - 1) * CELL_BYTES;
    if (!video.video_ready || row <= 0 || col <= 0 || last + 1 >= VIDEO_PAGE_BYTES) return false;
    uint8_t* cell = video.video_base + first;
    for (int i = 0; i < count; ++i, cell += CELL_BYTES) {
        cell[0] = chars[i];
        cell[1] = attr;
    }
    return true;
}
