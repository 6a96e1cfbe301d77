// The KISS figure of bench/run: a 20 KB text file over a 1200-baud radio
// channel made of two sound-card modems (direwolf) and paced audio pipes,
// sent by KORVANE through its TNC inside (kiss:tcp:...) and, as the anchor,
// by the near modem's own connected-mode stack through its AGW port; the
// far modem's stack takes both. Each trial runs in a network namespace of
// its own (the modems listen on every address), all at the same time.
//
//   bench_kiss --korvane PATH --runs N [--bytes 20480] [--work DIR]
//
// Prints one line per trial, "kiss WHO RUN SECONDS FRAMES TRANSMISSIONS"
// ("fail" for SECONDS when it did not arrive whole; TRANSMISSIONS the times
// the near modem keyed up while the file went): WHO is korvane (the TNC's
// defaults: AX.25 2.2, EMAXFRAME 32) or anchor (direwolf's own defaults:
// 2.2, a window of 32), and each forced to AX.25 2.0 with a window of 4
// (korvane20, anchor20) and of 7 (korvane20m7, anchor20m7); then "kiss
// capacity SECONDS FRAMES": the time the file takes at the raw bit rate
// with the framing AX.25 and HDLC spend on each frame.
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/direwolf.h"
#include "support/korvane.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "support/wait.h"

namespace {

constexpr double BIT_RATE = 1200;
// Per I frame: the flag, two addresses, control, PID, FCS.
constexpr int FRAME_OVERHEAD = 1 + 14 + 1 + 1 + 2;
constexpr int LINE_BYTES = 80;   // 79 characters and the CR
constexpr int TRIAL_TIMEOUT_S = 900;

struct Trial {
    const char* who;
    bool korvane;
    const char* tnc_settings;   // KORVANE.TNC's lines besides MYCALL and FULLDUP
    const char* near_config;    // the anchor's modem: direwolf's own settings
};
const std::array TRIALS = {
    Trial{"korvane", true, "", ""},
    Trial{"korvane20", true, "AX25V22 OFF\nMAXFRAME 4\n", ""},
    Trial{"korvane20m7", true, "AX25V22 OFF\nMAXFRAME 7\n", ""},
    Trial{"anchor", false, "", ""},
    Trial{"anchor20", false, "", "V20 N0BBB\nMAXFRAME 4\n"},
    Trial{"anchor20m7", false, "", "V20 N0BBB\nMAXFRAME 7\n"},
};

struct Options {
    std::string korvane;
    int runs = 1;
    int bytes = 20480;
    std::string work = "/tmp";
};

// What a trial leaves running, ended at once when the benchmark is stopped;
// the driver itself passes the stop on to its trials.
std::array<pid_t, 3> to_kill{};
std::vector<pid_t> trials;

void stop_trial(int) {
    for (pid_t pid : to_kill)
        if (pid > 0) kill(pid, SIGKILL);
    _exit(1);
}

void stop_all(int) {
    for (pid_t pid : trials) kill(pid, SIGTERM);
    _exit(1);
}

std::string text_file(int bytes, int run) {
    std::string text;
    for (int i = 0; int(text.size()) < bytes; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "%05d %d ", i, run);
        std::string line = head;
        while (int(line.size()) < LINE_BYTES - 1) line += char('a' + (i + int(line.size())) % 26);
        text += line + "\r";
    }
    text.resize(size_t(bytes - 1));
    return text + "\r";
}

