// The raw TCP line against a serial server on 127.0.0.1.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/host/serial_lines.h"
#include "platform/machine/machine.h"
#include "serial_host/support.h"

using namespace serial_test;

namespace {

std::unique_ptr<pc::SerialLine> open_tcp(const std::string& wiring, std::string* message,
                                         const host::LineOptions& options = {.name = "COM1"}) {
    return host::open_serial_line(wiring, options, message);
}

TEST(TcpLine, RawBytesBothWays) {
    Server server;
    std::string message;
    auto line = open_tcp(server.wiring(), &message);
    ASSERT_TRUE(line);
    EXPECT_EQ(message, "");
    ASSERT_TRUE(server.accept_one());
    EXPECT_EQ(line->modem_inputs(), (pc::ModemInputs{true, true, false, true}));
    EXPECT_TRUE(line->paced());
    int nodelay = 0;
    socklen_t length = sizeof nodelay;
    getsockopt(line->wait_fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &length);
    EXPECT_EQ(nodelay, 1);

    // 0xFF and telnet-looking bytes pass as they are, both ways
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes += char(i);
    server.write("\xFF\xFB\x01" + all_bytes);
    EXPECT_EQ(receive(*line, 3 + 256), "\xFF\xFB\x01" + all_bytes);
    send_all(*line, "\xFF\xFF" + all_bytes);
    EXPECT_EQ(server.read(2 + 256), "\xFF\xFF" + all_bytes);
}

TEST(TcpLine, UnpacedWhenAsked) {
    Server server;
    std::string message;
    auto line = open_tcp(server.wiring(), &message, {.unpaced = true, .name = "COM1"});
    EXPECT_FALSE(line->paced());
}

TEST(TcpLine, ServerGoneDropsCtsAndTheLineReconnects) {
    auto server = std::make_unique<Server>();
    uint16_t port = server->port();
    std::string message;
    auto line = open_tcp(server->wiring(), &message);
    ASSERT_TRUE(server->accept_one());
    TestClock clock;
    clock.step(*line);

    // what the server sent before it closed still arrives
    server->write("73\r");
    server->stop();
    EXPECT_EQ(receive(*line, 3), "73\r");
    // as the UART does: input first, then the modem lines
    ASSERT_TRUE(step_until(*line, clock, [&] {
        uint8_t byte;
        EXPECT_EQ(line->receive(&byte, 1), 0u);
        return !line->modem_inputs().cts;
    }));
    EXPECT_EQ(line->modem_inputs(), (pc::ModemInputs{false, false, false, false}));
    line->send('x');   // dropped, no SIGPIPE
    // refused while the server is away: told once
    for (int i = 0; i < 3; ++i) clock.step(*line);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "COM1: tcp:127.0.0.1:" + std::to_string(port) +
                              ": closed by the far end (trying again every second)");

    Server again(port);
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }));
    ASSERT_TRUE(again.accept_one());
    EXPECT_EQ(notices.back(), "COM1: tcp:127.0.0.1:" + std::to_string(port) + " is back");
    send_all(*line, "again\r");
    EXPECT_EQ(again.read(6), "again\r");
}

TEST(TcpLine, RefusedAtStartIsToldAndTriedAgain) {
    uint16_t port;
    {
        Server nobody;
        port = nobody.port();
        nobody.stop();
    }
    std::string wiring = "tcp:127.0.0.1:" + std::to_string(port);
    std::string message;
    auto line = open_tcp(wiring, &message);
    ASSERT_TRUE(line);
    EXPECT_EQ(message, "COM1: " + wiring + ": connection refused (trying again every second)");
    EXPECT_FALSE(line->modem_inputs().cts);
    EXPECT_NE(line->next_deadline_us(), pc::NO_DEADLINE);

    Server late(port);
    TestClock clock;
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }));
    EXPECT_EQ(notices, std::vector<std::string>{"COM1: " + wiring + " is back"});
}

