// A converter (K.EXE) that hangs, in the real program in tmux: while it
// runs the screen says how to end it and the keys typed go to no one;
// Ctrl-C ends it, and the screen and the receive window say it was ended.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

class HungConverter : public e2e::KorvaneTest {};

}  // namespace

TEST_F(HungConverter, CtrlCEndsItAndNoKeyReachesTheTnc) {
    dir.write("DATA.TXT", "N0CALL\r\n");
    // deaf to SIGTERM, and hung for a minute at most
    dir.write("K.EXE",
              "#!/bin/sh\necho working on \"$1\"\ntrap '' TERM\ni=0\n"
              "while [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
    chmod(dir.file("K.EXE").c_str(), 0755);
    start();

    t.send_keys({"F9"});
    ASSERT_TRUE(t.wait_for("Select File to be CONVERTED to TBL")) << t.text();
    t.send_text("d");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("working on")) << t.text();
    EXPECT_TRUE(t.wait_for("K.EXE is running: Ctrl-C ends it")) << t.text();
    t.send_text("abc");
    t.send_keys({"C-c"});
    ASSERT_TRUE(t.wait_for("K.EXE was ended before it finished.")) << t.text();
    EXPECT_TRUE(t.wait_for("Hit any key to continue")) << t.text();
    EXPECT_TRUE(gone("Ctrl-C ends it")) << t.text();

    t.send_keys({"Space"});
    ASSERT_TRUE(t.wait_for("K.EXE was ended before it finished, on C:\\")) << t.text();
    EXPECT_EQ(t.text().find("Table file has been created"), std::string::npos) << t.text();
    t.send_keys({"Enter"});
    EXPECT_EQ(tnc.read_until("\r"), "\r");   // the Ctrl-C and the letters went to no one
    leave();
}
