#include "platform/host/render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/terminfo.h"

namespace host {

namespace {

// PC colour order (blue before green, red after cyan) as ANSI colours.
constexpr std::array<int8_t, 8> PC_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int CELL_LINES_COLOR = 8;
constexpr int CELL_LINES_MONO = 14;
constexpr uint8_t CURSOR_OFF_BIT = 0x20;
// DECSCUSR styles; the PC's cursor blinks.
constexpr int STYLE_BLINKING_BLOCK = 1;
constexpr int STYLE_BLINKING_UNDERLINE = 3;
// Cells rewritten in place of a forward cursor move, at most.
constexpr int MAX_REPRINT = 8;
// What a move after an erase costs, about.
constexpr size_t MOVE_COST = 4;
// Rows a scroll must spare writing again to be worth its region, at least.
constexpr int MIN_SCROLL_GAIN = 3;
// The page's scrolls since the last frame done on the terminal, at most.
constexpr size_t MAX_SCROLLS = 8;
// Longer than any cursor move: stands for a move the terminal lacks.
constexpr size_t NO_MOVE_COST = 64;
// Each string is a printf format given the columns, then the rows; the first has no conversions
// and ignores both.
constexpr std::array<std::string_view, 2> TOO_SMALL_TEXT = {
    "KORVANE needs a terminal of at least 80 x 25.",
    "Please make this one larger (it is %d x %d).",
};
// Terminal names whose emulators take DECSCUSR and synchronized output, or
// ignore them harmlessly, when terminfo does not say.
constexpr std::array<std::string_view, 15> MODERN_TERMS = {
    "xterm", "tmux", "screen", "rxvt", "foot", "kitty", "alacritty", "wezterm",
    "st", "vte", "gnome", "konsole", "putty", "ghostty", "contour",
};

// The attributes in the terminal's terms. Equality covers every field, so fields that make no
// visible difference must be normalized first, as cell_at does for blanks.
struct Rendition {
    int8_t fg = -1;   // terminal colour 0-15; -1 the default
    int8_t bg = -1;
    bool bold = false;
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool operator==(const Rendition&) const = default;
};

struct Cell {
    char32_t glyph = U' ';
    Rendition rend;
    bool operator==(const Cell&) const = default;
};

// The background does not matter here, but underline and reverse would make a space visible, so
// such a cell must be written and not erased.
bool blank(const Cell& c) { return c.glyph == U' ' && !c.rend.underline && !c.rend.reverse; }

// A capability expanded. The plain ones every ANSI terminal has (literal
// bytes, %i, and %p1%d or %p2%d) are done here: terminfo's interpreter
// makes a formatted print of each, and a frame asks for several moves.
std::string expand(const std::string& cap, int p1, int p2 = 0) {
    std::string out;
    int add = 0;
    for (size_t i = 0; i < cap.size(); ++i) {
        if (cap[i] != '%') {
            out += cap[i];
        } else if (cap.compare(i, 2, "%i") == 0) {
            add = 1;
            ++i;
        } else if (cap.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
        } else if (cap.compare(i, 5, "%p1%d") == 0 || cap.compare(i, 5, "%p2%d") == 0) {
            out += std::to_string((cap[i + 2] == '1' ? p1 : p2) + add);
            i += 4;
        } else {
            return terminfo_expand(cap, p1, p2);
        }
    }
    return out;
}

// Mode 7 attributes carry no colours, and a terminal with fewer than 8 cannot show them; both take
// the monochrome reading.
bool monochrome(const Frame& f, const TermCaps& caps) { return f.mode == 7 || caps.colors < 8; }

// How an attribute byte shows: on a cell with a glyph, and on a blank (which
// shows nothing but its background); an invisible one shows nothing.
struct AttrLook {
    Rendition glyph;
    Rendition blank;
    bool invisible = false;
};

enum Palette { MONOCHROME, COLOURS_8, COLOURS_16 };

constexpr AttrLook look_of(uint8_t attr, Palette palette) {
    AttrLook look;
    Rendition& r = look.glyph;
    if (palette == MONOCHROME) {
        uint8_t a = attr & 0x77;
        look.invisible = a == 0x00;
        r.reverse = a == 0x70;
        r.underline = !r.reverse && (attr & 0x07) == 0x01;
        r.bold = attr & 0x08;
        r.blink = attr & 0x80;
    } else {
        int fg = attr & 0x0F;
        r.fg = int8_t(PC_TO_ANSI[size_t(fg & 7)] + ((fg & 8) && palette == COLOURS_16 ? 8 : 0));
        r.bold = (fg & 8) && palette == COLOURS_8;
        r.bg = PC_TO_ANSI[size_t((attr >> 4) & 7)];
        r.blink = attr & 0x80;
    }
    look.blank = r;
    look.blank.fg = -1;
    look.blank.bold = look.blank.blink = false;
    return look;
}

// Every attribute in every palette, worked out once: a frame looks at
// thousands of cells.
constexpr auto ATTR_LOOKS = [] {
    std::array<std::array<AttrLook, 256>, 3> looks{};
    for (Palette palette : {MONOCHROME, COLOURS_8, COLOURS_16})
        for (int attr = 0; attr < 256; ++attr) looks[size_t(palette)][size_t(attr)] = look_of(uint8_t(attr), palette);
    return looks;
}();

Cell cell_at(const Frame& f, int row, int col, const TermCaps& caps) {
    size_t at = size_t(row * PAGE_COLS + col) * 2;
    Palette palette = monochrome(f, caps) ? MONOCHROME : caps.colors >= 16 ? COLOURS_16 : COLOURS_8;
    const AttrLook& look = ATTR_LOOKS[size_t(palette)][f.page[at + 1]];
    if (look.invisible) return Cell{};
    Cell c{CP437[f.page[at]], look.glyph};
    if (blank(c)) c.rend = look.blank;
    return c;
}

using Row = std::array<Cell, PAGE_COLS>;

// Row ra of a shows as row rb of b: the same bytes in the same mode.
bool same_row(const Frame& a, int ra, const Frame& b, int rb) {
    size_t at = size_t(ra) * PAGE_COLS * 2;
    size_t bt = size_t(rb) * PAGE_COLS * 2;
    return a.mode == b.mode && std::memcmp(a.page.data() + at, b.page.data() + bt, PAGE_COLS * 2) == 0;
}

// The last column in which row ra of a and row rb of b differ (-1: none),
// eight bytes at a time.
int last_difference(const Frame& a, int ra, const Frame& b, int rb) {
    if (a.mode != b.mode) return PAGE_COLS - 1;
    const uint8_t* p = a.page.data() + size_t(ra) * PAGE_COLS * 2;
    const uint8_t* q = b.page.data() + size_t(rb) * PAGE_COLS * 2;
    for (int at = PAGE_COLS * 2 - 8; at >= 0; at -= 8) {
        uint64_t x, y;
        std::memcpy(&x, p + at, 8);
        std::memcpy(&y, q + at, 8);
        if (x != y) {
            int cell = at + 6;
            while (p[cell] == q[cell] && p[cell + 1] == q[cell + 1]) cell -= 2;
            return cell / 2;
        }
    }
    return -1;
}

// The first column in which row ra of a and row rb of b differ (PAGE_COLS:
// none), eight bytes at a time.
int first_difference(const Frame& a, int ra, const Frame& b, int rb) {
    if (a.mode != b.mode) return 0;
    const uint8_t* p = a.page.data() + size_t(ra) * PAGE_COLS * 2;
    const uint8_t* q = b.page.data() + size_t(rb) * PAGE_COLS * 2;
    for (int at = 0; at < PAGE_COLS * 2; at += 8) {
        uint64_t x, y;
        std::memcpy(&x, p + at, 8);
        std::memcpy(&y, q + at, 8);
        if (x != y) {
            while (p[at] == q[at] && p[at + 1] == q[at + 1]) at += 2;
            return at / 2;
        }
    }
    return PAGE_COLS;
}

// Rows top to bottom moved up by lines: rows top .. bottom - lines of the
// next frame are rows top + lines .. bottom of the last.
struct Scroll {
    // Rows are 0-based and both ends are included; lines of 0 means no scroll was found.
    int top = 0;
    int bottom = 0;
    int lines = 0;
};

// The scroll that spares the most rows from being written again, if one
// spares enough to be worth it.
std::optional<Scroll> find_scroll(const Frame& last, const Frame& next) {
    Scroll best;
    // One below the minimum, so that the strict comparison below accepts a gain of exactly
    // MIN_SCROLL_GAIN. On a tie the first found stays, which is the one with fewer lines.
    int best_gain = MIN_SCROLL_GAIN - 1;
    // Tries each distance that still leaves more than MIN_SCROLL_GAIN rows overlapping, and for
    // each looks for runs of rows that match at that distance.
    for (int lines = 1; lines < PAGE_ROWS - MIN_SCROLL_GAIN; ++lines) {
        for (int r = 0; r + lines < PAGE_ROWS;) {
            if (!same_row(next, r, last, r + lines)) {
                ++r;
                continue;
            }
            int top = r;
            // Counts just the rows a scroll really saves: a row that already shows the right bytes
            // where it stands, such as one of many empty rows, would cost nothing anyway.
            int gain = 0;
            for (; r + lines < PAGE_ROWS && same_row(next, r, last, r + lines); ++r)
                if (!same_row(next, r, last, r)) ++gain;
            if (gain > best_gain) {
                best_gain = gain;
                // r is now one past the run. If rows 2 to 9 match the old rows 3 to 10, r is 10
                // and the region is 2 to 10, moved by 1.
                best = {top, r - 1 + lines, lines};
            }
        }
    }
    if (best.lines == 0) return std::nullopt;
    return best;
}

// The scrolls done on the terminal, in order, and for each row the row of
// the last frame that it shows after them (-1: an empty line brought in).
struct ScrollPlan {
    std::array<Scroll, MAX_SCROLLS> scrolls{};
    size_t count = 0;
    std::array<int, PAGE_ROWS> from{};

