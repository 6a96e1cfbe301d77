#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/headless/headless.h"
#include "serial/com.h"

namespace {

struct LineCase {
    // Arguments for com_open; parity is 0 for none, 1 for even, 2 for odd.
    int baud, data_bits, parity;
    uint32_t want_baud;
    uint8_t want_bits;
    char want_parity;
    uint8_t want_stop;
};

class ComTest : public ::testing::Test {
protected:
    pc::Headless m;
    // The far end of COM1. It is taken from m, so it must stay declared after it: members are
    // initialised in the order of declaration.
    pc::Peer& peer = m.com(0);
};

// Bytes that the peer sends arrive through the interrupt handler while the
// program waits.
void pump(unsigned ms) { delay_ms(ms); }

TEST_F(ComTest, DivisorAndLineControlFromTheSettings) {
    const LineCase cases[] = {
        {110, 8, 0, 110, 8, 'N', 2},     // the only rate below 300: two stop bits
        {300, 8, 0, 300, 8, 'N', 1},
        {9600, 8, 0, 9600, 8, 'N', 1},
        {19200, 7, 1, 19200, 7, 'E', 1},
        {2400, 7, 2, 2400, 7, 'O', 1},
        {38400, 8, 0, 1200, 8, 'N', 1},  // not in the table: 1200, one stop bit
        {9600, 9, 0, 9600, 5, 'N', 1},   // unknown word length: 5 bits
        {9600, 8, 3, 9600, 8, 'N', 1},   // unknown parity: none
    };
    for (const LineCase& c : cases) {
        com_open(0, c.baud, c.data_bits, c.parity, rx_ring_size);
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(peer.settings().baud, c.want_baud);
        EXPECT_EQ(peer.settings().data_bits, c.want_bits);
        EXPECT_EQ(peer.settings().parity, c.want_parity);
        EXPECT_EQ(peer.settings().stop_bits, c.want_stop);
        com_close();
    }
}

// 115200 / 110 is 1047.3, kept as 1047 or 0417h: low byte 17h, high byte 04h.
TEST_F(ComTest, DivisorLatchHoldsTheTableValues) {
    com_open(0, 110, 8, 0, rx_ring_size);
    // Bit 7 of the line control register turns 3F8h and 3F9h into the two divisor bytes.
    port_out(0x3FB, 0x80 | port_in(0x3FB));
    EXPECT_EQ(port_in(0x3F8), 0x17);
    EXPECT_EQ(port_in(0x3F9), 0x04);
    // Clears bit 7 again, with 8 data bits and 2 stop bits, before com_close. Otherwise its write
    // to 3F9h would land in the divisor, not in the interrupt enable register.
    port_out(0x3FB, 0x07);
    com_close();
}

// COM1 uses IRQ 4: vector 0Ch, and mask bit 10h in port 21h, where a set bit means blocked.
TEST_F(ComTest, OpenProgramsTheUartAndUnmasksTheIrq) {
    InterruptHandler before = get_vector(0x0C);
    EXPECT_NE(port_in(0x21) & 0x10, 0);
    com_open(0, 9600, 8, 0, rx_ring_size);
    // DTR, RTS and OUT2. On a PC, OUT2 lets the UART's interrupt through to the interrupt
    // controller.
    EXPECT_EQ(port_in(0x3FC), 0x0B);
    // Interrupts for received data, line status and modem status; the one for an empty transmitter
    // (02h) stays off.
    EXPECT_EQ(port_in(0x3F9), 0x0D);
    EXPECT_EQ(port_in(0x21) & 0x10, 0);
    EXPECT_EQ(get_vector(0x0C), &com_isr);
    EXPECT_TRUE(peer.dtr());
    EXPECT_TRUE(peer.rts());
    com_close();
    EXPECT_EQ(port_in(0x3F9), 0x00);
    EXPECT_EQ(port_in(0x3FC), 0x00);
    EXPECT_NE(port_in(0x21) & 0x10, 0);
    EXPECT_EQ(get_vector(0x0C), before);
    EXPECT_FALSE(peer.dtr());
}

// Port numbers count from 0, so 1 is COM2: base 2F8h, vector 0Bh, mask bit 08h.
TEST_F(ComTest, Com2UsesIrq3) {
    pc::Peer& second = m.com(1);
    com_open(1, 9600, 8, 0, rx_ring_size);
    EXPECT_EQ(serial_port.reg_data, 0x2F8);
    EXPECT_EQ(get_vector(0x0B), &com_isr);
    EXPECT_EQ(port_in(0x21) & 0x08, 0);
    second.send("hi");
    pump(10);
    uint8_t buf[4] = {};
    // Four bytes are asked for but two are waiting: the result is the number actually read.
    EXPECT_EQ(com_read(buf, 4), 2);
    EXPECT_EQ(std::memcmp(buf, "hi", 2), 0);
    com_close();
}

TEST_F(ComTest, ReceivedBytesArriveInOrder) {
    com_open(0, 9600, 8, 0, rx_ring_size);
    peer.send("CONNECTED\r");
    pump(50);
    EXPECT_EQ(com_rx_count(), 10);
    uint8_t buf[16] = {};
    EXPECT_EQ(com_read(buf, 10), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "CONNECTED\r");
    EXPECT_EQ(com_rx_count(), 0);
    com_close();
}

// The ring holds one byte fewer than the 5120 sent, so the last to arrive pushes out the first.
TEST_F(ComTest, FullRingDropsTheOldestByte) {
    peer.set_paced(true);
    com_open(0, 19200, 8, 0, rx_ring_size);
    std::string flood;
    for (int i = 0; i < 5120; ++i) flood += char('A' + i % 26);
    peer.send(flood);
    // At 10 bits a byte, 5120 bytes take about 2.7 s at 19200 baud, so the whole flood is in by
    // then.
    pump(4000);
    EXPECT_EQ(com_rx_count(), 5119);
    uint8_t first = 0;
    com_read(&first, 1);
    EXPECT_EQ(first, uint8_t(flood[1]));   // byte 0 was overwritten
    com_close();
}

TEST_F(ComTest, ReadStraddlesTheWrap) {
    peer.set_paced(true);
    com_open(0, 19200, 8, 0, rx_ring_size);
    std::string head(5000, 'x');
    peer.send(head);
    pump(3000);
    static uint8_t sink[5000];
    // Moves the ring's positions on to 5000. The next 300 bytes then run past its end at 5120: 120
    // before the wrap and 180 after it.
    ASSERT_EQ(com_read(sink, 5000), 5000);
    std::string tail;
    for (int i = 0; i < 300; ++i) tail += char('0' + i % 10);
    peer.send(tail);
    pump(300);
    ASSERT_EQ(com_rx_count(), 300);
    uint8_t buf[300];
    EXPECT_EQ(com_read(buf, 300), 300);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 300), tail);
    com_close();
}

