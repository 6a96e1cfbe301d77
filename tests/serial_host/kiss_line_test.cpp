// The TNC inside, wired to a KISS modem on a TCP port or a serial device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/host/kiss_line.h"
#include "serial_host/support.h"
#include "support/temp_dir.h"

using namespace serial_test;

namespace {

// The four timing frames with the defaults: TXDELAY 30, PERSIST 63, SLOTTIME 10, FULLDUP 0.
const std::string TIMING("\xC0\x01\x1E\xC0\xC0\x02\x3F\xC0\xC0\x03\x0A\xC0\xC0\x05\x00\xC0", 16);

class KissLine : public ::testing::Test {
protected:
    KissLine() { notices.clear(); }
    std::unique_ptr<pc::SerialLine> open(const std::string& wiring, std::string* message) {
        return host::open_kiss_tnc(wiring, {.name = "COM1"}, dir_.file("KORVANE.TNC"), message);
    }
    // Ticks the TNC (with a little real time between) until done says so.
    bool until(pc::SerialLine& tnc, const std::function<bool()>& done) { return step_until(tnc, clock_, done, 100); }
    std::string output(pc::SerialLine& tnc) {
        std::string out;
        uint8_t chunk[256];
        while (size_t n = tnc.receive(chunk, sizeof chunk)) out.append(reinterpret_cast<char*>(chunk), n);
        return out;
    }

    support::TempDir dir_{"kiss"};
    TestClock clock_;
};

TEST_F(KissLine, TcpModemGetsTheTimingAtEachConnectAndItsFramesAreHeard) {
    auto server = std::make_unique<Server>();
    uint16_t port = server->port();
    std::string message;
    auto tnc = open("kiss:tcp:127.0.0.1:" + std::to_string(port), &message);
    ASSERT_TRUE(tnc);
    EXPECT_EQ(message, "");
    ASSERT_TRUE(server->accept_one());
    clock_.step(*tnc);
    EXPECT_EQ(server->read(TIMING.size()), TIMING);

    // a UI frame from N0CCC to CQ, as the modem hands it over
    std::string frame = "\xC0";
    // Appended by itself because a NUL inside a string literal would end it there. It is the KISS
    // type byte for data on port 0.
    frame += '\0';
    // AX.25 addresses hold six space-padded characters, each shifted left one bit: 'C' is 0x43 and
    // goes out as 0x86. The low bit stays clear until the last address byte.
    for (char c : std::string("CQ    ")) frame += char(c << 1);
    frame += '\xE0';
    for (char c : std::string("N0CCC ")) frame += char(c << 1);
    // 0x61 has its low bit set, which ends the address field; 0x03 marks a UI frame and 0xF0 no
    // layer 3. The hex escape stops before "hello" because h is no hex digit.
    frame += "\x61\x03\xF0hello\xC0";
    server->write(frame);
    ASSERT_TRUE(until(*tnc, [&] { return output(*tnc) == "N0CCC>CQ: hello\r\n"; }));

    // the modem goes away and comes back: told, reconnected, given the timing again
    server->stop();
    ASSERT_TRUE(until(*tnc, [&] { return !notices.empty(); }));
    EXPECT_EQ(notices[0], "COM1 (KISS): tcp:127.0.0.1:" + std::to_string(port) +
                              ": closed by the far end (trying again every second)");
    // Takes the same port, since the line retries the address in its wiring. stop() closed the old
    // listener, so the bind can succeed.
    Server again(port);
    ASSERT_TRUE(until(*tnc, [&] { return notices.size() == 2; }));
    ASSERT_TRUE(again.accept_one());
    clock_.step(*tnc);
    EXPECT_EQ(again.read(TIMING.size()), TIMING);
}

TEST_F(KissLine, DeviceIsOpenedAtItsSpeedAndLocked) {
    PtyPair modem;
    std::string message;
    auto tnc = open("kiss:" + modem.slave_path() + ",19200", &message);
    ASSERT_TRUE(tnc);
    EXPECT_EQ(message, "");
    // last_requested holds the latest tcsetattr call of the whole process, so it is checked before
    // another line is opened.
    EXPECT_EQ(cfgetospeed(&last_requested), speed_t(B19200));
    clock_.step(*tnc);
    EXPECT_EQ(modem.read(TIMING.size()), TIMING);
    EXPECT_TRUE(tnc->modem_inputs().cts);   // the TNC's own CTS: its buffer is empty

    std::string second;
    // tnc is still alive and holds the device, so this open must find it taken.
    auto other = open("kiss:" + modem.slave_path(), &second);
    ASSERT_TRUE(other);   // a dead line, tried again later
    EXPECT_NE(second.find("in use by another program"), std::string::npos) << second;

    auto plain = open("kiss:" + modem.slave_path().substr(0, modem.slave_path().size()) + "x", &second);
    EXPECT_NE(second.find("no such device"), std::string::npos) << second;
}

TEST_F(KissLine, WiringsThatAreNoModem) {
    struct Case {
        const char* wiring;
        const char* says;
    } cases[] = {
        {"kiss:", "give kiss:tcp:HOST:PORT or kiss:DEVICE[,SPEED]"},
        {"kiss:tcp:", "give kiss:tcp:HOST:PORT or kiss:DEVICE[,SPEED]"},
        {"kiss:tcp:host", "give kiss:tcp:HOST:PORT or kiss:DEVICE[,SPEED]"},
        {"kiss:tcp:host:port", "give kiss:tcp:HOST:PORT or kiss:DEVICE[,SPEED]"},
        {"kiss:,9600", "give kiss:tcp:HOST:PORT or kiss:DEVICE[,SPEED]"},
        {"kiss:/dev/ttyUSB0,", "not a speed: "},
        {"kiss:/dev/ttyUSB0,fast", "not a speed: fast"},
        {"kiss:/dev/ttyUSB0,10", "not a speed: 10"},
        {"kiss:/dev/ttyUSB0,99999999", "not a speed: 99999999"},
    };
    // A malformed wiring yields null, unlike a busy device, which yields a line to retry. An empty
    // speed after the comma counts as a bad speed, not as a request for the default.
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(open(c.wiring, &message), nullptr) << c.wiring;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.wiring << ": " << message;
    }
}

}  // namespace