    ScrollPlan() {
        for (int r = 0; r < PAGE_ROWS; ++r) from[size_t(r)] = r;
    }
    void add(const Scroll& s) {
        scrolls[count++] = s;
        for (int r = s.top; r <= s.bottom; ++r)
            from[size_t(r)] = r + s.lines <= s.bottom ? from[size_t(r + s.lines)] : -1;
    }
    // Rows that show what they should with the plan done, and no more.
    int rows_shown(const Frame& last, const Frame& next) const {
        int n = 0;
        for (int r = 0; r < PAGE_ROWS; ++r)
            if (from[size_t(r)] >= 0 && same_row(next, r, last, from[size_t(r)])) ++n;
        return n;
    }
};

// The page's own scrolls when they spare enough rows from being written
// again; without them, when enough rows changed for a scroll to pay, the
// one a search finds.
ScrollPlan plan_scrolls(const Frame& last, const Frame& next, std::span<const pc::PageScroll> noted) {
    ScrollPlan plan;
    if (noted.empty()) {
        int changed = 0;
        for (int r = 0; r < PAGE_ROWS && changed < MIN_SCROLL_GAIN; ++r)
            if (!same_row(next, r, last, r)) ++changed;
        if (changed < MIN_SCROLL_GAIN) return plan;
        if (std::optional<Scroll> found = find_scroll(last, next)) plan.add(*found);
        return plan;
    }
    for (const pc::PageScroll& s : noted) {
        // Only a scroll that moves rows of the page is one.
        if (plan.count == MAX_SCROLLS || s.bottom >= PAGE_ROWS || s.top > s.bottom || s.lines == 0 ||
            s.lines > s.bottom - s.top)
            continue;
        plan.add({s.top, s.bottom, s.lines});
    }
    if (plan.rows_shown(last, next) - ScrollPlan().rows_shown(last, next) < MIN_SCROLL_GAIN) return ScrollPlan();
    return plan;
}

// Writing want with the current rendition looks the same as with its own.
bool shows_as(const Rendition& current, const Cell& want) {
    if (current == want.rend) return true;
    // A blank hides foreground, bold and blink, so only the background has to agree; underline or
    // reverse in force would show on it.
    return blank(want) && current.bg == want.rend.bg && !current.underline && !current.reverse;
}

bool on_page(int row, int col) { return row >= 0 && row < PAGE_ROWS && col >= 0 && col < PAGE_COLS; }

struct Position {
    int row;
    int col;
};

// Where a frame leaves the cursor.
Position final_position(const Frame& f) {
    // A cursor off the page is hidden but still parked at a known place, so that the next frame
    // can start its moves from there.
    if (on_page(f.cursor_row, f.cursor_col)) return {f.cursor_row, f.cursor_col};
    return {0, 0};
}

class Painter {
public:
    Painter(const TermCaps& caps, int cols) : caps_(caps), cols_(cols) {}

