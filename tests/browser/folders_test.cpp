// The browser and the folders outside it: a folder removed behind its
// back, a folder the user may not read, a folder that is another disk.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "browser_fixture.h"
#include "support/full_disk.h"

namespace {

// What happens from outside between two pickers.
std::function<void()> between;

class BrowserFolders : public BrowserTest {
protected:
    // Alt-R and the editor's load build the table before they pick; F9
    // and the upload dialog take it as it was last built.
    static void pick_built_twice() {
        select_once();
        between();
        dir_build();
        select_once();
    }
    static void pick_as_built_twice() {
        select_once();
        between();
        select_once();
    }
};

}  // namespace

// The next picker lists the nearest folder above the one removed that is
// still there; a drive whose folder went as a whole, the start folder.
struct GoneCase {
    const char* what;
    std::vector<std::string_view> keys;   // into the folder, then Esc
    const char* removed;                  // below C:; empty: D:'s folder
    const char* listed;
    const char* first;
};
const GoneCase GONE_CASES[] = {
    {"TheFolder", {"Enter", "Down", "Enter", "Esc"}, "SUB/DEEP", "C:\\SUB", "..\\"},
    {"TheFolderAndItsParent", {"Enter", "Down", "Enter", "Esc"}, "SUB", "C:\\", "TOP.TXT"},
    {"ADrivesFolder", {"Ctrl-D", "Enter", "Esc"}, "", "C:\\", "SUB\\"},
};

class BrowserGoneFolder : public BrowserFolders, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(BrowserGoneFolder, IsLeftForOneThatIsThere) {
    const GoneCase& c = GONE_CASES[std::get<0>(GetParam())];
    bool built_again = std::get<1>(GetParam());
    const std::string d_root = m.drive_c() + "-D";   // beside C:, not in it
    m.write_file("TOP.TXT", "");
    m.write_file("SUB/DEEP/GONE.TXT", "");
    m.write_file("SUB/IN.TXT", "");
    std::filesystem::create_directories(d_root + "/ON_D");
    pc::map_drive(3, d_root);
    std::string removed = *c.removed ? m.c_path(c.removed) : d_root;
    between = [removed] { std::filesystem::remove_all(removed); };
    open(built_again ? pick_built_twice : pick_as_built_twice);
    for (std::string_view k : c.keys) press(k);
    std::filesystem::remove_all(d_root);
    EXPECT_EQ(picked.result, -1);
    EXPECT_STREQ(current_dir, c.listed);
    EXPECT_EQ(cwd(), c.listed);
    EXPECT_NE(header().find(std::string("Directory of ") + c.listed + " "), std::string::npos) << header();
    EXPECT_NE(header().find("Page 1 of 1"), std::string::npos) << header();
    EXPECT_EQ(shown_at(0), c.first);
    press("Esc");
    EXPECT_FALSE(m.running());
}

INSTANTIATE_TEST_SUITE_P(Pickers, BrowserGoneFolder, ::testing::Combine(::testing::Range(0, 3), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(GONE_CASES[std::get<0>(info.param)].what) +
                                    (std::get<1>(info.param) ? "BuiltAgain" : "AsBuilt");
                         });

// The folder listed removed while the browser shows it: "..\" goes to the
// nearest folder above it that is still there, as asked and without a
// word; a folder in it is gone with it, and the user is told.
struct GoneUnderCase {
    const char* what;
    const char* removed;   // below C:
    std::vector<std::string_view> keys;
    const char* said;      // empty: nothing
    const char* listed;
    const char* first;
};
const GoneUnderCase GONE_UNDER_CASES[] = {
    {"UpOne", "SUB/DEEP", {"Enter"}, "", "C:\\SUB", "..\\"},
    {"UpOneWithItsParentGone", "SUB", {"Enter"}, "", "C:\\", "TOP.TXT"},
    {"IntoAFolderInIt", "SUB", {"Down", "Enter"}, "Could not enter INNER", "C:\\", "TOP.TXT"},
};

