// The renderer: two pages in, the bytes that turn the one the terminal
// shows into the next one out.
//
// The output is played on a small terminal of its own here, which knows
// only the renderer's vocabulary (SGR, cursor moves, EL and ECH, clear,
// the cursor's modes and style, autowrap off and on, synchronized output,
// a scroll region and scrolling in it, and UTF-8 of the code page 437
// glyphs); anything else in it, a control above all, is a finding. Then:
// - every cell of the page shows its byte's glyph;
// - the change from the last page ends where a repaint of the next one
//   ends: the same cells in the same renditions, the same cursor;
// - nothing shows outside the page, and the rendition is the default.
//
// Input: a byte choosing the terminal, a byte of flags, the sizes, the
// cursors, then the last page's first bytes, the scrolls of whole rows the
// next page had (when a flag says so: the renderer is told of them, and
// they need not be what the changes made) and a list of changes that make
// the next page from it.
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "platform/host/cp437.h"
#include "platform/host/render.h"

namespace {

using host::Frame;
using host::PAGE_COLS;
using host::PAGE_ROWS;
using host::TermCaps;

// The terminals the renderer meets: xterm and the ways others fall short of it.
TermCaps caps_for(uint8_t choice, bool* corner_skipped) {
    // Each case takes from xterm's set one ability or a group that belongs together, so a finding
    // points at the renderer's fallback for just that lack. A remainder of 0 leaves the set whole.
    TermCaps c = host::xterm_caps();
    *corner_skipped = false;
    // The remainder folds a byte onto ten terminals: 23 gives case 3, without colours.
    switch (choice % 10) {
    case 1: c.bce = false; break;
    case 2: c.colors = 8; break;
    case 3: c.colors = 0; break;
    case 4: c.el.clear(), c.ech.clear(); break;
    case 5: c.xenl = false; break;   // wraps at once; autowrap goes off for the corner
    case 6:
        // Without xenl the last column wraps at once, and without rmam the renderer cannot turn
        // that off. A glyph in the bottom right corner would scroll the page, so the checks are
        // told to pass over that cell.
        c.xenl = false;
        c.rmam.clear(), c.smam.clear();
        *corner_skipped = true;   // no way to write the corner without a scroll
        break;
    case 7: c.cuf.clear(), c.cuf1.clear(), c.cub.clear(), c.cub1.clear(), c.cud1.clear(), c.hpa.clear(); break;
    case 8: c.sync_begin.clear(), c.sync_end.clear(), c.ss.clear(), c.se.clear(); break;
    case 9: c.ansi = false; break;
    default: break;
    }
    return c;
}

// A colour of -1 is the terminal's default, which differs from palette colour 0. A fresh Look is
// therefore the default rendition, which SGR 0 restores and check_frame expects at the end.
struct Look {
    int fg = -1, bg = -1;
    bool bold = false, blink = false, underline = false, reverse = false;
    bool operator==(const Look&) const = default;
};

struct Cell {
    char32_t glyph = U' ';
    Look look;
    // What the eye sees: a blank shows only its background.
    Cell seen() const {
        // Underline and reverse draw with the foreground even on a blank, so such a cell is
        // compared whole. Otherwise a blank in fg 4 on bg 1 equals one in fg 7 on bg 1, which
        // leaves the renderer free to skip changes that don't show.
        if (glyph != U' ' || look.underline || look.reverse) return *this;
        Cell c;
        c.look.bg = look.bg;
        return c;
    }
    bool operator==(const Cell&) const = default;
};

// A terminal that knows the renderer's vocabulary and nothing else.
class Terminal {
public:
    Terminal(int rows, int cols, const TermCaps& caps)
        : rows_(rows), cols_(cols), caps_(caps), cells_(rows * cols), bottom_(rows - 1) {}

