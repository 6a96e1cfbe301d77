// The page diff as a pure function: last frame and next frame in, the
// bytes for the terminal out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/render.h"
#include "platform/host/terminfo.h"

using host::Frame;
using host::TermCaps;

namespace {

// Private mode 2026 lets a terminal hold back its display until the closing sequence, so a
// half-drawn frame is not seen.
const std::string SYNC_ON = "\x1b[?2026h";
const std::string SYNC_OFF = "\x1b[?2026l";

// The page is laid out as in video memory, character byte then attribute byte, hence the step of
// two. The cursor keeps Frame's own defaults, which is why so many expected strings end with a
// move to the top left.
Frame blank_frame(uint8_t attr = 0x07) {
    Frame f;
    for (size_t i = 0; i < f.page.size(); i += 2) {
        f.page[i] = ' ';
        f.page[i + 1] = attr;
    }
    return f;
}

// Row and column count from 0. Row 5, column 10 is cell 5 * 80 + 10 = 410, so its character is at
// byte 820 and its attribute at 821. Text that passes column 79 goes on in the next row, and the
// caller must keep it within the page.
void put(Frame& f, int row, int col, std::string_view text, uint8_t attr = 0x07) {
    for (char ch : text) {
        size_t at = size_t(row * 80 + col++) * 2;
        f.page[at] = uint8_t(ch);
        f.page[at + 1] = attr;
    }
}

// A terminal like tmux's "screen": 8 colours, no bce, no ECH, no cursor styles.
TermCaps screen_caps() {
    // An empty string means that the terminal lacks the ability. What is not cleared stays as on
    // xterm, so the scroll region is still there for the scrolling test.
    TermCaps c = host::xterm_caps();
    c.colors = 8;
    c.bce = false;
    c.ech.clear();
    c.ss.clear();
    c.sync_begin.clear();
    c.sync_end.clear();
    return c;
}

// The fields with defaults come last, so a case names them only when it needs them. An empty
// expected string means no output at all, not even the brackets.
struct DiffCase {
    const char* name;
    std::function<void(Frame&)> change;   // turns the last frame into the next
    std::string expected;                  // between the synchronized-output brackets
    TermCaps caps = host::xterm_caps();
    std::function<void(Frame&)> before = [](Frame&) {};   // the last frame's own content
    int rows = 25;
};

}  // namespace

