// The link's state machine driven by a test: a recorder as its user, the
// peer N0BBB's frames made with the numbers the link's version uses, and
// tables of (state, frame or event) -> (frames sent, state, what the TNC
// is told).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/tnc/link.h"
#include "support/clock.h"

namespace link_test {

using tnc::Frame;
using tnc::Kind;
using tnc::Link;
using tnc::LinkState;
using strings = std::vector<std::string>;

constexpr uint64_t AIR_US = 100'000;   // every frame takes this long to leave
constexpr uint64_t SECOND = 1'000'000;

inline tnc::Address call(const char* text) {
    tnc::Address a;
    EXPECT_TRUE(tnc::parse_call(text, &a));
    return a;
}

// The frame as "<SABM P>" or "<I S0 R0>: text", with "to X " when it is not
// for the peer.
inline std::string describe(const Frame& f) {
    std::string line = tnc::monitor_line(f);
    std::string shown = line.substr(line.find(' ') + 1);
    if (f.kind() == Kind::FRMR) shown = "<FRMR>";
    std::string to = tnc::call_text(f.dest);
    return to == "N0BBB" ? shown : "to " + to + " " + shown;
}

class Recorder : public tnc::LinkUser {
public:
    uint64_t transmit(const Frame& f) override {
        sent.push_back(describe(f));
        last = f;
        frames.push_back(f);
        left_at = std::max(left_at, now) + AIR_US;
        return left_at;
    }
    void transmit_aside(const Frame& f) override {
        sent.push_back(describe(f));
        last = f;
        frames.push_back(f);
    }
    uint64_t caught_up(uint64_t until, uint32_t bit_rate) override {
        left_at = std::min(left_at, until);
        rate = bit_rate;
        return left_at;
    }
    bool next_packet(tnc::Packet* out) override {
        if (packets.empty()) return false;
        out->length = uint16_t(packets.front().size());
        std::copy(packets.front().begin(), packets.front().end(), out->data.begin());
        packets.pop_front();
        return true;
    }
    void link_up(bool incoming) override { events.push_back(incoming ? "up incoming" : "up"); }
    void link_down(tnc::LinkEnd why) override {
        static const char* names[] = {"down asked", "down by peer", "down retries", "down busy"};
        events.push_back(names[int(why)]);
    }
    void link_data(std::span<const uint8_t> bytes) override { data.append(bytes.begin(), bytes.end()); }

    strings take_sent() {
        frames.clear();
        return std::exchange(sent, {});
    }
    strings take_events() { return std::exchange(events, {}); }

    uint64_t now = 0;
    uint64_t left_at = 0;
    uint32_t rate = 0;   // as the link last learned it
    strings sent;
    std::vector<Frame> frames;   // as sent since take_sent
    strings events;
    std::deque<std::string> packets;
    std::string data;
    Frame last;
};

class LinkTest : public ::testing::Test {
public:
    // A station of version 2.0, as the first tables were written for; with
    // v22 a station of 2.2, as the TNC is by default.
    explicit LinkTest(bool v22 = false) {
        settings.mycall = call("N0AAA");
        settings.ax25v22 = v22;
        peer.dest = call("N0BBB");
    }

    // A frame from the peer (or another station) to N0AAA, numbered as the
    // link's version numbers them.
    Frame from(Kind kind, bool command, bool pf, uint8_t nr = 0, uint8_t ns = 0, const char* src = "N0BBB") {
        Frame f;
        f.dest = call("N0AAA");
        f.dest.flag = command;
        f.src = call(src);
        f.src.flag = !command;
        f.set_control(kind, pf, nr, ns, link.extended() && link.state() != LinkState::Disconnected);
        return f;
    }
    Frame info(uint8_t ns, uint8_t nr, const std::string& text, bool poll = false) {
        Frame f = from(Kind::I, true, poll, nr, ns);
        f.set_text(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return f;
    }
    void in(const Frame& f) { link.receive(f, user.now); }
    // Moves the clock on by us, running the timers that fall due.
    void pass(uint64_t us) {
        support::run_clock(
            user.now, user.now + us, [&] { return link.next_deadline(); }, [&](uint64_t now) { link.tick(now); });
    }
    void connected() {
        link.connect(peer, user.now);
        in(from(Kind::UA, false, true));
        user.take_sent();
        user.take_events();
    }
    void queue(std::initializer_list<const char*> texts) {
        for (const char* t : texts) user.packets.push_back(t);
        link.kick(user.now);
    }

    tnc::Settings settings;
    tnc::Path peer;
    Recorder user;
    Link link{settings, user};
};

struct Step {
    const char* what;
    std::function<void(LinkTest&)> setup;
    std::function<void(LinkTest&)> event;
    strings sent;
    LinkState state;
    strings events;
};

class LinkTable : public LinkTest {
public:
    explicit LinkTable(bool v22 = false) : LinkTest(v22) {}
    void TestBody() override {}
};

inline void run_table(const std::vector<Step>& steps, bool v22 = false) {
    for (const Step& s : steps) {
        LinkTable t(v22);
        if (s.setup) s.setup(t);
        t.user.take_sent();
        t.user.take_events();
        s.event(t);
        EXPECT_EQ(t.user.sent, s.sent) << s.what;
        EXPECT_EQ(t.link.state(), s.state) << s.what;
        EXPECT_EQ(t.user.events, s.events) << s.what;
    }
}

}  // namespace link_test
