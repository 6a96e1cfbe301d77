// 8.3 names, aliases of host names that do not fit, and DOS paths resolved
// without regard to case and never above a drive's root.
#include <map>
#include <set>

#include "dos_fixture.h"

using DosNames = DosTest;

// A host name that fits 8.3 is only upper-cased. Any other keeps up to six usable stem characters,
// then ~1, then the extension after the last dot cut to three. So "a+b,c;d=e[f].txt" loses its
// punctuation and gives ABCDEF~1.TXT, while "x.html" needs an alias for its extension alone.
TEST_F(DosNames, HostNamesShowAsUpperCase83OrAStableAlias) {
    const std::map<std::string, std::string> cases = {
        {"readme.txt", "README.TXT"},
        {"Makefile", "MAKEFILE"},
        {"MiXed.Doc", "MIXED.DOC"},
        {"NAME~9.TXT", "NAME~9.TXT"},
        {"longfilename.text", "LONGFI~1.TEX"},
        {"report.final.txt", "REPORT~1.TXT"},
        {"my notes.txt", "MYNOTE~1.TXT"},
        {"a+b,c;d=e[f].txt", "ABCDEF~1.TXT"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"trail.", "TRAIL~1"},
        {"caf\xC3\xA9.txt", "CAF~1.TXT"},
        {"x.html", "X~1.HTM"},
    };
    for (const auto& [host, dos] : cases) m.write_file(host, "content of " + host);
    std::set<std::string> shown;
    for (const std::string& name : names("*.*")) shown.insert(name);
    // The set drops duplicates, so equal sizes plus the lookup of each expected name below leave
    // no room for a surplus one.
    ASSERT_EQ(shown.size(), cases.size());
    for (const auto& [host, dos] : cases) {
        EXPECT_TRUE(shown.count(dos)) << host << " should show as " << dos;
        // the DOS name opens the host file behind it
        EXPECT_EQ(slurp(dos.c_str()), "content of " + host) << dos;
    }
    // the same folder gives the same names again
    EXPECT_EQ(names("*.*"), names("*.*"));
}

// The files are written out of order, so numbering by creation would give c the ~1. In sorted
// order a takes 1, b skips the taken 2 and gets 3, and c gets 4.
TEST_F(DosNames, AliasesCountUpInSortedOrderAroundTakenNames) {
    m.write_file("longname-c.txt", "c");
    m.write_file("longname-a.txt", "a");
    m.write_file("LONGNA~2.TXT", "fits");
    m.write_file("longname-b.txt", "b");
    EXPECT_EQ(slurp("LONGNA~1.TXT"), "a");
    EXPECT_EQ(slurp("LONGNA~2.TXT"), "fits");
    EXPECT_EQ(slurp("LONGNA~3.TXT"), "b");
    EXPECT_EQ(slurp("LONGNA~4.TXT"), "c");
}

// Number i gets alias i + 1, so "8" is behind ~9. The tail ~10 is one character longer, and the
// stem drops from six to five to stay within eight.
TEST_F(DosNames, TheTenthAliasShortensItsStem) {
    for (int i = 0; i < 10; ++i) m.write_file("longname-" + std::to_string(i) + ".txt", std::to_string(i));
    EXPECT_EQ(slurp("LONGNA~9.TXT"), "8");
    EXPECT_EQ(slurp("LONGN~10.TXT"), "9");
}

// Needs a host file system that tells case apart. The upper-case name sorts first and keeps its
// name; the other takes an alias although it would fit 8.3.
TEST_F(DosNames, NamesDifferingOnlyInCaseEachGetTheirOwn) {
    m.write_file("NOTES.TXT", "upper");
    m.write_file("notes.txt", "lower");
    EXPECT_EQ(names("*.*"), (std::vector<std::string>{"NOTES.TXT", "NOTES~1.TXT"}));
    // The DOS name decides, even though a host file is spelled exactly like this.
    EXPECT_EQ(slurp("notes.txt"), "upper");
    EXPECT_EQ(slurp("NOTES~1.TXT"), "lower");
}

TEST_F(DosNames, AnAliasEntersRenamesAndDeletesTheHostEntry) {
    m.write_file("My Projects/plan of work.txt", "plan");
    m.write_file("My Projects/second long name.txt", "second");
    ASSERT_TRUE(dos_chdir("MYPROJ~1"));
    EXPECT_EQ(cwd(), "C:\\MYPROJ~1");
    EXPECT_EQ(slurp("PLANOF~1.TXT"), "plan");
    ASSERT_TRUE(dos_rename("PLANOF~1.TXT", "PLAN.TXT"));
    EXPECT_EQ(m.read_file("My Projects/PLAN.TXT"), "plan");
    ASSERT_TRUE(dos_delete("SECOND~1.TXT"));
    // A single entry shows that the rename left no copy behind and that the delete hit the
    // long-named file.
    EXPECT_EQ(host_names("My Projects"), (std::vector<std::string>{"PLAN.TXT"}));
}

