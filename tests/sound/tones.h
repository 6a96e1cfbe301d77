// Reading the speaker's sound back: the bursts of a recording (runs of
// sound between silences) and the tones inside each, found from where the
// wave crosses zero, so that a 5 ms tone's pitch comes out within a hertz.
//
//   std::vector<int16_t> samples = wav_samples(file_bytes);
//   for (const Burst& b : bursts(samples, 48000)) ... b.tones[0].hertz
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tones {

struct Tone {
    double hertz = 0;
    double start_ms = 0;    // from the start of the recording
    double length_ms = 0;   // from its first crossing to its last
};

struct Burst {
    double start_ms = 0;
    double end_ms = 0;      // after its last sounding sample
    std::vector<Tone> tones;
};

// The samples of a 16-bit mono PCM WAV file, as far as its header's data
// size goes; *rate gets its sample rate. Empty when it is no such file.
inline std::vector<int16_t> wav_samples(const std::string& file, unsigned* rate = nullptr) {
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
               uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
    };
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
    std::vector<int16_t> out;
    if (file.size() < 44 || file.compare(0, 4, "RIFF") || file.compare(8, 8, "WAVEfmt ") || file.compare(36, 4, "data"))
        return out;
    if (u16(20) != 1 || u16(22) != 1 || u16(34) != 16) return out;
    if (rate) *rate = u32(24);
    size_t bytes = std::min<size_t>(u32(40), file.size() - 44);
    out.resize(bytes / 2);
    std::memcpy(out.data(), file.data() + 44, out.size() * 2);
    return out;
}

// Raw 16-bit little-endian samples (what a sound server is given).
inline std::vector<int16_t> raw_samples(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Runs of sound split at silences (samples of 0) of at least gap_ms; the
// tones of each: runs of half-periods within tolerance_hz of their mean.
// A half-period that spans a change of pitch fits neither side and is left
// out; so are runs of fewer than three.
inline std::vector<Burst> bursts(const std::vector<int16_t>& s, unsigned rate, double gap_ms = 20,
                                 double tolerance_hz = 4) {
    std::vector<Burst> out;
    const double ms = 1000.0 / rate;
    const size_t gap = size_t(gap_ms * rate / 1000);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0) ++i;
        if (i >= s.size()) break;
        size_t start = i > 0 ? i - 1 : 0;   // a tone starts at its zero
        size_t end = i;
        size_t quiet = 0;
        for (; i < s.size() && quiet < gap; ++i) {
            if (s[i] == 0) {
                ++quiet;
            } else {
                quiet = 0;
                end = i + 1;
            }
        }
        Burst b;
        b.start_ms = double(start) * ms;
        b.end_ms = double(end) * ms;
        // Zero crossings, placed between samples by a straight line.
        std::vector<double> crossings;
        for (size_t k = start; k + 1 < end; ++k) {
            if ((s[k] < 0) != (s[k + 1] < 0)) crossings.push_back(double(k) + double(s[k]) / (double(s[k]) - s[k + 1]));
        }
        std::vector<double> run;   // the half-periods of the tone being collected
        double run_start = 0;
        auto close_run = [&](double last) {
            if (run.size() >= 3) {
                double sum = 0;
                for (double h : run) sum += h;
                b.tones.push_back({rate / (2 * sum / double(run.size())), run_start * ms, (last - run_start) * ms});
            }
            run.clear();
        };
        for (size_t k = 1; k < crossings.size(); ++k) {
            double half = crossings[k] - crossings[k - 1];
            double hz = rate / (2 * half);
            if (!run.empty()) {
                double sum = 0;
                for (double h : run) sum += h;
                double mean_hz = rate / (2 * sum / double(run.size()));
                if (std::abs(hz - mean_hz) > tolerance_hz) close_run(crossings[k - 1]);
            }
            if (run.empty()) run_start = crossings[k - 1];
            run.push_back(half);
        }
        if (!crossings.empty()) close_run(crossings.back());
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace tones