    std::string out;
    // row and col are known or unknown together; while unknown, move uses only absolute
    // positioning.
    int row = -1;   // -1: unknown
    int col = -1;
    // Starts as the default, which holds because render_frame ends each painted frame with
    // reset_rendition and sends sgr0 before a full one.
    Rendition sgr;

    // shown: what row r shows now.
    void move(int r, int c, const Row& shown) {
        if (row == r && col == c) return;
        std::string best = expand(caps_.cup, r, c);
        auto consider = [&best](std::string s) {
            if (s.size() < best.size()) best = std::move(s);
        };
        if (r == 0 && c == 0 && !caps_.home.empty()) consider(caps_.home);
        if (row >= 0 && col >= 0) {
            if (r == row) {
                consider(horizontal(r, col, c, shown));
            } else if (r == row + 1 && !caps_.cud1.empty()) {
                consider(caps_.cud1 + horizontal(r, col, c, shown));
                consider("\r" + caps_.cud1 + horizontal(r, 0, c, shown));
            }
        }
        out += best;
        row = r;
        col = c;
    }

    void set_rendition(const Rendition& want) {
        if (sgr == want) return;
        if (caps_.ansi) {
            std::string params;
            auto add = [&params](int n) {
                if (!params.empty()) params += ';';
                params += std::to_string(n);
            };
            bool same_flags = sgr.bold == want.bold && sgr.blink == want.blink &&
                              sgr.underline == want.underline && sgr.reverse == want.reverse;
            if (same_flags) {
                if (sgr.fg != want.fg) add(want.fg < 0 ? 39 : want.fg < 8 ? 30 + want.fg : 90 + want.fg - 8);
                if (sgr.bg != want.bg) add(want.bg < 0 ? 49 : 40 + want.bg);
            } else {
                add(0);
                if (want.bold) add(1);
                if (want.underline) add(4);
                if (want.blink) add(5);
                if (want.reverse) add(7);
                if (want.fg >= 0) add(want.fg < 8 ? 30 + want.fg : 90 + want.fg - 8);
                if (want.bg >= 0) add(40 + want.bg);
            }
            out += "\x1b[" + params + "m";
        } else {
            out += caps_.sgr0;
            if (want.bold) out += caps_.bold;
            if (want.underline) out += caps_.smul;
            if (want.blink) out += caps_.blink;
            if (want.reverse) out += caps_.rev;
            if (want.fg >= 0) out += expand(caps_.setaf, want.fg);
            if (want.bg >= 0) out += expand(caps_.setab, want.bg);
        }
        sgr = want;
    }

