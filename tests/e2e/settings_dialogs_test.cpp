// The colours and alert text dialogs in a real terminal: the alert a typed
// text sets sounds when the TNC sends it, a new receive colour shows in the
// pane, and both come back from KORVANE.CFG at the next start.
#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

using e2e::KORVANE;

class SettingsDialogsTest : public e2e::KorvaneTest {
protected:
    // The TNC sends a line with the alert text and one after it; the loop
    // shows the second only when the alert has played.
    void send_alert_line(const std::string& after) {
        tnc.write_text("CQ CQ de N0CALL\r\n" + after + "\r\n");
        ASSERT_TRUE(t.wait_for(after, 20000)) << t.text();
    }
    bool exited_with(const std::string& name, const std::string& status) {
        return t.wait_until([&] { return scratch.read(name) == status; }, 10000);
    }
    e2e::Attr receive_attr() const { return t.cells()[0][0].attr; }   // the "W" of the welcome text
};

TEST_F(SettingsDialogsTest, AlertTextAndReceiveColourAreUsedAndSurviveARestart) {
    dir.write("KORVANE.CFG", e2e::default_config());
    std::string run = KORVANE + " --com1 " + tnc.slave();
    // The exit statuses go to files: the second run's screen covers the first's.
    ASSERT_TRUE(t.start("cd " + dir.path() + " && " + run + "; echo $? > " + scratch.file("first.status") + "; " +
                        run + "; echo $? > " + scratch.file("second.status") + "; exec sleep 600"));
    count_bells();
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    tnc.release_slave();

    // The loop takes keys only after the start-up pause: the dialog's box
    // shows that received text is no longer dropped.
    t.send_keys({"F7"});
    ASSERT_TRUE(t.wait_for("CHANGE ALERT TEXT", 10000)) << t.text();
    EXPECT_TRUE(t.wait_for("Old text: (empty)"));
    t.send_text("N0CALL");
    ASSERT_TRUE(t.wait_for("New text: N0CALL")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(gone("CHANGE ALERT TEXT")) << t.text();
    send_alert_line("first line after");
    EXPECT_TRUE(t.wait_until([&] { return bells() == 5; }, 5000)) << bells();   // one bell for each sweep

    EXPECT_EQ(receive_attr().bg, 0);
    t.send_keys({"F4"});
    ASSERT_TRUE(t.wait_for("Change Colors")) << t.text();
    t.send_text("1");
    ASSERT_TRUE(t.wait_for("Change RX DATA attributes")) << t.text();
    t.send_keys({"F2"});
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Enter number to change")) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(gone("Change Colors")) << t.text();
    ASSERT_TRUE(t.wait_until([&] { return receive_attr().bg == 4; })) << receive_attr().bg;   // blue
    EXPECT_EQ(receive_attr().fg, 7);
    e2e::Attr status = t.cells()[22][0].attr;
    EXPECT_EQ(status.fg, 15);   // the transmit colour is kept
    EXPECT_EQ(status.bg, 0);

    std::string record = dir.read("KORVANE.CFG");
    ASSERT_EQ(record.size(), 512u);
    EXPECT_EQ(record[5], '\x17');
    EXPECT_EQ(record.substr(10, 7), std::string("N0CALL\0", 7));

    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    t.send_text("y");
    ASSERT_TRUE(exited_with("first.status", "0\n")) << t.text();

    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    ASSERT_TRUE(t.wait_until([&] { return receive_attr().bg == 4; })) << t.text();
    t.send_keys({"F7"});
    ASSERT_TRUE(t.wait_for("Old text: N0CALL", 10000)) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Do you wish to empty the alert text?")) << t.text();
    t.send_text("n");
    ASSERT_TRUE(gone("Do you wish to empty")) << t.text();
    send_alert_line("second line after");
    EXPECT_TRUE(t.wait_until([&] { return bells() == 10; }, 5000)) << bells();

    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    t.send_text("y");
    EXPECT_TRUE(exited_with("second.status", "0\n")) << t.text();
}

}  // namespace
