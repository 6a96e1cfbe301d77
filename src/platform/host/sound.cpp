// The PC speaker heard: the choice of output, the tones as samples, the WAV
// file, and the thread that plays a burst of sound as the program timed it.
#include "platform/host/sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numbers>
#include <thread>

namespace host {

namespace {

constexpr std::string_view AUTO = "auto";
constexpr std::string_view SOUND = "sound";
constexpr std::string_view BELL = "bell";
constexpr std::string_view OFF = "off";
constexpr std::string_view WAV = "wav:";

constexpr const char* TEXT_BAD_VALUE = "--speaker takes auto, sound, bell, wav:FILE or off";
constexpr const char* TEXT_NO_WAV_FILE = "--speaker wav: needs a file, e.g. --speaker wav:alert.wav";
constexpr const char* TEXT_WAV_OPEN = "--speaker wav:";
// Short enough for the notice row, with the reason before it.
constexpr const char* TEXT_NO_SERVER_TAIL = ": the speaker is the terminal bell";
constexpr const char* TEXT_NO_ANSWER = "no answer from the sound server yet";
constexpr const char* TEXT_WAV_FAILED = "writing the WAV file failed";

// About -9 dB below full scale: plainly heard, with room for the mixer.
constexpr double AMPLITUDE = 12000;
// How often a burst's samples are rendered and handed on.
constexpr auto TICK = std::chrono::milliseconds(5);
// Quiet this long ends a burst: the alert's 100 ms pauses stay inside one.
constexpr uint64_t BURST_END_US = 200'000;
// A file gets at most this much of the silence between two bursts.
constexpr uint64_t FILE_SILENCE_MAX_US = 1'000'000;
// A live stream is kept this long after a burst, then let go so that the
// server can let the sound card sleep.
constexpr auto LINGER = std::chrono::seconds(10);
// With no server answering, one more try at most this often, at a tone.
constexpr uint64_t RETRY_US = 10'000'000;
// --speaker sound waits this long for the server's first answer.
constexpr auto SOUND_WAIT = std::chrono::seconds(1);
// At the end, what is owed gets this long to be played or written.
constexpr auto FINISH_WAIT = std::chrono::seconds(1);
// Changes waiting for a thread that is stuck (a server that stopped
// reading); past this they are dropped.
constexpr size_t QUEUE_MAX = 16384;

constexpr uint16_t WAV_PCM = 1;
constexpr uint16_t WAV_CHANNELS = 1;
constexpr uint16_t WAV_BITS = 16;
constexpr uint32_t WAV_HEADER_BYTES = 44;
constexpr uint32_t WAV_RIFF_SIZE_AT = 4;
constexpr uint32_t WAV_DATA_SIZE_AT = 40;

uint64_t clock_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

uint64_t samples_for(uint64_t us) { return us * SOUND_RATE / 1'000'000; }

}  // namespace

bool parse_speaker(std::string_view value, SpeakerChoice* choice, std::string* error) {
    using Output = SpeakerChoice::Output;
    choice->wav_path.clear();
    if (value == AUTO) {
        choice->output = Output::Auto;
    } else if (value == SOUND) {
        choice->output = Output::Sound;
    } else if (value == BELL) {
        choice->output = Output::Bell;
    } else if (value == OFF) {
        choice->output = Output::Off;
    } else if (value.starts_with(WAV)) {
        if (value.size() == WAV.size()) {
            *error = TEXT_NO_WAV_FILE;
            return false;
        }
        choice->output = Output::Wav;
        choice->wav_path = std::string(value.substr(WAV.size()));
    } else {
        *error = TEXT_BAD_VALUE;
        return false;
    }
    return true;
}

// ---- the tones as samples ------------------------------------------------------

uint64_t ToneSynth::sample_at(uint64_t time_us) const {
    if (time_us <= origin_us_) return 0;
    return ((time_us - origin_us_) * SOUND_RATE + 500'000) / 1'000'000;
}

void ToneSynth::speaker(uint64_t time_us, unsigned hertz) { due_.push_back({sample_at(time_us), hertz, 0}); }

void ToneSynth::bell(uint64_t time_us, unsigned hertz, unsigned ms) {
    uint64_t start = sample_at(time_us);
    due_.push_back({start, hertz, std::max(start + 1, sample_at(time_us + uint64_t(ms) * 1000))});
}

void ToneSynth::render(uint64_t until_us, std::vector<int16_t>* out) {
    uint64_t end = sample_at(until_us);
    for (; next_ < end; ++next_) {
        while (!due_.empty() && due_.front().sample <= next_) {
            const Change& c = due_.front();
            if (c.bell_end) {
                // A bell while one rings goes on from the later end.
                if (bell_end_ <= next_) bell_hz_ = c.hertz;
                bell_end_ = std::max(bell_end_, c.bell_end);
            } else {
                speaker_hz_ = c.hertz;
            }
            due_.pop_front();
        }
        unsigned want = speaker_hz_ ? speaker_hz_ : next_ < bell_end_ ? bell_hz_ : 0;
        if (want) {
            if (!sounding_) phase_ = 0;
            sounding_ = true;
            hz_ = want;
        }
        if (!sounding_) {
            out->push_back(0);
            continue;
        }
        out->push_back(int16_t(std::lround(AMPLITUDE * std::sin(2 * std::numbers::pi * phase_))));
        double after = phase_ + double(hz_) / SOUND_RATE;
        if (!want && std::floor(after * 2) != std::floor(phase_ * 2)) sounding_ = false;
        phase_ = after - std::floor(after);
    }
}

bool ToneSynth::silent() const { return !sounding_ && !speaker_hz_ && bell_end_ <= next_ && due_.empty(); }

// ---- the WAV file --------------------------------------------------------------------

WavFile::~WavFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool WavFile::open(const std::string& path, std::string* error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        *error = std::string(TEXT_WAV_OPEN) + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t h[WAV_HEADER_BYTES] = {};
    std::memcpy(h, "RIFF", 4);
    put32(h + WAV_RIFF_SIZE_AT, WAV_HEADER_BYTES - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, WAV_PCM);
    put16(h + 22, WAV_CHANNELS);
    put32(h + 24, SOUND_RATE);
    put32(h + 28, SOUND_RATE * WAV_CHANNELS * WAV_BITS / 8);
    put16(h + 32, WAV_CHANNELS * WAV_BITS / 8);
    put16(h + 34, WAV_BITS);
    std::memcpy(h + 36, "data", 4);
    put32(h + WAV_DATA_SIZE_AT, 0);
    if (!write_at(0, h, sizeof h)) {
        *error = std::string(TEXT_WAV_OPEN) + path + ": " + std::strerror(error_);
        return false;
    }
    return true;
}

bool WavFile::write_at(uint64_t offset, const void* data, size_t length) {
    if (fd_ < 0 || error_) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = ::pwrite(fd_, p, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

bool WavFile::append(std::span<const int16_t> samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) put16(&bytes[i * 2], uint16_t(samples[i]));
    if (!write_at(WAV_HEADER_BYTES + data_bytes_, bytes.data(), bytes.size())) return false;
    data_bytes_ += bytes.size();
    return true;
}

bool WavFile::finish() {
    uint8_t size[4];
    put32(size, uint32_t(WAV_HEADER_BYTES - 8 + data_bytes_));
    if (!write_at(WAV_RIFF_SIZE_AT, size, 4)) return false;
    put32(size, uint32_t(data_bytes_));
    return write_at(WAV_DATA_SIZE_AT, size, 4);
}

namespace {

class WavSink final : public SampleSink {
public:
    bool open_file(const std::string& path, std::string* error) { return file_.open(path, error); }
    bool live() const override { return false; }
    bool open(std::string* why) override { return usable(why); }
    bool write(std::span<const int16_t> samples, std::string* why) override {
        return file_.append(samples) || usable(why);
    }
    void burst_done() override { file_.finish(); }

private:
    bool usable(std::string* why) const {
        if (!file_.error()) return true;
        *why = std::string(TEXT_WAV_FAILED) + " (" + std::strerror(file_.error()) + ")";
        return false;
    }
    WavFile file_;
};

// ---- the thread that plays ----------------------------------------------------------

struct Change {
    uint64_t time_us;
    unsigned hertz;
    unsigned bell_ms;   // 0: a change of the speaker
};

enum class State { Connecting, Up, Down };

// What the main flow and the thread share; the thread keeps it alive when
// it has to be left running at the end.
class Player {
public:
    explicit Player(std::unique_ptr<SampleSink> sink) : sink_(std::move(sink)) {}

    // Main flow: a change from now. False when nothing plays it.
    bool push(unsigned hertz, unsigned bell_ms) {
        std::lock_guard lock(mu_);
        if (state_ != State::Up) {
            if (state_ == State::Down && !retry_ && clock_us() - attempted_us_ >= RETRY_US) {
                retry_ = true;
                wake_.notify_one();
            }
            return false;
        }
        if (changes_.size() < QUEUE_MAX) changes_.push_back({clock_us(), hertz, bell_ms});
        if (!in_burst_) wake_.notify_one();
        return true;
    }

    // Until the first answer, at most for wait: "" when the sink is up.
    std::string wait_ready(std::chrono::milliseconds wait) {
        std::unique_lock lock(mu_);
        answered_.wait_for(lock, wait, [&] { return state_ != State::Connecting; });
        if (state_ == State::Up) return "";
        return state_ == State::Connecting ? TEXT_NO_ANSWER : why_;
    }

    // Asks the thread to end; true when it did within the wait.
    bool stop(std::chrono::milliseconds wait) {
        std::unique_lock lock(mu_);
        stopping_ = true;
        wake_.notify_all();
        return answered_.wait_for(lock, wait, [&] { return done_; });
    }

    std::string report() {
        std::lock_guard lock(mu_);
        return sink_->live() ? "" : why_;
    }

    void run() {
        attempt();
        std::unique_lock lock(mu_);
        // A live stream kept after the first answer or a burst, for a while.
        bool holding = sink_->live() && state_ == State::Up;
        for (;;) {
            auto due = [&] { return stopping_ || retry_ || !changes_.empty(); };
            if (holding) {
                holding = wake_.wait_for(lock, LINGER, due);
                if (!holding) {
                    lock.unlock();
                    sink_->release();
                    lock.lock();
                    continue;
                }
            } else {
                wake_.wait(lock, due);
            }
            if (retry_) {
                retry_ = false;
                lock.unlock();
                attempt();
                lock.lock();
                holding = sink_->live() && state_ == State::Up;
                continue;
            }
            // Changes that start nothing begin no burst.
            auto first = std::find_if(changes_.begin(), changes_.end(),
                                      [](const Change& c) { return c.hertz != 0; });
            changes_.erase(changes_.begin(), first);
            if (state_ != State::Up) changes_.clear();
            if (changes_.empty()) {
                if (stopping_) break;
                continue;
            }
            in_burst_ = true;
            lock.unlock();
            play_burst();
            lock.lock();
            in_burst_ = false;
            holding = sink_->live() && state_ == State::Up;
        }
        lock.unlock();
        sink_->release();
        lock.lock();
        done_ = true;
        answered_.notify_all();
    }

private:
    void attempt() {
        std::string why;
        bool up = sink_->open(&why);
        std::lock_guard lock(mu_);
        state_ = up ? State::Up : State::Down;
        why_ = why;
        attempted_us_ = clock_us();
        answered_.notify_all();
    }

    void fail(const std::string& why) {
        sink_->release();
        std::lock_guard lock(mu_);
        state_ = State::Down;
        why_ = why;
        attempted_us_ = clock_us();
        changes_.clear();
    }

    bool write(const std::vector<int16_t>& samples) {
        std::string why;
        if (samples.empty() || sink_->write(samples, &why)) return true;
        fail(why);
        return false;
    }

    void play_burst() {
        uint64_t origin = 0;
        {
            std::lock_guard lock(mu_);
            origin = changes_.front().time_us;
        }
        std::string why;
        if (!sink_->open(&why)) {
            fail(why);
            return;
        }
        std::vector<int16_t> samples;
        if (sink_->live()) {
            samples.assign(samples_for(LIVE_AHEAD_MS * 1000), 0);
        } else if (burst_end_us_) {
            samples.assign(samples_for(std::min(origin - std::min(origin, burst_end_us_), FILE_SILENCE_MAX_US)), 0);
        }
        if (!write(samples)) return;
        ToneSynth synth(origin);
        uint64_t quiet_since = origin;
        for (;;) {
            uint64_t now = 0;
            bool stopping = false;
            {
                // The time is read where the changes are taken: every change
                // made before it is among them.
                std::lock_guard lock(mu_);
                for (const Change& c : changes_) {
                    if (c.bell_ms) synth.bell(c.time_us, c.hertz, c.bell_ms);
                    else synth.speaker(c.time_us, c.hertz);
                }
                changes_.clear();
                now = clock_us();
                stopping = stopping_;
            }
            samples.clear();
            synth.render(now, &samples);
            if (!write(samples)) return;
            if (!synth.silent()) quiet_since = now;
            burst_end_us_ = now;
            if (stopping || now - quiet_since >= BURST_END_US) break;
            std::unique_lock lock(mu_);
            wake_.wait_for(lock, TICK, [&] { return stopping_; });
        }
        sink_->burst_done();
    }

    std::mutex mu_;
    std::condition_variable wake_;       // the thread: a change, a retry, the end
    std::condition_variable answered_;   // the caller: the first answer, the end
    std::vector<Change> changes_;
    State state_ = State::Connecting;
    std::string why_;
    uint64_t attempted_us_ = 0;
    bool retry_ = false;
    bool stopping_ = false;
    bool done_ = false;
    bool in_burst_ = false;
    std::unique_ptr<SampleSink> sink_;
    uint64_t burst_end_us_ = 0;          // the thread's own
};

class SinkSpeaker final : public Speaker {
public:
    explicit SinkSpeaker(std::unique_ptr<SampleSink> sink) : player_(std::make_shared<Player>(std::move(sink))) {
        thread_ = std::thread([p = player_] { p->run(); });
    }
    ~SinkSpeaker() override { finish(); }

    bool tone(unsigned hertz) override { return player_->push(hertz, 0); }
    bool bell(unsigned hertz, unsigned ms) override { return player_->push(hertz, std::max(ms, 1u)); }
    std::string wait_ready(std::chrono::milliseconds wait) { return player_->wait_ready(wait); }

    std::string finish() override {
        if (!thread_.joinable()) return report_;
        // A thread stuck in the server's library is left to the process's end.
        if (player_->stop(FINISH_WAIT)) thread_.join();
        else thread_.detach();
        report_ = player_->report();
        return report_;
    }

private:
    std::shared_ptr<Player> player_;
    std::thread thread_;
    std::string report_;
};

class MuteSpeaker final : public Speaker {
public:
    bool tone(unsigned) override { return true; }
    bool bell(unsigned, unsigned) override { return true; }
    std::string finish() override { return ""; }
};

}  // namespace

std::unique_ptr<Speaker> speaker_on_sink(std::unique_ptr<SampleSink> sink) {
    return std::make_unique<SinkSpeaker>(std::move(sink));
}

std::unique_ptr<Speaker> open_speaker(const SpeakerChoice& choice, std::string* message, std::string* notice) {
    using Output = SpeakerChoice::Output;
    switch (choice.output) {
    case Output::Bell: return nullptr;
    case Output::Off: return std::make_unique<MuteSpeaker>();
    case Output::Wav: {
        auto sink = std::make_unique<WavSink>();
        if (!sink->open_file(choice.wav_path, message)) return nullptr;
        return speaker_on_sink(std::move(sink));
    }
    case Output::Auto: return speaker_on_sink(sound_server_sink(true));
    case Output::Sound: {
        auto speaker = std::make_unique<SinkSpeaker>(sound_server_sink(false));
        std::string why = speaker->wait_ready(SOUND_WAIT);
        if (!why.empty()) *notice = why + TEXT_NO_SERVER_TAIL;
        return speaker;
    }
    }
    return nullptr;
}

}  // namespace host
