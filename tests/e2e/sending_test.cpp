// Sending a text file and the table-file converter in the real program, in
// tmux at 80 x 25, with a pseudo-terminal as COM1 that the test drives as
// the TNC, and a text file sent to the simulator's echo station.
#include <sys/stat.h>

#include <cctype>

#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

using support::trimmed;

class SendingE2E : public e2e::KorvaneTest {
protected:
    // A line from the TNC, once the terminal's loop runs.
    void tnc_line_shown(const std::string& line) {
        tnc.write_text(line + "\r\n");
        ASSERT_TRUE(t.wait_for(line)) << t.text();
    }
    void script(const std::string& name, const std::string& body) {
        dir.write(name, "#!/bin/sh\n" + body);
        chmod(dir.file(name).c_str(), 0755);
    }
};

TEST_F(SendingE2E, AltRSendsTheChosenFileAndTheOkAnswersCount) {
    const std::string file = "MYCALL N0CALL\r\nMONITOR OFF\r\n";
    dir.write("CMDS.TXT", file);
    start();
    tnc_line_shown("*** CONNECTED to CONFIG");
    t.send_keys({"M-r"});
    ASSERT_TRUE(wait_row(19, " SELECT ASCII FILE TO SEND TO TNC ")) << t.text();
    t.send_text("c");
    t.send_keys({"Enter"});
    EXPECT_EQ(tnc.read_until("OFF\r\n\r"), file + "\r");
    EXPECT_EQ(tnc.drain(), file + "\r");   // nothing more
    ASSERT_TRUE(wait_row(23, "OK=0")) << t.text();
    EXPECT_EQ(row(23).substr(59, 8), "OK=0----");
    tnc.write_text("MYCALL N0CALL\r\nOK\r\n");
    EXPECT_TRUE(wait_row(23, "OK=1")) << t.text();
    tnc.write_text("OK\r\n");
    EXPECT_TRUE(wait_row(23, "OK=2")) << t.text();
    EXPECT_EQ(t.text().find("SEND TEXT FILE"), std::string::npos);   // the send window is gone
}

TEST_F(SendingE2E, F9RunsTheConverterAndTheTableFileIsListed) {
    script("K.EXE", "echo \"converting $1\"\ntr a-z A-Z < \"$1\" > \"${1%.*}.TBL\" && echo done\n");
    dir.write("NODES.TXT", "node one\r\nnode two\r\n");
    start();
    tnc_line_shown("cmd:");
    t.send_keys({"F9"});
    ASSERT_TRUE(wait_row(19, " Select File to be CONVERTED to TBL ")) << t.text();
    t.send_text("n");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Hit any key to continue")) << t.text();
    EXPECT_EQ(row(1).rfind("Creating table file from C:\\", 0), 0u) << t.text();
    EXPECT_NE(row(1).find("\\NODES.TXT"), std::string::npos);
    EXPECT_EQ(row(2), "converting " + dir.file("NODES.TXT"));
    EXPECT_EQ(row(3), "done");
    t.send_keys({"Space"});
    ASSERT_TRUE(t.wait_for("Table file has been created on C:\\")) << t.text();
    EXPECT_EQ(dir.read("NODES.TBL"), "NODE ONE\r\nNODE TWO\r\n");
    // the browser lists it
    t.send_keys({"M-r"});
    ASSERT_TRUE(wait_row(19, " SELECT ASCII FILE TO SEND TO TNC ")) << t.text();
    EXPECT_TRUE(t.wait_for("NODES.TBL")) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("SELECT ASCII FILE") == std::string::npos; })) << t.text();
    EXPECT_EQ(tnc.drain(), "");
}

TEST_F(SendingE2E, F9WithoutAConverterSaysSo) {
    dir.write("NODES.TXT", "node\r\n");
    start();
    tnc_line_shown("cmd:");
    t.send_keys({"F9"});
    ASSERT_TRUE(wait_row(19, " Select File to be CONVERTED to TBL ")) << t.text();
    t.send_text("n");
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_row(13, "Cannot find K.EXE program on home path.")) << t.text();
    EXPECT_EQ(row(13), std::string(19, ' ') + "Cannot find K.EXE program on home path.");
    EXPECT_TRUE(wait_row(15, "Hit any key to continue"));
    t.send_keys({"Space"});
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    EXPECT_NE(t.text().find("Creating a table file from C:\\"), std::string::npos);
    EXPECT_EQ(t.text().find("Table file has been created"), std::string::npos);
}

// A DOS file and a Linux file: the TNC inside takes each line as a line,
// and the echo station sends every one back by itself.
class SendingSimulator : public e2e::KorvaneTest {};

TEST_F(SendingSimulator, AFileSentToTheEchoStationComesBackWhole) {
    const struct {
        const char* name;   // its first letter picks it
        const char* line_end;
        std::vector<std::string> lines;
    } files[] = {
        {"ECHOME.TXT", "\r\n", {"first line of the file", "second line, 73 de N0CALL", "third and last"}},
        {"LINUX.TXT", "\n", {"first of three LF lines", "second, 73 de N0CALL", "third and last LF line"}},
    };
    for (const auto& f : files) {
        std::string file;
        for (const std::string& l : f.lines) file += l + f.line_end;
        dir.write(f.name, file);
    }
    start({.com1 = "sim"});
    ASSERT_TRUE(t.wait_for("cmd:", 15000)) << t.text();
    t.send_text("C ECHO");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("ECHO: every line", 15000)) << t.text();

    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        t.send_keys({"M-r"});
        ASSERT_TRUE(t.wait_for(" SELECT ASCII FILE TO SEND TO TNC ")) << t.text();
        t.send_text(std::string(1, char(std::tolower(f.name[0]))));
        t.send_keys({"Enter"});
        // what came back, line by line, in the receive window
        auto came_back = [&] {
            std::vector<std::string> rows = t.lines();
            for (int r = 0; r + 2 < 22; ++r)
                if (trimmed(rows[size_t(r)]) == f.lines[0] && trimmed(rows[size_t(r + 1)]) == f.lines[1] &&
                    trimmed(rows[size_t(r + 2)]) == f.lines[2])
                    return true;
            return false;
        };
        EXPECT_TRUE(t.wait_until(came_back, 15000)) << t.text();
    }
}

}  // namespace
