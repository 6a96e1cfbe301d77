#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"

namespace {

TEST(Console, TeletypeActsOnControlsAndScrollsAtTheBottom) {
    pc::Headless m;
    bios_set_cursor(24, 78);
    con_puts("ab");            // wraps from column 80 to the next row, which scrolls
    EXPECT_EQ(m.text(24, 79, 2), "ab");
    EXPECT_EQ(m.cursor_row(), 25);
    EXPECT_EQ(m.cursor_col(), 1);
    con_puts("xy\bZ\rQ");
    EXPECT_EQ(m.text(25, 1, 3), "QZ ");
    con_puts("\n");
    EXPECT_EQ(m.cursor_row(), 25);   // LF at the bottom scrolls again
    EXPECT_EQ(m.cursor_col(), 2);
    EXPECT_EQ(m.text(24, 1, 2), "QZ");
    con_putc('\a');
    ASSERT_FALSE(m.tones().empty());
    EXPECT_GT(m.tones().front().hertz, 0u);
}

// The screen writer may leave the cursor on row 26 (a write that ends in
// row 25, column 80); teletype output from there, or from any place off the
// page, scrolls as at the bottom row and writes nothing outside the page.
TEST(Console, TeletypeFromACursorOffThePageStaysOnThePage) {
    struct Case {
        const char* name;
        uint8_t row, col;     // 0-based, as the BIOS keeps them
        const char* text;
        bool through_std_out;
        int scrolls;
        const char* last_row;  // what row 25 starts with afterwards
        int cursor_row, cursor_col;
    } cases[] = {
        {"a character on row 26", 25, 0, "A", false, 1, "A ", 25, 2},
        {"a character behind column 80 of row 25", 24, 80, "A", false, 1, "A ", 25, 2},
        {"a character far off the page", 200, 200, "A", false, 1, "A ", 25, 2},
        {"a line feed on row 26", 25, 0, "\n", false, 1, "  ", 25, 1},
        {"CR and BEL only move along the row", 25, 7, "\r\a", false, 0, "la", 26, 1},
        {"standard output on row 26", 25, 0, "ok\n", true, 2, "  ", 25, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Headless m;
        bios_set_cursor(24, 0);
        con_puts("last");
        const uint8_t* other_page = real_memory(VIDEO_MONO_SEGMENT, 0);   // what follows the colour page
        std::vector<uint8_t> other_before(other_page, other_page + VIDEO_PAGE_BYTES);
        bios_set_cursor(c.row, c.col);
        if (c.through_std_out) {
            std_out(c.text);
        } else {
            con_puts(c.text);
        }
        EXPECT_EQ(m.text(25 - c.scrolls, 1, 4), "last");
        EXPECT_EQ(m.text(25, 1, 2), c.last_row);
        EXPECT_EQ(m.cursor_row(), c.cursor_row);
        EXPECT_EQ(m.cursor_col(), c.cursor_col);
        if (c.through_std_out) {
            EXPECT_EQ(m.text(24, 1, 2), "ok");
        }
        EXPECT_TRUE(std::equal(other_before.begin(), other_before.end(), other_page));
    }
}

TEST(Console, StandardOutputEndsLinesWithCrLfAndIsKept) {
    pc::Headless m;
    std_out("one\ntwo");
    EXPECT_EQ(m.text(1, 1, 3), "one");
    EXPECT_EQ(m.text(2, 1, 3), "two");
    EXPECT_EQ(m.stdout_text(), "one\ntwo");
    con_clear_screen();
    EXPECT_EQ(m.stdout_text(), "");
    EXPECT_EQ(m.row_text(1), std::string(80, ' '));
}

TEST(Console, RectanglesGoToMemoryAndBack) {
    pc::Headless m;
    bios_set_cursor(2, 3);
    con_puts("HELLO");
    std::vector<uint8_t> saved(2 * 5 * 2);
    con_save_rect(4, 3, 8, 4, saved.data());
    bios_scroll_up(0, 0x1E, 0, 0, 24, 79);
    EXPECT_EQ(m.attr(3, 4), 0x1E);
    con_restore_rect(4, 3, 8, 4, saved.data());
    EXPECT_EQ(m.text(3, 4, 5), "HELLO");
    EXPECT_EQ(m.attr(3, 4), 0x07);
    EXPECT_EQ(m.attr(3, 9), 0x1E);
}

TEST(Console, ScrollMovesRowsOfTheRectangleOnly) {
    pc::Headless m;
    for (int r = 0; r < 5; ++r) {
        bios_set_cursor(uint8_t(r), 0);
        con_putc(char('A' + r));
        con_putc(char('a' + r));
    }
    bios_scroll_up(1, 0x70, 1, 0, 3, 0);   // rows 2-4, column 1 only
    EXPECT_EQ(m.text(1, 1, 2), "Aa");
    EXPECT_EQ(m.text(2, 1, 2), "Cb");
    EXPECT_EQ(m.text(3, 1, 2), "Dc");
    EXPECT_EQ(m.text(4, 1, 2), " d");
    EXPECT_EQ(m.attr(4, 1), 0x70);
    EXPECT_EQ(m.text(5, 1, 2), "Ee");
}

TEST(Console, LineReaderBoundsAndEditsTheEntry) {
    pc::Headless m;
    m.type("abc\bd");
    m.key("Left");
    m.key("F1");             // other extended keys do nothing
    m.type("XYZW12345678901234567890\r");
    char buffer[22] = {20};
    char* text = con_read_line(buffer);
    EXPECT_EQ(std::string(text), "abXYZW1234567890123");
    EXPECT_EQ(buffer[1], 19);
    EXPECT_EQ(m.text(1, 1, 19), "abXYZW1234567890123");
}

TEST(Console, TextAttributeColoursTeletypeAndEcho) {
    pc::Headless m;
    con_puts("a");
    con_text_attr(0x1E);
    con_puts("b");
    m.type("c\r");
    char buffer[4] = {3};
    con_read_line(buffer);
    con_text_attr(0x07);
    con_puts("d");
    EXPECT_EQ(m.text(1, 1, 4), "abcd");
    EXPECT_EQ(m.row_attrs(1).substr(0, 4), "\x07\x1E\x1E\x07");
}

TEST(Console, CursorTypes) {
    pc::Headless m;
    con_cursor_type(CON_NO_CURSOR);
    EXPECT_EQ(m.cursor_shape() & 0x2000, 0x2000);
    con_cursor_type(CON_NORMAL_CURSOR);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
    con_cursor_type(CON_SOLID_CURSOR);
    EXPECT_EQ(m.cursor_shape(), 0x0007);
    pc::Headless mono(true);
    con_cursor_type(CON_NORMAL_CURSOR);
    EXPECT_EQ(mono.cursor_shape(), 0x0B0C);
}

TEST(Keyboard, CodesAndBytes) {
    pc::Headless m;
    EXPECT_FALSE(key_waiting());
    m.key("F1");
    m.type("y");
    m.key(0x49E0);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x3B00);
    EXPECT_EQ(read_key_byte(), 'y');
    EXPECT_EQ(read_key_byte(), 0);      // a grey key reads as an extended key
    EXPECT_TRUE(key_waiting());         // its scan code is still owed
    EXPECT_EQ(read_key_byte(), 0x49);
    EXPECT_FALSE(key_waiting());
}

TEST(Keyboard, NamedKeysAndTypedCharacters) {
    struct Case {
        const char* name;
        uint16_t code;
    } named[] = {{"Enter", 0x1C0D}, {"Ctrl-M", 0x320D}, {"Esc", 0x011B}, {"Alt-X", 0x2D00},
                 {"Ctrl-End", 0x7500}, {"Ctrl-C", 0x2E03}, {"Ctrl-PgUp", 0x8400}, {"Ctrl-F2", 0x5F00}};
    for (const Case& c : named) EXPECT_EQ(pc::key_by_name(c.name), c.code) << c.name;
    struct Char {
        char ch;
        uint16_t code;
    } typed[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'1', 0x0231}, {'!', 0x0221}, {' ', 0x3920},
                 {'\r', 0x1C0D}, {'\b', 0x0E08}, {'\t', 0x0F09}, {'\x03', 0x2E03}, {'\x07', 0x2207}};
    for (const Char& c : typed) EXPECT_EQ(pc::key_for_char(uint8_t(c.ch)), c.code) << int(c.ch);
}