TEST(RenderDiff, FromFrameToFrame) {
    // With xenl the wrap after the last column waits for the next character. Without it, a
    // character in the bottom-right corner scrolls the screen at once, unless rmam can turn
    // autowrap off first and smam turn it on again afterwards.
    TermCaps no_xenl = host::xterm_caps();
    no_xenl.xenl = false;
    TermCaps no_xenl_no_rmam = no_xenl;
    no_xenl_no_rmam.rmam.clear();
    no_xenl_no_rmam.smam.clear();
    // Fills the place of "before" in a case that has to reach the "rows" field behind it.
    auto none = [](Frame&) {};

    // Expected strings count from 1, so put(f, 5, 10) appears as 6;11. The way home is the
    // shortest that fits: after one character in column 0 a backspace, after the blinking B in
    // column 1 a carriage return, from further down the full home sequence. The reset at the end
    // appears only where a rendition was set. Cursor-only cases therefore have neither move nor
    // reset unless the cursor itself moved.
    const DiffCase cases[] = {
        {"one changed cell", [](Frame& f) { put(f, 5, 10, "A"); }, "\x1b[6;11H\x1b[37;40mA\x1b[H\x1b[m"},
        {"a colour change only", [](Frame& f) { put(f, 0, 0, "q", 0x1F); }, "\x1b[97;44mq\b\x1b[m"},
        {"bright yellow on blue with 16 colours", [](Frame& f) { put(f, 0, 0, "Y", 0x1E); },
         "\x1b[93;44mY\b\x1b[m"},
        {"bright yellow on blue with 8 colours: bold", [](Frame& f) { put(f, 0, 0, "Y", 0x1E); },
         "\x1b[0;1;33;44mY\b\x1b[m", screen_caps()},
        {"blink", [](Frame& f) { put(f, 0, 1, "B", 0x8C); }, "\x1b[C\x1b[0;5;91;40mB\r\x1b[m"},
        {"one SGR for a run of one rendition", [](Frame& f) { put(f, 1, 0, "ABC", 0x4F); },
         "\n\x1b[97;41mABC\x1b[H\x1b[m"},
        {"an unchanged cell between two changes is written again", [](Frame& f) { put(f, 3, 10, "AxB"); },
         "\x1b[4;11H\x1b[37;40mAxB\x1b[H\x1b[m", host::xterm_caps(), [](Frame& f) { put(f, 3, 11, "x"); }},
        {"a line down and back to its start", [](Frame& f) { put(f, 3, 5, "A"); put(f, 4, 0, "C"); },
         "\x1b[4;6H\x1b[37;40mA\n\rC\x1b[H\x1b[m"},
        {"after the last column the position is unknown", [](Frame& f) { put(f, 3, 78, "AB"); put(f, 4, 0, "C"); },
         "\x1b[4;79H\x1b[37;40mAB\x1b[5;1HC\x1b[H\x1b[m"},
        {"bottom-right cell, wrap waits: written, then an absolute move",
         [](Frame& f) { put(f, 24, 79, "Z"); }, "\x1b[25;80H\x1b[37;40mZ\x1b[H\x1b[m"},
        {"bottom-right cell, wrap does not wait: written with autowrap off",
         [](Frame& f) { put(f, 24, 79, "Z"); }, "\x1b[25;80H\x1b[?7l\x1b[37;40mZ\x1b[?7h\x1b[H\x1b[m", no_xenl},
        {"bottom-right cell on a terminal that would scroll: left alone",
         [](Frame& f) { put(f, 24, 79, "Z"); put(f, 24, 0, "Q"); },
         "\x1b[25;1H\x1b[37;40mQ\x1b[H\x1b[m", no_xenl_no_rmam},
        {"the page's bottom-right on a taller terminal is no corner", [](Frame& f) { put(f, 24, 79, "Z"); },
         "\x1b[25;80H\x1b[37;40mZ\x1b[H\x1b[m", no_xenl_no_rmam, none, 30},
        {"cursor moves", [](Frame& f) { f.cursor_row = 10; f.cursor_col = 4; }, "\x1b[11;5H"},
        {"cursor becomes a block", [](Frame& f) { f.cursor_shape = 0x0007; }, "\x1b[1 q"},
        {"cursor hidden by the start line's bit 5", [](Frame& f) { f.cursor_shape = 0x2000; }, "\x1b[?25l"},
        {"cursor hidden off the page", [](Frame& f) { f.cursor_row = 25; }, "\x1b[?25l"},
        {"cursor shown again, as an underline", [](Frame& f) { f.cursor_shape = 0x0607; },
         "\x1b[?25h\x1b[3 q", host::xterm_caps(), [](Frame& f) { f.cursor_shape = 0x2000; }},
        {"no cursor style on a terminal without one", [](Frame& f) { f.cursor_shape = 0x0007; }, "", screen_caps()},
    };
    for (const DiffCase& c : cases) {
        Frame last = blank_frame();
        last.page[0] = 'q';   // something on the page to change
        last.rows = c.rows;
        // The last frame must be complete before it is copied, so that the two frames differ only
        // in what "change" does.
        c.before(last);
        Frame next = last;
        c.change(next);
        std::string out = host::render_frame(&last, next, c.caps);
        // For screen_caps() both bracket strings are empty, and the expected text stands alone.
        std::string want = c.expected.empty() ? "" : c.caps.sync_begin + c.expected + c.caps.sync_end;
        EXPECT_EQ(out, want) << c.name;
    }
}

TEST(RenderDiff, UnchangedFrameSendsNothing) {
    Frame f = blank_frame();
    put(f, 3, 3, "HELLO", 0x1F);
    f.cursor_shape = 0x2000;
    // The same frame on both sides, hidden cursor included: not even the hide sequence or the
    // brackets are repeated.
    EXPECT_EQ(host::render_frame(&f, f, host::xterm_caps()), "");
}

