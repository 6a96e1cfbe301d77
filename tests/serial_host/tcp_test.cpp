// The raw TCP line against a serial server on 127.0.0.1.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/host/serial_lines.h"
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

TEST(TcpLine, SpecsThatAreNoLine) {
    for (const char* wiring : {"", "tcp:", "tcp:host", "tcp:host:", "tcp::4001", "tcp:host:0", "tcp:host:65536",
                             "tcp:host:40x1", "tcp:[]:4001"}) {
        std::string message;
        EXPECT_EQ(host::open_serial_line(wiring, {}, &message), nullptr) << wiring;
        EXPECT_NE(message.find("give a device path, pty or tcp:HOST:PORT"), std::string::npos) << wiring;
    }
}

}  // namespace
