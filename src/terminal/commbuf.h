// Received-text store: the last 9999 received bytes, oldest first.
#pragma once

#include <cstdint>

constexpr int COMMBUF_SIZE = 10000;

struct CommBuffer {
    uint8_t data[COMMBUF_SIZE];
    uint8_t* head;
    uint8_t* tail;
    uint8_t* end;
};

extern CommBuffer commbuf;

void commbuf_reset();
void commbuf_put(uint8_t byte);
// What commbuf_put does byte by byte.
void commbuf_put_text(const uint8_t* bytes, int count);
