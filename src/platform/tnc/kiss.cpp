/*
 * Turns frames into a KISS byte stream and back. kiss_encode appends to the caller's vector
 * without clearing it. KissDecoder keeps its place in flags between calls, so a frame may be split
 * over reads at any byte. A finished frame stays in the buffer only until the next feed(), so a
 * caller copies it out at once.
 */
#include "platform/tnc/kiss.h"

namespace tnc {

namespace {

constexpr uint8_t PORT_MASK = 0xF0;
constexpr uint8_t COMMAND_MASK = 0x0F;

// A data byte C0 goes out as DB DC, so a bare FEND on the wire is only ever a frame boundary.
void put_escaped(uint8_t byte, std::vector<uint8_t>* out) {
    if (byte == FEND) {
        out->push_back(FESC);
        out->push_back(TFEND);
    } else if (byte == FESC) {
        out->push_back(FESC);
        out->push_back(TFESC);
    } else {
        out->push_back(byte);
    }
}

}  // namespace

void kiss_encode(KissCommand command, std::span<const uint8_t> data, std::vector<uint8_t>* out) {
    out->push_back(FEND);
    put_escaped(uint8_t(command & COMMAND_MASK), out);
    for (uint8_t b : data) put_escaped(b, out);
    out->push_back(FEND);
}

void KissDecoder::reset() {
    length_ = 0;
    in_frame_ = false;
    escape_ = false;
    broken_ = false;
    complete_ = false;
}

bool KissDecoder::feed(uint8_t byte) {
    // in_frame_ is still set here, so the next frame needs no opening FEND of its own.
    if (complete_) {
        complete_ = false;
        length_ = 0;
    }
    if (byte == FEND) {
        // The FEND that ends a frame also opens the next; back-to-back
        // FENDs are empty frames and say nothing.
        bool data = in_frame_ && !broken_ && !escape_ && length_ > 1 &&
                    (buffer_[0] & (PORT_MASK | COMMAND_MASK)) == KISS_DATA;
        in_frame_ = true;
        escape_ = false;
        broken_ = false;
        if (data) {
            complete_ = true;
            return true;
        }
        length_ = 0;
        return false;
    }
    if (!in_frame_ || broken_) return false;   // garbage between frames
    if (escape_) {
        escape_ = false;
        if (byte == TFEND) {
            byte = FEND;
        } else if (byte == TFESC) {
            byte = FESC;
        } else {
            broken_ = true;
            length_ = 0;
            return false;
        }
    } else if (byte == FESC) {
        escape_ = true;
        return false;
    }
    // Room for the type byte and 400 more; byte 402 breaks the frame.
    if (length_ == buffer_.size()) {
        broken_ = true;
        length_ = 0;
        return false;
    }
    buffer_[length_++] = byte;
    return false;
}

}  // namespace tnc