// A paste's keys reach the queue one at a time, as fast typing would: a
// program that drops what was typed while it worked (asking once with the
// queue empty) loses none of them. A key typed meanwhile comes behind.
TEST(Keyboard, PastedKeysAreHandedOverOneAtATime) {
    pc::Headless m;
    m.paste("ab\r");
    m.key("F1");
    EXPECT_FALSE(key_waiting());   // asked once: a program may be dropping keys
    EXPECT_TRUE(key_waiting());    // asked again: the next key is there
    EXPECT_EQ(read_key(), 0x1E61);
    EXPECT_FALSE(key_waiting());   // the drop right after a key finds nothing
    EXPECT_EQ(read_key(), 0x3062);   // waiting for a key: it comes
    EXPECT_EQ(read_key_byte(), '\r');
    EXPECT_FALSE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x3B00);
    EXPECT_THROW(read_key(), std::runtime_error);   // nothing left
}

TEST(Keyboard, WaitingForAKeyThatNeverComesIsReported) {
    pc::Headless m;
    EXPECT_THROW(read_key(), std::runtime_error);
}

std::vector<int> order;

TEST(Process, ExitHandlersRunInReverseOrderAndMayExitThemselves) {
    pc::Headless m;
    order.clear();
    m.start([] {
        dos_at_exit([] { order.push_back(1); });
        dos_at_exit([] {
            order.push_back(2);
            dos_exit(0);   // a handler that ends the process: the earlier one still runs
        });
        dos_at_exit([] { order.push_back(3); });
        dos_exit(5);
    });
    EXPECT_FALSE(m.run());
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(m.exit_status(), 5);   // the handler's 0 does not hide the failure
}

