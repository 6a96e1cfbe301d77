#include "platform/tnc/kiss_channel.h"

#include <algorithm>
#include <deque>

#include "platform/tnc/kiss.h"

namespace tnc {

namespace {

constexpr std::string_view SIGN_ON_BEFORE = "KORVANE TNC, AX.25 over KISS on ";
constexpr std::string_view SIGN_ON_HELP = "Type HELP for the commands.";
// While bytes wait for a slow device the line is looked at this often.
constexpr uint64_t FLUSH_POLL_US = 5'000;
constexpr size_t READ_CHUNK = 512;
constexpr size_t FLUSH_PIECE = 1024;
// A modem that stops taking frames is not queued for without end: what a
// link sends it again later is worth more than what waits here.
constexpr size_t OUT_MAX = 64 * 1024;

class KissChannel final : public Channel {
public:
    KissChannel(std::unique_ptr<pc::SerialLine> modem, std::string name) : modem_(std::move(modem)), name_(std::move(name)) {}

    uint64_t transmit(std::span<const uint8_t> frame, uint64_t now) override {
        uint64_t done = clock_.send(now, frame.size(), settings_ ? settings_->txdelay : 0);
        transmit_aside(frame, now);
        return done;
    }

    // The modem says nothing of when a frame has left: the far station's
    // acknowledgements are what keep the clock from running ahead of it.
    uint64_t caught_up(uint64_t until, uint32_t bit_rate) override {
        clock_.catch_up(until, bit_rate);
        return clock_.busy_until();
    }

    void transmit_aside(std::span<const uint8_t> frame, uint64_t) override {
        if (!up_) return;   // lost, as on the air: the link asks again
        std::vector<uint8_t> wire;
        kiss_encode(KISS_DATA, frame, &wire);
        if (out_.size() + wire.size() <= OUT_MAX) out_.insert(out_.end(), wire.begin(), wire.end());
        flush();
    }

    void tick(uint64_t now) override {
        now_ = now;
        modem_->tick(now);
        follow_line();
        flush();
        uint8_t chunk[READ_CHUNK];
        while (size_t n = modem_->receive(chunk, sizeof chunk)) {
            for (size_t i = 0; i < n; ++i) {
                if (decoder_.feed(chunk[i])) heard(decoder_.frame());
            }
        }
        // a read or a write may have found the line gone: seen now, so that
        // a reconnect at the next tick is not missed
        follow_line();
    }

    uint64_t next_deadline_us() const override {
        uint64_t next = modem_->next_deadline_us();
        if (!out_.empty() || line_busy_) next = std::min(next, now_ + FLUSH_POLL_US);
        return next;
    }

    int wait_fd() const override { return modem_->wait_fd(); }

    void timing_changed() override {
        if (up_) send_timing();
    }

    std::vector<std::string> sign_on() const override {
        return {std::string(SIGN_ON_BEFORE) + name_, std::string(SIGN_ON_HELP)};
    }

private:
    void follow_line() {
        bool up = modem_->modem_inputs().cts;
        if (up == up_) return;
        up_ = up;
        decoder_.reset();
        out_.clear();
        if (up_) send_timing();
    }

    void send_timing() {
        if (!settings_) return;
        std::vector<uint8_t> wire;
        auto parameter = [&](KissCommand command, int value) {
            uint8_t byte = uint8_t(value);
            kiss_encode(command, std::span(&byte, 1), &wire);
        };
        parameter(KISS_TXDELAY, settings_->txdelay);
        parameter(KISS_PERSIST, settings_->persist);
        parameter(KISS_SLOTTIME, settings_->slottime);
        parameter(KISS_FULLDUP, settings_->fulldup ? 1 : 0);
        out_.insert(out_.end(), wire.begin(), wire.end());
        flush();
    }

    // What the line takes now goes in one piece: a frame is one write. A
    // line still busy with what it has (a slow device) is looked at again soon.
    void flush() {
        bool ready = up_ && modem_->ready_to_send();
        while (!out_.empty() && ready) {
            size_t n = std::min(out_.size(), FLUSH_PIECE);
            uint8_t piece[FLUSH_PIECE];
            std::copy_n(out_.begin(), n, piece);
            modem_->send_bytes(piece, n);
            out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(n));
            ready = modem_->ready_to_send();
        }
        line_busy_ = up_ && !ready;
    }

    std::unique_ptr<pc::SerialLine> modem_;
    std::string name_;
    KissDecoder decoder_;
    std::deque<uint8_t> out_;
    AirClock clock_;
    uint64_t now_ = 0;
    bool up_ = false;
    bool line_busy_ = false;
};

}  // namespace

std::unique_ptr<Channel> make_kiss_channel(std::unique_ptr<pc::SerialLine> modem, const std::string& name) {
    return std::make_unique<KissChannel>(std::move(modem), name);
}

}  // namespace tnc
