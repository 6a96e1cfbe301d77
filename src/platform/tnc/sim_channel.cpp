#include "platform/tnc/sim_channel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>

#include "platform/ascii.h"
#include "platform/tnc/frame.h"
#include "platform/tnc/link.h"

namespace tnc {

namespace {

// A station answers each line it receives with its reply; ECHO sends back
// each packet as it came. Stations with a fixed reply ignore blank lines:
// they carry nothing to answer, and a text file sent to CONFIG ends with a
// lone CR that must not add an "OK".
struct StationInfo {
    std::string_view call;
    std::string_view about;      // for HELP
    std::string_view greeting;
    std::string_view reply;      // empty: the packet itself comes back
};

// The node line ends right after the node name: a terminal takes the text
// behind "-0 @ 3100" up to the CR, blank included, and keeps six
// characters of it. CONFIG names the node whose table it wants, so that
// KORVANE offers to send KVNET.TBL.
constexpr std::array STATIONS = {
    StationInfo{"ECHO", "sends every line back", "ECHO: every line you send comes back to you.", ""},
    StationInfo{"NODE", "a node that names itself", "NODE:N0DE-7} Welcome to the test node N0DE-0 @ 3100 KVNET",
                "NODE:N0DE-7} Nothing to do here: Ctrl-C, then D, leaves."},
    StationInfo{"CONFIG", "acknowledges every line",
                "CONFIG: every line you send is acknowledged.\rCONFIG: the table of N0DE-0 @ 3100 KVNET, please", "OK"},
};

constexpr std::array SIGN_ON = {
    std::string_view{"KORVANE TNC simulator"},
    std::string_view{"Type HELP for the commands and the stations."},
};
constexpr std::string_view HELP_STATIONS = "Stations (any SSID; VIA one of them digipeats):";
constexpr size_t HELP_ABOUT_COLUMN = 21;

// A station keys up this long after it heard what it answers.
constexpr uint64_t TURNAROUND_US = 400'000;
constexpr size_t STATION_LINE_MAX = 256;

std::string_view base_call(const Address& a) { return {a.call.data(), strnlen(a.call.data(), CALL_MAX)}; }

class SimChannel;

class Station final : public LinkUser {
public:
    Station(SimChannel& air, const StationInfo& info, int index) : air_(air), info_(info), index_(index) {
        parse_call(info.call, &settings_.mycall);
    }
    void hear(std::span<const uint8_t> bytes, uint64_t at);
    void tick(uint64_t now) {
        now_ = now;
        link_.tick(now);
    }
    uint64_t next_deadline() const { return link_.next_deadline(); }
    const StationInfo& info() const { return info_; }

    uint64_t transmit(const Frame& frame) override;
    void transmit_aside(const Frame& frame) override { transmit(frame); }
    uint64_t caught_up(uint64_t, uint32_t) override { return clock_.busy_until(); }
    bool next_packet(Packet* out) override {
        if (out_.empty()) return false;
        *out = out_.front();
        out_.pop_front();
        return true;
    }
    void link_up(bool) override { say(info_.greeting); }
    void link_down(LinkEnd) override {
        out_.clear();
        line_.clear();
    }
    void link_data(std::span<const uint8_t> bytes) override;

private:
    void say(std::string_view text);
    void queue(std::span<const uint8_t> bytes);

    SimChannel& air_;
    const StationInfo& info_;
    int index_;
    Settings settings_;
    Link link_{settings_, *this};
    std::deque<Packet> out_;
    std::string line_;
    AirClock clock_;
    uint64_t now_ = 0;
};

class SimChannel final : public Channel {
public:
    SimChannel() {
        for (size_t i = 0; i < STATIONS.size(); ++i) stations_.push_back(std::make_unique<Station>(*this, STATIONS[i], int(i)));
    }

    uint64_t transmit(std::span<const uint8_t> frame, uint64_t now) override {
        uint64_t done = own_clock_.send(now, frame.size(), settings_ ? settings_->txdelay : 0);
        put_on_air(-1, frame, done);
        return done;
    }

    // The clock is the simulated air itself: nothing to learn.
    uint64_t caught_up(uint64_t, uint32_t) override { return own_clock_.busy_until(); }

    void transmit_aside(std::span<const uint8_t> frame, uint64_t now) override {
        put_on_air(-1, frame, aside_clock_.send(now, frame.size(), settings_ ? settings_->txdelay : 0));
    }

