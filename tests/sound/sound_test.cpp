// The speaker heard: the --speaker choice, the tones as samples, the WAV
// file, and the thread that plays bursts while the caller goes on. The
// program's own tones come from the headless machine, timed as it times them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "platform/headless/headless.h"
#include "platform/host/sound.h"
#include "screen/screen.h"
#include "sound/tones.h"
#include "support/temp_dir.h"
#include "terminal/monitor.h"

namespace {

using host::SpeakerChoice;
using Output = SpeakerChoice::Output;
constexpr unsigned RATE = host::SOUND_RATE;

// What the PC's timer makes of a frequency: its clock divided by a whole number.
double timer_hertz(unsigned hertz) { return 1193181.0 / (1193181 / hertz); }

// The machine's record of the speaker, rendered as the speaker's thread renders it.
std::vector<int16_t> render(const std::vector<pc::ToneEvent>& events) {
    // The clock starts at the first event, so sample 0 is the first tone's start and silence
    // before it is left out. The list must hold at least one event, since front and back of an
    // empty vector are undefined.
    host::ToneSynth synth(events.front().time_us);
    for (const pc::ToneEvent& e : events) synth.speaker(e.time_us, e.hertz);
    std::vector<int16_t> out;
    // The extra 20 ms give the last wave room to run on to its zero after the final off; rendering
    // up to the event itself would cut it there.
    synth.render(events.back().time_us + 20'000, &out);
    return out;
}

// ---- the choice ---------------------------------------------------------------------

TEST(SpeakerChoice, ValuesOfTheOption) {
    // For a value that is refused, error holds only the start of the message, and output and
    // wav_path are not looked at. "Bell" is among the refused: the words are matched by case.
    struct Case {
        const char* value;
        bool ok;
        Output output;
        const char* wav_path;
        const char* error;
    } const cases[] = {
        {"auto", true, Output::Auto, "", ""},
        {"sound", true, Output::Sound, "", ""},
        {"bell", true, Output::Bell, "", ""},
        {"off", true, Output::Off, "", ""},
        {"wav:alert.wav", true, Output::Wav, "alert.wav", ""},
        {"wav:/tmp/a b.wav", true, Output::Wav, "/tmp/a b.wav", ""},
        {"wav:", false, Output::Auto, "", "--speaker wav: needs a file"},
        {"", false, Output::Auto, "", "--speaker takes auto, sound, bell, wav:FILE or off"},
        {"loud", false, Output::Auto, "", "--speaker takes auto, sound, bell, wav:FILE or off"},
        {"Bell", false, Output::Auto, "", "--speaker takes"},
    };
    for (const Case& c : cases) {
        // Made anew for each value, so that nothing left by an earlier row can make a later one
        // pass.
        SpeakerChoice choice;
        std::string error;
        EXPECT_EQ(host::parse_speaker(c.value, &choice, &error), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(choice.output, c.output) << c.value;
            EXPECT_EQ(choice.wav_path, c.wav_path) << c.value;
        } else {
            // A search backwards from position 0 can match only at position 0, so this asks
            // whether the message starts with c.error.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.value << ": " << error;
        }
    }
}

// ---- the tones as samples --------------------------------------------------------------

TEST(ToneSynth, ATonesPitchAndLengthAsAsked) {
    // Times are in microseconds and the clock starts at 1 s, not 0: the tone set at 1,010,000 must
    // come out 10 ms into the samples, its off at 60 ms, and the whole render is 100 ms long.
    host::ToneSynth synth(1'000'000);
    synth.speaker(1'010'000, 1000);
    synth.speaker(1'060'000, 0);
    std::vector<int16_t> s;
    synth.render(1'100'000, &s);
    EXPECT_TRUE(synth.silent());
    ASSERT_EQ(s.size(), 100u * RATE / 1000);
    auto b = tones::bursts(s, RATE);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].start_ms, 10, 0.05);
    // once off, the wave runs on to its next zero: at most half a period
    EXPECT_GE(b[0].end_ms, 60);
    // Half a period at 1000 Hz is 0.5 ms, hence 60 + 0.5.
    EXPECT_LE(b[0].end_ms, 60.5);
    ASSERT_EQ(b[0].tones.size(), 1u);
    EXPECT_NEAR(b[0].tones[0].hertz, 1000, 0.1);
    // it starts at a zero and ends next to one: no click
    size_t first = size_t(b[0].start_ms * RATE / 1000);
    EXPECT_EQ(s[first], 0);
    size_t last = size_t(b[0].end_ms * RATE / 1000) - 1;
    // A sine of peak 12000 moves at most 12000 * 2 * pi * hertz / RATE from one sample to the
    // next. A last sample within that bound is no more than one step from zero; 3.15 for pi leaves
    // a little room.
    EXPECT_LT(std::abs(s[last]), 12000 * 2 * 3.15 * 1000 / RATE);
}

