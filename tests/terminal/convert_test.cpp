// F9: the converter K.EXE from the home directory run on a chosen file,
// its output on the full screen, the messages of a start that failed, the
// lines in the receive window, and the table file listed afterwards.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser/dir_table.h"
#include "support/text.h"
#include "terminal_fixture.h"

namespace {

using support::trimmed;

const std::string SELECT_TITLE = " Select File to be CONVERTED to TBL ";
const std::string HIT_ANY_KEY = "             Hit any key to continue";

// Writes NAME.TBL beside the file it is given, after saying what it got.
const std::string CONVERTER = "echo \"args=$#\"\nprintf '%s\\n' \"$1\"\necho table > \"${1%.*}.TBL\"\n";

class ConvertTest : public TerminalTest {
protected:
    void script(const std::string& relative, const std::string& body, mode_t mode = 0755) {
        m.write_file(relative, "#!/bin/sh\n" + body);
        chmod(m.c_path(relative).c_str(), mode);
    }
    std::string row(int r) { return trimmed(m.row_text(r)); }
    // In the browser: the bar to the first file that starts with the
    // letter, and Enter.
    void pick_file(char letter) {
        type(std::string(1, letter));
        press("Enter");
    }
    // The receive window's rows that hold text.
    std::vector<std::string> rx_lines() {
        std::vector<std::string> out;
        for (int r = 1; r <= 22; ++r)
            if (!row(r).empty()) out.push_back(row(r));
        return out;
    }
    bool rx_shows(const std::string& line) {
        auto lines = rx_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool listed(const char* name) {
        for (int16_t i = 0; i < dir_count; ++i)
            if (std::strcmp(dir_table[i].name, name) == 0) return true;
        return false;
    }
    // The screen without the receive window's rows: what must come back.
    std::string rest_of_screen() {
        std::string all;
        for (int r = 23; r <= 25; ++r) all += m.row_text(r) + m.row_attrs(r);
        return all;
    }
};

TEST_F(ConvertTest, TheConverterRunsOnTheChosenFile) {
    script("K.EXE", CONVERTER);
    m.write_file("DATA.TXT", "N0CALL\r\n");
    start();
    std::string bottom = rest_of_screen();
    press("F9");
    ASSERT_NE(m.row_text(19).find(SELECT_TITLE), std::string::npos);
    pick_file('d');
    // the full-screen window: no frame, 07h, the converter's output
    EXPECT_EQ(row(1), "Creating table file from C:\\DATA.TXT");
    EXPECT_EQ(row(2), "args=1");
    EXPECT_EQ(row(3), m.c_path("DATA.TXT"));
    EXPECT_EQ(row(4), "");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(m.row_text(6).substr(0, HIT_ANY_KEY.size()), HIT_ANY_KEY);
    for (int r = 7; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
    EXPECT_EQ(m.attr(1, 1), 0x07);
    EXPECT_EQ(m.attr(25, 80), 0x07);
    EXPECT_EQ(m.cursor_row(), 7);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
    EXPECT_TRUE(m.file_exists("DATA.TBL"));

    press("F1");   // the key that ends it; its scan code goes with it
    EXPECT_EQ(rest_of_screen(), bottom);
    auto lines = rx_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Creating a table file from C:\\DATA.TXT");
    EXPECT_EQ(lines.back(), "Table file has been created on C:\\");
    EXPECT_TRUE(listed("DATA.TBL"));
    EXPECT_EQ(tnc.received(), "");
    EXPECT_TRUE(m.running());
}

TEST_F(ConvertTest, AFileInAFolderGoesWithItsFullPath) {
    script("K.EXE", CONVERTER);
    std::filesystem::create_directory(m.c_path("WORK"));
    m.write_file("WORK/DATA.TXT", "N0CALL\r\n");
    start();
    press("F9");
    press("Enter");   // WORK, the first entry
    pick_file('d');
    EXPECT_EQ(row(1), "Creating table file from C:\\WORK\\DATA.TXT");
    EXPECT_EQ(row(3), m.c_path("WORK/DATA.TXT"));
    press("Space");
    EXPECT_TRUE(rx_shows("Creating a table file from C:\\WORK\\DATA.TXT"));
    EXPECT_TRUE(rx_shows("Table file has been created on C:\\WORK"));
    EXPECT_TRUE(listed("DATA.TBL"));   // the table lists the folder the file is in
    EXPECT_TRUE(m.file_exists("WORK/DATA.TBL"));
}

// Whatever characters the host's name holds, the converter gets it as one
// argument, and no shell ever sees it.
TEST_F(ConvertTest, AnOddHostNameReachesTheConverterWhole) {
    script("K.EXE", CONVERTER);
    const std::string odd = "my file;$(touch HACKED) 'q'.txt";
    m.write_file(odd, "x");
    start();
    press("F9");
    pick_file('m');
    EXPECT_EQ(row(2), "args=1");
    EXPECT_EQ(row(3), m.c_path(odd));
    press("Space");
    EXPECT_FALSE(m.file_exists("HACKED"));
}

TEST_F(ConvertTest, EscInTheBrowserDoesNothing) {
    script("K.EXE", "touch RAN\n");
    start();
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r) before.push_back(m.row_text(r) + m.row_attrs(r));
    press("F9");
    press("Esc");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(m.row_text(r) + m.row_attrs(r), before[size_t(r - 1)]) << r;
    EXPECT_FALSE(m.file_exists("RAN"));
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

// Present in the folder the file is in (the DOS current directory when it
// would start), but not at home: not found.
TEST_F(ConvertTest, OnlyTheHomeDirectoryIsLookedIn) {
    std::filesystem::create_directory(m.c_path("WORK"));
    script("WORK/K.EXE", CONVERTER);
    m.write_file("WORK/DATA.TXT", "x");
    start();
    press("F9");
    press("Enter");
    pick_file('d');
    EXPECT_EQ(m.text(13, 20, 39), "Cannot find K.EXE program on home path.");
    press("Space");
    EXPECT_FALSE(m.file_exists("WORK/DATA.TBL"));
    EXPECT_FALSE(rx_shows("Table file has been created on C:\\WORK"));
}

// ---- the converter's path: in a root and in a folder ----------------------------------

struct Home {
    const char* name;
    const char* folder;      // where the program starts, below C:
    const char* converter;   // the host file
};

void PrintTo(const Home& h, std::ostream* os) { *os << h.name; }

class ConverterPath : public ConvertTest, public ::testing::WithParamInterface<Home> {};

TEST_P(ConverterPath, TheConverterIsFoundAtHome) {
    const Home& h = GetParam();
    if (*h.folder) std::filesystem::create_directories(m.c_path(h.folder));
    script(h.converter, CONVERTER);
    m.write_file(std::string(h.folder) + (*h.folder ? "/" : "") + "DATA.TXT", "x");
    if (*h.folder) {
        // the settings are read from the start folder
        m.write_file(std::string(h.folder) + "/KORVANE.CFG",
                     std::string(reinterpret_cast<const char*>(&config_defaults), sizeof config_defaults));
        ASSERT_TRUE(dos_chdir((std::string("\\") + h.folder).c_str()));
    }
    start();
    press("F9");
    pick_file('d');
    EXPECT_EQ(row(2), "args=1");
    press("Space");
    std::string dir = std::string("C:\\") + h.folder;
    EXPECT_TRUE(rx_shows("Table file has been created on " + dir));
}

INSTANTIATE_TEST_SUITE_P(Homes, ConverterPath,
                         ::testing::Values(Home{"Root", "", "K.EXE"}, Home{"Folder", "HAM", "HAM/K.EXE"},
                                           Home{"LowerCaseName", "HAM", "HAM/k.exe"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a start that failed -------------------------------------------------------------

struct StartFailure {
    const char* name;
    int forced;               // a DOS error code the start is made to fail with, or 0
    const char* message;
    int hit_any_key_row;      // 15 when the cursor is left behind the message
};

void PrintTo(const StartFailure& f, std::ostream* os) { *os << f.name; }

class ConvertFailure : public ConvertTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(ConvertFailure, TheMessageFitsTheErrorCode) {
    const StartFailure& f = GetParam();
    if (std::string(f.name) == "NotExecutable") script("K.EXE", CONVERTER, 0644);
    else if (std::string(f.name) != "Missing") script("K.EXE", CONVERTER);
    m.write_file("DATA.TXT", "x");
    start();
    press("F9");
    if (f.forced) m.fail_child_start(f.forced);
    pick_file('d');
    std::string message = f.message;
    EXPECT_EQ(row(1), "Creating table file from C:\\DATA.TXT");
    EXPECT_EQ(m.text(13, 20, int(message.size()) + 1), message + " ");
    EXPECT_EQ(m.row_text(f.hit_any_key_row).substr(0, HIT_ANY_KEY.size()), HIT_ANY_KEY);
    EXPECT_FALSE(m.file_exists("DATA.TBL"));
    press("Space");
    EXPECT_TRUE(rx_shows("Creating a table file from C:\\DATA.TXT"));
    EXPECT_FALSE(rx_shows("Table file has been created on C:\\"));
    EXPECT_TRUE(m.running());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ConvertFailure,
    ::testing::Values(StartFailure{"Missing", 0, "Cannot find K.EXE program on home path.", 15},
                      StartFailure{"NoMemory", DOS_ENOMEM, "Not enough memroy to run K.EXE", 4},
                      StartFailure{"InvalidArgument", DOS_EINVAL, "General failure trying to run K.EXE", 15},
                      StartFailure{"ArgumentsTooLong", DOS_E2BIG, "General failure trying to run K.EXE", 15},
                      StartFailure{"NotExecutable", 0, "General failure trying to run K.EXE", 15},
                      StartFailure{"OtherCode", 5, "Unknown error trying to execute K.EXE.", 15}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A converter that does not finish: the keys typed meanwhile go to no one
// (a Ctrl-C reached the TNC afterwards), Ctrl-C ends it (killed when it
// will not end), and the user is told it was ended, not that a table file
// was made.
TEST_F(ConvertTest, CtrlCEndsAConverterThatHangs) {
    // (hung for half a minute: a test of a program that ends nothing still ends)
    script("K.EXE", "echo working\ntrap '' TERM\ni=0\nwhile [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n");
    m.write_file("DATA.TXT", "x");
    start();
    press("F9");
    type("d");
    // half a second into the converter's run: a letter, and Ctrl-C
    tnc.at(m.clock_us() + 500'000, [&](pc::Peer&) {
        m.type("a");
        m.key("Ctrl-C");
    });
    press("Enter");
    EXPECT_EQ(row(2), "working");
    EXPECT_EQ(row(4), "K.EXE was ended before it finished.");
    EXPECT_EQ(m.row_text(7).substr(0, HIT_ANY_KEY.size()), HIT_ANY_KEY);
    press("Space");
    EXPECT_TRUE(rx_shows("K.EXE was ended before it finished, on C:\\DATA.TXT"));
    EXPECT_FALSE(rx_shows("Table file has been created on C:\\"));
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(row(25), "");
    type("\r");
    EXPECT_EQ(tnc.received(), "\r");   // no Ctrl-C, no "a"
}
