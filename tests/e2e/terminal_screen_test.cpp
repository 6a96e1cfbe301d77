// The page in a real terminal (tmux): every code page 437 glyph where it
// belongs, in its attributes, no page byte acting as a control; the notice
// for a terminal too small; the one-line notices over the bottom row.
#include <gtest/gtest.h>

#include "support/e2e_fixture.h"
#include "platform/host/cp437.h"
#include "platform/host/diagnostics.h"

using e2e::KEYTEST_READY;
using e2e::KORVANE;

namespace {

std::string glyph(int ch) {
    std::string s;
    host::append_utf8(s, host::CP437[size_t(ch)]);
    return s;
}

// What the terminal holds for each block's attribute; a blank shows no
// foreground, so only the rest counts there.
e2e::Attr expected_attr(int block, bool mono) {
    e2e::Attr a;
    if (mono) {
        a.bold = block == 1;
        a.underline = block == 2;
        a.reverse = block == 3;
        return a;
    }
    const int fg[] = {7, 15, 11, 0};   // 07h, 1Fh, 4Eh, F0h in terminal colours
    const int bg[] = {0, 4, 1, 7};
    a.fg = fg[block];
    a.bg = bg[block];
    a.blink = block == 3;
    return a;
}

e2e::Attr without_foreground(e2e::Attr a) {
    a.fg = -1;
    a.bold = a.blink = false;
    return a;
}

void check_charset(const e2e::Tmux& t, bool mono) {
    auto cells = t.cells();
    for (int ch = 0; ch < 256; ++ch) {
        for (int block = 0; block < 4; ++block) {
            const e2e::Cell& c = cells[size_t(host::charset_row(ch))][size_t(host::charset_col(block, ch))];
            ASSERT_EQ(c.text, glyph(ch)) << "code " << ch << " block " << block;
            e2e::Attr want = expected_attr(block, mono);
            if (c.text == " ") EXPECT_EQ(without_foreground(c.attr), without_foreground(want)) << ch << " " << block;
            else EXPECT_EQ(c.attr, want) << "code " << ch << " block " << block;
        }
    }
}

}  // namespace

TEST(TerminalScreen, CharsetPageShowsEveryGlyphAndNoControlActs) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    struct Variant {
        const char* name;
        const char* command;
        bool mono;
    } const variants[] = {
        {"colour", "--charset", false},
        {"--mono", "--charset --mono", true},
        {"a terminal without colours", "--charset", true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        e2e::Tmux t;
        std::string term = v.mono && std::string(v.command) == "--charset" ? "TERM=vt100 " : "";
        ASSERT_TRUE(t.start(term + KORVANE + " " + v.command));
        std::string title = t.display("#{pane_title}");
        ASSERT_TRUE(t.wait_for(v.mono ? "70h reverse" : "F0h blinking")) << t.text();
        check_charset(t, v.mono);
        // the page's bytes 07h, 1Bh, 0Dh, ... changed nothing of the terminal's own
        EXPECT_EQ(t.display("#{pane_title}"), title);
        EXPECT_EQ(t.display("#{window_bell_flag}"), "0");
        if (term.empty()) {   // a vt100 has no alternate screen and no hidden cursor
            EXPECT_EQ(t.display("#{alternate_on}"), "1");
            EXPECT_EQ(t.display("#{cursor_flag}"), "0");   // the page hides the cursor
        }
        EXPECT_EQ(t.lines()[0].rfind("KORVANE character set", 0), 0u);
        t.send_keys({"x"});
        EXPECT_TRUE(t.wait_until([&] { return t.display("#{pane_dead}") == "1"; })) << t.text();
    }
}

// Keys typed while the page cannot be seen would act unseen: they are
// refused with a bell, and the ones after the terminal grew back count.
TEST(TerminalScreen, TooSmallTerminalShowsANoticeUntilItGrowsBack) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    support::TempDir dir("e2e");
    e2e::Tmux t;
    ASSERT_TRUE(t.start(KORVANE + " --keytest"));
    t.tmux({"set-hook", "-g", "alert-bell", "run-shell 'echo bell >> " + dir.file("bells") + "'"});
    ASSERT_TRUE(t.wait_for(KEYTEST_READY));
    t.tmux({"resize-window", "-t", "e2e", "-x", "60", "-y", "20"});
    ASSERT_TRUE(t.wait_for("KORVANE needs a terminal of at least 80 x 25.")) << t.text();
    EXPECT_EQ(t.text().find("key test"), std::string::npos);
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_until([&] { return !dir.read("bells").empty(); })) << "no bell for a refused key";
    t.tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});
    ASSERT_TRUE(t.wait_for(KEYTEST_READY)) << t.text();
    t.send_keys({"F2"});
    ASSERT_TRUE(t.wait_for("3C00  F2")) << t.text();
    EXPECT_EQ(t.text().find("3B00"), std::string::npos) << t.text();
    EXPECT_EQ(t.text().find("needs a terminal"), std::string::npos);
}

// The pseudo-terminal's path is told over the end of the page away from
// the cursor (the top, as the operator types at the bottom) for a while,
// and stays in the window's title.
TEST(TerminalScreen, PseudoTerminalNameShownAwayFromTheCursorAndKeptInTheTitle) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    support::TempDir dir("e2e");
    dir.write("KORVANE.CFG", e2e::default_config());
    e2e::Tmux t;
    ASSERT_TRUE(t.start("cd " + dir.path() + " && " + KORVANE + " --com1 pty"));
    ASSERT_TRUE(t.wait_until([&] { return t.lines()[0].find("COM1 is /dev/pts/") != std::string::npos; })) << t.text();
    auto cells = t.cells();
    EXPECT_TRUE(cells[0][1].attr.bg == 7 || cells[0][1].attr.reverse);
    std::string path = t.lines()[0].substr(t.lines()[0].find("/dev/pts/"));
    path = path.substr(0, path.find(' '));
    EXPECT_EQ(t.display("#{pane_title}"), "KORVANE: COM1 " + path);
    EXPECT_EQ(t.lines()[24].find("/dev/pts/"), std::string::npos);
    // the page again once the notice has had its few seconds
    EXPECT_TRUE(t.wait_until([&] { return t.lines()[0].find("/dev/pts/") == std::string::npos; }, 20000))
        << t.text();
    EXPECT_EQ(t.display("#{pane_title}"), "KORVANE: COM1 " + path);
}
