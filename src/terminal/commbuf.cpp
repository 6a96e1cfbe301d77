#include "terminal/commbuf.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/copy.h"

CommBuffer commbuf;

void commbuf_reset() {
    commbuf.head = commbuf.tail = commbuf.data;
    commbuf.end = commbuf.data + COMMBUF_SIZE;
}

void commbuf_put(uint8_t byte) { commbuf_put_text(&byte, 1); }

namespace {

// A tail that reached the head takes it along: from then on the oldest
// byte goes for each new one.
void take_head_along(uint8_t* tail, bool overrun) {
    if (overrun) commbuf.head = tail + 1 == commbuf.end ? commbuf.data : tail + 1;
}

// The bytes before the head, counted from the tail: a run of as many
// reaches it.
ptrdiff_t steps_to_head(const uint8_t* tail) {
    ptrdiff_t steps = commbuf.head - tail;
    return steps <= 0 ? steps + COMMBUF_SIZE : steps;
}

// A run that reaches the end of the data, or a long one, a piece at a
// time, out of line.
[[gnu::noinline]] void put_wrapping(const uint8_t* bytes, int count) {
    uint8_t* tail = commbuf.tail;
    bool overrun = count >= steps_to_head(tail);
    while (count > 0) {
        int n = int(std::min<ptrdiff_t>(count, commbuf.end - tail));
        std::memcpy(tail, bytes, size_t(n));
        tail += n;
        if (tail == commbuf.end) tail = commbuf.data;
        bytes += n;
        count -= n;
    }
    commbuf.tail = tail;
    take_head_along(tail, overrun);
}

}  // namespace

// A run stored at once, as byte by byte: the tail wraps at the end of
// the data, and a tail that reaches the head takes it along. A short run
// that ends before the end of the data, nearly every one, needs no frame:
// the tail in a local, since the copy's stores would have it loaded again.
void commbuf_put_text(const uint8_t* bytes, int count) {
    uint8_t* tail = commbuf.tail;
    if (unsigned(count) > COPY_SHORT_MAX || count >= commbuf.end - tail) [[unlikely]] {
        put_wrapping(bytes, count);
        return;
    }
    bool overrun = count >= steps_to_head(tail);
    copy_short(tail, bytes, size_t(count));
    tail += count;
    commbuf.tail = tail;
    take_head_along(tail, overrun);
}
