/*
 * Keeps received bytes in a ring; head equal to tail means empty, and commbuf_reset must run
 * before the first commbuf_put.
 */
#include "terminal/commbuf.h"

CommBuffer commbuf;

void commbuf_reset() {
    commbuf.head = commbuf.tail = commbuf.data;
    commbuf.end = commbuf.data + COMMBUF_SIZE;
}

void commbuf_put(uint8_t byte) {
    *commbuf.tail = byte;
    if (++commbuf.tail == commbuf.end) commbuf.tail = commbuf.data;
    if (commbuf.tail == commbuf.head) {
        if (++commbuf.head == commbuf.end) commbuf.head = commbuf.data;   // full: the oldest byte goes
    }
}
