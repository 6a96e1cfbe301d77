#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t DATA = COM1, IER = COM1 + 1, IIR = COM1 + 2, LCR = COM1 + 3, MCR = COM1 + 4, LSR = COM1 + 5,
                   MSR = COM1 + 6;

int isr_calls = 0;
std::string isr_bytes;

// A handler as a driver writes one: every cause served, then EOI.
void test_isr() {
    ++isr_calls;
    for (;;) {
        // Bit 0 set means nothing is pending. The loop runs until then because one interrupt may
        // stand for several causes.
        uint8_t iir = port_in(IIR);
        if (iir & 1) break;
        switch (iir & 6) {
        case 0: port_in(MSR); break;
        // THRE needs no further access: the IIR read above has already acknowledged it.
        case 2: break;
        case 4: isr_bytes += char(port_in(DATA)); break;
        case 6: port_in(LSR); break;
        }
    }
    port_out(0x20, 0x20);
}

class UartTest : public ::testing::Test {
protected:
    void SetUp() override {
        isr_calls = 0;
        isr_bytes.clear();
    }
    void open(uint8_t ier, uint8_t mcr, bool unmask) {
        // Vector 0Ch belongs to IRQ 4, which is bit 4 (10h) of the PIC mask changed below.
        set_vector(0x0C, test_isr);
        // While LCR bit 7 is set, DATA and IER are the divisor's low and high bytes: 115200 / 12 =
        // 9600 baud. Writing 03h closes the latch and selects 8N1, and only then does IER mean the
        // interrupt enables again.
        port_out(LCR, 0x80);
        port_out(DATA, 12);
        port_out(IER, 0);
        port_out(LCR, 0x03);
        port_out(MCR, mcr);
        if (unmask) port_out(0x21, uint8_t(port_in(0x21) & ~0x10));
        port_out(IER, ier);
    }
    pc::Headless m;
    pc::Peer& peer = m.com(0);
};

TEST_F(UartTest, LineControlBecomesLineSettings) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        pc::LineSettings want;
    } cases[] = {
        {12, 0x03, {9600, 8, 'N', 1, false}},
        {6, 0x1A, {19200, 7, 'E', 1, false}},
        {1047, 0x07, {110, 8, 'N', 2, false}},
        {96, 0x08, {1200, 5, 'O', 1, false}},
        {3, 0x2B, {38400, 8, 'M', 1, false}},
        {12, 0x43, {9600, 8, 'N', 1, true}},
    };
    for (const Case& c : cases) {
        port_out(LCR, 0x80);
        // The divisor goes out in two halves: 1047 is 417h, so 17h and then 04h, giving 110 baud.
        // In the LCR values, 1Ah is 7 bits (02h) with parity on (08h) and even (10h).
        port_out(DATA, uint8_t(c.divisor));
        port_out(IER, uint8_t(c.divisor >> 8));
        port_out(LCR, c.lcr);
        EXPECT_EQ(peer.settings(), c.want) << int(c.lcr);
    }
    // settings reach the line once the latch is closed, not while it is open
    int before = peer.configure_count();
    port_out(LCR, 0x80);
    port_out(DATA, 1);
    EXPECT_EQ(peer.configure_count(), before);
}

TEST_F(UartTest, DivisorLatchSharesTheDataRegisters) {
    // This value must survive the divisor writes to the same address, and it is read back once the
    // latch is closed.
    port_out(IER, 0x05);
    port_out(LCR, 0x83);
    port_out(DATA, 0x34);
    port_out(IER, 0x12);
    EXPECT_EQ(port_in(DATA), 0x34);
    EXPECT_EQ(port_in(IER), 0x12);
    port_out(LCR, 0x03);
    EXPECT_EQ(port_in(IER), 0x05);
}

TEST_F(UartTest, IirReportsCausesByPriority) {
    open(0x0F, 0x03, false);   // no OUT2: nothing interrupts, we poll
    // nothing pending but THRE, which enabling raised
    EXPECT_EQ(port_in(IIR), 0x02);
    EXPECT_EQ(port_in(IIR), 0x01);   // reading IIR acknowledged THRE
    peer.set_cts(false);
    peer.send("x");
    delay_ms(5);
    EXPECT_EQ(port_in(IIR), 0x04);   // received data above modem status
    EXPECT_EQ(port_in(DATA), 'x');
    // IIR 00h is the modem status cause. With another cause msr stays 0, and the next check fails
    // on the missing delta bit.
    uint8_t msr = port_in(IIR) == 0x00 ? port_in(MSR) : 0;
    EXPECT_EQ(msr & 0x11, 0x01);     // CTS dropped: delta set, CTS clear
    EXPECT_EQ(port_in(IIR), 0x01);
    EXPECT_EQ(port_in(MSR) & 0x0F, 0);   // deltas clear on read
}

TEST_F(UartTest, InterruptNeedsIerOut2AndThePicMask) {
    struct Case {
        uint8_t ier, mcr;
        bool unmask;
        bool delivered;
    } cases[] = {
        {0x01, 0x0B, true, true},
        {0x00, 0x0B, true, false},   // IER off
        {0x01, 0x03, true, false},   // OUT2 off
        {0x01, 0x0B, false, false},  // masked at the PIC
    };
    for (const Case& c : cases) {
        isr_calls = 0;
        isr_bytes.clear();
        open(c.ier, c.mcr, c.unmask);
        peer.send("A");
        delay_ms(5);
        EXPECT_EQ(isr_calls > 0, c.delivered) << int(c.ier) << " " << int(c.mcr) << " " << c.unmask;
        // Take the byte nobody served, so that it is not still waiting when the next case opens
        // the port.
        if (!c.delivered) port_in(DATA);
        // Mask IRQ 4 again, because open() without unmask leaves the mask as it finds it.
        port_out(0x21, uint8_t(port_in(0x21) | 0x10));
    }
}