int frames_of(const std::string& text) {
    int frames = 0;
    for (char c : text) frames += c == '\r';
    return frames;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The far stack's own client sends the file, a line a frame, as KORVANE's
// converse mode does.
double anchor_trial(const std::string& text, e2e::ModemPair& modems, e2e::AgwStation& far, int* keyed, std::string* why) {
    e2e::AgwStation near;
    if (!near.open(e2e::ModemPair::NEAR_AGW_PORT, "N0AAB", why)) return -1;
    near.connect("N0BBB");
    if (!support::wait_until([&] { return near.connected(); }, 60000)) {
        *why = "the anchor did not connect";
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    int before = modems.transmissions("near");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\r', at) + 1;
        near.send("N0BBB", text.substr(at, end - at));
        at = end;
    }
    if (!support::wait_until([&] { return far.data().size() >= text.size(); }, TRIAL_TIMEOUT_S * 1000)) {
        *why = "the anchor's file did not arrive";
        return -1;
    }
    double s = seconds_since(t0);
    *keyed = modems.transmissions("near") - before;
    if (far.data() != text) {
        *why = "the anchor's file arrived changed";
        return -1;
    }
    near.disconnect("N0BBB");
    return s;
}

// KORVANE in tmux on kiss:tcp to the near modem: C N0BBB, then the file
// pasted into the terminal (each line typed, with Enter).
double korvane_trial(const Options& o, const support::TempDir& dir, const std::string& text, const Trial& trial,
                     e2e::ModemPair& modems, e2e::AgwStation& far, int* keyed, std::string* why) {
    dir.write("KORVANE.CFG", e2e::default_config());
    dir.write("KORVANE.TNC", std::string("MYCALL N0AAA\nFULLDUP ON\n") + trial.tnc_settings);
    std::string lines = text;
    for (char& c : lines)
        if (c == '\r') c = '\n';
    dir.write("FILE.TXT", lines);
    e2e::Tmux t;
    if (!t.start("cd " + dir.path() + " && exec " + o.korvane + " --com1 kiss:tcp:127.0.0.1:" +
                 std::to_string(e2e::ModemPair::NEAR_KISS_PORT))) {
        *why = "tmux did not start";
        return -1;
    }
    to_kill[2] = std::atoi(t.display("#{pid}").c_str());
    if (!t.wait_for("AX.25 over KISS", 20000)) {
        *why = "KORVANE's TNC did not sign on";
        return -1;
    }
    t.send_text("C N0BBB");
    t.send_keys({"Enter"});
    if (!t.wait_until([&] { return t.lines()[22].rfind("N0BBB", 0) == 0; }, 60000)) {
        *why = "KORVANE did not connect";
        return -1;
    }
    auto t0 = std::chrono::steady_clock::now();
    int before = modems.transmissions("near");
    t.tmux({"load-buffer", "-b", "file", dir.file("FILE.TXT")});
    t.tmux({"paste-buffer", "-b", "file", "-t", "e2e"});
    if (!support::wait_until([&] { return far.data().size() >= text.size(); }, TRIAL_TIMEOUT_S * 1000)) {
        *why = "KORVANE's file did not arrive (" + std::to_string(far.data().size()) + " bytes)";
        return -1;
    }
    double s = seconds_since(t0);
    *keyed = modems.transmissions("near") - before;
    if (far.data() != text) {
        *why = "KORVANE's file arrived changed";
        return -1;
    }
    return s;
}

// One trial in a process and a network of its own.
void trial(const Options& o, const Trial& trial, int run) {
    std::string why;
    if (!e2e::private_network(&why)) {
        std::printf("kiss %s %d fail 0 0\n", trial.who, run);
        std::fprintf(stderr, "bench_kiss: %s\n", why.c_str());
        return;
    }
    support::TempDir dir("bench-kiss");
    const std::string text = text_file(o.bytes, run);
    e2e::ModemPair modems(dir.path(), {.paced = true, .near_config = trial.near_config});
    e2e::AgwStation far;
    double s = -1;
    int keyed = 0;
    bool started = modems.start(&why);
    to_kill[0] = modems.pids()[0];
    to_kill[1] = modems.pids()[1];
    if (started && far.open(e2e::ModemPair::FAR_AGW_PORT, "N0BBB", &why)) {
        s = trial.korvane ? korvane_trial(o, dir, text, trial, modems, far, &keyed, &why)
                          : anchor_trial(text, modems, far, &keyed, &why);
    }
    if (s < 0) {
        std::printf("kiss %s %d fail %d %d\n", trial.who, run, frames_of(text), keyed);
        std::fprintf(stderr, "bench_kiss: %s run %d: %s\n", trial.who, run, why.c_str());
    } else {
        std::printf("kiss %s %d %.1f %d %d\n", trial.who, run, s, frames_of(text), keyed);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--korvane") o.korvane = v;
        else if (a == "--runs") o.runs = std::atoi(v.c_str());
        else if (a == "--bytes") o.bytes = std::atoi(v.c_str());
        else if (a == "--work") o.work = v;
    }
    if (o.korvane.empty() || o.runs < 1 || o.bytes < LINE_BYTES) {
        std::fprintf(stderr, "usage: bench_kiss --korvane PATH --runs N [--bytes B] [--work DIR]\n");
        return 2;
    }
    setenv("TMPDIR", o.work.c_str(), 1);
    std::fflush(stdout);
    for (int run = 1; run <= o.runs; ++run) {
        for (const Trial& t : TRIALS) {
            pid_t pid = fork();
            if (pid == 0) {
                signal(SIGTERM, stop_trial);
                signal(SIGINT, stop_trial);
                trial(o, t, run);
                std::fflush(stdout);
                _exit(0);
            }
            trials.push_back(pid);
        }
    }
    signal(SIGTERM, stop_all);
    signal(SIGINT, stop_all);
    for (pid_t pid : trials) waitpid(pid, nullptr, 0);
    std::string text = text_file(o.bytes, 1);
    double capacity = (double(text.size()) + double(frames_of(text)) * FRAME_OVERHEAD) * 8 / BIT_RATE;
    std::printf("kiss capacity %.1f %d\n", capacity, frames_of(text));
    return 0;
}