TEST(RenderDiff, AttributesThatLookTheSameAreNotRedrawn) {
    // Blanks show their background only: a new foreground changes nothing.
    Frame last = blank_frame(0x07);
    // Attributes 0x07 and 0x0E share background 0, and the page holds nothing but blanks.
    Frame next = blank_frame(0x0E);
    EXPECT_EQ(host::render_frame(&last, next, host::xterm_caps()), "");
    // Next to a blank of the same background, no SGR is sent for the blank.
    Frame text_last = blank_frame();
    put(text_last, 0, 0, "AB", 0x1E);
    Frame text_next = text_last;
    put(text_next, 0, 0, "C", 0x1E);
    // Both cells change. The blank has foreground 7 where the C has 14, but both have background
    // 1, so it goes out in the C's rendition. The cursor then stands in column 2 and a carriage
    // return takes it home.
    put(text_next, 0, 1, " ", 0x17);
    EXPECT_EQ(host::render_frame(&text_last, text_next, host::xterm_caps()),
              SYNC_ON + "\x1b[93;44mC \r\x1b[m" + SYNC_OFF);
}

TEST(RenderDiff, RunsOfBlanksAreErased) {
    Frame last = blank_frame();
    put(last, 7, 0, "The quick brown fox jumps over the lazy dog and keeps running");
    put(last, 9, 0, "0123456789012345678901234567890123456789 tail");
    Frame next = blank_frame();
    // The tail stays where it was, so only the 40 digits before it turn blank. Erasing to the end
    // of the line would take the tail too, which is why this row needs the counted erase.
    put(next, 9, 40, " tail");
    // row 8: to the end of the line with EL; row 10: the middle with ECH
    std::string out = host::render_frame(&last, next, host::xterm_caps());
    // The background is set before the first erase, because a bce terminal fills erased cells with
    // the current one. No foreground is sent, since blanks do not show it, and the second erase
    // needs no new SGR.
    EXPECT_EQ(out, SYNC_ON + "\x1b[8;1H\x1b[40m\x1b[K\x1b[10;1H\x1b[40X\x1b[H\x1b[m" + SYNC_OFF);

    // Without bce the erase would show the default background: spaces instead.
    TermCaps plain = screen_caps();
    std::string spaces = host::render_frame(&last, next, plain);
    EXPECT_EQ(spaces.find("\x1b[K"), std::string::npos);
    // The 40 digits of row 10 are now overwritten one by one.
    EXPECT_NE(spaces.find(std::string(40, ' ')), std::string::npos);
}

TEST(RenderDiff, FullRepaintFromAnUnknownTerminal) {
    Frame next = blank_frame();
    put(next, 0, 0, "KORVANE", 0x1F);
    put(next, 24, 0, "status", 0x70);
    next.cursor_row = 23;
    next.cursor_col = 5;
    // A null last frame says that nothing is known of the screen, so nothing on it may be taken as
    // already right.
    std::string out = host::render_frame(nullptr, next, host::xterm_caps());
    // reset, clear to the page's common background, then what differs from it
    EXPECT_EQ(out.rfind(SYNC_ON + "\x1b[m\x1b[40m\x1b[H\x1b[2J", 0), 0u) << out;
    // The PC has blue in bit 0 and red in bit 2, ANSI the other way round. Attribute 0x1F, bright
    // white on PC blue 1, therefore becomes 97 and 44.
    EXPECT_NE(out.find("\x1b[97;44mKORVANE"), std::string::npos);
    EXPECT_NE(out.find("\x1b[25;1H\x1b[30;47mstatus"), std::string::npos);
    // cursor placed, shown and styled, rendition reset
    EXPECT_NE(out.find("\x1b[24;6H\x1b[?25h\x1b[3 q\x1b[m" + SYNC_OFF), std::string::npos) << out;
}

