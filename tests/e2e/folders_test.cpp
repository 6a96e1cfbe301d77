// The program's own files and the folders around it, end to end: the real
// program in tmux at 80 x 25, started in a folder whose DOS path is too
// long for DOS, with a pty as COM1. The start folder is a drive of its
// own: the browser names what it lists, F9 finds K.EXE there and hands it
// the file that was picked, and the settings are saved there whatever
// folder the browser entered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e/tmux.h"
#include "e2e/tnc_pty.h"

namespace {

const std::string KORVANE = KORVANE_BINARY;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class FoldersE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
        ASSERT_TRUE(tnc.ok());
    }
    std::string row(int r) { return trimmed(t.lines()[size_t(r - 1)]); }
    bool wait_row(int r, const std::string& text, int timeout_ms = 10000) {
        return t.wait_until([&] { return row(r).find(text) != std::string::npos; }, timeout_ms);
    }

    e2e::TempDir dir;
    e2e::Tmux t;
    e2e::TncPty tnc;
};

}  // namespace

TEST_F(FoldersE2e, AStartFolderTooDeepForDosIsADriveOfItsOwn) {
    // C:\STATION\FOLDER00 .. \FOLDER07: 82 characters
    std::string start = dir.file("station");
    for (int i = 0; i < 8; ++i) start += "/folder0" + std::to_string(i);
    std::filesystem::create_directories(start + "/sub");
    e2e::write_file(start + "/KORVANE.CFG", e2e::default_config());
    e2e::write_file(start + "/sub/in.txt", "a text for the table\r\n");
    // The converter writes down what it was given, and where it ran.
    e2e::write_file(start + "/K.EXE", "#!/bin/sh\nprintf '%s\\n' \"$1\" \"$PWD\" > \"$(dirname \"$0\")/ARGS.TXT\"\n");
    chmod((start + "/K.EXE").c_str(), 0755);
    std::string script = "cd '" + start + "' && " + KORVANE + " --drive C=" + dir.path() + " --com1 " + tnc.slave() +
                         "; echo exit=$?; exec sleep 600";
    ASSERT_TRUE(t.start(script));
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    tnc.release_slave();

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
    std::string real_start = std::filesystem::canonical(start).string();
    EXPECT_EQ(read_file(start + "/ARGS.TXT"), real_start + "/sub/in.txt\n" + real_start + "/sub\n");
    t.send_keys({"Space"});
    ASSERT_TRUE(t.wait_for("Table file has been created on D:\\SUB")) << t.text();

    // The settings go to the start folder, though the browser is in SUB.
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    t.send_text("2");
    ASSERT_TRUE(t.wait_for("Baudrate : 19200")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("CHANGE COMM PARAMETERS") == std::string::npos; })) << t.text();
    std::string saved = read_file(start + "/KORVANE.CFG");
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(uint8_t(saved[0]) | uint8_t(saved[1]) << 8, 19200);
    EXPECT_FALSE(std::filesystem::exists(start + "/sub/KORVANE.CFG"));

    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS")) << t.text();
    t.send_keys({"y"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.text();
}