TEST(Process, AHandlerMayEndANormalExitWithItsOwnStatus) {
    pc::Headless m;
    m.start([] {
        dos_at_exit([] { dos_exit(3); });
        dos_exit(0);
    });
    EXPECT_FALSE(m.run());
    EXPECT_EQ(m.exit_status(), 3);
}

TEST(Process, ReturningFromTheProgramExitsWithZero) {
    pc::Headless m;
    m.start([] {});
    EXPECT_FALSE(m.run());
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.exit_status(), 0);
}

TEST(Heap, TestsMakeAllocationsFail) {
    pc::Headless m;
    m.fail_allocation(2);
    void* a = far_alloc(10);
    void* b = far_alloc(10);
    void* c = dos_alloc(10);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    m.fail_allocation_of_size(32000);
    EXPECT_EQ(far_alloc(32000), nullptr);
    far_free(a);
    dos_free(c);
}

TEST(Time, DelaysRunOnTheVirtualClock) {
    pc::Headless m;
    sleep_seconds(2);
    delay_ms(500);
    EXPECT_EQ(m.now_ms(), 2500u);
}

TEST(Sound, SpeakerTonesAreRecorded) {
    pc::Headless m;
    speaker_on(700);
    delay_ms(5);
    speaker_off();
    ASSERT_EQ(m.tones().size(), 2u);
    EXPECT_NEAR(m.tones()[0].hertz, 700, 1);
    EXPECT_EQ(m.tones()[1].hertz, 0u);
    EXPECT_EQ(m.tones()[1].time_us - m.tones()[0].time_us, 5000u);
}

