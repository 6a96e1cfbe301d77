/*
 * Turns frame sizes into channel time and adds it up in a running end-of-transmission time.
 */
#include "platform/tnc/air.h"

#include <algorithm>

namespace tnc {

namespace {

constexpr size_t FLAGS_AND_FCS = 4;
constexpr uint64_t TXDELAY_UNIT_US = 10'000;

}  // namespace

uint64_t air_bits(size_t frame_bytes) {
    uint64_t bits = (frame_bytes + FLAGS_AND_FCS) * 8;
    // 256 bytes make 2080 bits, plus 52 stuffed: 2132.
    return bits + bits / 40;
}

uint64_t air_time_us(size_t frame_bytes, uint32_t bit_rate) { return air_bits(frame_bytes) * 1'000'000 / bit_rate; }

// A negative delay cast unclamped would wrap to a huge wait.
uint64_t keyup_us(int txdelay) { return uint64_t(std::max(txdelay, 0)) * TXDELAY_UNIT_US; }

uint64_t AirClock::send(uint64_t now, size_t frame_bytes, int txdelay) {
    uint64_t start = busy_until_;
    // A frame handed over before the last ends follows it without TXDELAY.
    if (start <= now) start = now + keyup_us(txdelay);   // keyed up anew
    busy_until_ = start + air_time_us(frame_bytes, bit_rate_);
    return busy_until_;
}

void AirClock::catch_up(uint64_t until, uint32_t bit_rate) {
    busy_until_ = std::min(busy_until_, until);
    // Only later frames are reckoned at the new rate.
    bit_rate_ = bit_rate;
}

}  // namespace tnc
