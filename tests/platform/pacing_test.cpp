// Paced lines and the machine's waits, on the virtual clock: a paced line
// sends at its programmed rate, wakes a waiting program about as often as
// the screen is drawn and has its frames batched; a real adapter's modem
// lines are looked at while the program waits on the UART, and cost no
// wake while nobody does.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/keys.h"
#include "serial/com.h"

namespace {

// The headless machine with a screen: frames at most once in each frame
// interval, each counted and kept; the waits with a deadline counted.
class ScreenMachine : public pc::Headless {
public:
    uint64_t frame_interval_us() const override { return pc::FRAME_INTERVAL_US; }
    void present() override {
        ++frames;
        std::memcpy(shown.data(), pc::active_page(), shown.size());
    }
    void wait(uint64_t deadline_us, std::span<const pc::LineWait> lines) override {
        if (deadline_us != pc::NO_DEADLINE) ++timed_waits;
        Headless::wait(deadline_us, lines);
    }
    bool shows_the_page() const { return std::memcmp(shown.data(), pc::active_page(), shown.size()) == 0; }

    int frames = 0;
    int timed_waits = 0;
    std::array<uint8_t, VIDEO_PAGE_BYTES> shown{};
};

// A line that keeps the time each byte reached it, and whose CTS comes on
// at a time of the clock with nothing to tell the machine when: a real
// adapter's modem line.
class StampedLine : public pc::SerialLine {
public:
    explicit StampedLine(bool paced, uint64_t cts_on_us = 0, bool live = false)
        : paced_(paced), cts_on_us_(cts_on_us), live_(live) {}
    void send(uint8_t byte) override {
        bytes += char(byte);
        times.push_back(pc::machine().now_us);
    }
    size_t receive(uint8_t*, size_t) override { return 0; }
    pc::ModemInputs modem_inputs() override { return {pc::machine().now_us >= cts_on_us_, true, false, true}; }
    bool live_modem_inputs() const override { return live_; }
    bool paced() const override { return paced_; }

    std::string bytes;
    std::vector<uint64_t> times;

private:
    bool paced_;
    uint64_t cts_on_us_;
    bool live_;
};

// ---- sending ----------------------------------------------------------------

TEST(PacedLine, SendsAtTheProgrammedRate) {
    for (int baud : {1200, 2400, 9600, 19200}) {
        pc::Headless m;
        StampedLine line(true);
        pc::attach_line(0, &line);
        com_open(0, baud, 8, 0, rx_ring_size);
        std::string text(200, 'x');
        com_send_string(text.c_str(), 0);
        delay_ms(50);   // the last byte leaves the transmitter
        com_close();
        ASSERT_EQ(line.bytes, text) << baud;
        // 8N1: ten bits a character
        double rate = double(text.size() - 1) * 1e6 / double(line.times.back() - line.times.front());
        EXPECT_NEAR(rate, baud / 10.0, baud / 1000.0) << baud;
        pc::attach_line(0, nullptr);
    }
}

// ---- receiving ----------------------------------------------------------------

constexpr int RECEIVED = 1920;   // two seconds at 9600 baud
int received = 0;

// Each received byte changes the page; then the keyboard is polled, as the
// terminal's loop does.
void show_what_arrives() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    uint8_t* page = real_memory(0xB800, 0);
    while (received < RECEIVED) {
        uint8_t chunk[10];
        int n = com_rx_count() != 0 ? com_read(chunk, 10) : 0;
        for (int i = 0; i < n; ++i, ++received) page[(received % 2000) * 2] = chunk[i];
        if (key_waiting()) read_key();
    }
    read_key();
}

