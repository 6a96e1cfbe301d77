// The PC speaker of the real program, heard where --speaker sends it: a
// WAV file, the sound server (a stand-in for its library that keeps what it
// is given), or the terminal's bell when no server answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sound/tones.h"
#include "support/e2e_fixture.h"

namespace {

constexpr unsigned RATE = 48000;
const std::string ALERT_LINE = "CQ QST de W1AW\r";

// The alert text QST, and the program's standard error kept.
e2e::Start with_alert(const std::string& options, const std::vector<std::string>& env, const e2e::Station& s) {
    std::string config = e2e::default_config();
    config.replace(10, 3, "QST");
    return {.options = options + " 2> " + s.scratch.file("stderr"), .config = config, .env = env};
}

class SpeakerTest : public e2e::KorvaneTest {
protected:
    // Started with the alert text QST, past the start-up pause.
    void start(const std::string& options, const std::vector<std::string>& env = {}) {
        launch(with_alert(options, env, *this));
        count_bells();
        wait_ready();
    }

    // A line the TNC sends last, once it shows every earlier byte was handled.
    void handled() {
        tnc.write_text("handled\r");
        ASSERT_TRUE(t.wait_for("handled"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // for a bell that should not come
    }
};

// What the PC's timer makes of a frequency: its clock divided by a whole number.
double timer_hertz(double hertz) { return 1193181.0 / double(unsigned(1193181 / hertz)); }

// Five sweeps of 130 tones, 700 Hz to 1990 Hz in steps of 10, each within a
// few hertz, and the pauses between the sweeps; as timed on a busy machine,
// so only the least lengths are sure.
void expect_alert(const std::vector<tones::Burst>& sweeps) {
    ASSERT_EQ(sweeps.size(), 5u);
    for (size_t s = 0; s < sweeps.size(); ++s) {
        const tones::Burst& b = sweeps[s];
        EXPECT_GE(b.end_ms - b.start_ms, 650 - 1) << s;
        EXPECT_LT(b.end_ms - b.start_ms, 3000) << s;
        if (s > 0) {
            // less the run-on to the wave's last zero
            EXPECT_GE(b.start_ms - sweeps[s - 1].end_ms, 100 - 1) << s;
            EXPECT_LT(b.start_ms - sweeps[s - 1].end_ms, 1000) << s;
        }
        ASSERT_EQ(b.tones.size(), 130u) << s;
        for (size_t i = 0; i < b.tones.size(); ++i)
            EXPECT_NEAR(b.tones[i].hertz, timer_hertz(700 + 10.0 * double(i)), 2) << s << " " << i;
    }
}

TEST_F(SpeakerTest, TheAlertInAWavFile) {
    start("--speaker wav:alert.wav");
    tnc.write_text(ALERT_LINE);
    std::vector<tones::Burst> sweeps;
    // the file is whole after each burst: the alert is one
    ASSERT_TRUE(t.wait_until([&] {
        unsigned rate = 0;
        sweeps = tones::bursts(tones::wav_samples(dir.read("alert.wav"), &rate), RATE);
        return rate == RATE && sweeps.size() >= 5;
    }, 20000)) << sweeps.size();
    expect_alert(sweeps);
    handled();
    EXPECT_EQ(bells(), 0);
}

#ifdef FAKE_PULSE_DIR

TEST_F(SpeakerTest, TheBellAndTheAlertThroughTheSoundServer) {
    start("", {"LD_LIBRARY_PATH=" FAKE_PULSE_DIR, "FAKE_PULSE_OUT=" + dir.file("stream"), "PULSE_SERVER=fake"});
    auto drains = [&] { return support::occurrences(dir.read("stream.log"), "drain"); };
    tnc.write_text("\a");
    ASSERT_TRUE(t.wait_until([&] { return drains() == 1; }, 10000)) << dir.read("stream.log");
    tnc.write_text(ALERT_LINE);
    ASSERT_TRUE(t.wait_until([&] { return drains() == 2; }, 20000)) << dir.read("stream.log");
    EXPECT_EQ(dir.read("stream.log").rfind("new\nopen 48000 1 3\n", 0), 0u) << dir.read("stream.log");   // S16LE mono

    std::vector<tones::Burst> heard = tones::bursts(tones::raw_samples(dir.read("stream")), RATE);
    ASSERT_EQ(heard.size(), 6u);
    // the received BEL: the BIOS's bell, half a second
    ASSERT_EQ(heard[0].tones.size(), 1u);
    EXPECT_NEAR(heard[0].tones[0].hertz, 896, 3);
    EXPECT_NEAR(heard[0].end_ms - heard[0].start_ms, 500, 2);
    expect_alert(std::vector<tones::Burst>(heard.begin() + 1, heard.end()));
    handled();
    EXPECT_EQ(bells(), 0);
}

TEST_F(SpeakerTest, NoSoundServerMeansTheBellAtOnce) {
    const std::string fake = "LD_LIBRARY_PATH=" FAKE_PULSE_DIR;
    struct Case {
        const char* what;
        std::string options;
        std::string env;      // for env(1), before korvane: -u first
        std::string notice;
        bool library_asked;
    } const cases[] = {
        {"refused", "", fake + " PULSE_SERVER=fake FAKE_PULSE_ANSWER=no", "", true},
        // a server that never answers holds neither the start nor the bell
        {"hangs", "", fake + " PULSE_SERVER=fake FAKE_PULSE_HANG_MS=60000", "", true},
        // no socket where desktops keep it: the library is not even loaded
        {"none here", "", "-u PULSE_SERVER XDG_RUNTIME_DIR=/nonexistent " + fake, "", false},
        {"asked for", "--speaker sound", "-u PULSE_SERVER XDG_RUNTIME_DIR=/nonexistent FAKE_PULSE_ANSWER=no " + fake,
         "no sound server answers (Connection refused): the speaker is the terminal bell", true},
        // the machine's own library, if there is one, and no server where it looks
        {"asked for, none here", "--speaker sound", "LD_LIBRARY_PATH= PULSE_SERVER=unix:/nonexistent/korvane",
         ": the speaker is the terminal bell", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Station s;
        std::string env = c.env + " FAKE_PULSE_OUT=" + s.dir.file("stream");
        s.launch({.options = c.options + " 2> " + s.scratch.file("stderr"), .before = "env " + env + " "});
        s.count_bells();
        ASSERT_TRUE(s.t.wait_for(e2e::BANNER)) << s.t.text();
        if (!c.notice.empty()) {
            EXPECT_TRUE(s.t.wait_for(c.notice)) << s.t.text();
            EXPECT_NE(s.scratch.read("stderr").find(c.notice), std::string::npos) << s.scratch.read("stderr");
        }
        s.wait_ready();
        s.tnc.write_text("\a");
        EXPECT_TRUE(s.t.wait_until([&] { return s.bells() > 0; }, 5000));
        bool asked = s.dir.read("stream.log").find("new") != std::string::npos;
        EXPECT_EQ(asked, c.library_asked) << s.dir.read("stream.log");
    }
}

#endif

TEST_F(SpeakerTest, AWavFileThatCannotBeMadeStopsTheStart) {
    launch({.options = "--speaker wav:missing/alert.wav"});
    ASSERT_TRUE(t.wait_for("exit=1")) << t.text();
    EXPECT_NE(t.text().find("korvane: --speaker wav:missing/alert.wav: No such file or directory"), std::string::npos)
        << t.text();
}

TEST_F(SpeakerTest, OffRingsNothing) {
    start("--speaker off");
    tnc.write_text("\a");
    tnc.write_text(ALERT_LINE);
    handled();
    EXPECT_EQ(bells(), 0);
}

}  // namespace