TEST(Bios, PrinterStatusFollowsTheSink) {
    pc::Headless m;
    EXPECT_EQ(bios_printer_status(0), PRINTER_IO_ERROR | PRINTER_TIMEOUT);   // nothing attached
    EXPECT_EQ(m.printer_missing_count(), 1);   // and the host is told
    uint16_t lpt = uint16_t(real_memory(0x40, 0x08)[0] | real_memory(0x40, 0x09)[0] << 8);
    EXPECT_EQ(port_in(uint16_t(lpt + 1)) & 0x08, 0);
    EXPECT_EQ(m.printer_missing_count(), 2);
    pc::PrinterCapture& printer = m.printer();
    EXPECT_EQ(bios_printer_status(0) & 0x18, 0x10);
    bios_printer_out(0, 'P');
    EXPECT_EQ(printer.bytes(), "P");
    EXPECT_NE(port_in(uint16_t(lpt + 1)) & 0x08, 0);
    printer.set_ready(false);
    EXPECT_NE(bios_printer_status(0) & 0x18, 0x10);
    EXPECT_EQ(port_in(uint16_t(lpt + 1)) & 0x08, 0);
    bios_printer_out(0, 'Q');
    EXPECT_EQ(printer.bytes(), "P");
    EXPECT_EQ(m.printer_missing_count(), 2);   // a printer that is not ready is there all the same
}

TEST(Bios, DiskVerifyAnswersForLettersWithAFolder) {
    pc::Headless m;
    std::string gone = m.c_path("GONE");
    std::filesystem::create_directory(gone);
    pc::map_drive(4, gone);                  // E:, its folder then removed
    std::filesystem::remove(gone);
    const struct {
        uint8_t bios_drive;
        uint8_t status;
    } before[] = {
        {0x00, 0x80},   // A:, an empty floppy drive: time-out
        {0x01, 0x80},
        {0x80, 0x00},   // C:
        {0x81, 0x80},   // D:, no folder: as an empty drive
        {0x82, 0x80},   // E:, its folder gone
        {0x05, 0x01},   // no BIOS drive at all
    };
    for (const auto& c : before) EXPECT_EQ(bios_disk_verify(c.bios_drive), c.status) << int(c.bios_drive);
    pc::map_drive(0, m.c_path(""));          // A: on a folder
    pc::map_drive(3, m.c_path(""));          // D: too
    EXPECT_EQ(bios_disk_verify(0x00), 0);
    EXPECT_EQ(bios_disk_verify(0x81), 0);
}

TEST(Video, ModeSevenUsesTheMonochromePage) {
    pc::Headless m(true);
    EXPECT_EQ(*real_memory(0x40, 0x49), 7);
    *real_memory(0xB000, 0) = 'M';
    *real_memory(0xB800, 0) = 'C';
    EXPECT_EQ(m.ch(1, 1), 'M');
}

}  // namespace

namespace {

TEST(Console, RectanglesOutsideThePageAreClipped) {
    pc::Headless m;
    std::vector<uint8_t> saved(3 * 3 * 2, 0xAA);
    con_save_rect(79, 0, 81, 2, saved.data());   // row 0 and column 81 lie outside
    EXPECT_EQ(saved[0], ' ');
    std::vector<uint8_t> cells(3 * 3 * 2, 'Z');
    con_restore_rect(79, 24, 81, 26, cells.data());
    EXPECT_EQ(m.ch(25, 80), 'Z');
    EXPECT_EQ(m.ch(24, 80), 'Z');
    EXPECT_EQ(m.ch(23, 80), ' ');
}

}  // namespace

// A host whose key comes in just as the program goes to wait: the wait's
// first look at the host finds it, and the wait must not then block.
class KeyJustBeforeTheWait : public pc::Host {
public:
    uint64_t now_us() override { return now; }
    void wait(uint64_t deadline_us, std::span<const pc::LineWait>) override {
        if (!pc::machine().keys.empty()) waited_with_a_key = true;
        now = deadline_us == pc::NO_DEADLINE ? now + 1'000'000 : std::max(now, deadline_us);
    }
    void poll_input() override {
        if (++polls == 1) pc::push_key(0x1E61);
    }
    uint64_t now = 0;
    int polls = 0;
    bool waited_with_a_key = false;
};

TEST(Keyboard, AKeyArrivingAsTheProgramGoesToWaitEndsTheWait) {
    KeyJustBeforeTheWait host;
    pc::machine_reset(&host, false);
    EXPECT_EQ(read_key(), 0x1E61);
    EXPECT_FALSE(host.waited_with_a_key);
    pc::machine_reset(nullptr, false);
}