TEST(PacedLine, ReceptionIsShownAndWokenForAtMostOnceAFrame) {
    ScreenMachine m;
    received = 0;
    pc::Peer& peer = m.com(0);
    peer.set_paced(true);
    std::string text;
    for (int i = 0; i < RECEIVED; ++i) text += char('a' + i % 26);
    peer.at(10'000, [text](pc::Peer& p) { p.send(text); });   // once the port is open
    m.start(show_what_arrives);
    ASSERT_TRUE(m.run());
    ASSERT_EQ(received, RECEIVED);
    double seconds = double(m.clock_us()) / 1e6;
    EXPECT_NEAR(seconds, 2.0, 0.1);   // still at the line's rate
    // about 60 frames and wake-ups a second, not one a byte
    EXPECT_LE(m.frames, int(seconds * 60) + 3);
    EXPECT_GE(m.frames, int(seconds * 30));
    EXPECT_LE(m.timed_waits, int(seconds * 60) + 5);
    // the last byte is on the screen once the program waits
    EXPECT_TRUE(m.shows_the_page());
}

// A frame shown at a platform call in the middle of the program's work,
// then the page written with no platform call after it, then the wait.
void write_after_a_shown_frame() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    delay_ms(40);   // two frame intervals on: a frame is due at the next call
    disable_interrupts();
    enable_interrupts();   // ... and shown here
    real_memory(0xB800, 0)[0] = 'Z';
    for (;;)
        if (key_waiting()) read_key();
}

TEST(Frames, WhatThePageGotAfterTheLastFrameIsShownBeforeTheWait) {
    ScreenMachine m;
    StampedLine line(true);   // a quiet line: nothing it does counts as activity
    pc::attach_line(0, &line);
    m.start(write_after_a_shown_frame);
    ASSERT_TRUE(m.run());
    EXPECT_EQ(m.ch(1, 1), 'Z');
    EXPECT_TRUE(m.shows_the_page());
    pc::attach_line(0, nullptr);
}

// ---- modem lines ----------------------------------------------------------------

constexpr uint64_t CTS_ON_US = 333'333;
uint64_t cts_seen_us = 0;

// The wait of the file and block senders: the keyboard and the transmitter
// polled in turn.
void send_after_polling_keys() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    while (!com_tx_ready())
        if (key_waiting()) read_key();
    cts_seen_us = pc::machine().now_us;
    com_send_char('A', 0);
    read_key();
}

// The wait inside com_send_char.
void send_at_once() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    com_send_char('A', 0);
    read_key();
}

// Nobody sends: the terminal's loop, idle.
void poll_keys_only() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    for (;;)
        if (key_waiting()) read_key();
}

TEST(ModemLines, AChangeIsSeenWhileTheProgramWaitsOnTheUart) {
    struct Case {
        const char* name;
        void (*program)();
    } cases[] = {
        {"a sender polling the keys", send_after_polling_keys},
        {"com_send_char", send_at_once},
    };
    for (const Case& c : cases) {
        ScreenMachine m;
        StampedLine line(false, CTS_ON_US, true);
        pc::attach_line(0, &line);
        m.start(c.program);
        ASSERT_TRUE(m.run()) << c.name;
        // no key and no data: only the look at the modem lines ended the wait
        ASSERT_EQ(line.bytes, "A") << c.name;
        EXPECT_GE(line.times[0], CTS_ON_US) << c.name;
        EXPECT_LE(line.times[0], CTS_ON_US + 10'000) << c.name;
        pc::attach_line(0, nullptr);
    }
}

TEST(ModemLines, NobodyWaitingOnThemCostsNoWake) {
    ScreenMachine m;
    StampedLine line(false, CTS_ON_US, true);
    pc::attach_line(0, &line);
    m.start(poll_keys_only);
    ASSERT_TRUE(m.run());
    // the program waits with no deadline, long before CTS comes
    EXPECT_LT(m.clock_us(), CTS_ON_US / 10);
    EXPECT_LE(m.timed_waits, 2);   // the opening's status reads
    pc::attach_line(0, nullptr);
}

}  // namespace

// ---- the frames of a slow line --------------------------------------------------

// A terminal that shows what the lines bring ten times a second, and keeps
// the time of each frame and of the first one that showed each key's echo.
class SlowLineTerminal : public ScreenMachine {
public:
    uint64_t line_frame_interval_us() const override { return pc::LINE_FRAME_INTERVAL_US; }
    void present() override {
        ScreenMachine::present();
        frame_times.push_back(clock_us());
        for (size_t i = echo_shown_us.size(); i < typed_us.size(); ++i) {
            if (shown[24 * 160 + i * 2] != 'a' + i) break;
            echo_shown_us.push_back(clock_us());
        }
    }
    std::vector<uint64_t> frame_times;
    std::vector<uint64_t> typed_us;
    std::vector<uint64_t> echo_shown_us;
};

