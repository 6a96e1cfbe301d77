// A stand-in for the sound server's library in the end-to-end tests: the
// program finds it by the library's name on LD_LIBRARY_PATH. It keeps what
// it is given and answers as the test's environment says:
//   FAKE_PULSE_OUT      every sample written is appended to this file (raw,
//                       16-bit); "new" (each try), "open", "drain" and
//                       "free" to FILE.log
//   FAKE_PULSE_ANSWER   "no": the connection is refused
//   FAKE_PULSE_HANG_MS  the connection takes this long (then is refused)
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

struct pa_simple {
    int unused;
};

namespace {

void append(const char* suffix, const void* data, size_t length) {
    const char* out = std::getenv("FAKE_PULSE_OUT");
    if (!out) return;
    std::string path = std::string(out) + suffix;
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(data, 1, length, f);
        std::fclose(f);
    }
}

void log(const char* line) { append(".log", line, std::strlen(line)); }

}  // namespace

extern "C" {

pa_simple* pa_simple_new(const char*, const char*, pa_stream_direction_t, const char*, const char*,
                         const pa_sample_spec* sample, const pa_channel_map*, const pa_buffer_attr*, int* error) {
    log("new\n");
    if (const char* hang = std::getenv("FAKE_PULSE_HANG_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hang)));
        if (error) *error = PA_ERR_TIMEOUT;
        return nullptr;
    }
    const char* answer = std::getenv("FAKE_PULSE_ANSWER");
    if (answer && std::strcmp(answer, "no") == 0) {
        if (error) *error = PA_ERR_CONNECTIONREFUSED;
        return nullptr;
    }
    char line[64];
    std::snprintf(line, sizeof line, "open %u %u %d\n", unsigned(sample->rate), unsigned(sample->channels),
                  int(sample->format));
    log(line);
    return new pa_simple{};
}

int pa_simple_write(pa_simple*, const void* data, size_t bytes, int*) {
    append("", data, bytes);
    return 0;
}

int pa_simple_drain(pa_simple*, int*) {
    log("drain\n");
    return 0;
}

void pa_simple_free(pa_simple* s) {
    log("free\n");
    delete s;
}

const char* pa_strerror(int error) {
    switch (error) {
    case PA_ERR_CONNECTIONREFUSED: return "Connection refused";
    case PA_ERR_TIMEOUT: return "Timeout";
    default: return "Unknown error code";
    }
}

}  // extern "C"
