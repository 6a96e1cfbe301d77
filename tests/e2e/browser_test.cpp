// The file browser in the real program, opened by Alt-R (send a text
// file), in tmux at 80 x 25 on a prepared folder as C:, with a
// pseudo-terminal as COM1 that the test reads as the TNC: the page as drawn
// with its colours, paging and tags, a copy and a rename seen in the
// listing and on disk, and the file chosen sent to the TNC.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "support/e2e_fixture.h"

namespace {

const std::string RULE = [] {
    std::string r;
    for (int i = 0; i < 78; ++i) r += "═";
    return r;
}();
const std::string README = "KORVANE test file\r\n";
const std::string TITLE = " SELECT ASCII FILE TO SEND TO TNC ";

std::string spaces(size_t n) { return std::string(n, ' '); }

e2e::Attr colour(int fg, int bg) {
    e2e::Attr a;
    a.fg = fg;
    a.bg = bg;
    return a;
}

class BrowserE2e : public e2e::KorvaneTest {
protected:
    void SetUp() override {
        KorvaneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directory(dir.file("WORK"));
        for (int i = 0; i < 80; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d.TXT", i);
            dir.write(name, std::string(size_t(i), 'x'));
        }
        dir.write("README.TXT", README);
        // status_color 4Eh (yellow on red), dir_color 13h (cyan on blue)
        std::string cfg = e2e::default_config();
        cfg[8] = '\x4E';
        cfg[9] = '\x13';
        start({.options = "--drive C=" + dir.path(), .config = cfg});
        // No table file was asked for, so Alt-R goes straight to the browser.
        t.send_keys({"M-r"});
        ASSERT_TRUE(wait_row(19, TITLE)) << t.text();
    }
};

}  // namespace

TEST_F(BrowserE2e, TheListingIsDrawnAsLaidOutInTheSettingsColours) {
    // WORK, F000 to F079, KORVANE.CFG and README.TXT, down the columns
    EXPECT_EQ(row(1), spaces(9) + "Directory of C:\\" + spaces(37) + "     Page 1 of 2");
    EXPECT_EQ(row(2), " " + RULE);
    EXPECT_EQ(row(3), " WORK\\         F014.TXT      F029.TXT      F044.TXT      F059.TXT");
    EXPECT_EQ(row(4), " F000.TXT      F015.TXT      F030.TXT      F045.TXT      F060.TXT");
    EXPECT_EQ(row(17), " F013.TXT      F028.TXT      F043.TXT      F058.TXT      F073.TXT");
    EXPECT_TRUE(std::regex_match(row(18), std::regex(spaces(24) + "83 Entries       [0-9]+ bytes free\\.")))
        << row(18);
    EXPECT_EQ(row(19), "╔" + RULE.substr(0, 21 * 3) + TITLE + RULE.substr(0, 23 * 3) + "╗");
    EXPECT_EQ(row(20), "║         A-Z goes to 1st file that starts with that letter.                   ║");
    EXPECT_EQ(row(21), "║  <ENTER> makes selection               Arrows move selection bar             ║");
    EXPECT_EQ(row(24), "║  <ALT N> Rename file                   <DEL>  Delete file <F10> Tag file     ║");

    auto cells = t.cells();
    EXPECT_EQ(cells[0][9].attr, colour(14, 4));    // header: 1Bh, the directories' colour
    EXPECT_EQ(cells[2][1].attr, colour(0, 7));     // the bar on WORK
    EXPECT_EQ(cells[2][13].attr, colour(0, 7));
    EXPECT_EQ(cells[3][1].attr, colour(6, 4));     // a file: 13h
    EXPECT_EQ(cells[2][15].attr, colour(6, 4));
    EXPECT_EQ(cells[19][3].attr, colour(11, 1));   // the help window: 4Eh
    EXPECT_EQ(cells[18][0].attr, colour(11, 1));
    t.send_keys({"Down"});
    ASSERT_TRUE(t.wait_until([&] { return t.cells()[3][1].attr == colour(0, 7); }));
    cells = t.cells();
    EXPECT_EQ(cells[2][1].attr, colour(14, 4));    // WORK in the directories' colour
    EXPECT_EQ(cells[2][5].attr, colour(14, 4));    // and its backslash
}

TEST_F(BrowserE2e, PagingTaggingCopyAndRename) {
    t.send_keys({"NPage"});
    ASSERT_TRUE(wait_row(1, "Page 2 of 2")) << t.text();
    EXPECT_EQ(row(3), " F074.TXT");
    EXPECT_EQ(row(9), " KORVANE.CFG");
    EXPECT_EQ(row(10), " README.TXT");
    EXPECT_EQ(row(11), "");
    t.send_keys({"F10", "F10"});
    ASSERT_TRUE(wait_row(4, "►F075.TXT")) << t.text();
    EXPECT_EQ(row(3), "►F074.TXT");
    EXPECT_EQ(row(5), " F076.TXT");

    t.send_keys({"End", "F1"});
    ASSERT_TRUE(t.wait_for("FILE COPY")) << t.text();
    EXPECT_NE(row(12).find("Copy file : README.TXT"), std::string::npos) << t.text();
    t.send_text("copy.txt");
    ASSERT_TRUE(wait_row(14, "to/as : COPY.TXT")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_row(18, "84 Entries")) << t.text();
    EXPECT_EQ(dir.read("COPY.TXT"), README);
    EXPECT_EQ(row(3), " F073.TXT");   // the copy sorts in before: the listing moved on by one
    EXPECT_EQ(t.text().find("►"), std::string::npos);   // tags are gone with the new listing

    t.send_keys({"PPage"});
    ASSERT_TRUE(wait_row(1, "Page 1 of 2")) << t.text();
    EXPECT_EQ(row(4).substr(0, 9), " COPY.TXT");
    t.send_keys({"Home", "Down", "M-n"});
    ASSERT_TRUE(t.wait_for("RENAME FILE")) << t.text();
    EXPECT_NE(row(12).find("Rename : COPY.TXT"), std::string::npos);
    t.send_text("renamed.txt");
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_row(4, "RENAMED.TXT")) << t.text();
    EXPECT_FALSE(std::filesystem::exists(dir.file("COPY.TXT")));
    EXPECT_EQ(dir.read("RENAMED.TXT"), README);

    // The bar stays on the renamed file, and Enter sends it: its bytes as
    // stored, LF included, and the closing CR; nothing went to the TNC
    // before, nothing goes after.
    auto cells = t.cells();
    EXPECT_EQ(row(4).substr(0, 12), " RENAMED.TXT");
    EXPECT_EQ(cells[3][1].attr, colour(0, 7));
    EXPECT_EQ(cells[3][11].attr, colour(0, 7));
    t.send_keys({"Enter"});
    const std::string sent = README + "\r";
    EXPECT_EQ(tnc.read_until(sent, 15000), sent);
    ASSERT_TRUE(t.wait_until([&] { return t.text().find(TITLE) == std::string::npos; })) << t.text();
    EXPECT_EQ(tnc.drain(), sent);

    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS")) << t.text();
    t.send_keys({"y"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.text();
}
