#include "platform/tnc/channel.h"

#include <algorithm>

namespace tnc {

namespace {

constexpr size_t FLAGS_AND_FCS = 4;
constexpr uint64_t TXDELAY_UNIT_US = 10'000;

}  // namespace

uint64_t air_time_us(size_t frame_bytes, uint32_t bit_rate) {
    uint64_t bits = (frame_bytes + FLAGS_AND_FCS) * 8;
    bits += bits / 40;
    return bits * 1'000'000 / bit_rate;
}

uint64_t AirClock::send(uint64_t now, size_t frame_bytes, int txdelay) {
    uint64_t start = busy_until_;
    if (start <= now) start = now + uint64_t(std::max(txdelay, 0)) * TXDELAY_UNIT_US;   // keyed up anew
    busy_until_ = start + air_time_us(frame_bytes);
    return busy_until_;
}

bool Channel::take_heard(std::vector<uint8_t>* frame) {
    if (heard_.empty()) return false;
    *frame = std::move(heard_.front());
    heard_.pop_front();
    return true;
}

}  // namespace tnc