    void reset_rendition() {
        // Sending nothing when already at the default lets an unchanged frame come out empty.
        if (sgr == Rendition{}) return;
        out += caps_.ansi ? "\x1b[m" : caps_.sgr0;
        sgr = Rendition{};
    }

    // Writes at the current position, so the caller moves there first.
    void put(const Cell& cell) {
        if (!shows_as(sgr, cell)) set_rendition(cell.rend);
        append_utf8(out, cell.glyph);
        ++col;
        // cols_ is the terminal's width, not the page's: on a wider terminal the position stays
        // known after the page's last column.
        if (col >= cols_) row = col = -1;   // the last column: a wrap may be pending
    }

private:
    // The cheapest move along the row, or a move no cheaper than any.
    std::string horizontal(int r, int from, int to, const Row& shown) const {
        if (to == from) return "";
        std::string best = caps_.hpa.empty() ? std::string(NO_MOVE_COST, ' ') : expand(caps_.hpa, to);
        auto consider = [&best](std::string s) {
            if (s.size() < best.size()) best = std::move(s);
        };
        if (to > from) {
            int n = to - from;
            if (n == 1 && !caps_.cuf1.empty()) consider(caps_.cuf1);
            if (!caps_.cuf.empty()) consider(expand(caps_.cuf, n));
            if (n <= MAX_REPRINT) {
                std::string again;
                bool ok = true;
                for (int c = from; c < to && ok; ++c) {
                    const Cell& cell = shown[size_t(c)];
                    ok = shows_as(sgr, cell);
                    append_utf8(again, cell.glyph);
                }
                if (ok) consider(again);
            }
        } else {
            int n = from - to;
            if (!caps_.cub1.empty() && n <= 4) {
                std::string back;
                for (int i = 0; i < n; ++i) back += caps_.cub1;
                consider(back);
            }
            if (!caps_.cub.empty()) consider(expand(caps_.cub, n));
            if (to == 0) consider("\r");
            else if (!caps_.cuf.empty()) consider("\r" + expand(caps_.cuf, to));
        }
        return best;
    }

