// The directory table: what is listed and in which order, the 300-entry
// cap, the mask, free space, start-up and the exit handler.
#include <cstring>
#include <vector>

#include "browser_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Copies the names in table order and stops at dir_count, so one comparison with a literal list
// checks order, content and number of entries together.
Names listed() {
    Names out;
    for (int i = 0; i < dir_count; ++i) out.push_back(dir_table[i].name);
    return out;
}

// The braces zero the entry and strncpy writes at most one byte less than the array holds, so the
// name stays terminated even when it is cut.
DirEntry entry(uint8_t kind, const char* name) {
    DirEntry e{};
    e.kind = kind;
    std::strncpy(e.name, name, sizeof e.name - 1);
    return e;
}

using DirTable = BrowserTest;

}  // namespace

TEST_F(DirTable, FoldersFirstThenFilesEachInByteOrder) {
    m.write_file("AAA.TXT", "12345");
    m.write_file("B_1.TXT", "");
    m.write_file("B-1.TXT", "");
    m.write_file("B1.TXT", "");
    make_dir("ZZZ");
    make_dir("MID");
    dir_build();
    // In ASCII '-' is 0x2D, '1' is 0x31 and '_' is 0x5F, hence B-1, B1, B_1.
    EXPECT_EQ(listed(), (Names{"MID", "ZZZ", "AAA.TXT", "B-1.TXT", "B1.TXT", "B_1.TXT"}));
    EXPECT_EQ(dir_table[0].kind, DIR_KIND_DIRECTORY);
    EXPECT_EQ(dir_table[0].size, 0);
    EXPECT_EQ(dir_table[2].kind, DIR_KIND_FILE);
    EXPECT_EQ(dir_table[2].size, 5);
}

TEST_F(DirTable, CompareTakesKindThenNameBytesAsUnsigned) {
    // As a signed char 0xE9 would be -23 and come before 'Z', so the second case fails if bytes
    // are compared signed. AB precedes ABC because its terminating zero is below 'C'.
    const struct {
        DirEntry a, b;
        int sign;
    } cases[] = {
        {entry(1, "ZZZ"), entry(9, "AAA"), -1},
        {entry(9, "\xE9TE"), entry(9, "ZEBRA"), 1},   // 0xE9 comes after every ASCII byte
        {entry(9, "AB"), entry(9, "ABC"), -1},
        {entry(9, "ABC"), entry(9, "ABC"), 0},
        {entry(1, ".."), entry(1, "!OLD"), 1},
    };
    for (const auto& c : cases) {
        int r = dir_compare(&c.a, &c.b);
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1: r = -24 gives 0 - 1
        // = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.name << " / " << c.b.name;
    }
}

TEST_F(DirTable, ASubdirectoryListsDotDotFirstAndNeverDot) {
    m.write_file("SUB/FILE.TXT", "");
    make_dir("SUB/INNER");
    make_dir("SUB/!OLD");   // a byte below "." sorts before ".."
    ASSERT_TRUE(dos_chdir("SUB"));
    dir_build();
    EXPECT_EQ(listed(), (Names{"!OLD", "..", "INNER", "FILE.TXT"}));
    EXPECT_EQ(dir_table[1].kind, DIR_KIND_DIRECTORY);
}

TEST_F(DirTable, OneCharacterNamesAreLeftOut) {
    m.write_file("A", "");
    make_dir("B");
    m.write_file("AB", "");
    m.write_file("C.T", "");
    dir_build();
    // The whole name is measured, not the part before the dot: C.T has three characters and stays.
    EXPECT_EQ(listed(), (Names{"AB", "C.T"}));
}

TEST_F(DirTable, ThreeHundredAsTheSystemReturnsThemThenSorted) {
    make_files(350);
    make_dir("zzz");   // returned last, so cut although it would sort first
    dir_build();
    ASSERT_EQ(dir_count, 300);
    EXPECT_STREQ(dir_table[0].name, "F000.TXT");
    EXPECT_STREQ(dir_table[299].name, "F299.TXT");
    // Strictly below zero, so a name listed twice fails here as well as a pair in the wrong order.
    for (int i = 1; i < dir_count; ++i) EXPECT_LT(dir_compare(&dir_table[i - 1], &dir_table[i]), 0) << i;
}

TEST_F(DirTable, HiddenFilesStayOutReadOnlyOnesAreListed) {
    // A leading dot on the host counts as hidden, for the folder .config as for the file .hidden.
    m.write_file(".hidden", "");
    m.write_file(".config/settings", "");
    m.write_file("RO.TXT", "");
    set_mode("RO.TXT", 0444);
    m.write_file("PLAIN.TXT", "");
    dir_build();
    EXPECT_EQ(listed(), (Names{"PLAIN.TXT", "RO.TXT"}));
}

