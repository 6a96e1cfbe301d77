// The air as the TNC reckons it: how long a frame keeps the channel, and
// when a transmitter that was handed frames back to back will be done.
// The modem does not say when a frame has left; the timers count on this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tnc {

// The channel's rate the timers count on until the far station's
// acknowledgements show a faster one: 1200 bit/s, the usual rate of packet
// on VHF.
constexpr uint32_t AIR_BIT_RATE = 1200;
// The fastest the acknowledgements are taken to show: a modem on a cable
// shows itself faster still, and a frame then takes no time worth counting.
constexpr uint32_t AIR_BIT_RATE_MAX = 76'800;

// The bits a frame of so many bytes keeps the channel for: two flags and
// the FCS besides, and about one bit in forty stuffed.
uint64_t air_bits(size_t frame_bytes);
uint64_t air_time_us(size_t frame_bytes, uint32_t bit_rate = AIR_BIT_RATE);
// What TXDELAY (in tens of milliseconds) adds before a transmission.
uint64_t keyup_us(int txdelay);

// One transmitter's keying: TXDELAY before a transmission, the frames of a
// transmission back to back.
class AirClock {
public:
    // The frame is handed over at now; returns when it will have been sent.
    uint64_t send(uint64_t now, size_t frame_bytes, int txdelay);
    // The far station's acknowledgements showed the transmitter further on
    // than reckoned: all it was given will have left by until (the clock
    // comes back to that, never forward), and the channel carries bit_rate.
    void catch_up(uint64_t until, uint32_t bit_rate);
    uint64_t busy_until() const { return busy_until_; }

private:
    uint64_t busy_until_ = 0;
    uint32_t bit_rate_ = AIR_BIT_RATE;
};

}  // namespace tnc
