// The air between the TNC and the other stations: a modem spoken to in
// KISS (over TCP or a serial device), or the simulated stations. A channel
// takes encoded frames to send and hands back the frames it heard; its
// timers and its descriptor join the TNC's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/tnc/settings.h"

namespace tnc {

// The radio channel's rate the timers assume: 1200 bit/s, the usual rate
// of packet on VHF. A faster channel only finds T1 a little long.
constexpr uint32_t AIR_BIT_RATE = 1200;

// How long a frame of so many bytes keeps the channel: two flags and the
// FCS besides, and about one bit in forty stuffed.
uint64_t air_time_us(size_t frame_bytes, uint32_t bit_rate = AIR_BIT_RATE);

// One transmitter's keying: TXDELAY before a transmission, the frames of a
// transmission back to back.
class AirClock {
public:
    // The frame is handed over at now; returns when it will have been sent.
    uint64_t send(uint64_t now, size_t frame_bytes, int txdelay);
    uint64_t busy_until() const { return busy_until_; }

private:
    uint64_t busy_until_ = 0;
};

class Channel {
public:
    virtual ~Channel() = default;
    // The TNC's settings, which the channel reads whenever it needs the
    // modem's timing.
    void attach(const Settings& settings) { settings_ = &settings; }
    // Puts one encoded frame of the link's on the air; returns when it will
    // have been sent. Only these frames are counted on the air clock.
    virtual uint64_t transmit(std::span<const uint8_t> frame, uint64_t now) = 0;
    // Puts one encoded frame on the air that no timer waits for (an answer
    // to another station, a UI frame): it never delays the link's frames as
    // the air clock tells them, whatever a station in range makes us send.
    virtual void transmit_aside(std::span<const uint8_t> frame, uint64_t now) = 0;
    // The next frame heard since the last call, false when there is none.
    virtual bool take_heard(std::vector<uint8_t>* frame);
    virtual void tick(uint64_t now) = 0;
    virtual uint64_t next_deadline_us() const { return pc::NO_DEADLINE; }
    virtual int wait_fd() const { return -1; }
    // TXDELAY, PERSIST, SLOTTIME or FULLDUP changed.
    virtual void timing_changed() {}
    // What the TNC says of the channel when it signs on, and adds to HELP.
    virtual std::vector<std::string> sign_on() const = 0;
    virtual std::vector<std::string> help() const { return {}; }

protected:
    // A frame heard, for take_heard.
    void heard(std::span<const uint8_t> frame) { heard_.emplace_back(frame.begin(), frame.end()); }

    const Settings* settings_ = nullptr;

private:
    std::deque<std::vector<uint8_t>> heard_;
};

}  // namespace tnc