TEST_F(DirTable, LongHostNamesShowAsAliasesThatStillOpen) {
    m.write_file("a very long name.text", "inside");
    m.write_file("projects folder/notes.txt", "deeper");
    dir_build();
    // An alias drops the spaces, keeps six letters, adds ~1 and cuts the extension to three. The
    // folder comes first by kind, although P sorts after A.
    ASSERT_EQ(listed(), (Names{"PROJEC~1", "AVERYL~1.TEX"}));
    EXPECT_EQ(slurp(dir_table[1].name), "inside");
    ASSERT_TRUE(dos_chdir(dir_table[0].name));
    dir_build();
    EXPECT_EQ(listed(), (Names{"..", "NOTES.TXT"}));
    EXPECT_EQ(cwd(), "C:\\PROJEC~1");
}

TEST_F(DirTable, AnEmptyRootListsNothingAndStillCountsFreeSpace) {
    // A value no build may leave behind, so a build that skips the free space when it finds no
    // entries is noticed.
    free_bytes = -1;
    dir_build();
    EXPECT_EQ(dir_count, 0);
    DosFreeSpace space{};
    dos_free_space(0, &space);
    // The product is formed in 32 unsigned bits, where overflow wraps instead of being undefined,
    // and only then made signed.
    EXPECT_EQ(free_bytes, int32_t(uint32_t(space.bytes_per_sector) * space.sectors_per_cluster * space.avail_clusters));
    EXPECT_GT(free_bytes, 0);
}

TEST_F(DirTable, TheMaskChoosesAndAnEmptyOneKeepsIt) {
    m.write_file("ONE.TXT", "");
    m.write_file("TWO.DOC", "");
    make_dir("DIR.TXT");
    dir_set_mask("*.TXT");
    dir_build();
    EXPECT_EQ(listed(), (Names{"DIR.TXT", "ONE.TXT"}));
    dir_set_mask("");
    EXPECT_STREQ(dir_mask, "*.TXT");
    dir_set_mask("*.*");
    dir_build();
    EXPECT_EQ(dir_count, 3);
    // Forty characters go in and 29 are kept, so a long mask is cut rather than written past its
    // array.
    dir_set_mask("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::strlen(dir_mask), 29u);
}

TEST_F(DirTable, EveryBuildClearsTheTags) {
    make_files(3);
    dir_build();
    for (int i = 0; i < dir_count; ++i) dir_table[i].tagged = 1;
    dir_build();
    for (int i = 0; i < dir_count; ++i) EXPECT_EQ(dir_table[i].tagged, 0) << i;
}

TEST_F(DirTable, StartUpRecordsHomeAndTheExitHandlerReturnsThere) {
    m.write_file("HOME/SUB/X.TXT", "");
    pc::map_drive(3, m.c_path("HOME"));
    ASSERT_TRUE(dos_chdir("HOME"));
    dir_init();
    EXPECT_STREQ(home_dir, "C:\\HOME");
    EXPECT_EQ(home_drive, 2);
    EXPECT_STREQ(current_dir, "C:\\HOME");
    EXPECT_EQ(current_drive, 2);
    EXPECT_EQ(listed(), (Names{"..", "SUB"}));

    // Both the folder on C: and the current drive are moved away from home, so the handler has to
    // restore the two of them.
    ASSERT_TRUE(dos_chdir("SUB"));
    dos_set_drive(3);
    EXPECT_THROW(dos_exit(0), pc::ProgramExit);   // runs the handler dir_init registered
    EXPECT_EQ(dir_table, nullptr);
    EXPECT_EQ(dos_get_drive(), 2);
    EXPECT_EQ(cwd(), "C:\\HOME");
}

TEST_F(DirTable, AStartFolderTooDeepToNameGivesTheRootOfItsDrive) {
    std::string deep;   // C: and nine folders of eight letters: 83 characters
    for (int i = 0; i < 9; ++i) deep += "\\FOLDER0" + std::to_string(i);
    std::string host = deep;
    for (char& c : host) c = c == '\\' ? '/' : c;
    // The path now has host separators, and dropping the first one makes it relative to the folder
    // that serves as C:.
    make_dir(host.substr(1));
    ASSERT_TRUE(dos_chdir(deep.c_str()));
    dir_init();
    EXPECT_STREQ(home_dir, "C:\\");
    EXPECT_EQ(home_drive, 2);
    EXPECT_STREQ(current_dir, "C:\\");
    EXPECT_EQ(cwd(), "C:\\");   // what is listed is what the paths name
}

TEST_F(DirTable, NoMemoryForTheTableEndsTheProgramWithStatusOne) {
    // Only a request of exactly the table's size fails, so other allocations of the program still
    // succeed.
    m.fail_allocation_of_size(DIR_MAX_ENTRIES * sizeof(DirEntry));
    m.start([] { dir_build(); });
    EXPECT_FALSE(m.run());
    EXPECT_EQ(m.exit_status(), 1);
    EXPECT_NE(m.stdout_text().find("Error initializing dir table..."), std::string::npos);
}
