// The page as the user's terminal shows it: a pure diff from the frame the
// terminal shows now to the next one, as the bytes that turn one into the
// other.
//
// Principles:
// - Unchanged cells are skipped; SGR is sent only when the rendition
//   changes; the cursor takes the cheapest move; runs of blanks are erased
//   where that is cheaper than writing them.
// - Every frame leaves the terminal in a known state: default rendition,
//   cursor at the frame's cursor (or home when it is off the page). Anything
//   that may have moved the cursor (the last column's pending wrap) makes
//   its position unknown, and the next move is absolute.
// - Page bytes are glyphs: each goes out as its code page 437 character,
//   never as a control.
// - Rows that moved up together (a window that scrolled) are scrolled on
//   the terminal, within a scroll region, rather than written again: the
//   scrolls the page had, as the machine noted them, or else, when enough
//   rows changed, the one a search of the two frames finds.
// - Only what changed is looked at: a row is compared first, and its cells
//   are worked out from the first that differs.
// - A terminal smaller than the page shows a notice instead of the page.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/pc.h"

namespace host {

constexpr int PAGE_ROWS = 25;
constexpr int PAGE_COLS = 80;

// What the terminal is asked to show.
struct Frame {
    std::array<uint8_t, VIDEO_PAGE_BYTES> page{};   // character/attribute pairs
    uint8_t cursor_row = 0;                         // 0-based, as in the BIOS data area
    uint8_t cursor_col = 0;
    uint16_t cursor_shape = 0x0607;                 // start line high, end line low
    uint8_t mode = 3;                               // 3 colour, 7 monochrome
    int rows = PAGE_ROWS;                           // the terminal's size
    int cols = PAGE_COLS;
    bool operator==(const Frame&) const = default;
};

// The terminal's capabilities, as terminfo strings (tparm syntax).
struct TermCaps {
    int colors = 8;          // below 8: a monochrome terminal
    bool am = true;          // autowrap
    bool xenl = true;        // the wrap waits for the next character
    bool bce = false;        // erasing fills with the current background
    bool ansi = true;        // ECMA-48 SGR: several attributes in one sequence
    bool modern = true;      // takes today's private modes or ignores them harmlessly
    std::string cup, home, cuf, cuf1, cub, cub1, cud1, hpa;
    std::string el, ech, clear;
    std::string sgr0, bold, blink, smul, rev, setaf, setab;
    std::string civis, cnorm;
    std::string ss, se;      // cursor style (DECSCUSR) and its reset
    std::string rmam, smam;
    std::string csr, ind, indn;   // scroll region, scroll forward (one, n lines)
    std::string smcup, rmcup;
    std::string bel;
    std::string sync_begin, sync_end;   // synchronized output
};

// An xterm-compatible terminal: the fallback when terminfo has no entry.
TermCaps xterm_caps();
// The terminal that terminfo_load found (term: its name), xterm's strings
// filling the gaps that every terminal must fill.
TermCaps terminfo_caps(std::string_view term);

enum class CursorLook { Hidden, Underline, Block };
// Hidden when off the page or when bit 5 of the start line is set; a block
// when the shape covers about half the character cell or more.
CursorLook cursor_look(const Frame& frame);

bool too_small(const Frame& frame);

// The bytes that turn the terminal from last (null: unknown, repaint all)
// into next; scrolls: the page's scrolls since last, oldest first (none
// given: the renderer looks for one itself).
std::string render_frame(const Frame* last, const Frame& next, const TermCaps& caps,
                         std::span<const pc::PageScroll> scrolls = {});

}  // namespace host