    void resize(int rows, int cols) {
        std::vector<Cell> cells(size_t(rows * cols));
        for (int r = 0; r < std::min(rows, rows_); ++r)
            for (int c = 0; c < std::min(cols, cols_); ++c) cells[size_t(r * cols + c)] = at(r, c);
        cells_ = std::move(cells);
        rows_ = rows;
        cols_ = cols;
        row_ = std::min(row_, rows - 1);
        col_ = std::min(col_, cols - 1);
        pending_wrap_ = false;
        top_ = 0;
        bottom_ = rows - 1;
    }

    void play(std::string_view out) {
        // Each branch moves i past what it consumed; control() and glyph() return the index after
        // their sequence, since those span several bytes.
        for (size_t i = 0; i < out.size();) {
            uint8_t b = uint8_t(out[i]);
            if (b == 0x1B) {
                i = control(out, i);
            } else if (b == '\b') {
                if (col_ > 0) --col_;
                pending_wrap_ = false;
                ++i;
            } else if (b == '\r') {
                col_ = 0;
                pending_wrap_ = false;
                ++i;
            } else if (b == '\n') {
                // A line feed keeps the column; only a carriage return goes back to column 0.
                line_feed();
                ++i;
            } else {
                i = glyph(out, i);
            }
        }
    }

    const Cell& at(int r, int c) const { return cells_[size_t(r * cols_ + c)]; }
    int row() const { return row_; }
    int col() const { return col_; }
    bool cursor_shown() const { return cursor_shown_; }
    int cursor_style() const { return cursor_style_; }
    const Look& rendition() const { return sgr_; }
    int sync_depth() const { return sync_; }
    bool whole_screen_scrolls() const { return top_ == 0 && bottom_ == rows_ - 1; }

private:
    Cell& cell(int r, int c) { return cells_[size_t(r * cols_ + c)]; }

    void line_feed() {
        pending_wrap_ = false;
        if (row_ == bottom_) {
            scroll_up(1);   // the region scrolls
        } else if (row_ < rows_ - 1) {
            ++row_;
        }
    }

    // The rows of the scroll region up by n, erased rows coming in.
    void scroll_up(int n) {
        for (int r = top_; r <= bottom_; ++r)
            for (int c = 0; c < cols_; ++c) cell(r, c) = r + n <= bottom_ ? at(r + n, c) : erased();
    }

    Cell erased() const {
        Cell c;
        // With bce an erased cell takes the current background, without it the default one. A
        // renderer that erases under a coloured background thus leaves different cells on the two
        // kinds of terminal.
        if (caps_.bce) c.look.bg = sgr_.bg;
        return c;
    }

    size_t glyph(std::string_view out, size_t i) {
        uint8_t lead = uint8_t(out[i]);
        // The lead byte gives the length of the UTF-8 sequence. A continuation byte, 80 to BF,
        // gives 0 and fails the check below.
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        FUZZ_CHECK(n != 0 && i + n <= out.size(), "byte %02X at %zu starts no character", lead, i);
        // The mask strips the length bits from the lead byte. For E2 96 88 n is 3, so E2 & 0F
        // leaves 2; adding six bits from each following byte gives 96 and then U+2588.
        char32_t ch = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            uint8_t b = uint8_t(out[i + k]);
            FUZZ_CHECK((b & 0xC0) == 0x80, "a broken character at %zu", i);
            ch = ch << 6 | (b & 0x3F);
        }
        FUZZ_CHECK(ch >= 0x20 && ch != 0x7F && glyph_known(ch), "U+%04X at %zu is no glyph of the page", unsigned(ch), i);
        // The wrap put off at the last column happens only now, before the next glyph is stored,
        // so a full bottom row scrolls only if more text follows.
        if (pending_wrap_) {
            col_ = 0;
            line_feed();
        }
        cell(row_, col_) = Cell{ch, sgr_};
        // In the last column the outcome depends on the terminal. With autowrap off the cursor
        // stays and the next glyph overwrites the cell; with xenl the wrap waits; otherwise it
        // happens at once, and on the bottom row that scrolls.
        if (col_ < cols_ - 1) {
            ++col_;
        } else if (autowrap_) {
            if (caps_.xenl) {
                pending_wrap_ = true;
            } else {
                col_ = 0;
                line_feed();
            }
        }
        return i + n;
    }