TEST_F(ComTest, ReadOnEmptyRingLeavesTheDestination) {
    com_open(0, 9600, 8, 0, rx_ring_size);
    uint8_t buf[10];
    // A marker value, so a single byte written by the empty read would show.
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(com_read(buf, 10), 0);
    for (uint8_t b : buf) EXPECT_EQ(b, 0x55);
    EXPECT_EQ(com_read_char(), 0);
    com_close();
}

TEST_F(ComTest, SendStringGoesOutByteByByte) {
    com_open(0, 9600, 8, 0, rx_ring_size);
    com_send_string("conv\r", 0);
    // No pump is needed first: the bytes have reached the peer when the call returns.
    EXPECT_EQ(peer.received(), "conv\r");
    com_close();
}

// A byte that arrives while the open port is reprogrammed (F3 keeps the
// port): it is not read from under the divisor latch, nor dropped.
TEST_F(ComTest, ReprogrammingAnOpenPortKeepsTheByteThatArrives) {
    struct Case {
        const char* name;
        bool held_off;   // landed before, with interrupts held off; else lands inside the call
    } cases[] = {{"lands during the reprogramming", false}, {"waits in the receive buffer", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com_open(0, 9600, 8, 0, rx_ring_size);
        // Keeps the handler from running, so the byte stays in the UART; the count of 0 below
        // confirms it.
        if (c.held_off) disable_interrupts();
        peer.send("X");
        if (c.held_off) {
            pump(1);
            ASSERT_EQ(com_rx_count(), 0);
        }
        // While the divisor latch is open, 3F8h reads as the divisor's low byte, which is 6 for
        // 19200 baud, so a handler running then would store 6 instead of 'X'.
        com_set_params(19200, 7, 1);
        pump(1);
        EXPECT_EQ(peer.settings().baud, 19200u);
        EXPECT_EQ(peer.settings().parity, 'E');
        ASSERT_EQ(com_rx_count(), 1);
        uint8_t byte = 0;
        com_read(&byte, 1);
        EXPECT_EQ(byte, 'X');
        peer.send("YZ");   // and the port goes on receiving
        pump(1);
        EXPECT_EQ(com_rx_count(), 2);
        com_close();
    }
}

// The program side of the CTS tests: a send while the TNC holds CTS off.
void send_while_cts_off() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    com_send_char('A', 0);
    com_send_string("BCD", 0);
    com_send_char('E', 0);
}

