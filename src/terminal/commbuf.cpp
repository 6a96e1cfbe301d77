#include "terminal/commbuf.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

CommBuffer commbuf;

void commbuf_reset() {
    commbuf.head = commbuf.tail = commbuf.data;
    commbuf.end = commbuf.data + COMMBUF_SIZE;
}

void commbuf_put(uint8_t byte) { commbuf_put_text(&byte, 1); }

// A run stored at once, as byte by byte: the tail wraps at the end of
// the data, and a tail that reaches the head takes it along, so that from
// then on the oldest byte goes for each new one.
void commbuf_put_text(const uint8_t* bytes, int count) {
    ptrdiff_t steps_to_head = commbuf.head - commbuf.tail;
    if (steps_to_head <= 0) steps_to_head += COMMBUF_SIZE;
    bool overrun = count >= steps_to_head;
    while (count > 0) {
        int n = int(std::min<ptrdiff_t>(count, commbuf.end - commbuf.tail));
        std::memcpy(commbuf.tail, bytes, size_t(n));
        commbuf.tail += n;
        if (commbuf.tail == commbuf.end) commbuf.tail = commbuf.data;
        bytes += n;
        count -= n;
    }
    if (overrun) commbuf.head = commbuf.tail + 1 == commbuf.end ? commbuf.data : commbuf.tail + 1;
}
