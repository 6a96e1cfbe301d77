// The built-in simulator's CONFIG station as the README has a newcomer try
// it: its greeting names a node, and Alt-R offers that node's table file.
#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

class SimulatorOffer : public e2e::KorvaneTest {};

TEST_F(SimulatorOffer, ConfigAsksForTheNodesTableAndAltROffersIt) {
    dir.write("KVNET.TBL", "N0DE-1 KVNET\r\n");
    start({.com1 = "sim"});
    ASSERT_TRUE(t.wait_for("cmd:", 15000)) << t.text();
    auto status = [&] { return row(23); };
    t.send_text("C CONFIG");
    t.send_keys({"Enter"});
    // the status line shows the node as the line had it, blank and all
    ASSERT_TRUE(t.wait_until([&] { return status().rfind("CONFIG--- KVNET", 0) == 0; }, 15000)) << t.text();
    t.send_keys({"M-r"});
    ASSERT_TRUE(t.wait_for(" Send configfile to NODE ")) << t.text();
    EXPECT_TRUE(t.wait_for("       KVNET.TBL")) << t.text();
    t.send_text("y");
    // the table goes to CONFIG, which acknowledges its line
    EXPECT_TRUE(t.wait_until([&] { return status().find("OK=1") != std::string::npos; }, 20000)) << t.text();
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    t.send_text("y");
    EXPECT_TRUE(t.wait_for("DONE", 10000));
}

}  // namespace