constexpr int TYPED = 10;

// What arrives goes to the top rows, each key's echo to the bottom row.
void show_what_arrives_and_echo_keys() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    uint8_t* page = real_memory(0xB800, 0);
    int typed = 0;
    int at = 0;
    while (typed < TYPED) {
        uint8_t chunk[10];
        int n = com_rx_count() != 0 ? com_read(chunk, 10) : 0;
        for (int i = 0; i < n; ++i, ++at) page[(at % 1760) * 2] = chunk[i];
        if (key_waiting()) page[24 * 160 + typed++ * 2] = uint8_t(read_key());
    }
    read_key();
}

// Frames that show only what a slow line brought come at most once in the
// host's line frame interval, and the line's bytes wake the program on that
// grid; a typed key's echo still shows within a frame interval.
TEST(PacedLine, ASlowLineIsShownTenTimesASecondAndAnEchoAtOnce) {
    SlowLineTerminal m;
    pc::Peer& peer = m.com(0);
    peer.set_paced(true);
    std::string text;
    for (int i = 0; i < RECEIVED; ++i) text += char('a' + i % 26);
    peer.at(10'000, [text](pc::Peer& p) { p.send(text); });
    for (int i = 0; i < TYPED; ++i) {
        uint64_t t = 300'000 + uint64_t(i) * 150'000;
        peer.at(t, [&m, i, t](pc::Peer&) {
            m.typed_us.push_back(t);
            pc::push_key(pc::key_for_char(uint8_t('a' + i)));
        });
    }
    m.start(show_what_arrives_and_echo_keys);
    ASSERT_TRUE(m.run());
    double seconds = double(m.clock_us()) / 1e6;
    ASSERT_EQ(m.echo_shown_us.size(), size_t(TYPED));
    for (int i = 0; i < TYPED; ++i)
        EXPECT_LE(m.echo_shown_us[size_t(i)] - m.typed_us[size_t(i)], 20'000u) << "key " << i;
    // ten a second for the line, and one for each key
    EXPECT_LE(m.frame_times.size(), size_t(seconds * 10) + TYPED + 2);
    EXPECT_LE(m.timed_waits, int(seconds * 10) + 2 * TYPED + 3);
    size_t line_frames = 0;
    for (uint64_t t : m.frame_times) {
        bool after_a_key = false;
        for (uint64_t k : m.typed_us) after_a_key = after_a_key || (t >= k && t - k < pc::FRAME_INTERVAL_US);
        if (!after_a_key) ++line_frames;
    }
    EXPECT_GE(line_frames, size_t(seconds * 5));
}

constexpr int BURST = 300;

// What arrives goes to the top rows, until the burst is in.
void show_a_burst() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    uint8_t* page = real_memory(0xB800, 0);
    for (int at = 0; at < BURST;) {
        uint8_t chunk[10];
        int n = com_rx_count() != 0 ? com_read(chunk, 10) : 0;
        for (int i = 0; i < n; ++i, ++at) page[at * 2] = chunk[i];
        if (key_waiting()) read_key();
    }
    read_key();
}

// The end of a burst on a line shows once the line has been quiet for a
// frame interval, not at the end of the line frame interval.
TEST(Frames, TheEndOfABurstShowsOnceTheLineIsQuiet) {
    constexpr uint64_t BURST_US = 130'000;
    SlowLineTerminal m;
    pc::Peer& peer = m.com(0);   // unpaced: the burst lands at once
    peer.at(BURST_US, [](pc::Peer& p) { p.send(std::string(BURST, 'b')); });
    m.start(show_a_burst);
    ASSERT_TRUE(m.run());
    EXPECT_TRUE(m.shows_the_page());
    ASSERT_FALSE(m.frame_times.empty());
    EXPECT_GE(m.frame_times.back(), BURST_US);
    EXPECT_LE(m.frame_times.back(), BURST_US + 2 * pc::FRAME_INTERVAL_US);
}