TEST_F(DosNames, PathsResolveWithoutRegardToCaseWithEitherSlash) {
    m.write_file("Data/Sub/Notes.txt", "found");
    for (const char* path : {"DATA\\SUB\\NOTES.TXT", "data\\sub\\notes.txt", "DaTa/SuB/NoTeS.TxT", "C:\\DATA\\SUB\\NOTES.TXT",
                             "c:/data/sub/notes.txt", "\\DATA\\.\\SUB\\..\\SUB\\NOTES.TXT", "C:DATA\\SUB\\NOTES.TXT"}) {
        EXPECT_EQ(slurp(path), "found") << path;
    }
    ASSERT_TRUE(dos_chdir("data\\sub"));
    EXPECT_EQ(cwd(), "C:\\DATA\\SUB");
    EXPECT_EQ(slurp("..\\SUB\\NOTES.TXT"), "found");
    EXPECT_EQ(slurp("NOTES.TXT\\"), "found");
    // A trailing backslash after a file is tolerated, but a file cannot serve as a folder.
    EXPECT_EQ(slurp("NOTES.TXT\\X"), "<closed>");
}

TEST_F(DosNames, DotDotNeverLeavesTheDrivesRoot) {
    m.write_file("TOP.TXT", "top");
    m.write_file("droot/INNER.TXT", "inner");
    for (const char* path : {"..\\TOP.TXT", "..\\..\\..\\TOP.TXT", "\\..\\TOP.TXT", "C:..\\..\\TOP.TXT"})
        EXPECT_EQ(slurp(path), "top") << path;
    EXPECT_TRUE(dos_chdir(".."));
    EXPECT_EQ(cwd(), "C:\\");

    // a drive rooted in a folder of C: cannot reach C:'s files through ..
    pc::map_drive(3, m.c_path("droot"));
    EXPECT_EQ(slurp("D:..\\INNER.TXT"), "inner");
    // TOP.TXT does lie in the host folder above droot, so a ".." handed through to the host would
    // open it.
    EXPECT_EQ(slurp("D:..\\TOP.TXT"), "<closed>");
    EXPECT_EQ(slurp("D:\\..\\..\\TOP.TXT"), "<closed>");
    EXPECT_TRUE(write_dos("D:..\\ESCAPE.TXT", "x"));
    EXPECT_TRUE(m.file_exists("droot/ESCAPE.TXT"));
    EXPECT_FALSE(m.file_exists("ESCAPE.TXT"));
}

// Creating a file makes no alias: LONGFILENAME.TEXT is simply cut to eight and three. The case
// given is kept, but an existing folder is matched without regard to it, so SUB lands in sub.
TEST_F(DosNames, NewFilesTakeTheNameAsGivenCutTo83) {
    make_dir("sub");
    const struct {
        const char* dos;
        const char* host;
    } cases[] = {
        {"NEW.TXT", "NEW.TXT"},
        {"lower.txt", "lower.txt"},
        {"LONGFILENAME.TEXT", "LONGFILE.TEX"},
        {"SUB\\INNER.DAT", "sub/INNER.DAT"},
        {"NAME.", "NAME"},
        {"C:/SUB/SLASH.TXT", "sub/SLASH.TXT"},
    };
    for (const auto& c : cases) {
        // Each file holds its own DOS path, which ties the host file read back to the call that
        // made it.
        ASSERT_TRUE(write_dos(c.dos, c.dos)) << c.dos;
        EXPECT_EQ(m.read_file(c.host), c.dos) << c.host;
    }
}

TEST_F(DosNames, NamesDosCannotHoldAreRefused) {
    for (const char* name : {"BAD NAME.TXT", "A+B.TXT", "A.B.C", ".PROFILE", "*.TXT", "WHAT?.TXT", "", "MISSING\\NEW.TXT",
                             "SEMI;.TXT", "Q:\\NEW.TXT", "A:\\NEW.TXT", "C:\\", ".."}) {
        EXPECT_FALSE(write_dos(name, "x")) << name;
    }
    // write_dos also returns false after a short write, so only the empty folder proves that no
    // file, and no MISSING folder, was created.
    EXPECT_TRUE(host_names().empty());
}
