// The PC speaker in a real terminal: one bell for each burst of tone, so
// that a run of BELs from the TNC rings once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/tmux.h"
#include "e2e/tnc_pty.h"

namespace {

const std::string KORVANE = KORVANE_BINARY;

int bells(const e2e::TempDir& dir) {
    std::string log = dir.read("bells");
    int n = 0;
    for (size_t at = log.find("bell"); at != std::string::npos; at = log.find("bell", at + 1)) ++n;
    return n;
}

}  // namespace

TEST(TerminalBell, OneBellForEachBurstOfTone) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    e2e::TncPty tnc;
    ASSERT_TRUE(tnc.ok());
    e2e::TempDir dir;
    e2e::write_file(dir.file("KORVANE.CFG"), e2e::default_config());
    e2e::Tmux t;
    ASSERT_TRUE(t.start("cd " + dir.path() + " && " + KORVANE + " --com1 " + tnc.slave() + " --speaker bell; exec sleep 600"));
    t.tmux({"set-hook", "-g", "alert-bell", "run-shell 'echo bell >> " + dir.file("bells") + "'"});
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));   // the start-up pause drops what comes
    tnc.release_slave();

    tnc.write_text("\a");
    ASSERT_TRUE(t.wait_until([&] { return bells(dir) == 1; })) << bells(dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tnc.write_text("\a\a\a");   // one burst: the BELs come a character time apart
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tnc.write_text("\a");       // after a silence: rings again
    ASSERT_TRUE(t.wait_until([&] { return bells(dir) >= 3; }, 3000)) << bells(dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(bells(dir), 3);
}