TEST_F(ComTest, SendWaitsForCtsEvenWithThre) {
    peer.set_cts(false);
    // Times given to at() are in microseconds: 500'000 is the 500 ms checked below.
    peer.at(500'000, [](pc::Peer& p) { p.set_cts(true); });
    m.start(send_while_cts_off);
    m.run();
    EXPECT_EQ(peer.received(), "ABCDE");
    EXPECT_GE(m.now_ms(), 500u);
    EXPECT_LT(m.now_ms(), 600u);
}

TEST_F(ComTest, CtsNeverComingDropsTheByteAndTheRestOfItsString) {
    peer.set_cts(false);
    m.start(send_while_cts_off);
    EXPECT_FALSE(m.run());   // does not hang: the program ends
    EXPECT_EQ(peer.received(), "");
    EXPECT_TRUE(com_cts_held_off());   // for the terminal's NO CTS
    // one wait for the lone byte, one for the string, one for the last byte
    EXPECT_LT(m.now_ms(), 10'000u);
}

bool held_after_drop = false, held_after_cts = true;

void send_after_cts_returns() {
    com_open(0, 9600, 8, 0, rx_ring_size);
    com_send_string("XY", 0);      // dropped
    held_after_drop = com_cts_held_off();
    delay_ms(1000);                // CTS comes back meanwhile
    held_after_cts = com_cts_held_off();
    com_send_string("OK", 0);
}

// The report ends when CTS comes back, before any byte goes out.
TEST_F(ComTest, HeldOffReportEndsWhenCtsComesBack) {
    peer.set_cts(false);
    peer.at(4'000'000, [](pc::Peer& p) { p.set_cts(true); });
    m.start(send_after_cts_returns);
    m.run();
    EXPECT_TRUE(held_after_drop);
    EXPECT_FALSE(held_after_cts);
    EXPECT_EQ(peer.received(), "OK");
    EXPECT_FALSE(com_cts_held_off());
}

void open_without_memory() { com_open(0, 9600, 8, 0, rx_ring_size); }

// Failing the request of one exact size picks the buffer: 5120 bytes for receiving, 2000 for
// sending.
TEST(ComMemory, RingAllocationFailuresEndWithStatusZero) {
    struct Case {
        uint32_t size;
        const char* message;
    } cases[] = {{5120, "Out of memory allocating rx buffer"}, {2000, "Out of memory allocating tx buffer"}};
    for (const Case& c : cases) {
        pc::Headless m;
        InterruptHandler before = get_vector(0x0C);
        m.fail_allocation_of_size(c.size);
        m.start(open_without_memory);
        EXPECT_FALSE(m.run());
        EXPECT_EQ(m.exit_status(), 0);
        EXPECT_NE(m.stdout_text().find(c.message), std::string::npos) << m.stdout_text();
        // Both allocations must come before the vector is hooked, or the ended program would leave
        // it pointing at com_isr.
        EXPECT_EQ(get_vector(0x0C), before);   // the vector is not touched
    }
}

}  // namespace