    static bool glyph_known(char32_t ch) {
        for (char32_t g : host::CP437)
            if (g == ch) return true;
        return false;
    }

    // ESC [ parameters intermediates final
    size_t control(std::string_view out, size_t i) {
        FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '[', "ESC at %zu starts no control sequence", i);
        size_t p = i + 2;
        bool priv = p < out.size() && out[p] == '?';
        if (priv) ++p;
        size_t params_at = p;
        while (p < out.size() && ((out[p] >= '0' && out[p] <= '9') || out[p] == ';')) ++p;
        std::string_view params = out.substr(params_at, p - params_at);
        bool space = p < out.size() && out[p] == ' ';
        if (space) ++p;
        FUZZ_CHECK(p < out.size(), "a control sequence cut off at %zu", i);
        char final = out[p];
        std::vector<int> n = numbers(params);
        auto first = [&](int fallback) { return n.empty() || n[0] == 0 ? fallback : n[0]; };
        pending_wrap_ = pending_wrap_ && final == 'm';
        if (priv) {
            FUZZ_CHECK(n.size() == 1 && (final == 'h' || final == 'l'), "an unknown private mode at %zu", i);
            bool on = final == 'h';
            if (n[0] == 25) cursor_shown_ = on;
            else if (n[0] == 7) autowrap_ = on;
            else if (n[0] == 2026) sync_ += on ? 1 : -1;
            else fuzz::fail("private mode %d at %zu is not the renderer's", n[0], i);
        } else if (space) {
            FUZZ_CHECK(final == 'q', "an unknown sequence with a blank at %zu", i);
            cursor_style_ = first(0);
        } else {
            switch (final) {
            case 'm': sgr(n); break;
            case 'H':
                row_ = std::min(first(1), rows_) - 1;
                col_ = std::min(n.size() > 1 && n[1] ? n[1] : 1, cols_) - 1;
                break;
            case 'J':
                FUZZ_CHECK(first(0) == 2, "only the whole screen is cleared");
                std::fill(cells_.begin(), cells_.end(), erased());
                break;
            case 'K':
                FUZZ_CHECK(first(0) == 0, "only to the line's end is erased");
                for (int c = col_; c < cols_; ++c) cell(row_, c) = erased();
                break;
            case 'X':
                for (int c = col_; c < std::min(cols_, col_ + first(1)); ++c) cell(row_, c) = erased();
                break;
            case 'r':
                top_ = std::min(first(1), rows_) - 1;
                bottom_ = std::min(n.size() > 1 && n[1] ? n[1] : rows_, rows_) - 1;
                FUZZ_CHECK(top_ < bottom_, "a scroll region of rows %d to %d at %zu", top_ + 1, bottom_ + 1, i);
                row_ = col_ = 0;   // as xterm does
                break;
            case 'S': scroll_up(first(1)); break;
            case 'C': col_ = std::min(cols_ - 1, col_ + first(1)); break;
            case 'D': col_ = std::max(0, col_ - first(1)); break;
            case 'G': col_ = std::min(first(1), cols_) - 1; break;
            default: fuzz::fail("control sequence %c at %zu is not the renderer's", final, i);
            }
        }
        return p + 1;
    }

    static std::vector<int> numbers(std::string_view params) {
        std::vector<int> n;
        // No parameters gives an empty list, while an empty place between semicolons counts as 0:
        // "1;" becomes 1 and 0.
        if (params.empty()) return n;
        int v = 0;
        for (char ch : params) {
            if (ch == ';') {
                n.push_back(v);
                v = 0;
            } else {
                v = v * 10 + (ch - '0');
            }
        }
        n.push_back(v);
        return n;
    }

    void sgr(const std::vector<int>& n) {
        // A bare ESC [ m is a reset. Otherwise codes build on the current rendition from left to
        // right: 0;1;33;44 resets, then sets bold, fg 3 and bg 4.
        if (n.empty()) sgr_ = Look{};
        for (size_t k = 0; k < n.size(); ++k) {
            int v = n[k];
            if (v == 0) sgr_ = Look{};
            else if (v == 1) sgr_.bold = true;
            else if (v == 4) sgr_.underline = true;
            else if (v == 5) sgr_.blink = true;
            else if (v == 7) sgr_.reverse = true;
            else if (v >= 30 && v <= 37) sgr_.fg = v - 30;
            else if (v == 39) sgr_.fg = -1;
            else if (v >= 40 && v <= 47) sgr_.bg = v - 40;
            else if (v == 49) sgr_.bg = -1;
            else if (v >= 90 && v <= 97) sgr_.fg = v - 90 + 8;
            else fuzz::fail("SGR %d is not the renderer's", v);
        }
    }

    int rows_, cols_;
    const TermCaps& caps_;
    std::vector<Cell> cells_;
    int top_ = 0, bottom_;   // the scroll region
    int row_ = 0, col_ = 0;
    // Set only while the cursor rests on the last column after a glyph was written there.
    bool pending_wrap_ = false;
    bool autowrap_ = true;
    bool cursor_shown_ = true;
    int cursor_style_ = 0;
    int sync_ = 0;
    Look sgr_;
};

