// A copy of a few bytes, inline: the receive path moves runs of at most a
// pass's bytes (ten) from the ring to the line and the store, and a call of
// the library's memcpy for those costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The most copy_short copies without a call.
constexpr int COPY_SHORT_MAX = 16;

// Up to COPY_SHORT_MAX bytes as two loads and two stores that may overlap;
// more through memcpy. The two ranges do not overlap.
inline void copy_short(void* to, const void* from, size_t count) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (count > COPY_SHORT_MAX) [[unlikely]] {
        std::memcpy(d, s, count);
    } else if (count >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + count - 8, 8);
        std::memcpy(d, &head, 8);
        std::memcpy(d + count - 8, &tail, 8);
    } else if (count >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + count - 4, 4);
        std::memcpy(d, &head, 4);
        std::memcpy(d + count - 4, &tail, 4);
    } else {
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    }
}
