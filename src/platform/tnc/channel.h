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
#include "platform/tnc/air.h"
#include "platform/tnc/settings.h"

namespace tnc {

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
    // What the link's far station acknowledged shows where the modem is:
    // the link's frames will all have left by until, and the channel
    // carries at least bit_rate (more than AIR_BIT_RATE on a modem faster
    // than the air clock counts on). Returns when they will have left, as
    // the channel now reckons it.
    virtual uint64_t caught_up(uint64_t until, uint32_t bit_rate) = 0;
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