    const TermCaps& caps_;
    int cols_;
};

std::string too_small_screen(const Frame& next, const TermCaps& caps) {
    std::vector<std::string> lines;
    for (std::string_view text : TOO_SMALL_TEXT) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, std::string(text).c_str(), next.cols, next.rows);
        std::string line = buffer;
        // Break at blanks to fit the width.
        int width = std::max(1, next.cols - 1);
        while (int(line.size()) > width) {
            size_t cut = line.rfind(' ', size_t(width));
            if (cut == std::string::npos || cut == 0) cut = size_t(width);
            lines.push_back(line.substr(0, cut));
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(line);
    }
    std::string out = caps.sgr0 + caps.clear + caps.civis;
    int top = std::max(0, (next.rows - int(lines.size())) / 2);
    for (size_t i = 0; i < lines.size() && top + int(i) < next.rows; ++i) {
        int left = std::max(0, (next.cols - int(lines[i].size())) / 2);
        out += expand(caps.cup, top + int(i), left) + lines[i];
    }
    return out;
}

void show_cursor(Painter& p, const Frame* last, const Frame& next, const TermCaps& caps) {
    CursorLook now = cursor_look(next);
    bool known = last != nullptr;
    CursorLook before = known ? cursor_look(*last) : CursorLook::Hidden;
    if (now == CursorLook::Hidden) {
        if (!known || before != CursorLook::Hidden) p.out += caps.civis;
        return;
    }
    if (!known || before == CursorLook::Hidden) p.out += caps.cnorm;
    if (!caps.ss.empty() && (!known || before != now))
        p.out += expand(caps.ss, now == CursorLook::Block ? STYLE_BLINKING_BLOCK : STYLE_BLINKING_UNDERLINE);
}

// The blank most of the page shows: the screen is cleared to it.
Rendition common_blank(const Frame& next, const TermCaps& caps) {
    // One counter for each background from -1 to 7, shifted up by one. Only blanks count, as they
    // are the cells that clearing spares; with none, the first counter wins and the result is the
    // default background.
    std::array<int, 9> counts{};
    for (int r = 0; r < PAGE_ROWS; ++r) {
        for (int col = 0; col < PAGE_COLS; ++col) {
            Cell c = cell_at(next, r, col, caps);
            if (blank(c)) ++counts[size_t(c.rend.bg + 1)];
        }
    }
    int best = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    Rendition r;
    r.bg = int8_t(best - 1);
    return r;
}

bool modern_term(std::string_view term) {
    // Matches by prefix, so "xterm-256color" counts as "xterm".
    for (std::string_view name : MODERN_TERMS)
        if (term.substr(0, name.size()) == name) return true;
    return false;
}

}  // namespace