    // Frames land and stations act in the order of their times.
    void tick(uint64_t now) override {
        for (;;) {
            uint64_t next_air = air_.empty() ? UINT64_MAX : air_.begin()->first;
            Station* due = nullptr;
            uint64_t next_station = UINT64_MAX;
            for (auto& s : stations_) {
                if (s->next_deadline() < next_station) {
                    next_station = s->next_deadline();
                    due = s.get();
                }
            }
            uint64_t next = std::min(next_air, next_station);
            if (next > now) break;
            if (next_air <= next_station) {
                auto [done, t] = *air_.begin();
                air_.erase(air_.begin());
                land(t, done);
            } else {
                due->tick(next_station);
            }
        }
    }

    uint64_t next_deadline_us() const override {
        uint64_t next = air_.empty() ? pc::NO_DEADLINE : air_.begin()->first;
        for (const auto& s : stations_) next = std::min(next, s->next_deadline());
        return next;
    }

    std::vector<std::string> sign_on() const override { return {SIGN_ON.begin(), SIGN_ON.end()}; }

    std::vector<std::string> help() const override {
        std::vector<std::string> lines = {std::string(HELP_STATIONS)};
        for (const StationInfo& s : STATIONS) {
            std::string line = "  " + std::string(s.call);
            line.resize(std::max(line.size(), HELP_ABOUT_COLUMN), ' ');
            lines.push_back(line + std::string(s.about));
        }
        return lines;
    }

    void put_on_air(int from, std::span<const uint8_t> frame, uint64_t done) {
        air_.emplace(done, Transmission{from, {frame.begin(), frame.end()}});
    }

private:
    struct Transmission {
        int from;   // a station's index, -1 for the TNC
        std::vector<uint8_t> bytes;
    };

    // Everyone but the sender hears it.
    void land(const Transmission& t, uint64_t at) {
        if (t.from != -1) heard(t.bytes);
        for (size_t i = 0; i < stations_.size(); ++i)
            if (int(i) != t.from) stations_[i]->hear(t.bytes, at);
    }

    std::vector<std::unique_ptr<Station>> stations_;
    std::multimap<uint64_t, Transmission> air_;   // by the time each will have been sent
    AirClock own_clock_;     // the link's frames
    AirClock aside_clock_;   // the TNC's other frames, which never hold the link's up
};

void Station::hear(std::span<const uint8_t> bytes, uint64_t at) {
    now_ = at;
    Frame f;
    if (!link_.decode(bytes, &f)) return;
    // The first digipeater that has not repeated the frame yet: it is ours to repeat.
    for (size_t i = 0; i < f.digi_count; ++i) {
        if (f.digis[i].flag) continue;
        if (base_call(f.digis[i]) != info_.call) return;
        Frame repeated = f;
        repeated.digis[i].flag = true;
        std::vector<uint8_t> bytes;
        encode_frame(repeated, &bytes);
        air_.put_on_air(index_, bytes, clock_.send(now_ + TURNAROUND_US, bytes.size(), settings_.txdelay));
        return;
    }
    if (base_call(f.dest) != info_.call) return;
    // Any SSID reaches the station, and it answers as the call it was given.
    if (link_.state() == LinkState::Disconnected) {
        settings_.mycall = f.dest;
        settings_.mycall.flag = false;
    } else if (!same_station(f.dest, settings_.mycall)) {
        return;
    }
    link_.receive(f, at);
}

uint64_t Station::transmit(const Frame& frame) {
    std::vector<uint8_t> bytes;
    encode_frame(frame, &bytes);
    uint64_t done = clock_.send(now_ + TURNAROUND_US, bytes.size(), settings_.txdelay);
    air_.put_on_air(index_, bytes, done);
    return done;
}

void Station::say(std::string_view text) {
    std::string line(text);
    line += char(CR);
    queue(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

void Station::queue(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        Packet p;
        p.length = uint16_t(std::min<size_t>(bytes.size(), size_t(settings_.paclen)));
        std::copy_n(bytes.begin(), p.length, p.data.begin());
        out_.push_back(p);
        bytes = bytes.subspan(p.length);
    }
}

void Station::link_data(std::span<const uint8_t> bytes) {
    if (info_.reply.empty()) {
        queue(bytes);
        return;
    }
    for (uint8_t b : bytes) {
        if (b != CR) {
            if (line_.size() < STATION_LINE_MAX) line_ += char(b);
            continue;
        }
        bool blank = line_.find_first_not_of(' ') == std::string::npos;
        line_.clear();
        if (!blank) say(info_.reply);
    }
}

}  // namespace

std::unique_ptr<Channel> make_sim_channel() { return std::make_unique<SimChannel>(); }

}  // namespace tnc
