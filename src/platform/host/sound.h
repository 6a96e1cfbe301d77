// The PC speaker heard on this machine: what the program gives the speaker
// (timer channel 2's frequency while port 61h gates it on) turned into
// samples and played through the desktop's sound server or written to a WAV
// file; where neither is wanted, or no server answers, the terminal's bell.
//
// Principles:
// - The main flow never waits for sound: each change of the speaker is
//   handed over with its time on the host's clock and the loop goes on. A
//   thread of the speaker's own renders what has sounded so far and gives
//   it to the server or the file.
// - The program times the sound: sample n stands for a moment on the host's
//   clock, so a 5 ms tone lasts 5 ms and a 100 ms pause 100 ms however late
//   the thread runs; the server plays it all a fixed 40 ms later.
// - A missing server is never an error: until one answers, the bell rings.
//
//   SpeakerChoice choice;                       // --speaker VALUE
//   parse_speaker("wav:alert.wav", &choice, &error);
//   auto speaker = open_speaker(choice, &message);
//   speaker->tone(700);  speaker->tone(0);      // false: ring the bell
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct SpeakerChoice {
    enum class Output { Auto, Sound, Bell, Wav, Off };
    Output output = Output::Auto;
    std::string wav_path;
};

// "auto", "sound", "bell", "wav:FILE" or "off"; false with a message.
bool parse_speaker(std::string_view value, SpeakerChoice* choice, std::string* error);

constexpr unsigned SOUND_RATE = 48000;   // mono, 16-bit samples
// What a live stream is given ahead at the start of each burst of sound:
// how much later than the program it plays, and how late the thread may be.
constexpr unsigned LIVE_AHEAD_MS = 40;

// The speaker's tones as samples, from a timeline of changes. Sample n
// stands for the moment origin + n / SOUND_RATE. A tone is a sine at the
// frequency asked, its phase carried from one frequency to the next so that
// a sweep has no clicks; it starts at a zero and, once switched off, runs
// on to its next zero (at most half a period) for the same reason.
class ToneSynth {
public:
    explicit ToneSynth(uint64_t origin_us = 0) : origin_us_(origin_us) {}
    // Changes in time order. The speaker on at hertz (0: off) from time_us.
    void speaker(uint64_t time_us, unsigned hertz);
    // The BIOS bell at hertz for ms from time_us; the speaker sounds over it.
    void bell(uint64_t time_us, unsigned hertz, unsigned ms);
    // Appends the samples from the last one rendered up to time until_us.
    void render(uint64_t until_us, std::vector<int16_t>* out);
    // Nothing sounds at the end rendered and nothing is due.
    bool silent() const;
    uint64_t origin_us() const { return origin_us_; }

private:
    struct Change {
        uint64_t sample;
        unsigned hertz;
        uint64_t bell_end;   // 0: a change of the speaker
    };
    uint64_t sample_at(uint64_t time_us) const;

    uint64_t origin_us_;
    uint64_t next_ = 0;          // the next sample to render
    std::deque<Change> due_;
    unsigned speaker_hz_ = 0;
    unsigned bell_hz_ = 0;
    uint64_t bell_end_ = 0;      // first sample after the bell
    unsigned hz_ = 0;            // what is sounding
    bool sounding_ = false;
    double phase_ = 0;           // in periods, 0 <= phase < 1
};

// A 16-bit mono WAV file at SOUND_RATE. The header's sizes are brought up
// to date by finish(), so the file is whole after each burst of sound.
class WavFile {
public:
    WavFile() = default;
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    // Creates (or empties) the file: false with a message.
    bool open(const std::string& path, std::string* error);
    bool append(std::span<const int16_t> samples);
    bool finish();
    // errno of the first failed write, 0 while all went well.
    int error() const { return error_; }

private:
    bool write_at(uint64_t offset, const void* data, size_t length);
    int fd_ = -1;
    uint64_t data_bytes_ = 0;
    int error_ = 0;
};

// Where the samples of a burst of sound go: a live stream on the sound
// server (played as it comes, LIVE_AHEAD_MS ahead) or a file.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual bool live() const = 0;
    // Ready for a burst (a stream connected): false with why.
    virtual bool open(std::string* why) = 0;
    virtual bool write(std::span<const int16_t> samples, std::string* why) = 0;
    // The burst has ended: what was written is played, or kept.
    virtual void burst_done() = 0;
    // A long quiet: let go of what the sink holds until the next burst.
    virtual void release() {}
};

// The desktop's sound server (PulseAudio's simple API, which PipeWire
// serves too), its library loaded when first needed. With look_first the
// library is asked only when a server's socket is where desktops put it.
std::unique_ptr<SampleSink> sound_server_sink(bool look_first);

// The speaker's output as chosen. Tones are handed to it from the main flow.
class Speaker {
public:
    virtual ~Speaker() = default;
    // The speaker on at hertz, or off (0), from now. True when this output
    // takes it; false: nothing answers, ring the terminal's bell.
    virtual bool tone(unsigned hertz) = 0;
    // The BIOS bell, ms long, from now; true or false as for tone.
    virtual bool bell(unsigned hertz, unsigned ms) = 0;
    // Ends the output (what is owed is played or written, within a short
    // wait): what went wrong on the way, for the user, or "".
    virtual std::string finish() = 0;
};

// Null for the bell, or with *message when nothing can be played and the
// run cannot go on (a WAV file that cannot be written). *notice gets what
// the user should be told at the start (--speaker sound without a server).
std::unique_ptr<Speaker> open_speaker(const SpeakerChoice& choice, std::string* message, std::string* notice);

// The same over a sink of the caller's: tests and the server.
std::unique_ptr<Speaker> speaker_on_sink(std::unique_ptr<SampleSink> sink);

}  // namespace host