// In mode 7 the attribute stands for a look, not for colours: foreground 1 is an underline, 0x70
// is reverse video, bit 3 is bold and bit 7 blink. Other backgrounds have no effect, so 0x1F looks
// like 0x0F.
TEST(RenderDiff, MonochromeAttributes) {
    struct Case {
        uint8_t attr;
        std::string sgr;   // "": the cell shows as a plain blank
    } const cases[] = {
        {0x07, "\x1b[0m"},      {0x0F, "\x1b[0;1m"},    {0x01, "\x1b[0;4m"}, {0x09, "\x1b[0;1;4m"},
        {0x70, "\x1b[0;7m"},    {0xF0, "\x1b[0;5;7m"},  {0x87, "\x1b[0;5m"}, {0x00, ""},
        {0x08, ""},             {0x1F, "\x1b[0;1m"},
    };
    for (const Case& c : cases) {
        Frame last = blank_frame();
        // Mode 7 must be set before the copy, so that both frames have it and no change of mode
        // comes into the diff.
        last.mode = 7;
        put(last, 0, 0, "q");
        Frame next = last;
        put(next, 0, 0, "M", c.attr);
        std::string out = host::render_frame(&last, next, host::xterm_caps());
        if (c.sgr.empty()) {
            // With 0x00 and 0x08 the M is invisible. The q is wiped by a blank in the rendition
            // already in force, and no SGR or reset is needed.
            EXPECT_EQ(out, SYNC_ON + " \b" + SYNC_OFF) << int(c.attr);
        } else {
            // Attribute 0x07 is the terminal's plain rendition: nothing is switched on, so nothing
            // has to be reset.
            std::string reset = c.sgr == "\x1b[0m" ? "" : "\x1b[m";
            EXPECT_EQ(out, SYNC_ON + (c.sgr == "\x1b[0m" ? "" : c.sgr) + "M\b" + reset + SYNC_OFF) << int(c.attr);
        }
    }
    // A terminal without colours shows a colour page the same way.
    TermCaps mono = host::xterm_caps();
    // Here the frame stays in its colour mode, and the missing colours alone lead to the
    // monochrome renditions.
    mono.colors = 0;
    Frame last = blank_frame();
    Frame next = last;
    put(next, 0, 0, "R", 0x70);
    EXPECT_EQ(host::render_frame(&last, next, mono), SYNC_ON + "\x1b[0;7mR\b\x1b[m" + SYNC_OFF);
}

TEST(RenderDiff, PageBytesGoOutAsGlyphs) {
    Frame last = blank_frame();
    last.page[0] = 'q';
    Frame next = last;
    // Sent raw, these bytes would start a sequence, beep or move the cursor. Each must go out as
    // the picture its code has on the page.
    put(next, 0, 0, "\x1b\x07\x0d\x0a\x9b\x7f");
    std::string out = host::render_frame(&last, next, host::xterm_caps());
    std::string glyphs;
    for (char32_t ch : {U'\u2190', U'\u2022', U'\u266A', U'\u25D9', U'\u00A2', U'\u2302'}) host::append_utf8(glyphs, ch);
    // Six cells are written, so the cursor stands in column 6 and a carriage return brings it
    // home.
    EXPECT_EQ(out, SYNC_ON + "\x1b[37;40m" + glyphs + "\r\x1b[m" + SYNC_OFF);
}

// A receive window of 22 text rows above a status row, scrolled up by
// lines: one new line at its foot for each.
struct Window {
    Frame last = blank_frame();
    Frame next = blank_frame();
    explicit Window(int lines) {
        for (int r = 0; r < 22; ++r) put(last, r, 0, "line " + std::to_string(r));
        put(last, 22, 0, "status", 0x70);
        // The copy keeps the status row the same in both frames, so it must stay outside the
        // scrolled region.
        next = last;
        for (int r = 0; r < 22; ++r) put(next, r, 0, "line " + std::to_string(r + lines) + "  ");
    }
};