int size_of(uint8_t b, int base) { return base - 2 + b % 8; }   // two short of the page to five over

void check_frame(const Terminal& t, const Frame& f, const TermCaps& caps, bool corner_skipped, const char* how) {
    FUZZ_CHECK(t.rendition() == Look{}, "%s: the rendition is left changed", how);
    FUZZ_CHECK(t.sync_depth() == 0, "%s: synchronized output left open", how);
    FUZZ_CHECK(t.whole_screen_scrolls(), "%s: a scroll region is left set", how);
    for (int r = 0; r < f.rows; ++r) {
        for (int c = 0; c < f.cols; ++c) {
            if (r >= PAGE_ROWS || c >= PAGE_COLS) {
                FUZZ_CHECK(t.at(r, c).glyph == U' ', "%s: %d/%d outside the page shows U+%04X", how, r, c,
                           unsigned(t.at(r, c).glyph));
                continue;
            }
            if (corner_skipped && r == f.rows - 1 && c == f.cols - 1) continue;
            uint8_t ch = f.page[size_t(r * PAGE_COLS + c) * 2];
            uint8_t attr = f.page[size_t(r * PAGE_COLS + c) * 2 + 1];
            bool invisible = (f.mode == 7 || caps.colors < 8) && (attr & 0x77) == 0;
            char32_t want = invisible ? U' ' : host::CP437[ch];
            FUZZ_CHECK(t.at(r, c).glyph == want, "%s: %d/%d shows U+%04X for byte %02X", how, r, c,
                       unsigned(t.at(r, c).glyph), ch);
        }
    }
    int want_row = f.cursor_row, want_col = f.cursor_col;
    if (want_row >= PAGE_ROWS || want_col >= PAGE_COLS) want_row = want_col = 0;
    FUZZ_CHECK(t.row() == want_row && t.col() == want_col, "%s: the cursor is at %d/%d, not %d/%d", how, t.row(),
               t.col(), want_row, want_col);
    FUZZ_CHECK(t.cursor_shown() == (host::cursor_look(f) != host::CursorLook::Hidden), "%s: the cursor is %s", how,
               t.cursor_shown() ? "shown" : "hidden");
}

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=2048")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    bool corner_skipped = false;
    const TermCaps caps = caps_for(in.byte(), &corner_skipped);
    uint8_t flags = in.byte();
    Frame last, next;
    for (int i = 0; i < VIDEO_PAGE_BYTES; i += 2) {
        last.page[size_t(i)] = ' ';
        last.page[size_t(i + 1)] = 0x07;
    }
    next.rows = size_of(in.byte(), PAGE_ROWS);
    next.cols = size_of(in.byte(), PAGE_COLS);
    last.rows = flags & 0x01 ? size_of(in.byte(), PAGE_ROWS) : next.rows;
    last.cols = flags & 0x01 ? size_of(in.byte(), PAGE_COLS) : next.cols;
    last.mode = flags & 0x02 ? 7 : 3;
    next.mode = flags & 0x04 ? 7 : 3;
    for (Frame* f : {&last, &next}) {
        f->cursor_row = uint8_t(in.byte() % 32);
        f->cursor_col = uint8_t(in.byte() % 96);
        f->cursor_shape = in.word();
    }
    const bool from_unknown = flags & 0x08;

    // The last page's first bytes, then changes: offset, length, bytes.
    std::string_view base = in.take(std::min<size_t>(in.byte() * 16, VIDEO_PAGE_BYTES));
    std::copy(base.begin(), base.end(), last.page.begin());
    next.page = last.page;
    // Scrolls as the machine notes them, one more than it keeps at most,
    // done on the next page where they move rows of it.
    std::vector<pc::PageScroll> scrolls;
    if (flags & 0x10) {
        for (int k = in.byte() % 10; k > 0; --k) {
            pc::PageScroll s{uint8_t(in.byte() % 26), uint8_t(in.byte() % 26), uint8_t(in.byte() % 26)};
            scrolls.push_back(s);
            if (s.bottom >= PAGE_ROWS || s.top > s.bottom || s.lines == 0 || s.lines > s.bottom - s.top) continue;
            uint8_t* row = next.page.data();
            std::memmove(row + s.top * PAGE_COLS * 2, row + (s.top + s.lines) * PAGE_COLS * 2,
                         size_t(s.bottom - s.top + 1 - s.lines) * PAGE_COLS * 2);
            for (int r = s.bottom - s.lines + 1; r <= s.bottom; ++r)
                for (int c = 0; c < PAGE_COLS; ++c) {
                    row[(r * PAGE_COLS + c) * 2] = ' ';
                    row[(r * PAGE_COLS + c) * 2 + 1] = 0x07;
                }
        }
    }
    while (!in.empty()) {
        size_t offset = in.word() % VIDEO_PAGE_BYTES;
        std::string_view bytes = in.take(1 + in.byte() % 64);
        for (size_t k = 0; k < bytes.size() && offset + k < VIDEO_PAGE_BYTES; ++k) next.page[offset + k] = uint8_t(bytes[k]);
    }

    Terminal repaint(next.rows, next.cols, caps);
    repaint.play(host::render_frame(nullptr, next, caps));
    if (host::too_small(next)) return 0;
    check_frame(repaint, next, caps, corner_skipped, "repaint");

    Terminal changed(last.rows, last.cols, caps);
    changed.play(host::render_frame(nullptr, last, caps));
    if (last.rows != next.rows || last.cols != next.cols) changed.resize(next.rows, next.cols);
    changed.play(host::render_frame(from_unknown ? nullptr : &last, next, caps, scrolls));
    check_frame(changed, next, caps, corner_skipped, "change");
    for (int r = 0; r < PAGE_ROWS; ++r) {
        for (int c = 0; c < PAGE_COLS; ++c) {
            if (corner_skipped && r == next.rows - 1 && c == next.cols - 1) continue;
            FUZZ_CHECK(changed.at(r, c).seen() == repaint.at(r, c).seen(),
                       "%d/%d after the change is not as repainted (U+%04X fg %d bg %d, not U+%04X fg %d bg %d)", r, c,
                       unsigned(changed.at(r, c).glyph), changed.at(r, c).look.fg, changed.at(r, c).look.bg,
                       unsigned(repaint.at(r, c).glyph), repaint.at(r, c).look.fg, repaint.at(r, c).look.bg);
        }
    }
    if (changed.cursor_shown() && caps.ss.size())
        FUZZ_CHECK(changed.cursor_style() == repaint.cursor_style(), "the cursor's style differs");
    return 0;
}
