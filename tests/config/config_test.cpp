#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "support/full_disk.h"
#include "config/config.h"
#include "platform/headless/headless.h"
#include "serial/com.h"

namespace {

std::string record_bytes(const ConfigRecord& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

TEST(ConfigRecord, DefaultRecordOnDisk) {
    pc::Headless m;
    ASSERT_TRUE(cfg_save());
    std::string bytes = m.read_file("KORVANE.CFG");
    ASSERT_EQ(bytes.size(), 512u);
    const unsigned char head[10] = {0x80, 0x25, 0x00, 0x08, 0x00, 0x07, 0x0F, 0x07, 0x0F, 0x07};
    EXPECT_EQ(std::memcmp(bytes.data(), head, 10), 0);
    EXPECT_EQ(bytes.substr(10), std::string(502, '\0'));
}

TEST(ConfigFile, LoadReplacesTheRecordAndDerivesBrowserColours) {
    pc::Headless m;
    ConfigRecord r = config_defaults;
    r.baud = 1200;
    r.port = 2;
    r.dir_color = 0x13;
    r.status_color = 0x4E;
    std::strcpy(r.alert_text, "N0CALL");
    m.write_file("KORVANE.CFG", record_bytes(r));
    cfg_load();
    EXPECT_EQ(config.baud, 1200);
    EXPECT_EQ(config.port, 2);
    EXPECT_STREQ(config.alert_text, "N0CALL");
    EXPECT_EQ(browse_attr, 0x13);
    EXPECT_EQ(browse_dir_attr, 0x1B);
    EXPECT_EQ(browse_box_attr, 0x4E);
}

TEST(ConfigFile, ShortFileChangesOnlyItsBytes) {
    pc::Headless m;
    ConfigRecord r = config_defaults;
    r.baud = 300;
    r.rx_color = 0x1F;
    std::strcpy(r.alert_text, "never read");
    m.write_file("KORVANE.CFG", record_bytes(r).substr(0, 10));
    cfg_load();
    EXPECT_EQ(config.baud, 300);
    EXPECT_EQ(config.rx_color, 0x1F);
    EXPECT_STREQ(config.alert_text, "");
}

TEST(ConfigFile, AlertTextWithoutTerminatorIsCutInsideTheRecord) {
    pc::Headless m;
    std::string bytes = record_bytes(config_defaults);
    for (size_t i = 10; i < 512; ++i) bytes[i] = 'A';
    m.write_file("KORVANE.CFG", bytes);
    cfg_load();
    EXPECT_EQ(std::strlen(config.alert_text), 501u);
}

// The text is cut only when it has no terminator; a terminated text keeps
// the bytes behind its end, and a save writes them back as they were read.
TEST(ConfigFile, AlertTextIsCutOnlyWhenItHasNoTerminator) {
    struct Case {
        const char* name;
        size_t terminator;   // offset of the first zero in the record, 0: none
        const char* alert;   // the text as the scan sees it, when checked
    } cases[] = {
        {"terminated early, bytes behind", 16, "KLMNOP"},
        {"terminated in the last byte", 511, nullptr},
        {"no terminator", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Headless m;
        std::string bytes = record_bytes(config_defaults);
        for (size_t i = 10; i < 512; ++i) bytes[i] = char('A' + i % 26);
        if (c.terminator) bytes[c.terminator] = '\0';
        m.write_file("KORVANE.CFG", bytes);
        cfg_load();
        std::string held = record_bytes(config);
        if (c.terminator) {
            EXPECT_EQ(held, bytes);
        } else {
            EXPECT_EQ(held.substr(0, 511), bytes.substr(0, 511));
            EXPECT_EQ(held[511], '\0');
        }
        if (c.alert) {
            EXPECT_STREQ(config.alert_text, c.alert);
        }
        ASSERT_TRUE(cfg_save());
        EXPECT_EQ(m.read_file("KORVANE.CFG"), held);
    }
}

TEST(ConfigFile, SaveFailsWhenTheFileCannotBeWritten) {
    pc::Headless m;
    mkdir(m.c_path("KORVANE.CFG").c_str(), 0755);   // a folder in its place
    EXPECT_FALSE(cfg_save());
    rmdir(m.c_path("KORVANE.CFG").c_str());
    m.write_file("KORVANE.CFG", "old");
    chmod(m.c_path("KORVANE.CFG").c_str(), 0444);   // the read-only attribute, for every user
    EXPECT_FALSE(cfg_save());
    EXPECT_EQ(m.read_file("KORVANE.CFG"), "old");
}

// A full disk shows only when the record leaves the stream: the save says
// so, the file it replaces stays as it was, and none is left at the first
// start (an empty one would skip the dialog at the next start).
TEST(ConfigFile, SaveOnAFullDiskFailsAndLeavesTheOldFile) {
    for (bool had_file : {true, false}) {
        SCOPED_TRACE(had_file ? "a file before" : "no file yet");
        pc::Headless m;
        ConfigRecord old = config_defaults;
        old.baud = 300;
        if (had_file) m.write_file("KORVANE.CFG", record_bytes(old));
        config.baud = 1200;
        {
            FullDisk full;
            EXPECT_FALSE(cfg_save());
        }
        if (had_file) {
            EXPECT_EQ(m.read_file("KORVANE.CFG"), record_bytes(old));
        } else {
            EXPECT_FALSE(m.file_exists("KORVANE.CFG"));
        }
        EXPECT_FALSE(m.file_exists("KORVANE.$$$"));
        ASSERT_TRUE(cfg_save());   // room again
        EXPECT_EQ(m.read_file("KORVANE.CFG"), record_bytes(config));
    }
}

// A read-only file cannot be opened for update: treated as no file, so the
// dialog opens; its settings are never used.
TEST(ConfigFile, ReadOnlyFileShowsTheDialog) {
    pc::Headless m;
    pc::Peer& tnc = m.com(0);
    (void)tnc;
    ConfigRecord r = config_defaults;
    r.baud = 300;
    m.write_file("KORVANE.CFG", record_bytes(r));
    chmod(m.c_path("KORVANE.CFG").c_str(), 0444);
    com_open(0, 9600, 8, 0, rx_ring_size);
    m.key("Esc");
    m.key("Enter");   // for the box that says the settings were not saved
    cfg_load();
    EXPECT_EQ(config.baud, 9600);
    EXPECT_FALSE(key_waiting());   // the dialog took the Esc, the box the Enter
}

// The settings live in the folder the program started in: a folder that
// the browser made current since changes nothing of that, for the load and
// for every save.
TEST(ConfigFile, TheRecordStaysInTheStartFolderWhateverFolderIsCurrent) {
    pc::Headless m;
    ConfigRecord old = config_defaults;
    old.baud = 300;
    ConfigRecord other = config_defaults;
    other.baud = 2400;
    m.write_file("STATION/KORVANE.CFG", record_bytes(old));
    m.write_file("STATION/SUB/KORVANE.CFG", record_bytes(other));
    m.write_file("ELSE/README.TXT", "");
    pc::set_drive_cwd(2, "\\STATION");
    dir_init();
    struct Forget {   // the next test of this process starts as a fresh program
        ~Forget() {
            dir_release();
            home_dir[0] = '\0';
        }
    } forget;

    for (const char* browsed : {"SUB", "\\ELSE", "\\"}) {
        SCOPED_TRACE(browsed);
        ASSERT_TRUE(dos_chdir("\\STATION"));
        ASSERT_TRUE(dos_chdir(browsed));
        config = config_defaults;
        cfg_load();
        EXPECT_EQ(config.baud, 300);
        config.baud = 1200;
        ASSERT_TRUE(cfg_save());
        EXPECT_EQ(m.read_file("STATION/KORVANE.CFG"), record_bytes(config));
        m.write_file("STATION/KORVANE.CFG", record_bytes(old));
    }
    EXPECT_EQ(m.read_file("STATION/SUB/KORVANE.CFG"), record_bytes(other));
    EXPECT_FALSE(m.file_exists("ELSE/KORVANE.CFG"));
    EXPECT_FALSE(m.file_exists("KORVANE.CFG"));
}

}  // namespace
