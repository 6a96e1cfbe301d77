// The program's own files and the folders around it, end to end: the real
// program in tmux at 80 x 25, started in a folder whose DOS path is too
// long for DOS, with a pty as COM1. The start folder is a drive of its
// own: the browser names what it lists, F9 finds K.EXE there and hands it
// the file that was picked, and the settings are saved there whatever
// folder the browser entered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/e2e_fixture.h"

namespace {

using support::read_file;
using support::write_file;

class FoldersE2e : public e2e::KorvaneTest {};

}  // namespace

TEST_F(FoldersE2e, AStartFolderTooDeepForDosIsADriveOfItsOwn) {
    // C:\STATION\FOLDER00 .. \FOLDER07: 82 characters
    std::string home = dir.file("station");
    for (int i = 0; i < 8; ++i) home += "/folder0" + std::to_string(i);
    std::filesystem::create_directories(home + "/sub");
    write_file(home + "/sub/in.txt", "a text for the table\r\n");
    // The converter writes down what it was given, and where it ran.
    write_file(home + "/K.EXE", "#!/bin/sh\nprintf '%s\\n' \"$1\" \"$PWD\" > \"$(dirname \"$0\")/ARGS.TXT\"\n");
    chmod((home + "/K.EXE").c_str(), 0755);
    start({.options = "--drive C=" + dir.path(), .folder = home});

    t.send_keys({"F9"});
    ASSERT_TRUE(wait_row(19, "Select File to be CONVERTED to TBL", 20000)) << t.text();
    EXPECT_EQ(row(1), "         Directory of D:\\                                          Page 1 of 1");
    EXPECT_EQ(row(3), " SUB\\");
    EXPECT_NE(t.text().find("K.EXE"), std::string::npos);
    t.send_keys({"Enter"});   // into SUB
    ASSERT_TRUE(wait_row(1, "Directory of D:\\SUB ")) << t.text();
    t.send_keys({"i"});
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Hit any key to continue")) << t.text();
    EXPECT_EQ(t.text().find("Cannot find K.EXE"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("Creating table file from D:\\SUB\\IN.TXT"), std::string::npos) << t.text();
    std::string real_start = std::filesystem::canonical(home).string();
    EXPECT_EQ(read_file(home + "/ARGS.TXT"), real_start + "/sub/in.txt\n" + real_start + "/sub\n");
    t.send_keys({"Space"});
    ASSERT_TRUE(t.wait_for("Table file has been created on D:\\SUB")) << t.text();

    // The settings go to the start folder, though the browser is in SUB.
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    t.send_text("2");
    ASSERT_TRUE(t.wait_for("Baudrate : 19200")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("CHANGE COMM PARAMETERS") == std::string::npos; })) << t.text();
    std::string saved = read_file(home + "/KORVANE.CFG");
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(uint8_t(saved[0]) | uint8_t(saved[1]) << 8, 19200);
    EXPECT_FALSE(std::filesystem::exists(home + "/sub/KORVANE.CFG"));

    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS")) << t.text();
    t.send_keys({"y"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.text();
}
