// A copy of a few bytes, inline: the receive path moves runs of at most a
// pass's bytes (ten) from the ring to the line and the store, and a call of
// the library's memcpy for those costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The most copy_short copies without a call.
constexpr int COPY_SHORT_MAX = 16;

namespace copy_detail {

// count bytes, at least sizeof(Word) and at most twice that, as a word
// from each end: the two may overlap.
template <typename Word>
inline void copy_ends(uint8_t* d, const uint8_t* s, size_t count) {
    Word head, tail;
    std::memcpy(&head, s, sizeof head);
    std::memcpy(&tail, s + count - sizeof tail, sizeof tail);
    std::memcpy(d, &head, sizeof head);
    std::memcpy(d + count - sizeof tail, &tail, sizeof tail);
}

}  // namespace copy_detail

// Up to COPY_SHORT_MAX bytes as two loads and two stores that may overlap;
// more through memcpy. The two ranges do not overlap.
inline void copy_short(void* to, const void* from, size_t count) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (count > COPY_SHORT_MAX) [[unlikely]] {
        std::memcpy(d, s, count);
    } else if (count >= 8) {
        copy_detail::copy_ends<uint64_t>(d, s, count);
    } else if (count >= 4) {
        copy_detail::copy_ends<uint32_t>(d, s, count);
    } else {
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    }
}
