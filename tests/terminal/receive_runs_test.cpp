// Received text a run at a time: the store and the received line end as
// they do byte by byte, and text and controls mixed in the loop's chunks
// reach the window, the store and the line scan as each byte would.
#include <string>

#include "platform/headless/headless.h"
#include "terminal/commbuf.h"
#include "terminal/monitor.h"
#include "terminal_fixture.h"

namespace {

std::string bytes_of(int count, char first) {
    std::string out;
    for (int i = 0; i < count; ++i) out += char(first + i % 26);
    return out;
}

const uint8_t* as_bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct Store {
    std::string text;
    ptrdiff_t head, tail;
    bool operator==(const Store&) const = default;
};

Store store_now() { return {commbuf_text(), commbuf.head - commbuf.data, commbuf.tail - commbuf.data}; }

TEST(ReceivedRuns, StoreTakesARunAsItsBytesOneByOne) {
    struct Case {
        const char* name;
        int before;   // bytes stored first, one by one
        int run;
    } const cases[] = {
        {"empty store", 0, 10},
        {"empty run", 500, 0},
        {"run ends at the end of the data", COMMBUF_SIZE - 10, 10},
        {"run wraps at the end of the data", COMMBUF_SIZE - 4, 10},
        {"run fills the store to the last place", COMMBUF_SIZE - 1 - 10, 10},
        {"run overruns the head by one", COMMBUF_SIZE - 10, 10},
        {"full store, head at the start", COMMBUF_SIZE - 1, 10},
        {"full and wrapped store", 3 * COMMBUF_SIZE + 77, 10},
        {"full store, tail just before the end", 2 * COMMBUF_SIZE - 2, 10},
        {"run longer than the store", 123, 3 * COMMBUF_SIZE + 5},
    };
    for (const Case& c : cases) {
        std::string before = bytes_of(c.before, 'a'), run = bytes_of(c.run, 'A');
        commbuf_reset();
        for (char b : before + run) commbuf_put(uint8_t(b));
        Store single = store_now();
        commbuf_reset();
        for (char b : before) commbuf_put(uint8_t(b));
        commbuf_put_text(as_bytes(run), c.run);
        EXPECT_EQ(store_now(), single) << c.name;
    }
}

TEST(ReceivedRuns, LineTakesARunAsItsBytesOneByOne) {
    struct Case {
        const char* name;
        int before, run;
    } const cases[] = {
        {"short line", 5, 10},
        {"run fills the line", 245, 10},
        {"run passes the longest line", 250, 10},
        {"line already at its longest", 300, 10},
        {"run longer than the line", 3, 600},
        {"empty run", 40, 0},
    };
    for (const Case& c : cases) {
        std::string before = bytes_of(c.before, 'a'), run = bytes_of(c.run, 'A');
        rx_line[0] = '\0';
        rx_length = 0;
        for (char b : before + run) term_rx_append(uint8_t(b));
        std::string single(rx_line, rx_length);
        ASSERT_EQ(std::string(rx_line), single) << c.name;   // ended where its length says
        rx_line[0] = '\0';
        rx_length = 0;
        for (char b : before) term_rx_append(uint8_t(b));
        term_rx_append_text(as_bytes(run), c.run);
        EXPECT_EQ(std::string(rx_line, rx_length), single) << c.name;
        EXPECT_EQ(std::string(rx_line), single) << c.name;
    }
}

// The loop takes at most ten bytes a pass: here the controls fall inside
// the chunks, between runs of text.
TEST_F(TerminalTest, ControlsAmongTextInOneChunkActAsByteByByte) {
    start();
    size_t tones = m.tones().size();
    receive("ab\bc\x07" "de\r\nfg");
    EXPECT_EQ(m.text(19, 1, 5), "ac\x07" "de");
    EXPECT_GT(m.tones().size(), tones);
    EXPECT_EQ(m.text(20, 1, 3), "fg ");
    EXPECT_EQ(commbuf_text(), "ab\bc\x07" "de\rfg");
    EXPECT_EQ(std::string(rx_line, rx_length), "fg");   // the scan ended the first line

    std::string long_line = bytes_of(85, 'a');
    receive(long_line + "\r");
    EXPECT_EQ(m.text(20, 1, 80), "fg" + long_line.substr(0, 78));   // wrapped at the edge
    EXPECT_EQ(m.text(21, 1, 8), long_line.substr(78) + " ");
    receive("* CONNECTED to N0CALL\r");
    EXPECT_EQ(m.text(23, 1, 6), "N0CALL");
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(commbuf_text(), "ab\bc\x07" "de\rfg" + long_line + "\r* CONNECTED to N0CALL\r");
}

}  // namespace
