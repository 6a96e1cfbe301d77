// Directory search: attributes, "." and "..", DOS masks, fresh listings and
// searches kept apart by their handles.
#include <unistd.h>

#include <filesystem>

#include "dos_fixture.h"

namespace {

class DosFindTest : public DosTest {
protected:
    void SetUp() override {
        m.write_file("notes.txt", "12345");
        m.write_file("ro.txt", "r");
        // With no write permission for anyone, the file is reported with the read-only attribute.
        set_mode("ro.txt", 0444);
        m.write_file(".hidden", "h");
        m.write_file(".config/settings", "s");
        m.write_file("sub/inner.txt", "i");
        m.write_file("sub/.secret", "s");
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(DosFindTest, Attribute30hListsFilesAndFoldersButNothingHidden) {
    auto found = find_all("*.*", 0x30);
    ASSERT_EQ(found.size(), 3u);   // no "." or ".." in a root
    EXPECT_STREQ(found[0].name, "NOTES.TXT");
    EXPECT_EQ(found[0].attrib, DOS_ATTR_ARCHIVE);
    EXPECT_EQ(found[0].size, 5);
    EXPECT_STREQ(found[1].name, "RO.TXT");
    EXPECT_EQ(found[1].attrib, DOS_ATTR_ARCHIVE | DOS_ATTR_READONLY);
    EXPECT_STREQ(found[2].name, "SUB");
    EXPECT_EQ(found[2].attrib, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(found[2].size, 0);
}

// The bits add kinds of entry to the plain files: 0x00 and 0x20 give the same list, and RO.TXT is
// there without its own bit being asked for. A hidden folder needs both bits, so CONFIG~1 comes
// with 0x12 but with neither 0x10 nor 0x02.
TEST_F(DosFindTest, TheSearchAttributeChoosesWhatIsReported) {
    const struct {
        int attrib;
        Names want;
    } cases[] = {
        {0x00, {"NOTES.TXT", "RO.TXT"}},
        {0x20, {"NOTES.TXT", "RO.TXT"}},
        {0x10, {"NOTES.TXT", "RO.TXT", "SUB"}},
        {0x02, {"HIDDEN~1", "NOTES.TXT", "RO.TXT"}},
        {0x12, {"CONFIG~1", "HIDDEN~1", "NOTES.TXT", "RO.TXT", "SUB"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names("*.*", c.attrib), c.want) << c.attrib;
    auto hidden = find_all("HIDDEN~1", 0x02);
    // An ASSERT, so that found[0] is not read from an empty list.
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].attrib, DOS_ATTR_ARCHIVE | DOS_ATTR_HIDDEN);
}

TEST_F(DosFindTest, ASubdirectoryReportsDotAndDotDotFirst) {
    ASSERT_TRUE(dos_chdir("SUB"));
    auto found = find_all("*.*");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_STREQ(found[0].name, ".");
    EXPECT_STREQ(found[1].name, "..");
    EXPECT_EQ(found[0].attrib, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(found[1].attrib, DOS_ATTR_DIRECTORY);
    EXPECT_STREQ(found[2].name, "INNER.TXT");
    // without the directory bit, or with a mask that wants an extension, they are left out
    EXPECT_EQ(names("*.*", 0x20), Names{"INNER.TXT"});
    EXPECT_EQ(names("*.TXT"), Names{"INNER.TXT"});
}

TEST_F(DosFindTest, MasksMatchNameAndExtensionApart) {
    for (const char* name : {"README", "README.MD", "DATA.TXT", "DATA1.TXT", "LETTERHE.DOC", "AB.C"}) m.write_file(name, "");
    const struct {
        const char* mask;
        Names want;
    } cases[] = {
        {"*.TXT", {"DATA.TXT", "DATA1.TXT", "NOTES.TXT", "RO.TXT"}},
        {"data?.txt", {"DATA.TXT", "DATA1.TXT"}},       // '?' also matches no character
        {"????.TXT", {"DATA.TXT", "RO.TXT"}},
        {"*", {"README"}},                               // no extension wanted
        {"*.", {"README"}},
        {"README*", {"README"}},
        {"READ*.M?", {"README.MD"}},
        {"DATA*X.TXT", {"DATA.TXT", "DATA1.TXT"}},       // nothing after '*' counts
        {"*.?", {"AB.C", "README"}},
        {"A?.*", {"AB.C"}},
        {"LETTERHEAD.DOCUMENT", {"LETTERHE.DOC"}},       // both parts cut to size
        {"NOTHING.*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.mask, 0x20), c.want) << c.mask;
}

TEST_F(DosFindTest, AMaskMayCarryADriveAndAPath) {
    m.write_file("sub/other.doc", "");
    EXPECT_EQ(names("SUB\\*.TXT"), Names{"INNER.TXT"});
    EXPECT_EQ(names("C:\\SUB\\*.TXT"), Names{"INNER.TXT"});
    EXPECT_EQ(names("c:/sub/*.doc"), Names{"OTHER.DOC"});
    // From here C:*.DOC, with a letter but no backslash, starts in SUB, the current folder of C:,
    // while the mask with a leading backslash starts at the root and the one with ".." goes up to
    // it.
    ASSERT_TRUE(dos_chdir("SUB"));
    EXPECT_EQ(names("C:*.DOC"), Names{"OTHER.DOC"});
    EXPECT_EQ(names("\\*.TXT"), (Names{"NOTES.TXT", "RO.TXT"}));
    EXPECT_EQ(names("..\\N*.*"), Names{"NOTES.TXT"});
    // nothing: a missing folder, a path with no mask, a floppy, an unmapped drive
    for (const char* mask : {"NOPE\\*.*", "C:\\SUB\\", "A:*.*", "B:\\*.*", "Q:\\*.*", ""})
        EXPECT_TRUE(names(mask).empty()) << mask;
}

// A list kept from the first search would still show NOTES.TXT and would lack ADDED.TXT.
TEST_F(DosFindTest, EveryFindFirstListsTheFolderAfresh) {
    EXPECT_EQ(names("*.TXT"), (Names{"NOTES.TXT", "RO.TXT"}));
    m.write_file("added.txt", "");
    unlink(m.c_path("notes.txt").c_str());
    EXPECT_EQ(names("*.TXT"), (Names{"ADDED.TXT", "RO.TXT"}));
}

TEST_F(DosFindTest, SearchesRunSideBySideByTheirHandles) {
    DosFind outer{}, inner{};
    ASSERT_TRUE(dos_find_first("*.*", 0x30, &outer));
    ASSERT_TRUE(dos_find_first("SUB\\*.*", 0x30, &inner));
    EXPECT_NE(outer.search, inner.search);
    // Find first has already put an entry into each struct, so the lists begin with it; find next
    // gives only the ones after it.
    Names seen_outer{outer.name}, seen_inner{inner.name};
    while (dos_find_next(&outer)) {
        seen_outer.push_back(outer.name);
        // Both searches have three entries, so the two steps that succeed on outer also bring
        // inner to its last one. If they shared a position, each step would move the other search
        // on and names would go missing.
        if (dos_find_next(&inner)) seen_inner.push_back(inner.name);
    }
    EXPECT_EQ(seen_outer, (Names{"NOTES.TXT", "RO.TXT", "SUB"}));
    EXPECT_EQ(seen_inner, (Names{".", "..", "INNER.TXT"}));
    // a finished search stays finished
    EXPECT_FALSE(dos_find_next(&outer));
    EXPECT_FALSE(dos_find_next(&outer));
}

TEST_F(DosFindTest, ASizeBeyond32BitsIsClampedAndOddEntriesAreLeftOut) {
    m.write_file("big.bin", "");
    // This is 3 GB, above INT32_MAX, which is one byte less than 2 GB. The LL is needed because 3
    // << 30 does not fit a 32-bit int. truncate sets the length without writing any data.
    ASSERT_EQ(truncate(m.c_path("big.bin").c_str(), 3LL << 30), 0);
    ASSERT_EQ(symlink("nowhere", m.c_path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(m.c_path("pipe").c_str(), 0644), 0);
    auto found = find_all("*.*");
    // BIG.BIN, NOTES.TXT, RO.TXT and SUB; the link that leads nowhere and the pipe are not among
    // them.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_STREQ(found[0].name, "BIG.BIN");
    EXPECT_EQ(found[0].size, INT32_MAX);
}

// Each entry is looked at when it is handed out: one gone between find
// first and find next is not reported, one that changed is reported as it
// is now.
TEST_F(DosFindTest, EachEntryIsLookedAtWhenItsTurnComes) {
    m.write_file("a1.txt", "1");
    m.write_file("a2.txt", "2");
    m.write_file("a3.txt", "3");
    DosFind f{};
    ASSERT_TRUE(dos_find_first("A*.TXT", 0x30, &f));
    EXPECT_STREQ(f.name, "A1.TXT");
    // The search stands on A1.TXT when this file goes, so a single find next has to step over it
    // and land on A3.TXT. The size then reported is the ten characters of the new text, not the
    // one byte the file held when the search began.
    std::filesystem::remove(m.c_path("a2.txt"));
    m.write_file("a3.txt", "longer now");
    ASSERT_TRUE(dos_find_next(&f));
    EXPECT_STREQ(f.name, "A3.TXT");
    EXPECT_EQ(f.size, 10);
    EXPECT_FALSE(dos_find_next(&f));
}