TEST(RenderDiff, AScrolledWindowIsScrolledNotWrittenAgain) {
    struct Case {
        const char* name;
        int lines;
        TermCaps caps;
        std::string expected;
    } const cases[] = {
        // the lines brought in take the window's black background
        {"one line", 1, host::xterm_caps(),
         "\x1b[40m\x1b[1;22r\x1b[22;1H\n\x1b[1;25r\x1b[22;1H\x1b[37mline 22\x1b[H\x1b[m"},
        {"three lines at once", 3, host::xterm_caps(),
         "\x1b[40m\x1b[1;22r\x1b[22;1H\x1b[3S\x1b[1;25r\x1b[20;1H\x1b[37mline 22\n\rline 23\n\rline 24\x1b[H\x1b[m"},
        // without bce the new line's black blanks are written as spaces
        {"a terminal that erases to its default background", 1, screen_caps(),
         "\x1b[1;22r\x1b[22;1H\n\x1b[1;25r\x1b[22;1H\x1b[37;40mline 22" + std::string(73, ' ') + "\x1b[H\x1b[m"},
    };
    for (const Case& c : cases) {
        Window w(c.lines);
        std::string out = host::render_frame(&w.last, w.next, c.caps);
        EXPECT_EQ(out, c.caps.sync_begin + c.expected + c.caps.sync_end) << c.name;
    }

    // A terminal without a scroll region gets the rows written again.
    TermCaps no_region = host::xterm_caps();
    no_region.csr.clear();
    Window w(1);
    std::string rewritten = host::render_frame(&w.last, w.next, no_region);
    EXPECT_EQ(rewritten.find("\x1b[1;22r"), std::string::npos);
    // The comparison shows that the scrolled form is the cheaper one for the same pair of frames.
    EXPECT_GT(rewritten.size(), host::render_frame(&w.last, w.next, host::xterm_caps()).size());
}