TEST(ToneSynth, RenderedInPiecesAsInOne) {
    // The pitch goes from 700 to 710 through an off and an on at the same microsecond, so the
    // pieces are also compared across a change with no time between.
    auto play = [](host::ToneSynth& synth) {
        synth.speaker(0, 700);
        synth.speaker(5'000, 0);
        synth.speaker(5'000, 710);
        synth.speaker(10'000, 0);
    };
    host::ToneSynth whole(0);
    play(whole);
    std::vector<int16_t> one;
    whole.render(20'000, &one);
    host::ToneSynth pieces(0);
    play(pieces);
    std::vector<int16_t> several;
    // render adds to the vector and goes on from where the last call stopped. The pieces end at
    // 1000, 2337 and so on to 19,718 us, and the call after the loop brings the rest up to 20,000.
    // A sample lost or doubled at a seam, or a wave started afresh there, would make the two
    // vectors differ.
    for (uint64_t t = 1'000; t <= 20'000; t += 1'337) pieces.render(t, &several);
    pieces.render(20'000, &several);
    EXPECT_EQ(one, several);
}

TEST(ToneSynth, TheSpeakerSoundsOverTheBell) {
    host::ToneSynth synth(0);
    // The bell takes its start, pitch and length in milliseconds, so this one would end at 500 ms
    // by itself. The speaker is on from 100 to 150 ms, within it.
    synth.bell(0, 896, 500);
    synth.speaker(100'000, 2000);
    synth.speaker(150'000, 0);
    synth.bell(300'000, 896, 500);   // rung again while it rings: it goes on to the later end
    std::vector<int16_t> s;
    synth.render(300'000, &s);
    // At 300 ms the second ring has just begun and has until 300 + 500 = 800 ms to go.
    EXPECT_FALSE(synth.silent());
    synth.render(1'000'000, &s);
    EXPECT_TRUE(synth.silent());
    auto b = tones::bursts(s, RATE);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].end_ms, 800, 1);
    // The bell is heard up to 100 ms, the speaker to 150 ms, then the bell again. The second ring
    // at 300 ms adds no fourth tone, because the pitch stays at 896 Hz.
    ASSERT_EQ(b[0].tones.size(), 3u);
    const double hertz[] = {896, 2000, 896};
    const double from_ms[] = {0, 100, 150};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(b[0].tones[i].hertz, hertz[i], 0.5) << i;
        EXPECT_NEAR(b[0].tones[i].start_ms, from_ms[i], 1) << i;
    }
}

// ---- the program's tones ---------------------------------------------------------------------

TEST(ProgramTones, TheErrorBeepInAWavFile) {
    // The machine has to exist before the beep: scr_beep is not handed one, and its tones are read
    // back from m afterwards.
    pc::Headless m;
    scr_beep();
    support::TempDir dir("sound");
    host::WavFile wav;
    std::string error;
    ASSERT_TRUE(wav.open(dir.file("beep.wav"), &error)) << error;
    ASSERT_TRUE(wav.append(render(m.tones())));
    ASSERT_TRUE(wav.finish());
    auto b = tones::bursts(tones::wav_samples(support::read_file(dir.file("beep.wav"))), RATE);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(b[0].tones.size(), 1u);
    // The timer divides by 1193181 / 2000 = 596 in whole numbers, which gives about 2001.98 Hz.
    // The tolerance of 1 is narrow enough to tell that from an even 2000.
    EXPECT_NEAR(b[0].tones[0].hertz, timer_hertz(2000), 1);
    EXPECT_NEAR(b[0].end_ms - b[0].start_ms, 50, 0.3);
}

TEST(ProgramTones, TheAlertsFiveSweepsWithoutAClick) {
    pc::Headless m;
    std::strcpy(config.alert_text, "QST");
    // The line comes in byte by byte as received text, and the scan after it finds the alert text
    // QST and sounds the alert. The scan must follow the last byte, or there is no whole line to
    // search.
    for (char c : std::string("CQ QST de W1AW\r")) term_rx_append(uint8_t(c));
    term_scan_line();
    std::vector<int16_t> s = render(m.tones());
    auto b = tones::bursts(s, RATE);
    ASSERT_EQ(b.size(), 5u);
    for (size_t sweep = 0; sweep < b.size(); ++sweep) {
        EXPECT_NEAR(b[sweep].end_ms - b[sweep].start_ms, 650, 0.5) << sweep;
        if (sweep > 0) {
            EXPECT_NEAR(b[sweep].start_ms - b[sweep - 1].end_ms, 100, 0.5) << sweep;
        }
        const auto& t = b[sweep].tones;
        // A sweep is 130 tones of 5 ms, 650 ms in all, asked for at 700, 710 and so on up to 700 +
        // 10 * 129 = 1990 Hz.
        ASSERT_EQ(t.size(), 130u) << sweep;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_NEAR(t[i].hertz, timer_hertz(unsigned(700 + 10 * i)), 2) << sweep << " " << i;
            EXPECT_NEAR(t[i].start_ms - b[sweep].start_ms, 5.0 * double(i), 1) << sweep << " " << i;
        }
    }
    // From one frequency to the next the wave goes on: no step larger than
    // the steepest tone's, however the tones meet.
    double steepest = 12000 * 2 * 3.1416 * 2000 / RATE;
    // The bound is worked out for 2000 Hz, just above the top of the sweep, and the 1 allows for
    // samples rounded to whole numbers. The assertion stops at the first click instead of
    // reporting one for every sample.
    for (size_t k = 1; k < s.size(); ++k) ASSERT_LE(std::abs(s[k] - s[k - 1]), steepest + 1) << k;
}

// ---- the WAV file ---------------------------------------------------------------------------

TEST(WavFile, WholeAfterEachFinish) {
    support::TempDir dir("sound");
    host::WavFile wav;
    std::string error;
    ASSERT_TRUE(wav.open(dir.file("t.wav"), &error)) << error;
    // Both ends of the 16-bit range are included, so a lost sign or a clipped sample shows up on
    // reading back.
    std::vector<int16_t> first = {0, 1000, -1000, 32767, -32768};
    ASSERT_TRUE(wav.append(first));
    ASSERT_TRUE(wav.finish());
    unsigned rate = 0;
    std::string bytes = support::read_file(dir.file("t.wav"));
    EXPECT_EQ(tones::wav_samples(bytes, &rate), first);
    EXPECT_EQ(rate, RATE);
    // A header of 44 bytes and five samples of two bytes each make 54.
    EXPECT_EQ(bytes.size(), 44u + 10);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    // The RIFF size leaves out its own eight bytes, 54 - 8 = 46. It is stored low byte first, so
    // this one byte holds all of it while the file is this small.
    EXPECT_EQ(uint8_t(bytes[4]), 36 + 10);   // the RIFF chunk's size

    // finish does not close the matter: more samples may follow, and the next finish must leave a
    // file that reads as all seven, in order.
    std::vector<int16_t> second = {7, 8};
    ASSERT_TRUE(wav.append(second));
    ASSERT_TRUE(wav.finish());
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(tones::wav_samples(support::read_file(dir.file("t.wav"))), first);
    EXPECT_EQ(wav.error(), 0);
}

TEST(WavFile, FailuresAreSaid) {
    support::TempDir dir("sound");
    std::string error;
    host::WavFile missing;
    EXPECT_FALSE(missing.open(dir.file("no/such/folder.wav"), &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // On Linux /dev/full can be opened but refuses every write with ENOSPC. That open already
    // fails on it shows that open writes to the file. Systems without the device skip this part.
    if (access("/dev/full", W_OK) == 0) {
        host::WavFile full;
        EXPECT_FALSE(full.open("/dev/full", &error));
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(full.error(), ENOSPC);
    }
}

// ---- the thread that plays -------------------------------------------------------------------------

// A sink of the test's: what the speaker's thread gives it, with writes
// held back while the gate is shut.
class TestSink : public host::SampleSink {
public:
    // Shared by the test and the sink, which the speaker owns, so that the test can still read it
    // whatever becomes of the sink. While the speaker's thread may be running, mu guards the
    // fields; cv wakes waiters when the gate opens or a burst ends.
    struct Record {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<int16_t> samples;
        int connections = 0;
        bool connected = false;
        int bursts = 0;
        bool gate_open = true;
        bool answers = true;
    };
    TestSink(std::shared_ptr<Record> r, bool live) : r_(std::move(r)), live_(live) {}
    bool live() const override { return live_; }
    bool open(std::string* why) override {
        std::lock_guard lock(r_->mu);
        if (!r_->answers) {
            *why = "nobody home";
            return false;
        }
        // Only the step from released to connected counts, so opening a sink that is already
        // connected does not look like a second connection.
        if (!r_->connected) ++r_->connections;
        r_->connected = true;
        return true;
    }
    bool write(std::span<const int16_t> s, std::string*) override {
        std::unique_lock lock(r_->mu);
        // The wait lets go of the mutex, so the test can look at the record and open the gate
        // while a write is held here. The condition is checked again at each wake-up, since
        // burst_done signals on the same cv.
        r_->cv.wait(lock, [&] { return r_->gate_open; });
        r_->samples.insert(r_->samples.end(), s.begin(), s.end());
        return true;
    }
    void release() override {
        std::lock_guard lock(r_->mu);
        r_->connected = false;
    }
    void burst_done() override {
        std::lock_guard lock(r_->mu);
        ++r_->bursts;
        r_->cv.notify_all();
    }

private:
    std::shared_ptr<TestSink::Record> r_;
    bool live_;
};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for the first answer of the sink, as a start-up would.
bool tone_when_up(host::Speaker& s, unsigned hertz) {
    // The tone is refused until the sink has opened, so it is asked for again every 2 ms, 500
    // times at most. On true the tone is already on; callers do not start it again.
    for (int i = 0; i < 500; ++i) {
        if (s.tone(hertz)) return true;
        sleep_ms(2);
    }
    return false;
}

TEST(SpeakerThread, ALiveBurstStartsAheadAndEndsDrained) {
    auto r = std::make_shared<TestSink::Record>();
    auto speaker = host::speaker_on_sink(std::make_unique<TestSink>(r, true));
    ASSERT_TRUE(tone_when_up(*speaker, 1000));
    sleep_ms(60);
    EXPECT_TRUE(speaker->tone(0));
    {
        std::unique_lock lock(r->mu);
        // The limit of 10 s turns a burst that never ends into a failure instead of a test that
        // hangs.
        ASSERT_TRUE(r->cv.wait_for(lock, std::chrono::seconds(10), [&] { return r->bursts == 1; }));
    }
    // finish comes before the samples are read without the lock below; the speaker's thread must
    // be through with them by then.
    EXPECT_EQ(speaker->finish(), "");
    auto b = tones::bursts(r->samples, RATE);
    ASSERT_EQ(b.size(), 1u);
    // the silence given ahead, then the tone as long as it was on
    EXPECT_NEAR(b[0].start_ms, host::LIVE_AHEAD_MS, 0.1);
    // Only a lower bound: the sleep lasts at least 60 ms but may run longer on a busy machine.
    EXPECT_GE(b[0].end_ms - b[0].start_ms, 60);
    ASSERT_EQ(b[0].tones.size(), 1u);
    EXPECT_NEAR(b[0].tones[0].hertz, 1000, 0.5);
    EXPECT_EQ(r->connections, 1);   // the stream is kept after the burst
}

TEST(SpeakerThread, TheCallerGoesOnWhileTheSinkIsStuck) {
    auto r = std::make_shared<TestSink::Record>();
    // Shut before the speaker exists, so not one write can slip through. Opening the sink is not
    // held back, so the first tone is still accepted.
    r->gate_open = false;
    auto speaker = host::speaker_on_sink(std::make_unique<TestSink>(r, true));
    ASSERT_TRUE(tone_when_up(*speaker, 1000));
    // A whole alert's worth of changes while the sink takes nothing.
    for (int i = 0; i < 5000; ++i) speaker->tone(i % 2 ? 0 : 700 + unsigned(i % 130) * 10);
    speaker->tone(0);
    {
        std::lock_guard lock(r->mu);
        // Still empty here means that all the calls above returned before the sink took a sample.
        // Had tone waited for the sink, the test would never get this far, as the gate is opened
        // only below.
        EXPECT_TRUE(r->samples.empty());
        // This has to come before finish: a thread held in write cannot get to its end.
        r->gate_open = true;
        r->cv.notify_all();
    }
    EXPECT_EQ(speaker->finish(), "");
}

TEST(SpeakerThread, NoAnswerMeansTheBell) {
    auto r = std::make_shared<TestSink::Record>();
    r->answers = false;
    auto speaker = host::speaker_on_sink(std::make_unique<TestSink>(r, true));
    // asked at once, and later: the bell either way
    EXPECT_FALSE(speaker->tone(1000));
    // Time for the speaker's thread to try the sink and be refused, so the next calls are answered
    // with the failure known and not merely pending.
    sleep_ms(50);
    EXPECT_FALSE(speaker->tone(1000));
    EXPECT_FALSE(speaker->bell(896, 500));
    EXPECT_EQ(speaker->finish(), "");   // a missing server is not the user's trouble
    EXPECT_TRUE(r->samples.empty());
}

TEST(SpeakerThread, AFileGetsTheToneAndAShortenedSilence) {
    support::TempDir dir("sound");
    SpeakerChoice choice;
    std::string error;
    ASSERT_TRUE(host::parse_speaker("wav:" + dir.file("s.wav"), &choice, &error));
    std::string notice;
    auto speaker = host::open_speaker(choice, &error, &notice);
    ASSERT_TRUE(speaker) << error;
    EXPECT_EQ(notice, "");
    ASSERT_TRUE(tone_when_up(*speaker, 2000));
    sleep_ms(50);
    speaker->tone(0);
    sleep_ms(1600);
    speaker->bell(896, 100);
    // Longer than the bell's 100 ms, so that it has rung out before finish.
    sleep_ms(150);
    EXPECT_EQ(speaker->finish(), "");
    unsigned rate = 0;
    auto b = tones::bursts(tones::wav_samples(support::read_file(dir.file("s.wav")), &rate), RATE, 500);
    EXPECT_EQ(rate, RATE);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_LT(b[0].start_ms, 1);   // the file starts with the first tone
    EXPECT_GE(b[0].end_ms - b[0].start_ms, 50);
    EXPECT_NEAR(b[0].tones.at(0).hertz, 2000, 0.5);
    // 1.6 s of quiet become the burst's end and at most a second more
    EXPECT_GE(b[1].start_ms - b[0].end_ms, 1000);
    EXPECT_LE(b[1].start_ms - b[0].end_ms, 1400);
    EXPECT_NEAR(b[1].end_ms - b[1].start_ms, 100, 1);
    EXPECT_NEAR(b[1].tones.at(0).hertz, 896, 0.5);
}

TEST(SpeakerThread, AWavFileThatCannotBeMadeIsAnError) {
    support::TempDir dir("sound");
    SpeakerChoice choice;
    std::string error;
    ASSERT_TRUE(host::parse_speaker("wav:" + dir.file("missing/s.wav"), &choice, &error));
    std::string notice;
    // The file is tried when the speaker is opened, not at the first tone, so the caller gets null
    // and a message that names the option and the path.
    EXPECT_FALSE(host::open_speaker(choice, &error, &notice));
    EXPECT_NE(error.find("--speaker wav:" + dir.file("missing/s.wav") + ": No such file"), std::string::npos) << error;
}

TEST(SpeakerThread, OffTakesEveryToneAndBellIsNone) {
    SpeakerChoice choice;
    std::string error;
    std::string notice;
    choice.output = Output::Off;
    auto off = host::open_speaker(choice, &error, &notice);
    ASSERT_TRUE(off);
    // Off is a real speaker that accepts everything and so returns true; a false would tell the
    // caller to ring the bell instead.
    EXPECT_TRUE(off->tone(1000));
    EXPECT_TRUE(off->bell(896, 500));
    choice.output = Output::Bell;
    // Null alone does not mean failure: for the bell there is no speaker to open, and the error
    // left empty is what tells this from a file that could not be made.
    EXPECT_FALSE(host::open_speaker(choice, &error, &notice));
    EXPECT_EQ(error, "");
}

}  // namespace
