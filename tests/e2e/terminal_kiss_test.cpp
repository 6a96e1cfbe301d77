// KORVANE's TNC inside over KISS to a sound-card modem, against another
// make's AX.25 stack at the far end of a radio channel made of pipes: a
// link of version 2.2 (SABME, XID, modulo 128), and links of 2.0 with a
// station that refuses SABME and with direwolf forced to 2.0.
#include <gtest/gtest.h>

#include "e2e/direwolf.h"
#include "support/e2e_fixture.h"

namespace {

using e2e::STATUS_LINE;

// The modems at 9600 baud, so that a 20 KB file takes seconds, not the
// minutes it takes at 1200 (bench/run measures that).
constexpr int MODEM_BAUD = 9600;
// 270 lines of 76 characters: 20 KB, each line numbered, so that a line
// out of its place shows.
std::string text_file() {
    std::string text;
    for (int i = 0; i < 270; ++i) {
        char head[8];
        std::snprintf(head, sizeof head, "%04d ", i);
        text += head;
        for (int j = 0; j < 71; ++j) text += char('a' + (i + j) % 26);
        text += "\n";
    }
    return text;
}

// What the far station gets of it: each LF a CR, then the send's closing CR.
std::string as_sent(const std::string& file) {
    std::string expected = file + "\r";
    for (char& c : expected)
        if (c == '\n') c = '\r';
    return expected;
}

// KORVANE on kiss:tcp to a port, its TNC N0AAA; the modems' audio stops
// dead after each frame, so the TNC is told the channel is full duplex,
// or it would wait for a clear channel for ever. The modems' files lie out
// of its sight.
class KissModem : public e2e::KorvaneTest {
public:
    void start_on(int port) {
        dir.write("KORVANE.TNC", "MYCALL N0AAA\nFULLDUP ON\n");
        start({.com1 = "kiss:tcp:127.0.0.1:" + std::to_string(port)});
        ASSERT_TRUE(t.wait_for("AX.25 over KISS on kiss:tcp:127.0.0.1", 15000)) << t.text();
    }
    std::string status() const { return row(23); }
    void line(const std::string& text) const {
        t.send_text(text);
        t.send_keys({"Enter"});
    }
    // The text file goes to the TNC as the operator sends it: Alt-R, its
    // first letter in the browser (the only file that starts with it), Enter.
    void send_file(const std::string& name, const std::string& text) const {
        dir.write(name, text);
        t.send_keys({"M-r"});
        ASSERT_TRUE(t.wait_for(" SELECT ASCII FILE TO SEND TO TNC ")) << t.text();
        t.send_text(name.substr(0, 1));
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for(" SEND TEXT FILE " + name + " TO TNC ")) << t.text();
    }
    // DISPLAY's line for the link, read in command mode (F1 first).
    std::string link_line() const {
        t.send_keys({"F1"});
        if (!t.wait_until([&] { return last_received() == "cmd:"; }, 10000)) return "no command mode: " + t.text();
        line("DISPLAY");
        // the line whole: the prompt behind it
        if (!t.wait_until([&] { return t.text().find("LINK N0BBB: ") != std::string::npos && last_received() == "cmd:"; },
                          10000))
            return t.text();
        std::string text = t.text();
        size_t at = text.find("LINK N0BBB: ");
        return support::trimmed(text.substr(at, text.find('\n', at) - at));
    }
    // D in command mode, and the status line back as it was.
    bool disconnect() const {
        line("D");
        return t.wait_until([&] { return status() == STATUS_LINE; }, 30000);
    }

    void falls_back(e2e::KissFilter::Answer answer, int sabmes) {
        std::string why;
        e2e::ModemPair modems(scratch.path(), {.baud = MODEM_BAUD, .far_config = "V20 N0AAA\n"});
        ASSERT_TRUE(modems.start(&why)) << why;
        e2e::AgwStation far;
        ASSERT_TRUE(far.open(e2e::ModemPair::FAR_AGW_PORT, "N0BBB", &why)) << why;
        e2e::KissFilter filter(e2e::ModemPair::NEAR_KISS_PORT, answer);
        ASSERT_TRUE(filter.start(&why)) << why;
        start_on(e2e::KissFilter::PORT);

        line("C N0BBB");
        ASSERT_TRUE(t.wait_until([&] { return status().rfind("N0BBB-----", 0) == 0; }, 60000))
            << t.text() << modems.log("far");
        EXPECT_EQ(filter.sabmes(), sabmes);
        const std::string file = text_file();
        send_file("QST20K.TXT", file);
        EXPECT_TRUE(support::wait_until([&] { return far.data().size() >= as_sent(file).size(); }, 250000))
            << far.data().size() << " of " << as_sent(file).size();
        EXPECT_EQ(far.data(), as_sent(file));
        EXPECT_EQ(link_line(), "LINK N0BBB: 2.2 here, 2.0 there (refused SABME), modulo 8, window 4, REJ");
        EXPECT_TRUE(disconnect()) << t.text();
        leave();
    }
};

