// KORVANE's TNC inside over KISS to a sound-card modem, against another
// make's AX.25 stack at the far end of a radio channel made of pipes.
#include <gtest/gtest.h>

#include "e2e/direwolf.h"
#include "support/e2e_fixture.h"

namespace {

using e2e::STATUS_LINE;

// 70 lines of 76 characters: about 5 KB, each line numbered.
std::string text_file() {
    std::string text;
    for (int i = 0; i < 70; ++i) {
        char head[8];
        std::snprintf(head, sizeof head, "%04d ", i);
        text += head;
        for (int j = 0; j < 71; ++j) text += char('a' + (i + j) % 26);
        text += "\n";
    }
    return text;
}

// The text file goes to the TNC as the operator sends it: Alt-R, its
// first letter in the browser (the only file that starts with it), Enter.
void send_text_file(const e2e::Tmux& t, const std::string& name) {
    t.send_keys({"M-r"});
    ASSERT_TRUE(t.wait_for(" SELECT ASCII FILE TO SEND TO TNC ")) << t.text();
    t.send_text(name.substr(0, 1));
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for(" SEND TEXT FILE " + name + " TO TNC ")) << t.text();
}

class KissModem : public e2e::KorvaneTest {};

TEST_F(KissModem, ConnectsToAnotherStackLinesBothWaysAFileAndDisconnects) {
    if (!e2e::program_installed("direwolf")) GTEST_SKIP() << "direwolf is not installed (tools/deps.sh installs it)";
    std::string why;
    if (!e2e::private_network(&why)) GTEST_SKIP() << why;

    e2e::ModemPair modems(scratch.path());
    ASSERT_TRUE(modems.start(&why)) << why;
    e2e::AgwStation far;
    ASSERT_TRUE(far.open(e2e::ModemPair::FAR_AGW_PORT, "N0BBB", &why)) << why;

    // the modems stop their audio dead after a frame: full duplex, or
    // each would wait for a clear channel for ever; the far stack answers
    // a window a few seconds after its last frame, so a wide one
    dir.write("KORVANE.TNC", "MYCALL N0AAA\nFULLDUP ON\nMAXFRAME 7\n");
    const std::string file = text_file();
    dir.write("QST5K.TXT", file);

    start({.com1 = "kiss:tcp:127.0.0.1:" + std::to_string(e2e::ModemPair::NEAR_KISS_PORT)});
    ASSERT_TRUE(t.wait_for("AX.25 over KISS on kiss:tcp:127.0.0.1", 15000)) << t.text();
    auto status = [&] { return row(23); };

    t.send_text("C N0BBB");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return status().rfind("N0BBB-----", 0) == 0; }, 30000))
        << t.text() << modems.log("near") << modems.log("far");
    ASSERT_TRUE(far.connected());
    EXPECT_EQ(far.peer(), "N0AAA");

    far.send("N0AAA", "Hello from the far end\r");
    EXPECT_TRUE(t.wait_for("Hello from the far end", 30000)) << t.text();
    t.send_text("Hello from KORVANE");
    t.send_keys({"Enter"});
    ASSERT_TRUE(support::wait_until([&] { return far.data() == "Hello from KORVANE\r"; }, 30000))
        << far.data();

    send_text_file(t, "QST5K.TXT");
    // the file's lines, each ended by its LF, then the send's closing CR
    std::string expected = "Hello from KORVANE\r" + file + "\r";
    for (char& c : expected)
        if (c == '\n') c = '\r';
    EXPECT_TRUE(support::wait_until([&] { return far.data().size() >= expected.size(); }, 90000))
        << far.data().size() << " of " << expected.size() << "\n"
        << modems.log("near");
    EXPECT_EQ(far.data(), expected);

    t.send_keys({"F1"});   // Ctrl-C: the TNC's command mode
    ASSERT_TRUE(t.wait_until([&] { return last_received() == "cmd:"; }, 10000)) << t.text();
    t.send_text("D");
    t.send_keys({"Enter"});
    EXPECT_TRUE(t.wait_until([&] { return status() == STATUS_LINE; }, 30000)) << t.text();
    EXPECT_TRUE(support::wait_until([&] { return far.disconnected(); }, 10000));

    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS"));
    t.send_text("y");
    EXPECT_TRUE(t.wait_for("exit=0", 10000)) << t.text();
}

}  // namespace
