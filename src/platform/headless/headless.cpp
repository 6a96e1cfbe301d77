/*
 * Runs a program against a simulated machine while a test plays the user, the far ends of the
 * serial lines and the clock. The program has its own thread, but the two sides alternate through
 * turn_ under mutex_, so the machine's state needs no lock of its own. start() only parks that
 * thread; each run() lets the program go on until it waits with no deadline or ends, and between
 * runs the test gives keys and bytes and reads the page. A wait with a deadline just moves the
 * clock forward.
 */
#include "platform/headless/headless.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/machine/keys.h"

namespace pc {

// ---- Peer -------------------------------------------------------------------

void Peer::send(std::string_view bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }

// The swap leaves sent_ empty, so each call gives only what was sent since the last one.
std::string Peer::take_received() {
    std::string out;
    out.swap(sent_);
    return out;
}

void Peer::at(uint64_t time_us, std::function<void(Peer&)> action) { actions_.emplace(time_us, std::move(action)); }

uint64_t Peer::next_deadline_us() const { return actions_.empty() ? NO_DEADLINE : actions_.begin()->first; }

void Peer::tick(uint64_t now_us) {
    while (!actions_.empty() && actions_.begin()->first <= now_us) {
        // Taken out of the queue before it runs, because an action may call at() itself. One it
        // adds that is already due runs in this same tick, so an action that keeps rescheduling
        // itself must pick a time after now_us.
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action(*this);
    }
}

void Peer::set_cts(bool on) { inputs_.cts = on; }
void Peer::set_dsr(bool on) { inputs_.dsr = on; }
void Peer::set_dcd(bool on) { inputs_.dcd = on; }

void Peer::configure(const LineSettings& s) {
    settings_ = s;
    ++configure_count_;
}

void Peer::set_modem_outputs(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
}

void Peer::send(uint8_t byte) { sent_ += char(byte); }

// Takes at most max bytes; the rest stay queued in order for the next call, and 0 means nothing is
// waiting.
size_t Peer::receive(uint8_t* dest, size_t max) {
    size_t n = 0;
    while (n < max && !pending_.empty()) {
        dest[n++] = pending_.front();
        pending_.pop_front();
    }
    return n;
}

// ---- Headless -------------------------------------------------------------------

Headless::Headless(bool monochrome) {
    // Comes first: the reset gives fresh DOS state, which would wipe a drive mapped before it.
    machine_reset(this, monochrome);
    map_drive(2, drive_c_.path());
    set_drive_cwd(2, "");
    dos_set_drive(2);
}

// A program still parked in wait() or not yet run is given a last turn with stopping_ set, so it
// unwinds or skips its entry. The join precedes the reset because the thread uses the machine
// until it ends.
Headless::~Headless() {
    if (started_ && !ended_) {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        turn_ = Turn::Program;
        turn_changed_.notify_all();
        turn_changed_.wait(lock, [&] { return ended_; });
    }
    if (thread_.joinable()) thread_.join();
    machine_reset(nullptr, false);
}

void Headless::key(uint16_t code) { push_key(code); }

void Headless::key(std::string_view name) {
    auto code = key_by_name(name);
    if (!code) throw std::invalid_argument("no key named " + std::string(name));
    push_key(*code);
}

void Headless::type(std::string_view text) {
    for (char c : text) push_key(key_for_char(uint8_t(c)));
}

void Headless::paste(std::string_view text) {
    for (char c : text) push_pasted_key(key_for_char(uint8_t(c)));
}

std::string Headless::row_text(int row) const { return text(row, 1, 80); }

std::string Headless::text(int row, int col, int length) const {
    const uint8_t* p = active_page();
    std::string out;
    for (int i = 0; i < length; ++i) {
        // Rows and columns count from 1; a row is 160 bytes, character then attribute. Row 2,
        // column 3 is at 160 + 4 = 164. A length past column 80 runs on into the next row, and the
        // text stops short at the end of the page.
        int offset = (row - 1) * 160 + (col - 1 + i) * 2;
        if (offset < 0 || offset >= VIDEO_PAGE_BYTES) break;
        out += char(p[offset]);
    }
    return out;
}

std::string Headless::row_attrs(int row) const {
    const uint8_t* p = active_page() + (row - 1) * 160;
    std::string out;
    for (int i = 0; i < 80; ++i) out += char(p[i * 2 + 1]);
    return out;
}

uint8_t Headless::ch(int row, int col) const { return active_page()[(row - 1) * 160 + (col - 1) * 2]; }
uint8_t Headless::attr(int row, int col) const { return active_page()[(row - 1) * 160 + (col - 1) * 2 + 1]; }

int Headless::cursor_row() const {
    int r, c;
    cursor_position(&r, &c);
    return r + 1;
}

int Headless::cursor_col() const {
    int r, c;
    cursor_position(&r, &c);
    return c + 1;
}

uint16_t Headless::cursor_shape() const { return pc::cursor_shape(); }

uint8_t* Headless::page() { return const_cast<uint8_t*>(active_page()); }

// A line gets its peer only when first asked for, so a test that never calls this leaves the line
// as the machine has it.
Peer& Headless::com(int index) {
    if (!peer_attached_[index]) {
        attach_line(index, &peers_[index]);
        peer_attached_[index] = true;
    }
    return peers_[index];
}

PrinterCapture& Headless::printer() {
    if (!printer_attached_) {
        attach_printer(&printer_);
        printer_attached_ = true;
    }
    return printer_;
}

std::string Headless::c_path(std::string_view relative) const { return drive_c_.path() + "/" + std::string(relative); }

void Headless::write_file(std::string_view relative, std::string_view bytes) const {
    std::filesystem::path p = c_path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string; file_exists tells it from an empty one.
std::string Headless::read_file(std::string_view relative) const {
    std::ifstream in(c_path(relative), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Headless::file_exists(std::string_view relative) const { return std::filesystem::exists(c_path(relative)); }

// Counts from 1: after 5 allocations, 1 sets the number to 6, which the very next request reaches.
// It fails once, while a size set below is refused every time until it is set to 0.
void Headless::fail_allocation(uint64_t nth_from_now) { fail_allocation_number_ = allocations_ + nth_from_now; }

void Headless::fail_allocation_of_size(uint32_t bytes) { fail_allocation_size_ = bytes; }

bool Headless::refuses_allocation(size_t bytes) {
    ++allocations_;
    return allocations_ == fail_allocation_number_ || (fail_allocation_size_ && bytes == fail_allocation_size_);
}

void Headless::fail_child_start(int dos_error) { child_start_fault_ = dos_error; }

const std::vector<ToneEvent>& Headless::tones() const { return machine().tones; }

const std::string& Headless::stdout_text() const { return machine().stdout_tail; }

void Headless::start(void (*entry)()) {
    if (started_) throw std::logic_error("the program was started already");
    started_ = true;
    thread_ = std::thread([this, entry] { program_thread(entry); });
}

void Headless::program_thread(void (*entry)()) {
    {
        std::unique_lock lock(mutex_);
        turn_changed_.wait(lock, [&] { return turn_ == Turn::Program; });
    }
    if (!stopping_) {
        try {
            entry();
            // A plain return ends like an exit with 0: dos_exit runs the exit handlers and throws
            // ProgramExit, caught just below.
            dos_exit(0);
        } catch (const ProgramExit& e) {
            status_ = e.status;
        } catch (const MachineStopped&) {
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    std::unique_lock lock(mutex_);
    ended_ = true;
    turn_ = Turn::Test;
    turn_changed_.notify_all();
}

// Setting the turn and starting to wait happen under one lock, so the other side's answer cannot
// slip in between. ended_ also releases the waiter, since a finished program never hands the turn
// back.
void Headless::hand_to(Turn turn) {
    std::unique_lock lock(mutex_);
    turn_ = turn;
    turn_changed_.notify_all();
    Turn back = turn == Turn::Test ? Turn::Program : Turn::Test;
    turn_changed_.wait(lock, [&] { return turn_ == back || ended_; });
}

// True when the program is paused for input, false once it has ended, also on later calls.
bool Headless::run() {
    if (!started_) throw std::logic_error("run() before start()");
    if (ended_) return false;
    hand_to(Turn::Program);
    return !ended_;
}

void Headless::wait(uint64_t deadline_us, std::span<const LineWait>) {
    if (deadline_us != NO_DEADLINE) {
        // The clock never goes back: at 5000, a deadline of 15000 moves it to 15000 and one of
        // 3000 leaves it.
        if (deadline_us > clock_us_) clock_us_ = deadline_us;
        return;
    }
    // Only the program's thread can hand over and be resumed by the next run(). On another thread
    // no one is left to supply input, so the wait throws instead of hanging.
    if (started_ && std::this_thread::get_id() == thread_.get_id()) {
        hand_to(Turn::Test);
        if (stopping_) throw MachineStopped{};
        return;
    }
    throw std::runtime_error("the code under test waits for input that the test never gave");
}

}  // namespace pc
