// Helpers for the screen tests: a page full of distinct cells, so that a
// cell written or restored wrongly shows, and its snapshot.
#pragma once

#include <cstdint>
#include <string>

#include "platform/headless/headless.h"
#include "platform/pc.h"

// Every cell a different character and attribute, row by row.
inline void fill_pattern(pc::Headless& m) {
    uint8_t* p = m.page();
    for (int i = 0; i < VIDEO_PAGE_BYTES / 2; ++i) {
        p[i * 2] = uint8_t('!' + i % 90);
        p[i * 2 + 1] = uint8_t(1 + i % 126);
    }
}

inline std::string page_snapshot(pc::Headless& m) {
    const uint8_t* p = m.page();
    return std::string(reinterpret_cast<const char*>(p), VIDEO_PAGE_BYTES);
}

// 1-based, as the screen calls count.
inline void put_cursor(int row, int col) { bios_set_cursor(uint8_t(row - 1), uint8_t(col - 1)); }
