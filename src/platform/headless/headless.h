// The headless PC that every test runs on: keys queued by code or name,
// the page read back as text and attributes, a scripted serial peer per
// COM port, a temporary folder as C:, allocations that fail on request,
// and a virtual clock, so that a 2-second pause costs no real time.
//
// Code under test runs either directly on the test's thread (a call that
// would wait for input that was never queued then throws), or as a program
// started with start(): it runs on a thread of its own, one side at a time,
// and run() hands it the machine until it waits for input with nothing left
// to do, or ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/machine/machine.h"
#include "support/temp_dir.h"

namespace pc {

// A serial peer scripted byte by byte.
class Peer : public SerialLine {
public:
    // Queue bytes for the program; they land in the UART one by one.
    void send(std::string_view bytes);
    // Everything the program sent so far, and the same, emptied.
    const std::string& received() const { return sent_; }
    std::string take_received();
    void set_cts(bool on);
    void set_dsr(bool on);
    void set_dcd(bool on);
    void set_paced(bool on) { paced_ = on; }
    // Do something at a time of the virtual clock (microseconds), while the
    // program runs: raise CTS in the middle of a wait, send a reply later.
    void at(uint64_t time_us, std::function<void(Peer&)> action);
    const LineSettings& settings() const { return settings_; }
    int configure_count() const { return configure_count_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }

    void configure(const LineSettings& s) override;
    void set_modem_outputs(bool dtr, bool rts) override;
    void send(uint8_t byte) override;
    size_t receive(uint8_t* dest, size_t max) override;
    ModemInputs modem_inputs() override { return inputs_; }
    bool paced() const override { return paced_; }
    uint64_t next_deadline_us() const override;
    void tick(uint64_t now_us) override;

private:
    std::multimap<uint64_t, std::function<void(Peer&)>> actions_;
    std::deque<uint8_t> pending_;
    std::string sent_;
    ModemInputs inputs_{};
    LineSettings settings_{};
    int configure_count_ = 0;
    bool dtr_ = false;
    bool rts_ = false;
    bool paced_ = false;
};

class PrinterCapture : public PrinterSink {
public:
    bool ready() override { return ready_; }
    void put(uint8_t byte) override { bytes_ += char(byte); }
    // A status byte of the printer's own (busy, paper out, ...) in place of
    // the one that follows ready; set_ready goes back to that.
    uint8_t status() override { return status_ >= 0 ? uint8_t(status_) : PrinterSink::status(); }
    void set_ready(bool on) {
        ready_ = on;
        status_ = -1;
    }
    void set_status(uint8_t status) { status_ = status; }
    const std::string& bytes() const { return bytes_; }

private:
    bool ready_ = true;
    int status_ = -1;
    std::string bytes_;
};

class Headless : public Host {
public:
    explicit Headless(bool monochrome = false);
    ~Headless() override;
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // keys
    void key(uint16_t code);
    void key(std::string_view name);      // "F1", "Alt-X", "Ctrl-End", "Enter", ...
    void type(std::string_view text);     // each byte as the key that types it
    void paste(std::string_view text);    // the same, as the keys of a paste

    // screen, rows and columns from 1
    std::string row_text(int row) const;  // 80 character bytes
    std::string text(int row, int col, int length) const;
    std::string row_attrs(int row) const; // 80 attribute bytes
    uint8_t ch(int row, int col) const;
    uint8_t attr(int row, int col) const;
    int cursor_row() const;
    int cursor_col() const;
    uint16_t cursor_shape() const;
    uint8_t* page();                      // the active page, writable

    // serial: the peer on COM1..COM4 (index 0..3), attached on first use
    Peer& com(int index);
    PrinterCapture& printer();

    // drives: C: is a fresh temporary folder, current directory C:\ .
    const std::string& drive_c() const { return drive_c_.path(); }
    std::string c_path(std::string_view relative) const;   // host path below C:
    void write_file(std::string_view relative, std::string_view bytes) const;
    std::string read_file(std::string_view relative) const;
    bool file_exists(std::string_view relative) const;

    // heap: the n-th allocation from now fails (1 = the next); or every one of a size
    void fail_allocation(uint64_t nth_from_now);
    void fail_allocation_of_size(uint32_t bytes);
    // the next child program that is found fails to start with this DOS error code
    void fail_child_start(int dos_error);

    // time and sound
    uint64_t now_ms() const { return clock_us_ / 1000; }
    uint64_t clock_us() const { return clock_us_; }
    const std::vector<ToneEvent>& tones() const;
    const std::string& stdout_text() const;

    // the program
    void start(void (*entry)());
    // Run the program until it waits with nothing to do, or ends. True
    // while it is still running.
    bool run();
    bool running() const { return started_ && !ended_; }
    bool ended() const { return ended_; }
    int exit_status() const { return status_; }
    // Set when the program ended by an exception other than its exit.
    const std::string& failure() const { return failure_; }

    // What the machine told of its wiring: the ports opened without a line
    // (0-3, in order), and how often the printer was asked for with none.
    const std::vector<int>& ports_without_line() const { return ports_without_line_; }
    int printer_missing_count() const { return printer_missing_count_; }

    // Host
    uint64_t now_us() override { return clock_us_; }
    void wait(uint64_t deadline_us, std::span<const LineWait> lines) override;
    void port_without_line(int com_index) override { ports_without_line_.push_back(com_index); }
    void printer_missing() override { ++printer_missing_count_; }
    // The virtual clock stands still between waits: the host is looked at
    // at every platform call.
    bool polled_at_every_call() const override { return true; }
    bool refuses_allocation(size_t bytes) override;
    int child_start_fault() override { return std::exchange(child_start_fault_, 0); }

private:
    enum class Turn { Test, Program };
    void program_thread(void (*entry)());
    void hand_to(Turn turn);

    support::TempDir drive_c_{"c"};
    uint64_t clock_us_ = 0;
    Peer peers_[4];
    bool peer_attached_[4] = {};
    PrinterCapture printer_;
    bool printer_attached_ = false;
    std::vector<int> ports_without_line_;
    int printer_missing_count_ = 0;
    // allocations so far, the number (1-based) or size that fails
    uint64_t allocations_ = 0;
    uint64_t fail_allocation_number_ = 0;
    uint32_t fail_allocation_size_ = 0;
    int child_start_fault_ = 0;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable turn_changed_;
    Turn turn_ = Turn::Test;
    bool started_ = false;
    bool ended_ = false;
    bool stopping_ = false;
    int status_ = -1;
    std::string failure_;
};

}  // namespace pc
