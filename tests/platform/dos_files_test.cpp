// Binary streams and their modes, the printer device, delete and rename,
// and whether two names lead to one file.
#include <unistd.h>

#include "dos_fixture.h"

namespace {

// Each test starts from a writable file, a read-only one and an empty folder. The host_names()
// lists below include these, so a change here changes what those tests expect.
class DosFiles : public DosTest {
protected:
    void SetUp() override {
        m.write_file("DATA.BIN", "hello");
        m.write_file("RO.BIN", "keep");
        set_mode("RO.BIN", 0444);
        make_dir("SUB");
    }
};

}  // namespace

TEST_F(DosFiles, EachModeOpensWhatItMay) {
    // A mode needs its "b": "rt" and the empty mode are refused even for a file that exists. The
    // plus may stand before or after the "b".
    const struct {
        const char* name;
        const char* mode;
        bool opens;
    } cases[] = {
        {"DATA.BIN", "rb", true},     {"MISSING.BIN", "rb", false}, {"DATA.BIN", "rb+", true},
        {"MISSING.BIN", "rb+", false}, {"RO.BIN", "rb+", false},     {"RO.BIN", "rb", true},
        {"RO.BIN", "wb", false},      {"RO.BIN", "wb+", false},     {"RO.BIN", "ab", false},
        {"SUB", "rb", false},         {"SUB", "wb", false},         {"DATA.BIN", "rt", false},
        {"DATA.BIN", "", false},      {"NEW1.BIN", "wb", true},     {"NEW2.BIN", "w+b", true},
        {"NEW3.BIN", "ab", true},     {"DATA.BIN", "r+b", true},    {"DATA.BIN", "ab+", true},
    };
    // Streams that open are closed with nothing written. No row opens DATA.BIN with a truncating
    // mode, so it must still hold "hello" at the end.
    for (const auto& c : cases) {
        DosFile* f = dos_fopen(c.name, c.mode);
        EXPECT_EQ(f != nullptr, c.opens) << c.name << " " << c.mode;
        if (f) {
            EXPECT_EQ(dos_fclose(f), 0);
        }
    }
    EXPECT_EQ(m.read_file("RO.BIN"), "keep");
    EXPECT_EQ(m.read_file("DATA.BIN"), "hello");
    EXPECT_EQ(dos_fopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(dos_fopen("DATA.BIN", nullptr), nullptr);
}

TEST_F(DosFiles, WritingModesTruncateAppendOrUpdateInPlace) {
    // "wb+" drops the old "hello" before writing, while "ab" below adds to what is there.
    ASSERT_TRUE(write_dos("DATA.BIN", "abc", "wb+"));
    EXPECT_EQ(m.read_file("DATA.BIN"), "abc");
    ASSERT_TRUE(write_dos("DATA.BIN", "de", "ab"));
    EXPECT_EQ(m.read_file("DATA.BIN"), "abcde");

    DosFile* f = dos_fopen("DATA.BIN", "rb+");
    ASSERT_NE(f, nullptr);
    char two[2];
    EXPECT_EQ(dos_fread(two, 1, 2, f), 2u);
    // Standard C streams need a seek between reading and writing. None is made here in either
    // direction, so the dos_ calls have to manage the switch: "XY" replaces "cd", and the next
    // read gives 'e'.
    EXPECT_EQ(dos_fwrite("XY", 1, 2, f), 2u);   // a write right after a read lands behind it
    EXPECT_EQ(dos_fgetc(f), 'e');
    EXPECT_EQ(dos_fgetc(f), -1);
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(m.read_file("DATA.BIN"), "abXYe");
}

TEST_F(DosFiles, BytesComeBackUnsignedAndStreamsKeepToTheirDirection) {
    // The length is given because the string holds a NUL. 0xFF must come back as 255 and not be
    // confused with the -1 for end of file, and 0x1A, the DOS end-of-text mark, is plain data in a
    // binary stream.
    m.write_file("BYTES.BIN", std::string("\xFF\x00\x1A", 3));
    DosFile* in = dos_fopen("BYTES.BIN", "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(dos_fgetc(in), 0xFF);
    EXPECT_EQ(dos_fgetc(in), 0x00);
    EXPECT_EQ(dos_fgetc(in), 0x1A);
    EXPECT_EQ(dos_fgetc(in), -1);
    // Writing to a stream opened for reading fails with the usual values: -1 for a byte, 0 items
    // for a block.
    EXPECT_EQ(dos_fputc('x', in), -1);
    EXPECT_EQ(dos_fwrite("x", 1, 1, in), 0u);
    dos_fclose(in);

    DosFile* out = dos_fopen("OUT.BIN", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(dos_fputc(0xFE, out), 0xFE);
    char byte;
    EXPECT_EQ(dos_fread(&byte, 1, 1, out), 0u);
    EXPECT_EQ(dos_fgetc(out), -1);
    EXPECT_EQ(dos_fclose(out), 0);
    EXPECT_EQ(m.read_file("OUT.BIN"), "\xFE");

    // Null streams are answered with the same failure values.
    EXPECT_EQ(dos_fclose(nullptr), -1);
    EXPECT_EQ(dos_fgetc(nullptr), -1);
    EXPECT_EQ(dos_fwrite("x", 1, 1, nullptr), 0u);
}

TEST_F(DosFiles, PrnIsThePrinter) {
    EXPECT_EQ(dos_fopen("PRN", "wb"), nullptr);   // no printer attached
    // This call attaches the printer, so the attempt above has to come before it.
    pc::PrinterCapture& printer = m.printer();
    EXPECT_EQ(dos_fopen("PRN", "rb"), nullptr);   // nothing to read from it
    DosFile* f = dos_fopen("prn", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fwrite("AB\r\n", 1, 4, f), 4u);
    EXPECT_EQ(dos_fputc('C', f), 'C');
    // Once the printer is not ready, the byte is refused and does not reach the capture, yet
    // closing the stream still succeeds. What was sent earlier arrives unchanged, CR and LF
    // included.
    printer.set_ready(false);
    EXPECT_EQ(dos_fputc('D', f), -1);
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(printer.bytes(), "AB\r\nC");
    EXPECT_TRUE(host_names() == (std::vector<std::string>{"DATA.BIN", "RO.BIN", "SUB"}));   // no file named PRN
}

TEST_F(DosFiles, DeleteTakesFilesButNotReadOnlyOnesOrFolders) {
    m.write_file("GONE.TXT", "");
    const struct {
        const char* name;
        bool deleted;
    } cases[] = {
        {"RO.BIN", false}, {"SUB", false}, {"MISSING.TXT", false}, {"*.*", false},
        {"A:\\DATA.BIN", false}, {"gone.txt", true}, {"C:\\DATA.BIN", true}, {"GONE.TXT", false},
    };
    // The order matters: "gone.txt" deletes GONE.TXT in any case, so the last row finds it
    // missing. A mask is not expanded, and a path on A: does not fall back to the file on C:.
    for (const auto& c : cases) EXPECT_EQ(dos_delete(c.name), c.deleted) << c.name;
    EXPECT_EQ(host_names(), (std::vector<std::string>{"RO.BIN", "SUB"}));
}

TEST_F(DosFiles, RenameNeverReplacesAnExistingName) {
    m.write_file("OTHER.TXT", "other");
    const struct {
        const char* from;
        const char* to;
        bool renamed;
    } cases[] = {
        {"DATA.BIN", "OTHER.TXT", false},     // the target exists
        {"DATA.BIN", "other.txt", false},     // ... in any case
        {"MISSING.BIN", "NEW.BIN", false},
        {"DATA.BIN", "BAD NAME", false},
        {"DATA.BIN", "NOPE\\X.BIN", false},
        {"DATA.BIN", "A:X.BIN", false},
        {"DATA.BIN", "renamed.bin", true},
        {"RO.BIN", "RO2.BIN", true},           // read-only files may be renamed
        {"RENAMED.BIN", "SUB\\MOVED.BIN", true},
        {"SUB", "FOLDER", true},
    };
    // Later rows use the results of earlier ones: DATA.BIN becomes RENAMED.BIN, moves into SUB as
    // MOVED.BIN, and then SUB becomes FOLDER. That is why the content is read from
    // FOLDER/MOVED.BIN.
    for (const auto& c : cases) EXPECT_EQ(dos_rename(c.from, c.to), c.renamed) << c.from << " -> " << c.to;
    EXPECT_EQ(host_names(), (std::vector<std::string>{"FOLDER", "OTHER.TXT", "RO2.BIN"}));
    EXPECT_EQ(m.read_file("FOLDER/MOVED.BIN"), "hello");
    EXPECT_EQ(m.read_file("OTHER.TXT"), "other");
}

TEST_F(DosFiles, ReplacePutsAFileInThePlaceOfAnother) {
    m.write_file("NEW.BIN", "new");
    m.write_file("OTHER.TXT", "other");
    make_dir("D");
    // D: is a folder inside C:'s own, so the refusal below rests on the drive letters and not on
    // separate host disks.
    pc::map_drive(3, m.c_path("D"));
    const struct {
        const char* from;
        const char* to;
        bool replaced;
    } cases[] = {
        {"NEW.BIN", "RO.BIN", false},      // a read-only file stays
        {"NEW.BIN", "SUB", false},         // so does a folder
        {"SUB", "FOLDER", false},          // only files are put in place
        {"MISSING.BIN", "DATA.BIN", false},
        {"NEW.BIN", "D:\\DATA.BIN", false},  // another drive
        {"NEW.BIN", "data.bin", true},     // replaced, whatever the case
        {"OTHER.TXT", "FRESH.TXT", true},  // or a new name taken
    };
    // The refused rows come first and must leave NEW.BIN in place, because the sixth row still
    // needs it. A successful replace takes the source name away.
    for (const auto& c : cases) EXPECT_EQ(dos_replace(c.from, c.to), c.replaced) << c.from << " -> " << c.to;
    EXPECT_EQ(host_names(), (std::vector<std::string>{"D", "DATA.BIN", "FRESH.TXT", "RO.BIN", "SUB"}));
    EXPECT_EQ(m.read_file("DATA.BIN"), "new");
    EXPECT_EQ(m.read_file("FRESH.TXT"), "other");
    EXPECT_EQ(m.read_file("RO.BIN"), "keep");
}

TEST_F(DosFiles, ReplaceKeepsAHostLinkAndThePermissions) {
    make_dir("REAL");
    m.write_file("REAL/KEPT.BIN", "old");
    set_mode("REAL/KEPT.BIN", 0640);
    // The link's target is relative to the folder the link is in.
    std::filesystem::create_symlink("REAL/KEPT.BIN", m.c_path("LINK.BIN"));
    m.write_file("NEW.BIN", "new");
    // The new content has to go to the file behind the link. Renaming over LINK.BIN itself would
    // turn the link into a plain file and leave the old content in REAL.
    ASSERT_TRUE(dos_replace("NEW.BIN", "LINK.BIN"));
    EXPECT_TRUE(std::filesystem::is_symlink(m.c_path("LINK.BIN")));
    EXPECT_EQ(m.read_file("LINK.BIN"), "new");
    struct stat st {};
    ASSERT_EQ(stat(m.c_path("REAL/KEPT.BIN").c_str(), &st), 0);
    // The old file's permissions stay, whatever NEW.BIN had.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(m.file_exists("NEW.BIN"));
}

TEST_F(DosFiles, TheCurrentDirectoryCannotBeRenamed) {
    make_dir("SUB/DEEP");
    ASSERT_TRUE(dos_chdir("SUB\\DEEP"));
    // Both a folder above the current directory and the current directory itself are refused. The
    // same rename of SUB succeeds after going back to the root, so the current directory was what
    // stood in the way.
    EXPECT_FALSE(dos_rename("\\SUB", "\\MOVED"));
    EXPECT_FALSE(dos_rename("\\SUB\\DEEP", "\\SUB\\MOVED"));
    ASSERT_TRUE(dos_chdir("\\"));
    EXPECT_TRUE(dos_rename("SUB", "MOVED"));
    EXPECT_TRUE(m.file_exists("MOVED/DEEP"));
}

TEST_F(DosFiles, SameFileByAnySpelling) {
    // The alias drops the space, keeps six letters and cuts the extension to three: LONGER~1.TEX.
    m.write_file("SUB/longer name.text", "long");
    make_dir("OTHER");
    pc::map_drive(3, m.c_path("SUB"));   // D: on the folder C:\SUB
    ASSERT_TRUE(dos_chdir("SUB"));
    // A hard link gives one file two unrelated paths, so comparing resolved names would not be
    // enough to pass its row.
    ASSERT_EQ(::link(m.c_path("DATA.BIN").c_str(), m.c_path("OTHER/LINKED.BIN").c_str()), 0);
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"\\DATA.BIN", "c:\\data.bin", true},                   // case
        {"\\DATA.BIN", "..\\SUB\\..\\DATA.BIN", true},          // dots
        {"LONGER~1.TEX", "C:\\SUB\\longer~1.tex", true},       // alias
        {"LONGER~1.TEX", "D:\\LONGER~1.TEX", true},            // two letters, one folder
        {"\\DATA.BIN", "\\OTHER\\LINKED.BIN", true},           // a hard link
        {"\\DATA.BIN", "\\RO.BIN", false},
        {"\\DATA.BIN", "\\MISSING.BIN", false},
        {"\\SUB", "D:\\", true},                                 // folders too
        {"\\DATA.BIN", "A:\\DATA.BIN", false},                  // an empty floppy drive
    };
    // Names without a leading backslash are looked up in SUB, the current directory. A name that
    // leads to no file is the same as nothing.
    for (const auto& c : cases) EXPECT_EQ(dos_same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
}