// A host on the real clock that waits in ppoll() on the descriptors the
// machine hands it: it counts its waits, and those that a line's
// descriptor ended. No wait lasts longer than a tenth of a second, so a
// fault cannot hang the test.
class PollingHost : public pc::Host {
public:
    uint64_t now_us() override {
        using namespace std::chrono;
        return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void wait(uint64_t deadline_us, std::span<const pc::LineWait> lines) override {
        ++waits;
        std::vector<pollfd> fds;
        for (const pc::LineWait& line : lines) fds.push_back({line.fd, POLLIN, 0});
        uint64_t now = now_us();
        uint64_t us = std::min<uint64_t>(deadline_us > now ? deadline_us - now : 0, 100'000);
        timespec timeout{time_t(us / 1'000'000), long(us % 1'000'000) * 1000};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0) ++line_wakes;
    }
    int waits = 0;
    int line_wakes = 0;
};

std::string landed;

void take_byte_isr() {
    constexpr uint16_t COM1 = 0x3F8;
    while (!(port_in(COM1 + 2) & 1)) landed += char(port_in(COM1));
    port_out(0x20, 0x20);
}

// COM1 on the machine, receiving under its interrupt at the rate given.
void open_com1(uint16_t divisor) {
    constexpr uint16_t COM1 = 0x3F8;
    landed.clear();
    set_vector(0x0C, take_byte_isr);
    port_out(COM1 + 3, 0x80);
    port_out(COM1, uint8_t(divisor));
    port_out(COM1 + 1, 0);
    port_out(COM1 + 3, 0x03);
    port_out(COM1 + 4, 0x0B);
    port_out(0x21, uint8_t(port_in(0x21) & ~0x10));
    port_out(COM1 + 1, 0x01);
}

// The terminal's loop with nothing typed, for a while or until done says so.
void poll_keys(PollingHost& host, uint64_t us, const std::function<bool()>& done = [] { return false; }) {
    uint64_t end = host.now_us() + us;
    while (host.now_us() < end && !done()) key_waiting();
}

std::string text_of(size_t bytes) {
    std::string text;
    for (size_t i = 0; i < bytes; ++i) text += char('a' + i % 26);
    return text;
}

// A TCP line connected to a server and attached as COM1 on a machine
// whose host waits in ppoll().
class PacedTcpLine : public testing::Test {
protected:
    void SetUp() override {
        pc::machine_reset(&host, false);
        line = open_tcp(server.wiring(), &message);
        ASSERT_TRUE(server.accept_one());
        pc::attach_line(0, line.get());
    }
    void TearDown() override {
        pc::attach_line(0, nullptr);
        pc::machine_reset(nullptr, false);
    }
    PollingHost host;
    Server server;
    std::string message;
    std::unique_ptr<pc::SerialLine> line;
};

TEST_F(PacedTcpLine, MoreThanTheProgramTakesIsNotWokenFor) {
    open_com1(12);   // 9600 baud: about a thousand bytes a second
    // more than the UART's ring: the kernel keeps the rest, readable all along
    std::string text = text_of(30'000);
    server.write(text);
    poll_keys(host, 400'000);
    ASSERT_FALSE(landed.empty());
    EXPECT_EQ(landed, text.substr(0, landed.size()));
    EXPECT_LE(host.line_wakes, 2);             // the first bytes, not every byte
    EXPECT_LT(host.waits * 4, int(landed.size()));   // a wait lands several bytes
}

TEST_F(PacedTcpLine, DrainsWhatCameBeforeTheCloseThenWaitsQuietly) {
    open_com1(1);   // 115200 baud
    std::string text = text_of(10'000);
    server.write(text);
    server.stop();
    poll_keys(host, 5'000'000, [&] { return landed.size() == text.size(); });
    EXPECT_EQ(landed, text);   // all of it, in order, at the line's pace
    int before = host.waits;
    poll_keys(host, 300'000);
    EXPECT_LE(host.waits - before, 10);        // the line is down: it waits for the retry
    EXPECT_EQ(host.line_wakes, 0);
}

TEST(TcpLine, SpecsThatAreNoLine) {
    for (const char* wiring : {"", "tcp:", "tcp:host", "tcp:host:", "tcp::4001", "tcp:host:0", "tcp:host:65536",
                             "tcp:host:40x1", "tcp:[]:4001"}) {
        std::string message;
        EXPECT_EQ(host::open_serial_line(wiring, {}, &message), nullptr) << wiring;
        EXPECT_NE(message.find("give a device path, pty or tcp:HOST:PORT"), std::string::npos) << wiring;
    }
}

}  // namespace

namespace {

// Exactly count bytes from the line, or what came until the time was up.
std::string receive_exactly(pc::SerialLine& line, size_t count) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        uint8_t chunk[4096];
        size_t n = line.receive(chunk, std::min(sizeof chunk, count - got.size()));
        got.append(reinterpret_cast<char*>(chunk), n);
    }
    return got;
}

// The same bytes, told without printing them all.
#define EXPECT_SAME_BYTES(got, want)                                                            \
    do {                                                                                       \
        std::string g = (got), w = (want);                                                      \
        EXPECT_TRUE(g == w) << g.size() << " bytes, not the " << w.size() << " expected, or others"; \
    } while (0)

}  // namespace

// A COM port's TCP line keeps what comes before the port has been open a
// few seconds (the program's start-up pause drops it): a serial server's
// greeting, sent as the connection is made, arrives after the pause.
TEST(TcpLine, AGreetingWaitsUntilThePortHasBeenOpenAWhile) {
    Server server;
    std::string message;
    auto line = open_tcp(server.wiring(), &message, {.name = "COM1", .told_while_open = true, .held_until_open = true});
    ASSERT_TRUE(server.accept_one());
    server.write("cmd:\r");
    TestClock clock;
    ASSERT_TRUE(step_until(*line, clock, [&] { return server.all_taken(); }));
    uint8_t byte = 0;
    EXPECT_EQ(line->receive(&byte, 1), 0u) << "the port is closed";
    EXPECT_EQ(line->wait_fd(), -1) << "held input wakes no wait";
    line->set_modem_outputs(true, true);
    line->tick(clock.now_us);
    EXPECT_EQ(line->next_deadline_us(), clock.now_us + 3'000'000);
    line->tick(clock.now_us + 2'500'000);   // the program's pause, and its drain
    EXPECT_EQ(line->receive(&byte, 1), 0u);
    line->tick(clock.now_us + 3'000'000);
    EXPECT_NE(line->wait_fd(), -1);
    EXPECT_EQ(receive_exactly(*line, 5), "cmd:\r");
    // once the port has been open that long, bytes flow at once
    server.write("73\r");
    EXPECT_EQ(receive_exactly(*line, 3), "73\r");

    // a line for a KISS modem, not a COM port's: nothing is held
    Server modem;
    auto kiss = open_tcp(modem.wiring(), &message, {.unpaced = true, .name = "COM1 (KISS)"});
    ASSERT_TRUE(modem.accept_one());
    modem.write("\xc0\xc0");
    EXPECT_EQ(receive_exactly(*kiss, 2), "\xc0\xc0");
}

// A server that resets the connection while much of what it sent still
// waits in the socket: the line goes down at once (CTS off, told) and is
// tried again a second later, as a quiet line is; what had come is handed
// on all the same, in order, before what the new connection brings.
TEST(TcpLine, AResetUnderABacklogGoesDownAtOnceAndKeepsTheBacklog) {
    Server server;
    uint16_t port = server.port();
    std::string message;
    auto line = open_tcp(server.wiring(), &message);
    ASSERT_TRUE(server.accept_one());
    TestClock clock;
    clock.step(*line);
    const std::string backlog = text_of(50'000);
    server.write(backlog);
    ASSERT_TRUE(step_until(*line, clock, [&] { return server.all_taken(); }));
    EXPECT_SAME_BYTES(receive_exactly(*line, 1000), backlog.substr(0, 1000));   // the program took a little

    server.reset();
    ASSERT_TRUE(step_until(*line, clock, [&] { return !line->modem_inputs().cts; }, 3));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "COM1: tcp:127.0.0.1:" + std::to_string(port) +
                                  ": connection reset by peer (trying again every second)");
    // the rest comes while the line is down and tried again
    EXPECT_SAME_BYTES(receive_exactly(*line, 20'000), backlog.substr(1000, 20'000));
    clock.step(*line);
    ASSERT_TRUE(server.accept_one());
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }, 3));
    server.write("second\r");
    EXPECT_SAME_BYTES(receive_exactly(*line, 29'000 + 7), backlog.substr(21'000) + "second\r");
}