// Strings are in terminfo's parameter language and go through terminfo_expand where they take
// numbers; %i turns the 0-based row and column into the terminal's 1-based ones. terminfo_caps
// also draws its fallbacks from here.
TermCaps xterm_caps() {
    TermCaps c;
    c.colors = 16;
    c.am = c.xenl = c.bce = c.ansi = true;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.home = "\x1b[H";
    c.cuf = "\x1b[%p1%dC";
    c.cuf1 = "\x1b[C";
    c.cub = "\x1b[%p1%dD";
    c.cub1 = "\b";
    c.cud1 = "\n";
    c.hpa = "\x1b[%i%p1%dG";
    c.el = "\x1b[K";
    c.ech = "\x1b[%p1%dX";
    c.clear = "\x1b[H\x1b[2J";
    c.sgr0 = "\x1b[m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.smul = "\x1b[4m";
    c.rev = "\x1b[7m";
    // Three ranges: below 8 gives 30 + n, below 16 gives 90 + n - 8, and the rest use the
    // 256-colour form. Colour 11 becomes 93. set_rendition uses this only when ansi is off.
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.civis = "\x1b[?25l";
    c.cnorm = "\x1b[?25h";
    c.ss = "\x1b[%p1%d q";
    c.se = "\x1b[0 q";
    c.rmam = "\x1b[?7l";
    c.smam = "\x1b[?7h";
    c.csr = "\x1b[%i%p1%d;%p2%dr";
    c.ind = "\n";
    c.indn = "\x1b[%p1%dS";
    c.smcup = "\x1b[?1049h";
    c.rmcup = "\x1b[?1049l";
    c.bel = "\a";
    c.sync_begin = "\x1b[?2026h";
    c.sync_end = "\x1b[?2026l";
    return c;
}

TermCaps terminfo_caps(std::string_view term) {
    const TermCaps x = xterm_caps();
    TermCaps c;
    auto take = [](const char* name, const std::string& fallback) {
        std::string s = terminfo_string(name);
        return s.empty() ? fallback : s;
    };
    int colors = terminfo_number("colors");
    c.colors = colors >= 16 ? 16 : colors >= 8 ? 8 : 0;
    c.am = terminfo_flag("am");
    c.xenl = terminfo_flag("xenl");
    c.bce = terminfo_flag("bce");
    // The essentials fall back to xterm's; a missing optional one stays missing.
    c.cup = take("cup", x.cup);
    c.clear = take("clear", x.clear);
    c.sgr0 = take("sgr0", x.sgr0);
    c.home = terminfo_string("home");
    c.cuf = terminfo_string("cuf");
    c.cuf1 = terminfo_string("cuf1");
    c.cub = terminfo_string("cub");
    c.cub1 = terminfo_string("cub1");
    c.cud1 = terminfo_string("cud1");
    c.hpa = terminfo_string("hpa");
    c.el = terminfo_string("el");
    c.ech = terminfo_string("ech");
    c.bold = terminfo_string("bold");
    c.blink = terminfo_string("blink");
    c.smul = terminfo_string("smul");
    c.rev = terminfo_string("rev");
    c.setaf = terminfo_string("setaf");
    c.setab = terminfo_string("setab");
    c.civis = terminfo_string("civis");
    c.cnorm = terminfo_string("cnorm");
    c.rmam = terminfo_string("rmam");
    c.smam = terminfo_string("smam");
    c.csr = terminfo_string("csr");
    c.ind = terminfo_string("ind");
    c.indn = terminfo_string("indn");
    c.smcup = terminfo_string("smcup");
    c.rmcup = terminfo_string("rmcup");
    c.bel = take("bel", x.bel);
    c.ansi = c.cup.rfind("\x1b[", 0) == 0;
    if (c.setaf.empty() || c.setab.empty()) c.colors = 0;
    bool modern = c.ansi && modern_term(term);
    c.modern = modern;
    c.ss = terminfo_string("Ss");
    c.se = terminfo_string("Se");
    if (c.ss.empty() && modern) c.ss = x.ss;
    // DECSCUSR 0 gives the cursor back as the user has it; terminfo's Se
    // is often a steady block (2), which is no one's default.
    if (!c.ss.empty() && (c.se.empty() || c.ss == x.ss)) c.se = x.se;
    std::string sync = terminfo_string("Sync");
    if (!sync.empty()) {
        c.sync_begin = expand(sync, 1);
        c.sync_end = expand(sync, 0);
    } else if (modern) {
        c.sync_begin = x.sync_begin;
        c.sync_end = x.sync_end;
    }
    return c;
}

bool too_small(const Frame& frame) { return frame.rows < PAGE_ROWS || frame.cols < PAGE_COLS; }

// The high byte of cursor_shape holds the start line, the low byte the end line. In a colour mode
// 0x0607 covers 2 of 8 lines and is an underline; 0x0007 covers all 8 and is a block. Half the
// cell or more counts as a block.
CursorLook cursor_look(const Frame& frame) {
    if (!on_page(frame.cursor_row, frame.cursor_col)) return CursorLook::Hidden;
    int start = frame.cursor_shape >> 8;
    int end = frame.cursor_shape & 0x1F;
    if (start & CURSOR_OFF_BIT) return CursorLook::Hidden;
    start &= 0x1F;
    int height = frame.mode == 7 ? CELL_LINES_MONO : CELL_LINES_COLOR;
    // An end above the start wraps round the cell: most of it shows.
    int covered = end >= start ? end - start + 1 : height;
    return covered * 2 >= height ? CursorLook::Block : CursorLook::Underline;
}

std::string render_frame(const Frame* last, const Frame& next, const TermCaps& caps,
                         std::span<const pc::PageScroll> scrolls) {
    if (too_small(next)) {
        if (last && too_small(*last) && last->rows == next.rows && last->cols == next.cols) return "";
        return caps.sync_begin + too_small_screen(next, caps) + caps.sync_end;
    }
    const bool full = !last || too_small(*last) || last->rows != next.rows || last->cols != next.cols;
    Painter p(caps, next.cols);
    Rendition fill;
    if (full) {
        fill = caps.bce ? common_blank(next, caps) : Rendition{};
        p.out += caps.sgr0;
        p.set_rendition(fill);
        p.out += caps.clear;
        p.row = p.col = 0;
    } else {
        Position at = final_position(*last);
        p.row = at.row;
        p.col = at.col;
    }

    // Which row of the last frame each row shows now (-1: an empty line
    // the terminal brought in, in the rendition fill).
    ScrollPlan plan;
    if (full) {
        plan.from.fill(-1);
    } else if (!caps.csr.empty() && !caps.ind.empty() && last->mode == next.mode) {
        plan = plan_scrolls(*last, next, scrolls);
    }
    const std::array<int, PAGE_ROWS>& from = plan.from;
    if (plan.count > 0) {
        // The lines brought in take the current background where the
        // terminal erases with it: the one the new rows' blanks show.
        fill = Rendition{};
        if (caps.bce) {
            for (int r = 0; r < PAGE_ROWS && fill == Rendition{}; ++r) {
                if (from[size_t(r)] >= 0) continue;
                for (int c = 0; c < PAGE_COLS; ++c) {
                    Cell cell = cell_at(next, r, c, caps);
                    if (blank(cell)) {
                        fill = cell.rend;
                        break;
                    }
                }
            }
        }
        p.set_rendition(fill);
        for (size_t i = 0; i < plan.count; ++i) {
            const Scroll& scroll = plan.scrolls[i];
            p.out += expand(caps.csr, scroll.top, scroll.bottom);
            p.out += expand(caps.cup, scroll.bottom, 0);
            if (scroll.lines > 1 && !caps.indn.empty()) {
                p.out += expand(caps.indn, scroll.lines);
            } else {
                for (int k = 0; k < scroll.lines; ++k) p.out += caps.ind;
            }
        }
        p.out += expand(caps.csr, 0, next.rows - 1);
        p.row = p.col = -1;   // setting the region may move the cursor home
    }

    // Row by row: a row that shows what it should already is passed over
    // whole; in the others only the cells from the first that changed to
    // the last are worked out (and those a move may write again before
    // them), unless a run of blanks that changed goes on behind the last.
    Row want, shown;
    for (int r = 0; r < PAGE_ROWS; ++r) {
        int was = from[size_t(r)];
        int first = was < 0 ? 0 : first_difference(next, r, *last, was);
        if (first == PAGE_COLS) continue;
        int end_col = was < 0 ? PAGE_COLS : last_difference(next, r, *last, was) + 1;
        int from_col = std::max(0, first - MAX_REPRINT);
        auto work_out = [&](int from, int to) {
            for (int c = from; c < to; ++c) want[size_t(c)] = cell_at(next, r, c, caps);
            if (was >= 0)
                for (int c = from; c < to; ++c) shown[size_t(c)] = cell_at(*last, was, c, caps);
        };
        if (was < 0) shown.fill(Cell{U' ', fill});
        work_out(from_col, end_col);
        for (int c = first; c < end_col; ++c) {
            const Cell& w = want[size_t(c)];
            Cell* s = &shown[size_t(c)];
            if (*s == w) continue;

            if (blank(w) && (caps.bce || w.rend.bg < 0)) {
                // the rest of the row for the run, once
                work_out(end_col, PAGE_COLS);
                end_col = PAGE_COLS;
                int end = c;
                while (end + 1 < PAGE_COLS && want[size_t(end + 1)] == w) ++end;
                int last_dirty = c;
                for (int k = c; k <= end; ++k)
                    if (shown[size_t(k)] != w) last_dirty = k;
                size_t write_cost = size_t(last_dirty - c + 1);
                bool to_line_end = end == PAGE_COLS - 1 && (next.cols == PAGE_COLS || w.rend.bg < 0);
                if (to_line_end && !caps.el.empty() && caps.el.size() < write_cost) {
                    p.move(r, c, shown);
                    if (!shows_as(p.sgr, w)) p.set_rendition(w.rend);
                    p.out += caps.el;
                    std::fill(s, s + (PAGE_COLS - c), w);
                    break;
                }
                std::string erase = expand(caps.ech, last_dirty - c + 1);
                if (!erase.empty() && erase.size() + MOVE_COST < write_cost) {
                    p.move(r, c, shown);
                    if (!shows_as(p.sgr, w)) p.set_rendition(w.rend);
                    p.out += erase;
                    std::fill(s, s + (last_dirty - c + 1), w);
                    c = last_dirty;
                    continue;
                }
            }

            // The terminal's bottom-right cell: an autowrap that does not
            // wait would scroll the screen.
            bool corner = r == next.rows - 1 && c == next.cols - 1;
            if (corner && caps.am && !caps.xenl && caps.rmam.empty()) continue;
            p.move(r, c, shown);
            bool wrap_off = corner && caps.am && !caps.xenl;
            if (wrap_off) p.out += caps.rmam;
            p.put(w);
            if (wrap_off) p.out += caps.smam;
            *s = w;
        }
    }

    // Every row now shows the next frame (a skipped bottom-right cell lies
    // past any column a move reprints).
    // (a move writes again only cells before the one it goes to)
    Position at = final_position(next);
    for (int c = std::max(0, at.col - MAX_REPRINT); c < at.col; ++c) shown[size_t(c)] = cell_at(next, at.row, c, caps);
    p.move(at.row, at.col, shown);
    show_cursor(p, full ? nullptr : last, next, caps);
    p.reset_rendition();
    if (p.out.empty()) return "";
    return caps.sync_begin + p.out + caps.sync_end;
}

}  // namespace host