#define SKIP_WITHOUT_DIREWOLF()                                                                                   \
    if (!e2e::program_installed("direwolf")) GTEST_SKIP() << "direwolf is not installed (tools/deps.sh installs it)"; \
    {                                                                                                             \
        std::string why;                                                                                          \
        if (!e2e::private_network(&why)) GTEST_SKIP() << why;                                                     \
    }

TEST_F(KissModem, ConnectsToAnotherStackLinesBothWaysAFileAndDisconnects) {
    SKIP_WITHOUT_DIREWOLF();
    std::string why;
    e2e::ModemPair modems(scratch.path(), {.baud = MODEM_BAUD});
    ASSERT_TRUE(modems.start(&why)) << why;
    e2e::AgwStation far;
    ASSERT_TRUE(far.open(e2e::ModemPair::FAR_AGW_PORT, "N0BBB", &why)) << why;
    start_on(e2e::ModemPair::NEAR_KISS_PORT);

    line("C N0BBB");
    ASSERT_TRUE(t.wait_until([&] { return status().rfind("N0BBB-----", 0) == 0; }, 30000))
        << t.text() << modems.log("near") << modems.log("far");
    ASSERT_TRUE(far.connected());
    EXPECT_EQ(far.peer(), "N0AAA");

    far.send("N0AAA", "Hello from the far end\r");
    EXPECT_TRUE(t.wait_for("Hello from the far end", 30000)) << t.text();
    line("Hello from KORVANE");
    ASSERT_TRUE(support::wait_until([&] { return far.data() == "Hello from KORVANE\r"; }, 30000))
        << far.data();

    const std::string file = text_file();
    send_file("QST20K.TXT", file);
    std::string expected = "Hello from KORVANE\r" + as_sent(file);
    EXPECT_TRUE(support::wait_until([&] { return far.data().size() >= expected.size(); }, 200000))
        << far.data().size() << " of " << expected.size() << "\n"
        << modems.log("near");
    EXPECT_EQ(far.data(), expected);

    // both ends of 2.2: SABME taken, XID answered with a window of 32 and SREJ
    EXPECT_EQ(link_line(), "LINK N0BBB: 2.2 here, 2.2 there, modulo 128, window 32, SREJ");
    EXPECT_TRUE(disconnect()) << t.text();
    EXPECT_TRUE(support::wait_until([&] { return far.disconnected(); }, 10000));
    leave();
}

// A station of 2.0 in front of direwolf's stack: the call falls back to
// SABM, at once after DM, after two SABMEs when nothing answers, and the
// link runs modulo 8 with direwolf's stack (V20 for KORVANE's call besides).
TEST_F(KissModem, AStationAnsweringSabmeWithDmIsCalledWithSabm) {
    SKIP_WITHOUT_DIREWOLF();
    falls_back(e2e::KissFilter::Answer::Dm, 1);
}

TEST_F(KissModem, AStationIgnoringSabmeIsCalledWithSabmAfterTwo) {
    SKIP_WITHOUT_DIREWOLF();
    falls_back(e2e::KissFilter::Answer::Nothing, 2);
}

// direwolf forced to 2.0 for KORVANE's call (V20) calls it with SABM: a
// link of 2.0, and the file goes the other way over it whole.
TEST_F(KissModem, CalledByDirewolfForcedTo20) {
    SKIP_WITHOUT_DIREWOLF();
    std::string why;
    e2e::ModemPair modems(scratch.path(), {.baud = MODEM_BAUD, .far_config = "V20 N0AAA\n"});
    ASSERT_TRUE(modems.start(&why)) << why;
    e2e::AgwStation far;
    ASSERT_TRUE(far.open(e2e::ModemPair::FAR_AGW_PORT, "N0BBB", &why)) << why;
    start_on(e2e::ModemPair::NEAR_KISS_PORT);
    ASSERT_TRUE(t.wait_for("cmd:", 10000)) << t.text();

    far.connect("N0AAA");
    ASSERT_TRUE(t.wait_until([&] { return status().rfind("N0BBB-----", 0) == 0; }, 60000))
        << t.text() << modems.log("far");
    const std::string file = text_file();
    send_file("QST20K.TXT", file);
    EXPECT_TRUE(support::wait_until([&] { return far.data().size() >= as_sent(file).size(); }, 250000))
        << far.data().size() << " of " << as_sent(file).size();
    EXPECT_EQ(far.data(), as_sent(file));
    EXPECT_EQ(link_line(), "LINK N0BBB: 2.2 here, 2.0 there, modulo 8, window 4, REJ");
    EXPECT_TRUE(disconnect()) << t.text();
    leave();
}

}  // namespace
