// The editor on the headless machine. Most tests drive its commands key by
// key on the test's own thread; those that wait for keys inside a command
// (questions, boxes, the help screen) run the editor as the program.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "config/config.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "platform/machine/keys.h"
#include "terminal/terminal.h"

inline uint8_t clip_store[ED_TEXT_SIZE];

// Sets the text, leaving the rest of the state as it is.
inline void set_text(std::string_view s) {
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, s.data(), s.size());
    edit.length = uint16_t(s.size());
}

inline std::string buffer_text() { return std::string(reinterpret_cast<const char*>(text), edit.length); }

// The cursor at pos, its line as low on the screen as the text above allows.
inline void cursor_at(uint16_t pos) {
    edit.screen_row = edit.text_rows;
    ed_place_cursor(pos);
}

// One key as the editor loop hands it on: the byte at length is a blank.
inline void press(std::string_view name) {
    text[edit.length] = ' ';
    auto code = pc::key_by_name(name);
    if (!code) throw std::invalid_argument(std::string(name));
    ed_dispatch(*code);
}

inline void press_times(std::string_view name, int times) {
    for (int i = 0; i < times; ++i) press(name);
}

inline void type_keys(std::string_view s) {
    for (char c : s) {
        text[edit.length] = ' ';
        ed_dispatch(pc::key_for_char(uint8_t(c)));
    }
}

// Marks the block from..to (inclusive) as F1 and F2 would.
inline void mark(uint16_t from, uint16_t to) {
    edit.block_marked = 1;
    edit.block_start = from;
    edit.block_end = to;
}

// Lines of n bytes "Lnn" plus CR LF, n lines in all.
inline std::string numbered_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char line[8];
        std::snprintf(line, sizeof line, "L%02d\r\n", i);
        s += line;
    }
    return s;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { block_buffer = clip_store; }

    pc::Headless m;
};
