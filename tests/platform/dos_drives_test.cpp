// Drives: the count of logical drives, empty floppies, a current directory
// per drive shown with aliases, changing it, and free space.
#include <climits>

#include "support/full_disk.h"
#include "dos_fixture.h"
#include "platform/dos/layer.h"

using DosDrives = DosTest;

TEST_F(DosDrives, TheDriveCountIsTheHighestLetterPlusOne) {
    // The return value is the count of drives, not the drive selected: A:, B: and C: give 3.
    EXPECT_EQ(dos_set_drive(2), 3);
    // Mapping F: alone raises the count to 6, although D: and E: stay unmapped.
    pc::map_drive(5, m.c_path(""));   // F:
    EXPECT_EQ(dos_set_drive(2), 6);
    const struct {
        int drive;
        int current_after;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {25, 5}, {26, 5}, {-1, 5}};
    // The rows build on each other. Drives 3 and 4 are unmapped and leave C: current; after 5
    // succeeds, the numbers out of range leave F: current. The count comes back even when the
    // change is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(dos_set_drive(c.drive), 6) << c.drive;
        EXPECT_EQ(dos_get_drive(), c.current_after) << c.drive;
    }
}

TEST_F(DosDrives, FloppyDrivesExistButHoldNothing) {
    m.write_file("FILE.TXT", "x");
    ASSERT_EQ(dos_set_drive(0), 3);
    ASSERT_EQ(dos_get_drive(), 0);
    EXPECT_EQ(cwd(), "A:\\");
    EXPECT_TRUE(names("*.*").empty());
    EXPECT_EQ(dos_fopen("FILE.TXT", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("NEW.TXT", "wb"), nullptr);
    EXPECT_FALSE(dos_chdir("\\"));
    // Drive 0 means the current drive, A: at this point. The ones put in beforehand show that the
    // zeros were written by the call.
    DosFreeSpace space{1, 1, 1, 1};
    dos_free_space(0, &space);
    EXPECT_EQ(space.avail_clusters + space.total_clusters + space.bytes_per_sector + space.sectors_per_cluster, 0);
    // C: is still reachable by its letter
    EXPECT_EQ(slurp("C:FILE.TXT"), "x");
    EXPECT_EQ(dos_fopen("B:\\FILE.TXT", "rb"), nullptr);
}

TEST_F(DosDrives, ChdirFollowsRelativeAbsoluteAndLetteredPaths) {
    make_dir("sub/deep");
    make_dir("other");
    const struct {
        const char* path;
        const char* cwd;
    } steps[] = {
        {"SUB", "C:\\SUB"},
        {"deep", "C:\\SUB\\DEEP"},
        {"..", "C:\\SUB"},
        {"\\OTHER", "C:\\OTHER"},
        {"C:\\SUB\\DEEP", "C:\\SUB\\DEEP"},
        {"..\\..\\OTHER\\.", "C:\\OTHER"},
        {"/sub/deep/", "C:\\SUB\\DEEP"},
        {"C:\\", "C:\\"},
        {"..", "C:\\"},
    };
    // Each step starts from the directory the last one left, so the order matters: "deep" works
    // only after "SUB". At the root, ".." succeeds and stays there.
    for (const auto& s : steps) {
        EXPECT_TRUE(dos_chdir(s.path)) << s.path;
        EXPECT_EQ(cwd(), s.cwd) << s.path;
    }
}

TEST_F(DosDrives, AChdirThatCannotBeDoneLeavesTheDirectoryAlone) {
    make_dir("sub");
    m.write_file("FILE.TXT", "");
    ASSERT_TRUE(dos_chdir("SUB"));
    // The paths fail for different reasons: a missing folder at the end or midway, a file, an
    // empty floppy, an unmapped drive, an empty path and a space in the name. Checking the
    // directory each time shows that no half-walked path is kept.
    for (const char* path : {"NOPE", "..\\NOPE\\SUB", "\\FILE.TXT", "A:\\", "Q:\\X", "", "BAD NAME"}) {
        EXPECT_FALSE(dos_chdir(path)) << path;
        EXPECT_EQ(cwd(), "C:\\SUB") << path;
    }
    EXPECT_FALSE(dos_chdir(nullptr));
}

TEST_F(DosDrives, EachDriveKeepsItsOwnDirectory) {
    m.write_file("dside/x/IN_D.TXT", "d");
    make_dir("csub");
    pc::map_drive(3, m.c_path("dside"));
    ASSERT_TRUE(dos_chdir("CSUB"));
    // A path with a letter changes that drive's directory but does not select the drive, so C: is
    // still current afterwards.
    ASSERT_TRUE(dos_chdir("D:\\X"));
    EXPECT_EQ(dos_get_drive(), 2);
    EXPECT_EQ(cwd(), "C:\\CSUB");
    EXPECT_EQ(slurp("D:IN_D.TXT"), "d");   // D:'s directory serves a D: path without one
    dos_set_drive(3);
    EXPECT_EQ(cwd(), "D:\\X");
    EXPECT_EQ(slurp("IN_D.TXT"), "d");
    dos_set_drive(2);
    EXPECT_EQ(cwd(), "C:\\CSUB");
}

TEST_F(DosDrives, TheCurrentDirectoryShowsFoldersByTheirAliases) {
    make_dir("home/alice/My Projects");
    ASSERT_TRUE(pc::set_drive_cwd_from_host(2, m.c_path("home/alice/My Projects")));
    EXPECT_EQ(cwd(), "C:\\HOME\\ALICE\\MYPROJ~1");
    EXPECT_EQ(pc::dos_state().drives[2].cwd, "\\HOME\\ALICE\\MYPROJ~1");
    ASSERT_TRUE(pc::set_drive_cwd_from_host(2, m.c_path("")));
    EXPECT_EQ(cwd(), "C:\\");
    EXPECT_FALSE(pc::set_drive_cwd_from_host(2, "/"));   // above the root
    EXPECT_FALSE(pc::set_drive_cwd_from_host(2, m.c_path("missing")));
    EXPECT_EQ(cwd(), "C:\\");
    pc::set_drive_cwd(2, "\\home\\ALICE");
    EXPECT_EQ(cwd(), "C:\\HOME\\ALICE");
    pc::set_drive_cwd(2, "\\NOWHERE");
    EXPECT_EQ(cwd(), "C:\\HOME\\ALICE");
}

TEST_F(DosDrives, AnAliasKeepsItsFolderWhenAFolderSortingBeforeItAppears) {
    m.write_file("My Projects B/INSIDE.TXT", "inside");
    // Going in by the alias settles that ~1 belongs to the B folder before the A folder exists.
    ASSERT_TRUE(dos_chdir("MYPROJ~1"));
    make_dir("My Projects A");   // sorts first, but ~1 is given already
    EXPECT_EQ(cwd(), "C:\\MYPROJ~1");
    EXPECT_EQ(slurp("INSIDE.TXT"), "inside");
    ASSERT_TRUE(dos_chdir("\\MYPROJ~2"));
    EXPECT_EQ(slurp("INSIDE.TXT"), "<closed>");   // the new folder is empty
}

TEST_F(DosDrives, TheCwdAnswerMustFitTheBuffer) {
    make_dir("abcdef");
    ASSERT_TRUE(dos_chdir("ABCDEF"));
    char buffer[10];
    EXPECT_TRUE(dos_get_cwd(buffer, 10));   // "C:\ABCDEF" and its NUL
    EXPECT_STREQ(buffer, "C:\\ABCDEF");
    // With 9 bytes there is no room for the NUL, so the call is refused.
    EXPECT_FALSE(dos_get_cwd(buffer, 9));
}

TEST(DosFreeSpaceFigures, ClustersOf512ByteSectorsStayWithin16Bits) {
    constexpr uint64_t MB = 1 << 20;
    // Sectors per cluster double until the cluster count fits 16 bits. 32 MB is 65536 sectors, one
    // too many, so two per cluster give 32768; 100 MB is 204800 sectors and needs four. The size
    // stops at 64 sectors, and beyond that the counts are held at 65535. Part clusters are
    // dropped: 1000 free bytes make one cluster of 512.
    const struct {
        uint64_t total, avail;
        uint16_t sectors, total_clusters, avail_clusters;
    } cases[] = {
        {0, 0, 1, 0, 0},
        {1 * MB, MB / 2, 1, 2048, 1024},
        {65535 * 512, 1000, 1, 65535, 1},
        {32 * MB, 32 * MB, 2, 32768, 32768},
        {100 * MB, 10 * MB, 4, 51200, 5120},
        {2048 * MB - 32768, MB, 64, 65535, 32},
        {2048 * MB, 1024 * MB, 64, 65535, 32768},   // bigger disks show as nearly 2 GB
        {1024 * 1024 * MB, 1024 * 1024 * MB, 64, 65535, 65535},
    };
    for (const auto& c : cases) {
        DosFreeSpace s = pc::dos::free_space_figures(c.total, c.avail);
        EXPECT_EQ(s.bytes_per_sector, 512) << c.total;
        EXPECT_EQ(s.sectors_per_cluster, c.sectors) << c.total;
        EXPECT_EQ(s.total_clusters, c.total_clusters) << c.total;
        EXPECT_EQ(s.avail_clusters, c.avail_clusters) << c.total;
        // what callers compute in 32 bits never goes negative
        uint32_t free_bytes = uint32_t(s.bytes_per_sector) * s.sectors_per_cluster * s.avail_clusters;
        EXPECT_LE(free_bytes, uint32_t(INT32_MAX)) << c.total;
    }
}

TEST_F(DosDrives, FreeSpaceIsAskedByDriveNumber) {
    // Here 0 is the current drive and 1 is A:, whereas dos_set_drive counts A: as 0.
    DosFreeSpace by_default{}, by_letter{}, floppy{1, 1, 1, 1}, unmapped{1, 1, 1, 1};
    dos_free_space(0, &by_default);
    dos_free_space(3, &by_letter);   // C:
    dos_free_space(1, &floppy);      // A:
    dos_free_space(4, &unmapped);    // D:
    EXPECT_EQ(by_default.bytes_per_sector, 512);
    EXPECT_GT(by_default.total_clusters, 0);
    EXPECT_LE(by_default.avail_clusters, by_default.total_clusters);
    // Free clusters are not compared between the two calls, since other programs may write to the
    // disk in between.
    EXPECT_EQ(by_letter.sectors_per_cluster, by_default.sectors_per_cluster);
    EXPECT_EQ(by_letter.total_clusters, by_default.total_clusters);
    for (const DosFreeSpace& none : {floppy, unmapped}) {
        EXPECT_EQ(none.avail_clusters, 0);
        EXPECT_EQ(none.total_clusters, 0);
        EXPECT_EQ(none.bytes_per_sector, 0);
        EXPECT_EQ(none.sectors_per_cluster, 0);
    }
}

TEST_F(DosDrives, TheHostRootAsCShowsTheStartUpFolderBelowIt) {
    m.write_file("My Projects/PLAN.TXT", "plan");
    pc::map_drive(2, "/");
    // realpath resolves any links in the scratch path, so the folder is named by its true place
    // below the host root. It allocates the result, which has to be freed.
    char* real = realpath(m.c_path("My Projects").c_str(), nullptr);
    ASSERT_TRUE(pc::set_drive_cwd_from_host(2, real));
    free(real);
    std::string shown = cwd();
    EXPECT_EQ(shown.substr(0, 3), "C:\\");
    // The folders above depend on where the scratch directory lies, so only the drive and the last
    // nine characters are compared.
    EXPECT_EQ(shown.substr(shown.size() - 9), "\\MYPROJ~1");
    EXPECT_EQ(slurp("PLAN.TXT"), "plan");
    ASSERT_TRUE(dos_chdir("\\"));
    ASSERT_TRUE(dos_chdir(shown.c_str()));   // the DOS form leads back to the same folder
    EXPECT_EQ(slurp("PLAN.TXT"), "plan");
}

// The start folder is current on the first drive where its DOS path fits
// (C: first); a folder too deep for that, or on no drive, is a drive of
// its own, the first free letter from D:. Either way its files open by
// their names, and the directory the program is told names it.
TEST_F(DosDrives, TheStartFolderIsCurrentWhereItsPathFitsOrADriveOfItsOwn) {
    std::string deep = "station";   // 82 characters on C:
    for (int i = 0; i < 8; ++i) deep += "/folder0" + std::to_string(i);
    // 79 characters and the terminator; one more does not fit
    std::string fits = "station/folder00/folder01/folder02/folder03/folder04/folder05/folder06/folde";
    std::string just_over = fits + "r";
    m.write_file(deep + "/HERE.TXT", "deep");
    m.write_file(fits + "/HERE.TXT", "fits");
    m.write_file(just_over + "/HERE.TXT", "over");
    m.write_file("other/HERE.TXT", "other");
    m.write_file("dside/HERE.TXT", "d");
    const struct {
        const char* what;
        std::string c_root, d_root, start;
        int drive;
        std::string cwd, here;
    } cases[] = {
        {"below C:", "", "", "station", 2, "C:\\STATION", ""},
        {"79 characters on C:", "", "", fits,
         2, "C:\\STATION\\FOLDER00\\FOLDER01\\FOLDER02\\FOLDER03\\FOLDER04\\FOLDER05\\FOLDER06\\FOLDE", "fits"},
        {"80 characters on C:", "", "", just_over, 3, "D:\\", "over"},
        {"82 characters on C:", "", "", deep, 3, "D:\\", "deep"},
        {"82 characters on C:, D: taken", "", "dside", deep, 4, "E:\\", "deep"},
        {"82 characters on C:, fewer on D:", "", "station/folder00", deep, 3,
         "D:\\FOLDER01\\FOLDER02\\FOLDER03\\FOLDER04\\FOLDER05\\FOLDER06\\FOLDER07", "deep"},
        {"on no drive", "other", "", "dside", 3, "D:\\", "d"},
        {"the root of C:", "other", "", "other", 2, "C:\\", "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int d = 2; d < 26; ++d) pc::map_drive(d, "");
        pc::map_drive(2, m.c_path(c.c_root));
        if (!c.d_root.empty()) pc::map_drive(3, m.c_path(c.d_root));
        EXPECT_EQ(pc::start_in(m.c_path(c.start)), c.drive);
        EXPECT_EQ(dos_get_drive(), c.drive);
        char buffer[DOS_MAXPATH];
        ASSERT_TRUE(dos_get_cwd(buffer, sizeof buffer));
        EXPECT_EQ(std::string(buffer), c.cwd);
        std::string here = c.here.empty() ? "<closed>" : c.here;
        EXPECT_EQ(slurp("HERE.TXT"), here);
        EXPECT_EQ(slurp((c.cwd + (c.cwd.back() == '\\' ? "" : "\\") + "HERE.TXT").c_str()), here);
    }
}

// Free space is that of the disk the drive's current folder is on, which
// may be another disk than its root's: a 64 KB tmpfs on a folder of C:
// (when this machine lets the test mount one).
TEST_F(DosDrives, FreeSpaceIsThatOfTheDiskOfTheCurrentFolder) {
    make_dir("small");
    SmallDisk disk("64k", m.c_path("small"));
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here (mounting needs CAP_SYS_ADMIN)";
    m.write_file("small/SOME.DAT", std::string(20000, 'x'));
    auto free_bytes = [] {
        DosFreeSpace s{};
        dos_free_space(0, &s);
        return uint64_t(s.bytes_per_sector) * s.sectors_per_cluster * s.avail_clusters;
    };
    auto total_bytes = [] {
        DosFreeSpace s{};
        dos_free_space(3, &s);
        return uint64_t(s.bytes_per_sector) * s.sectors_per_cluster * s.total_clusters;
    };
    uint64_t root_free = free_bytes();
    ASSERT_TRUE(dos_chdir("SMALL"));
    EXPECT_LE(free_bytes(), 65536u - 20000u);
    EXPECT_GT(free_bytes(), 0u);
    EXPECT_EQ(total_bytes(), 65536u);
    ASSERT_TRUE(dos_chdir(".."));
    EXPECT_GT(free_bytes(), 65536u);
    EXPECT_GT(root_free, 65536u);
}

// A folder the user may not read is not entered: the directory stays
// where it was. Root reads every folder, so the check runs as nobody when
// the tests run as root (a folder of root's, mode 700), else as the user
// the tests run as (a folder of its own, mode 000).
TEST_F(DosDrives, AFolderTheUserMayNotReadIsNotEntered) {
    make_dir("open/inner");
    make_dir("closed/inner");
    make_dir("search_only");
    set_mode("closed", geteuid() == 0 ? 0700 : 0000);
    set_mode("search_only", 0711);   // entered, but not listed: no better
    std::string skipped;
    std::string said = as_ordinary_user(
        [&]() -> std::string {
            if (!dos_chdir("OPEN")) return "OPEN was not entered";
            for (const char* path : {"\\CLOSED", "..\\CLOSED", "\\CLOSED\\INNER", "\\SEARCH_O", "C:\\CLOSED"}) {
                if (dos_chdir(path)) return std::string(path) + " was entered";
                if (cwd() != "C:\\OPEN") return std::string("after ") + path + " the directory is " + cwd();
            }
            return dos_chdir("INNER") && cwd() == "C:\\OPEN\\INNER" ? "" : "OPEN\\INNER was not entered";
        },
        &skipped);
    set_mode("closed", 0755);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_EQ(said, "");
}