class BrowserFolderGoneUnderIt : public BrowserFolders, public ::testing::WithParamInterface<int> {};

TEST_P(BrowserFolderGoneUnderIt, IsLeftForTheNearestThatIsThere) {
    const GoneUnderCase& c = GONE_UNDER_CASES[GetParam()];
    m.write_file("TOP.TXT", "");
    m.write_file("SUB/DEEP/INNER/GONE.TXT", "");
    open();
    press_all({"Enter", "Down", "Enter"});
    ASSERT_STREQ(current_dir, "C:\\SUB\\DEEP");
    std::filesystem::remove_all(m.c_path(c.removed));
    for (std::string_view k : c.keys) press(k);
    std::string box = m.text(12, 20, 40);
    if (*c.said) {
        EXPECT_NE(box.find(c.said), std::string::npos) << box;
        press("x");
    } else {
        EXPECT_EQ(box.find("Could not"), std::string::npos) << box;
    }
    EXPECT_STREQ(current_dir, c.listed);
    EXPECT_EQ(cwd(), c.listed);
    EXPECT_NE(header().find(std::string("Directory of ") + c.listed + " "), std::string::npos) << header();
    EXPECT_EQ(shown_at(0), c.first);
    press("Esc");
    EXPECT_FALSE(m.running());
}

INSTANTIATE_TEST_SUITE_P(Keys, BrowserFolderGoneUnderIt, ::testing::Range(0, 3),
                         [](const auto& info) { return std::string(GONE_UNDER_CASES[info.param].what); });

// Entering a folder the user may not read leaves the directory where it
// was, and says so. Root reads every folder: as root the browser runs as
// nobody in a child process, over a folder of root's of mode 700.
TEST_F(BrowserFolders, AFolderTheUserMayNotReadIsNotEnteredAndTheUserIsTold) {
    m.write_file("CLOSED/SECRET.TXT", "");
    m.write_file("OPEN.TXT", "");
    set_mode("CLOSED", geteuid() == 0 ? 0700 : 0000);
    std::string skipped;
    std::string said = as_ordinary_user(
        [&]() -> std::string {
            dir_init();
            drive_count = int16_t(dos_set_drive(current_drive));
            m.start(select_once);
            if (!m.run()) return "the browser did not start";
            if (shown_at(0) != "CLOSED\\") return "CLOSED is not listed first";
            press("Enter");
            if (m.text(12, 20, 40).find("Could not enter CLOSED") == std::string::npos)
                return "no message: " + m.text(12, 1, 80);
            press("x");
            if (std::string(current_dir) != "C:\\" || cwd() != "C:\\") return "the directory moved to " + cwd();
            if (shown_at(1) != "OPEN.TXT") return "the listing is not the one before";
            press("Esc");
            return m.running() ? "Esc did not leave" : "";
        },
        &skipped);
    set_mode("CLOSED", 0755);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(said, "");
}

// The bytes free are those of the disk the listed folder is on: a 64 KB
// tmpfs on a folder of C: (when this machine lets the test mount one).
TEST_F(BrowserFolders, TheBytesFreeAreThoseOfTheFolderListed) {
    make_dir("SMALL");
    SmallDisk disk("64k", m.c_path("SMALL"));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (mounting needs CAP_SYS_ADMIN)";
    m.write_file("SMALL/DATA.BIN", std::string(30000, 'x'));
    open();
    auto shown_free = [&] {
        std::string totals = m.text(18, 25, 56);
        size_t at = totals.find("Entries");
        return std::strtoll(totals.c_str() + at + 7, nullptr, 10);
    };
    EXPECT_GT(shown_free(), 65536);
    press("Enter");
    ASSERT_STREQ(current_dir, "C:\\SMALL");
    EXPECT_LE(shown_free(), 65536 - 30000);
    EXPECT_GT(shown_free(), 0);
    EXPECT_EQ(free_bytes, shown_free());
}