TEST(RenderDiff, TooSmallTerminalShowsANoticeUntilItGrows) {
    TermCaps caps = host::xterm_caps();
    Frame normal = blank_frame();
    put(normal, 0, 0, "PAGE");
    Frame small = normal;
    // These are the terminal's dimensions; the page itself keeps its 80 x 25 cells.
    small.rows = 20;
    small.cols = 60;
    std::string notice = host::render_frame(&normal, small, caps);
    EXPECT_NE(notice.find("KORVANE needs a terminal of at least 80 x 25."), std::string::npos);
    EXPECT_NE(notice.find("(it is 60 x 20)"), std::string::npos);
    EXPECT_NE(notice.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(notice.find("PAGE"), std::string::npos);
    // The notice is already up for this size, so it is not sent again.
    EXPECT_EQ(host::render_frame(&small, small, caps), "");

    // Narrower than the notice: its lines are broken to fit.
    Frame tiny = small;
    // "KORVANE needs a" has 15 characters, and "terminal" would make it 24, too many for 20
    // columns.
    tiny.cols = 20;
    std::string narrow = host::render_frame(&small, tiny, caps);
    EXPECT_NE(narrow.find("KORVANE needs a"), std::string::npos);
    EXPECT_EQ(narrow.find("KORVANE needs a terminal"), std::string::npos);

    // Back to full size: a full repaint.
    std::string back = host::render_frame(&small, normal, caps);
    // The page bytes are the same in both frames, yet the notice has taken their place on the
    // screen. A plain cell diff would find nothing to send and leave the notice standing.
    EXPECT_NE(back.find("\x1b[H\x1b[2J"), std::string::npos);
    EXPECT_NE(back.find("PAGE"), std::string::npos);
}

TEST(CursorLook, ShapesOfTheCell) {
    struct Case {
        uint16_t shape;
        uint8_t mode;
        host::CursorLook look;
    } const cases[] = {
        {0x0607, 3, host::CursorLook::Underline}, {0x0007, 3, host::CursorLook::Block},
        {0x0407, 3, host::CursorLook::Block},     {0x0507, 3, host::CursorLook::Underline},
        {0x0B0C, 7, host::CursorLook::Underline}, {0x000C, 7, host::CursorLook::Block},
        {0x2000, 3, host::CursorLook::Hidden},    {0x2607, 3, host::CursorLook::Hidden},
        {0x0700, 3, host::CursorLook::Block},     // end above start: wraps round the cell
    };
    for (const Case& c : cases) {
        Frame f;
        f.cursor_shape = c.shape;
        f.mode = c.mode;
        EXPECT_EQ(host::cursor_look(f), c.look) << std::hex << c.shape;
    }
}

TEST(TermCaps, FromTerminfo) {
    struct Case {
        const char* term;
        int colors;
        bool bce;
        bool has_ech;
        bool cursor_style;
        bool modern;
    } const cases[] = {
        {"xterm-256color", 16, true, true, true, true},
        {"screen", 8, false, false, true, true},   // tmux's and screen's: styles and sync are ignored there if unknown
        {"linux", 8, true, true, false, false},
        {"vt100", 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The entry is looked up by TERM, so the variable is set before the load, and the
        // capabilities are read from the entry just loaded.
        setenv("TERM", c.term, 1);
        ASSERT_TRUE(host::terminfo_load(STDOUT_FILENO)) << c.term;
        TermCaps caps = host::terminfo_caps(c.term);
        EXPECT_EQ(caps.colors, c.colors) << c.term;
        EXPECT_EQ(caps.bce, c.bce) << c.term;
        EXPECT_EQ(!caps.ech.empty(), c.has_ech) << c.term;
        EXPECT_EQ(!caps.ss.empty(), c.cursor_style) << c.term;
        // the cursor goes back to the user's own shape (DECSCUSR 0), never
        // to the steady block that terminfo's Se says for xterm
        EXPECT_EQ(caps.se, c.cursor_style ? "\x1b[0 q" : "") << c.term;
        EXPECT_EQ(caps.modern, c.modern) << c.term;
        EXPECT_EQ(!caps.sync_begin.empty(), c.modern) << c.term;
        EXPECT_TRUE(caps.ansi) << c.term;
        // The position is given from 0; the %i in the capability adds one to both numbers, so 4, 9
        // comes out as 5;10.
        EXPECT_EQ(host::terminfo_expand(caps.cup, 4, 9), "\x1b[5;10H") << c.term;   // no padding left in it
        EXPECT_EQ(caps.sgr0.find("$<"), std::string::npos) << c.term;
    }
}

// Padding is "$<", a number that may have a fraction, optional "/" or "*" marks, and ">". Only
// that form is cut out: the 0x0F between two paddings survives, and so does a "$<" with words
// behind it.
TEST(TermCaps, PaddingIsRemoved) {
    EXPECT_EQ(host::terminfo_without_padding("\x1b[%i%p1%d;%p2%dH$<5>"), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(host::terminfo_without_padding("\x1b[m$<2/>\x0f$<1.5*>"), "\x1b[m\x0f");
    EXPECT_EQ(host::terminfo_without_padding("cost $<not padding>"), "cost $<not padding>");
}

// The page's scrolls, as the machine noted them, are done without a
// search: for one window the bytes the search finds; two windows scrolled
// in one frame are both scrolled; scrolls that spare no rows (the page was
// drawn over since) leave the rows to be written.
TEST(RenderDiff, TheScrollsThePageHadAreDone) {
    const TermCaps xterm = host::xterm_caps();
    for (int lines : {1, 3}) {
        Window w(lines);
        std::vector<pc::PageScroll> told = {{0, 21, uint8_t(lines)}};
        EXPECT_EQ(host::render_frame(&w.last, w.next, xterm, told), host::render_frame(&w.last, w.next, xterm))
            << lines;
    }

    Window both(1);
    put(both.last, 23, 0, "typed one");
    put(both.last, 24, 0, "typed two");
    both.next = both.last;
    for (int r = 0; r < 22; ++r) put(both.next, r, 0, "line " + std::to_string(r + 1) + "  ");
    put(both.next, 23, 0, "typed two");
    put(both.next, 24, 0, "         ");
    std::vector<pc::PageScroll> two = {{0, 21, 1}, {23, 24, 1}};
    EXPECT_EQ(host::render_frame(&both.last, both.next, xterm, two),
              SYNC_ON + "\x1b[40m\x1b[1;22r\x1b[22;1H\n\x1b[24;25r\x1b[25;1H\n\x1b[1;25r\x1b[22;1H\x1b[37mline 22\x1b[H\x1b[m" +
                  SYNC_OFF);

    Window over(1);
    for (int r = 0; r < 22; ++r) put(over.next, r, 0, "drawn over " + std::to_string(r));
    std::string out = host::render_frame(&over.last, over.next, xterm, std::vector<pc::PageScroll>{{0, 21, 1}});
    EXPECT_EQ(out.find("\x1b[1;22r"), std::string::npos);
    EXPECT_EQ(out, host::render_frame(&over.last, over.next, xterm));
}
