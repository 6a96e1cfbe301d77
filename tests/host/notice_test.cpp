// The host's notices over the page: their rows, where they go, how long
// they stay, and what they may hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/notice.h"

using host::NoticeBoard;

namespace {

constexpr uint64_t SECOND = 1'000'000;

std::string row(const std::string& text) {
    std::string r = " " + text;
    r.resize(80, ' ');
    return r;
}

}  // namespace

TEST(Notice, RowsBreakAtBlanksInsideTheMargins) {
    EXPECT_EQ(host::notice_rows("COM1 is /dev/pts/7"), std::vector<std::string>{row("COM1 is /dev/pts/7")});

    std::string long_text = "COM1: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0: no such device: "
                            "is the adapter plugged in? (trying again every second)";
    std::vector<std::string> rows = host::notice_rows(long_text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], row("COM1: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0: no such"));
    EXPECT_EQ(rows[1], row("device: is the adapter plugged in? (trying again every second)"));

    // a word longer than a row is cut; more than three rows are not shown
    std::vector<std::string> cut = host::notice_rows(std::string(400, 'x'));
    ASSERT_EQ(cut.size(), size_t(host::NOTICE_ROWS_MAX));
    EXPECT_EQ(cut[0], " " + std::string(78, 'x') + " ");
}

TEST(Notice, OnlyGlyphsOfThePageReachTheRows) {
    struct Case {
        std::string text;
        std::string shows;
    } const cases[] = {
        {"bell\a esc\x1b[31m tab\t", "bell? esc?[31m tab?"},
        {"caf\xC3\xA9 \xE2\x94\x80", "caf\x82 \xC4"},            // UTF-8 to code page 437
        {"\xE2\x82\xAC sign", "? sign"},                          // a character the page lacks
        {"broken \xC3 \xFF \xC0\xAF end", "broken ? ? ?? end"},   // no character at all
        {"c1 \xC2\x9B" "control", "c1 ?control"},                  // CSI as one C1 control
    };
    for (const Case& c : cases) EXPECT_EQ(host::notice_rows(c.text)[0], row(c.shows)) << c.text;
}

TEST(Notice, GoesToTheEndOfThePageAwayFromTheCursor) {
    struct Case {
        int rows;
        int cursor_row;
        int top;
    } const cases[] = {
        {1, 23, 0},    // typing on the transmit rows: over the top
        {2, 24, 0},
        {1, 12, 0},
        {1, 11, 24},   // a dialog at the top: over the bottom
        {3, 2, 22},
        {1, 0, 24},
        {2, 25, 0},    // a cursor below the page counts as at the bottom
    };
    for (const Case& c : cases) EXPECT_EQ(host::notice_top(c.rows, c.cursor_row), c.top) << c.rows << " " << c.cursor_row;
}

TEST(Notice, LongerTextsStayLonger) {
    EXPECT_EQ(host::notice_duration_us("COM2 is /dev/pts/7"), 5 * SECOND);
    EXPECT_EQ(host::notice_duration_us(std::string(100, 'x')), 8 * SECOND);
    EXPECT_EQ(host::notice_duration_us(std::string(1000, 'x')), 15 * SECOND);
}

TEST(NoticeBoard, ShowsWhatFitsEachForItsTimeAndTheSameTextOnce) {
    NoticeBoard board;
    EXPECT_TRUE(board.empty());
    EXPECT_EQ(board.next_change_us(), UINT64_MAX);
    const std::string two_rows(100, 'w');
    EXPECT_TRUE(board.add("first"));
    EXPECT_TRUE(board.add(two_rows));
    EXPECT_TRUE(board.add("third"));
    EXPECT_TRUE(board.add("fourth"));
    EXPECT_FALSE(board.add("third"));   // waiting already

    EXPECT_TRUE(board.age(10 * SECOND));
    std::vector<std::string> rows = board.rows();   // four rows fit: the fourth notice waits
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], row("first"));
    EXPECT_EQ(rows[3], row("third"));
    EXPECT_EQ(board.next_change_us(), 15 * SECOND);
    EXPECT_FALSE(board.age(12 * SECOND));
    EXPECT_FALSE(board.add("first"));   // up already

    EXPECT_TRUE(board.age(15 * SECOND));   // the short ones go, the fourth shows
    rows = board.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], row("fourth"));
    EXPECT_EQ(board.next_change_us(), 18 * SECOND);   // the long one, 8 s from 10 s
    EXPECT_TRUE(board.age(18 * SECOND));
    EXPECT_EQ(board.rows(), std::vector<std::string>{row("fourth")});
    EXPECT_TRUE(board.age(20 * SECOND));   // 5 s from when it first showed
    EXPECT_TRUE(board.empty());
    EXPECT_TRUE(board.add("first"));   // gone: it may be told again
}

TEST(Notice, PlainTextForStandardErrorAndTheTitle) {
    EXPECT_EQ(host::plain_text("COM1: /dev/ttyUSB0: busy"), "COM1: /dev/ttyUSB0: busy");
    EXPECT_EQ(host::plain_text("a\x1b]2;owned\a b"), "a?]2;owned? b");
    EXPECT_EQ(host::plain_text("caf\xC3\xA9 \xC3"), "caf\xC3\xA9 ?");
    EXPECT_EQ(host::plain_text("\xC2\x9B" "31m \xED\xA0\x80"), "?31m ?");   // C1 CSI; a surrogate
}
