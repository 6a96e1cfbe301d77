#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "support/full_disk.h"
#include "platform/headless/headless.h"
#include "serial/com.h"

namespace {

void open_and_run_dialog() {
    com_open(config.port, config.baud, config.data_bits, config.parity, rx_ring_size);
    cfg_comm_dialog();
}

class CommDialogTest : public ::testing::Test {
protected:
    void start() {
        m.start(open_and_run_dialog);
        ASSERT_TRUE(m.run());
    }
    std::string value(int row) { return m.text(row, 46, 7); }
    void press(const char* keys) {
        m.type(keys);
        m.run();
    }
    pc::Headless m;
    pc::Peer& com1 = m.com(0);
};

TEST_F(CommDialogTest, ShowsTheSettingsAtTheirPlaces) {
    start();
    EXPECT_EQ(m.text(1, 20, 41), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD " "CHANGE COMM PARAMETERS" " \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.text(3, 22, 25), "          1. Comm Port: 1");
    EXPECT_EQ(m.text(4, 22, 30), "          2. Baudrate : 9600  ");
    EXPECT_EQ(m.text(5, 22, 25), "          3. Data Bits: 8");
    EXPECT_EQ(m.text(6, 22, 28), "          4. Parity   : None");
    EXPECT_EQ(m.text(9, 22, 29), "         Press ESC to exit or");
    EXPECT_EQ(m.text(10, 22, 31), "        Press Number to change.");
    EXPECT_EQ(m.attr(3, 30), 0x0F);
    EXPECT_EQ(m.cursor_shape() & 0x2000, 0x2000);   // hidden while the dialog is up
}

TEST_F(CommDialogTest, EachNumberStepsItsCycle) {
    start();
    const char* speeds[] = {"19200  ", "300    ", "600    ", "1200   "};
    for (const char* want : speeds) {
        press("2");
        EXPECT_EQ(value(4), want);
    }
    press("1");
    EXPECT_EQ(value(3).substr(0, 1), "2");
    press("4");
    EXPECT_EQ(value(6).substr(0, 4), "Even");
    press("4");
    EXPECT_EQ(value(6).substr(0, 4), "Odd ");
    press("4");
    EXPECT_EQ(value(6).substr(0, 4), "None");
    press("3");
    EXPECT_EQ(value(5).substr(0, 1), "7");
    press("3");
    EXPECT_EQ(value(5).substr(0, 1), "8");
    press("x");   // anything else is ignored
    EXPECT_TRUE(m.running());
}

TEST_F(CommDialogTest, DataBitsFromFiveCycleThroughEight) {
    config.data_bits = 5;
    start();
    for (const char* want : {"6", "7", "8", "7"}) {
        press("3");
        EXPECT_EQ(value(5).substr(0, 1), want);
    }
}

TEST_F(CommDialogTest, SamePortAfterFourStepsOnlyReprograms) {
    start();
    int configured = com1.configure_count();
    press("1111");
    press("2");
    press("\r");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(config.port, 0);
    EXPECT_EQ(config.baud, 19200);
    EXPECT_EQ(com1.settings().baud, 19200u);
    EXPECT_GT(com1.configure_count(), configured);
    EXPECT_TRUE(com1.dtr());          // never closed
    EXPECT_EQ(m.now_ms(), 0u);        // no waits
}

TEST_F(CommDialogTest, PortChangeClosesWaitsAndReopens) {
    pc::Peer& com2 = m.com(1);
    start();
    press("1\x1B");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(config.port, 1);
    EXPECT_FALSE(com1.dtr());
    EXPECT_EQ(port_in(0x3FC), 0x00);
    EXPECT_TRUE(com2.dtr());
    EXPECT_EQ(serial_port.reg_data, 0x2F8);
    EXPECT_EQ(serial_port.rx.end - serial_port.rx.start, 5120);
    EXPECT_EQ(m.now_ms(), 1000u);     // half a second after the close, half after the open
}

// The old port is quiet (interrupts off, DTR down) before the new one is
// opened, and the handler that was there before the program's own is
// back when the new port closes, also for COM3 on COM1's IRQ.
TEST(CommDialogPortChange, TheOldPortIsClosedBeforeTheNewOneOpens) {
    const struct {
        const char* keys;
        int index;
    } cases[] = {{"1\r", 1}, {"11\r", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        pc::Headless m;
        config = config_defaults;
        pc::Peer& old_line = m.com(0);
        pc::Peer& new_line = m.com(c.index);
        InterruptHandler irq4_before = get_vector(0x0C), irq3_before = get_vector(0x0B);
        struct {
            bool old_dtr = true, new_dtr = true;
            uint8_t old_ier = 0xFF;
        } between;
        m.start(open_and_run_dialog);
        ASSERT_TRUE(m.run());
        old_line.at(m.clock_us() + 250'000, [&](pc::Peer&) {   // in the half second between
            between.old_dtr = old_line.dtr();
            between.new_dtr = new_line.dtr();
            between.old_ier = pc::machine().uarts[0].ier;
        });
        m.type(c.keys);
        EXPECT_FALSE(m.run());
        EXPECT_FALSE(between.old_dtr);
        EXPECT_EQ(between.old_ier, 0);
        EXPECT_FALSE(between.new_dtr);
        EXPECT_TRUE(new_line.dtr());
        EXPECT_EQ(config.port, c.index);
        com_close();
        EXPECT_EQ(get_vector(0x0C), irq4_before);
        EXPECT_EQ(get_vector(0x0B), irq3_before);
    }
}

TEST_F(CommDialogTest, EscKeepsAndSavesTheChanges) {
    start();
    press("24\x1B");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(config.baud, 19200);
    EXPECT_EQ(config.parity, 1);
    EXPECT_EQ(com1.settings().parity, 'E');
    std::string file = m.read_file("KORVANE.CFG");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(uint8_t(file[0]) | uint8_t(file[1]) << 8, 19200);
    EXPECT_EQ(file[4], 1);
    EXPECT_EQ(m.cursor_shape(), 0x0607);   // the normal cursor again
}

TEST_F(CommDialogTest, ExtendedKeysScanCodeActsAsItsCharacter) {
    start();
    m.key("Alt-M");   // 0 then scan code 32h, the code of "2"
    m.run();
    EXPECT_EQ(value(4), "19200  ");
}

TEST_F(CommDialogTest, SpeedOutsideTheTableIsKeptUnlessChanged) {
    config.baud = 3000;
    start();
    EXPECT_EQ(value(4), "3000   ");
    press("\r");
    EXPECT_EQ(config.baud, 3000);
}

TEST_F(CommDialogTest, SpeedOutsideTheTableStepsToTheNextFaster) {
    config.baud = 3000;
    start();
    press("2");
    EXPECT_EQ(value(4), "4800   ");
}

TEST_F(CommDialogTest, FirstStartWithoutAFileShowsTheDialogAndWritesTheFile) {
    m.start([] {
        com_open(0, 9600, 8, 0, rx_ring_size);
        cfg_load();
    });
    ASSERT_TRUE(m.run());
    EXPECT_EQ(m.text(3, 22, 25), "          1. Comm Port: 1");
    EXPECT_EQ(m.text(6, 22, 28), "          4. Parity   : None");
    press("\r");
    EXPECT_TRUE(m.ended());
    EXPECT_EQ(m.read_file("KORVANE.CFG"), std::string(reinterpret_cast<const char*>(&config_defaults), 512));
}

// The row that holds text, 0 when none does.
int row_with(pc::Headless& m, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (m.row_text(r).find(text) != std::string::npos) return r;
    return 0;
}

// A full disk at the first start: the operator is told, the chosen
// settings run, and no file is left, so the next start asks again.
TEST(CommDialogSave, FailedSaveAtTheFirstStartIsToldAndLeavesNoFile) {
    pc::Headless m;
    pc::Peer& com1 = m.com(0);
    FullDisk full;
    m.start([] {
        com_open(0, 9600, 8, 0, rx_ring_size);
        cfg_load();
    });
    ASSERT_TRUE(m.run());
    m.type("2\r");   // 19200
    ASSERT_TRUE(m.run());
    EXPECT_GT(row_with(m, " SETTINGS NOT SAVED "), 0);
    EXPECT_GT(row_with(m, "KORVANE.CFG could not be written."), 0);
    EXPECT_EQ(com1.settings().baud, 19200u);   // in use all the same
    m.key("Enter");
    EXPECT_FALSE(m.run());
    EXPECT_EQ(row_with(m, " SETTINGS NOT SAVED "), 0);
    EXPECT_EQ(config.baud, 19200);
    EXPECT_FALSE(m.file_exists("KORVANE.CFG"));
    EXPECT_FALSE(m.file_exists("KORVANE.$$$"));

    pc::Headless next;   // the next start: the dialog again
    config = config_defaults;
    next.start([] {
        com_open(0, 9600, 8, 0, rx_ring_size);
        cfg_load();
    });
    ASSERT_TRUE(next.run());
    EXPECT_EQ(next.text(3, 22, 25), "          1. Comm Port: 1");
}

// A hand-made file with a port outside COM1-COM4: COM1 runs, the dialog
// shows it, and leaving the dialog keeps it and saves it.
TEST(CommDialogPort, PortOutsideTheFourRunsAndShowsAsCom1) {
    for (uint8_t stored : {4, 5, 255}) {
        SCOPED_TRACE(int(stored));
        pc::Headless m;
        pc::Peer& com1 = m.com(0);
        ConfigRecord r = config_defaults;
        r.port = stored;
        m.write_file("KORVANE.CFG", std::string(reinterpret_cast<const char*>(&r), sizeof r));
        m.start([] {
            cfg_load();
            open_and_run_dialog();
        });
        ASSERT_TRUE(m.run());
        EXPECT_EQ(m.text(3, 22, 26), "          1. Comm Port: 1 ");
        EXPECT_EQ(serial_port.reg_data, 0x3F8);
        EXPECT_TRUE(com1.dtr());
        m.key("Enter");
        EXPECT_FALSE(m.run());
        EXPECT_TRUE(com1.dtr());    // kept, not closed and opened again
        EXPECT_EQ(m.now_ms(), 0u);
        EXPECT_EQ(m.read_file("KORVANE.CFG")[2], 0);
    }
}

// A line that hands the UART one byte at its n-th pull from when it is
// armed. The headless machine pulls once at every platform call, so a
// sweep of n lands the byte at each step of what follows in turn.
class OneByteLine : public pc::SerialLine {
public:
    void arm(int pulls) { countdown_ = pulls; }
    bool delivered() const { return delivered_; }
    void send(uint8_t) override {}
    size_t receive(uint8_t* dest, size_t max) override {
        if (delivered_ || countdown_ <= 0 || max == 0 || --countdown_ > 0) return 0;
        *dest = 'X';
        delivered_ = true;
        return 1;
    }
    bool paced() const override { return false; }

private:
    int countdown_ = 0;
    bool delivered_ = false;
};

// The TNC talking while the dialog is left with the port kept: wherever
// the byte lands, between the key and the end, the program goes on and
// the byte reaches the receive ring.
TEST(CommDialogExit, AByteLandingAtAnyStepOfTheExitIsReceived) {
    int landed = 0;
    for (int pulls = 1;; ++pulls) {
        SCOPED_TRACE(pulls);
        pc::Headless m;
        OneByteLine line;
        pc::attach_line(0, &line);
        m.start(open_and_run_dialog);
        ASSERT_TRUE(m.run());
        line.arm(pulls);
        m.key("Enter");
        EXPECT_FALSE(m.run());
        EXPECT_EQ(m.failure(), "");
        if (!line.delivered()) break;   // past the end of the exit
        ++landed;
        ASSERT_EQ(com_rx_count(), 1);
        uint8_t byte = 0;
        com_read(&byte, 1);
        EXPECT_EQ(byte, 'X');
        EXPECT_EQ(m.read_file("KORVANE.CFG").size(), 512u);
    }
    EXPECT_GT(landed, 10);   // the sweep went through the reprogramming and the save
}

}  // namespace