TEST_F(UartTest, NothingIsDeliveredWhileInterruptsAreDisabled) {
    open(0x01, 0x0B, true);
    disable_interrupts();
    peer.send("AB");
    delay_ms(5);
    port_in(LSR);
    EXPECT_EQ(isr_calls, 0);
    enable_interrupts();
    // The held request is delivered by enabling itself, before any more time passes.
    EXPECT_GE(isr_calls, 1);
    delay_ms(5);
    EXPECT_EQ(isr_bytes, "AB");
}

TEST_F(UartTest, NoFurtherInterruptBeforeEndOfInterrupt) {
    // Static, so that the lambda can count without a capture and still convert to a plain function
    // pointer.
    static int calls;
    calls = 0;
    set_vector(0x0C, [] {
        ++calls;
        port_in(DATA);   // served, but no EOI
    });
    port_out(LCR, 0x03);
    port_out(MCR, 0x0B);
    port_out(0x21, uint8_t(port_in(0x21) & ~0x10));
    port_out(IER, 0x01);
    peer.send("ABC");
    delay_ms(5);
    EXPECT_EQ(calls, 1);
    port_out(0x20, 0x20);
    delay_ms(5);
    // Two and not three: the second call sends no EOI either, so the third byte is held back
    // again.
    EXPECT_EQ(calls, 2);
}

TEST_F(UartTest, TransmitAndThre) {
    open(0x00, 0x0B, false);
    EXPECT_NE(port_in(LSR) & 0x20, 0);
    port_out(DATA, 'Z');
    EXPECT_EQ(peer.received(), "Z");
    EXPECT_NE(port_in(LSR) & 0x20, 0);   // an unpaced line takes it at once
}

TEST_F(UartTest, PacedLineHoldsThreForACharacterTime) {
    peer.set_paced(true);
    open(0x00, 0x0B, false);
    port_out(LCR, 0x80);
    port_out(DATA, 96);   // 1200 baud: about 8.3 ms a character
    port_out(IER, 0);
    port_out(LCR, 0x03);
    port_out(DATA, 'Z');
    // Bit 6 says the transmitter is wholly empty. At 8N1 a character is 10 bits, so 10 / 1200 s is
    // about 8333 us; the tolerance allows for polling in 1 ms steps.
    EXPECT_EQ(port_in(LSR) & 0x40, 0);
    uint64_t start = m.clock_us();
    while (!(port_in(LSR) & 0x40)) delay_ms(1);
    EXPECT_NEAR(double(m.clock_us() - start), 8333.0, 1500.0);
}

TEST_F(UartTest, PacedReceptionFollowsTheLineSpeed) {
    peer.set_paced(true);
    open(0x01, 0x0B, true);
    port_out(LCR, 0x80);
    // Only the low byte is written, as open() has left the high byte 0.
    port_out(DATA, 96);
    port_out(LCR, 0x03);
    peer.send(std::string(120, 'r'));
    delay_ms(500);
    // 1200 baud is 120 characters a second
    EXPECT_NEAR(double(isr_bytes.size()), 60.0, 3.0);
    // 1100 ms in all, more than the 1000 ms that 120 characters take.
    delay_ms(600);
    EXPECT_EQ(isr_bytes.size(), 120u);
}

TEST_F(UartTest, ModemStatusDeltas) {
    open(0x00, 0x0B, false);
    // Reading MSR clears old deltas, so the next read shows only the changes made here.
    port_in(MSR);
    peer.set_cts(false);
    peer.set_dcd(false);
    delay_ms(2);
    EXPECT_EQ(port_in(MSR), 0x20 | 0x01 | 0x08);   // DSR still on; CTS and DCD changed
    peer.set_cts(true);
    delay_ms(2);
    EXPECT_EQ(port_in(MSR), 0x30 | 0x01);
}

TEST_F(UartTest, LoopbackReturnsWhatIsSent) {
    // 1Bh is loopback (10h) with OUT2, RTS and DTR on. OUT1 is off, so RI stays clear in the
    // status checked below.
    open(0x00, 0x1B, false);
    port_out(DATA, 'L');
    delay_ms(20);
    EXPECT_NE(port_in(LSR) & 0x01, 0);
    EXPECT_EQ(port_in(DATA), 'L');
    EXPECT_EQ(peer.received(), "");
    EXPECT_EQ(port_in(MSR) & 0xF0, 0xB0);   // RTS->CTS, DTR->DSR, OUT2->DCD
}

// An unpaced flood several times the UART's own buffer: the line is read
// again each time the buffer runs low, after what is left, and every byte
// reaches the handler once and in order, ten to a key poll.
TEST_F(UartTest, AFloodLongerThanTheUartsBufferArrivesWholeAndInOrder) {
    open(0x01, 0x0B, true);
    std::string flood;
    for (int i = 0; i < 30000; ++i) flood += char('a' + i * 7 % 26);
    peer.send(flood);
    for (int poll = 0; poll < 4000 && isr_bytes.size() < flood.size(); ++poll) {
        size_t before = isr_bytes.size();
        key_waiting();
        EXPECT_LE(isr_bytes.size() - before, 10u);
    }
    EXPECT_EQ(isr_bytes.size(), flood.size());
    EXPECT_TRUE(isr_bytes == flood);
}

}  // namespace
