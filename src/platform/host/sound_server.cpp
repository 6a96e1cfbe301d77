// The desktop's sound server through PulseAudio's simple API, which
// PulseAudio and PipeWire desktops both serve. The library is loaded at run
// time: a station computer without it (a headless one reached over ssh, say)
// runs KORVANE all the same, with the terminal's bell.
#include "platform/host/sound.h"

#ifdef KORVANE_PULSE

#include <dlfcn.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

namespace {

constexpr const char* LIBRARY = "libpulse-simple.so.0";
constexpr const char* APPLICATION = "KORVANE";
constexpr const char* STREAM = "PC speaker";
constexpr const char* TEXT_NO_LIBRARY = "libpulse-simple.so.0 is not installed";
constexpr const char* TEXT_BAD_LIBRARY = "libpulse-simple.so.0 lacks ";
constexpr const char* TEXT_NO_SERVER = "no sound server answers";
constexpr const char* TEXT_NO_SERVER_HERE = "no sound server here";
constexpr const char* SERVER_VARIABLE = "PULSE_SERVER";
constexpr const char* RUNTIME_VARIABLE = "XDG_RUNTIME_DIR";
constexpr const char* USER_RUNTIME = "/run/user/";
constexpr const char* SESSION_SOCKET = "/pulse/native";
constexpr const char* SYSTEM_SOCKET = "/run/pulse/native";
constexpr const char* TEXT_SERVER_GONE = "the sound server stopped playing";
// The stream holds at most this much: far more than the LIVE_AHEAD_MS kept
// in it, so a write never waits for room.
constexpr unsigned BUFFER_MS = 500;
constexpr size_t SAMPLE_BYTES = 2;

struct PulseApi {
    decltype(&pa_simple_new) simple_new = nullptr;
    decltype(&pa_simple_write) simple_write = nullptr;
    decltype(&pa_simple_drain) simple_drain = nullptr;
    decltype(&pa_simple_free) simple_free = nullptr;
    decltype(&pa_strerror) strerror = nullptr;
};

template <typename F>
bool find(void* library, const char* name, F* f, std::string* why) {
    *f = reinterpret_cast<F>(dlsym(library, name));
    if (!*f) *why = std::string(TEXT_BAD_LIBRARY) + name;
    return *f != nullptr;
}

// Loaded once, by the speaker's thread; kept for the run.
const PulseApi* load_api(std::string* why) {
    static PulseApi api;
    static std::string failure;
    static bool loaded = [] {
        void* library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failure = TEXT_NO_LIBRARY;
            return false;
        }
        return find(library, "pa_simple_new", &api.simple_new, &failure) &&
               find(library, "pa_simple_write", &api.simple_write, &failure) &&
               find(library, "pa_simple_drain", &api.simple_drain, &failure) &&
               find(library, "pa_simple_free", &api.simple_free, &failure) &&
               find(library, "pa_strerror", &api.strerror, &failure);
    }();
    if (!loaded) *why = failure;
    return loaded ? &api : nullptr;
}

// Loading the library costs some megabytes (it brings X11 and the audio
// libraries along), so a first look goes where PulseAudio and PipeWire put
// their socket: the server named in the environment, the session's, the
// system's. Where none is there the library is not asked.
bool server_may_answer() {
    if (std::getenv(SERVER_VARIABLE)) return true;
    const char* runtime = std::getenv(RUNTIME_VARIABLE);
    std::string session = (runtime ? std::string(runtime) : USER_RUNTIME + std::to_string(getuid())) + SESSION_SOCKET;
    for (const std::string& path : {session, std::string(SYSTEM_SOCKET)}) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
    }
    return false;
}

uint32_t bytes_for_ms(unsigned ms) { return uint32_t(uint64_t(SOUND_RATE) * ms / 1000 * SAMPLE_BYTES); }

class ServerSink final : public SampleSink {
public:
    explicit ServerSink(bool look_first) : look_first_(look_first) {}
    ~ServerSink() override { release(); }
    bool live() const override { return true; }

    bool open(std::string* why) override {
        if (stream_) return true;
        if (look_first_ && !api_ && !server_may_answer()) {
            *why = TEXT_NO_SERVER_HERE;
            return false;
        }
        api_ = load_api(why);
        if (!api_) return false;
        pa_sample_spec sample{};
        sample.format = PA_SAMPLE_S16LE;
        sample.rate = SOUND_RATE;
        sample.channels = 1;
        // Playback starts with the silence each burst is given ahead, and
        // that much stays buffered while the thread keeps up.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = bytes_for_ms(BUFFER_MS);
        attr.prebuf = bytes_for_ms(LIVE_AHEAD_MS);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        int error = 0;
        stream_ = api_->simple_new(nullptr, APPLICATION, PA_STREAM_PLAYBACK, nullptr, STREAM, &sample, nullptr,
                                   &attr, &error);
        if (!stream_) *why = error ? std::string(TEXT_NO_SERVER) + " (" + api_->strerror(error) + ")" : TEXT_NO_SERVER;
        return stream_ != nullptr;
    }

    bool write(std::span<const int16_t> samples, std::string* why) override {
        int error = 0;
        if (!stream_) {
            *why = TEXT_NO_SERVER;
            return false;
        }
        if (api_->simple_write(stream_, samples.data(), samples.size_bytes(), &error) == 0) return true;
        *why = std::string(TEXT_SERVER_GONE) + " (" + api_->strerror(error) + ")";
        return false;
    }

    void burst_done() override {
        int error = 0;
        if (stream_) api_->simple_drain(stream_, &error);
    }

    void release() override {
        if (stream_) api_->simple_free(stream_);
        stream_ = nullptr;
    }

private:
    bool look_first_;
    const PulseApi* api_ = nullptr;
    pa_simple* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<SampleSink> sound_server_sink(bool look_first) { return std::make_unique<ServerSink>(look_first); }

}  // namespace host

#else  // built without the sound server's headers

namespace host {

namespace {

constexpr const char* TEXT_NOT_BUILT = "built without the sound server";

class NoServerSink final : public SampleSink {
public:
    bool live() const override { return true; }
    bool open(std::string* why) override {
        *why = TEXT_NOT_BUILT;
        return false;
    }
    bool write(std::span<const int16_t>, std::string* why) override { return open(why); }
    void burst_done() override {}
};

}  // namespace

std::unique_ptr<SampleSink> sound_server_sink(bool) { return std::make_unique<NoServerSink>(); }

}  // namespace host

#endif
