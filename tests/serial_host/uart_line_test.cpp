// A program's UART programming reaches a real device line.
#include <cstdio>
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/host/serial_lines.h"
#include "serial_host/support.h"

using namespace serial_test;

namespace {

constexpr uint16_t COM1 = 0x3F8;
// LCR bit 7 switches what the first two ports mean: while it is set, DATA and DLM take the low and
// high byte of the baud divisor instead of data and interrupt enables.
constexpr uint16_t DATA = COM1, DLM = COM1 + 1, LCR = COM1 + 3, MCR = COM1 + 4, LSR = COM1 + 5;

// Standard error is folded into the text, so when stty fails its complaint shows up in the failed
// expectation.
std::string stty_of(const std::string& device) {
    std::string out;
    FILE* p = popen(("stty -a -F " + device + " 2>&1").c_str(), "r");
    char chunk[256];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    pclose(p);
    return out;
}

TEST(UartOnADevice, SttySeesWhatTheProgramChose) {
    pc::Headless machine;
    PtyPair tnc;
    std::string message;
    auto line = host::open_serial_line(tnc.slave_path(), {.name = "COM1"}, &message);
    ASSERT_EQ(message, "");
    pc::attach_line(0, line.get());

    // The speed is 115200 divided by the divisor: 12 gives 9600, and 1047 gives 110.03, shown as
    // 110. In lcr, 0x1A is 7 bits with even parity, 0x07 is 8 bits with two stop bits.
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        const char* speed;
        bool two_stop_bits;
    } cases[] = {
        {12, 0x03, "speed 9600 baud", false},
        {6, 0x1A, "speed 19200 baud", false},
        {1047, 0x07, "speed 110 baud", true},
    };
    for (const Case& c : cases) {
        port_out(LCR, 0x80);
        port_out(DATA, uint8_t(c.divisor));
        port_out(DLM, uint8_t(c.divisor >> 8));
        port_out(LCR, c.lcr);
        std::string shown = stty_of(tnc.slave_path());
        EXPECT_NE(shown.find(c.speed), std::string::npos) << shown;
        // The blank before cstopb matters, since a bare "cstopb" would also be found inside
        // "-cstopb".
        EXPECT_NE(shown.find(c.two_stop_bits ? " cstopb" : "-cstopb"), std::string::npos) << shown;
    }
    // 19200 7E1 as the driver programs it: the format reaches the kernel
    port_out(LCR, 0x80);
    port_out(DATA, 6);
    port_out(DLM, 0);
    port_out(LCR, 0x1A);
    EXPECT_EQ(last_requested.c_cflag & (CSIZE | PARENB | PARODD), tcflag_t(CS7 | PARENB));

    port_out(MCR, 0x0B);
    for (char c : std::string("K\r")) {
        // Bit 5 says the transmitter can take another byte.
        while (!(port_in(LSR) & 0x20)) {
        }
        port_out(DATA, uint8_t(c));
    }
    EXPECT_EQ(tnc.read(2), "K\r");
    pc::attach_line(0, nullptr);
}

}  // namespace
