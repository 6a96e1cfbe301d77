// KISS: AX.25 frames between a host and a modem over a byte stream. Each
// frame is FEND, a type byte (port in the high nibble, command in the low),
// the bytes with FEND and FESC escaped, and FEND again. The modem keeps the
// radio's timing (TXDELAY, persistence, slot time, full duplex); the host
// sets them with the parameter commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tnc {

constexpr uint8_t FEND = 0xC0;
constexpr uint8_t FESC = 0xDB;
constexpr uint8_t TFEND = 0xDC;
constexpr uint8_t TFESC = 0xDD;

// Low nibble of the type byte.
enum KissCommand : uint8_t {
    KISS_DATA = 0x00,
    KISS_TXDELAY = 0x01,    // units of 10 ms
    KISS_PERSIST = 0x02,    // p = (value + 1) / 256
    KISS_SLOTTIME = 0x03,   // units of 10 ms
    KISS_TXTAIL = 0x04,
    KISS_FULLDUP = 0x05,    // 0 half duplex, else full
};

// The largest frame taken from the modem: ten addresses, control, PID and
// 256 bytes of information, with room to spare for a modem that sends more.
constexpr size_t KISS_FRAME_MAX = 400;

// Appends one escaped frame for port 0 to out.
void kiss_encode(KissCommand command, std::span<const uint8_t> data, std::vector<uint8_t>* out);

// Turns the modem's byte stream back into data frames for port 0. Bytes
// before the first FEND, frames for other ports, parameter frames, frames
// too long to be AX.25 and frames with a broken escape are skipped; a
// frame cut off by a lost connection is dropped by reset().
class KissDecoder {
public:
    // Feeds one byte; true when it completed a data frame, then in frame().
    bool feed(uint8_t byte);
    std::span<const uint8_t> frame() const { return {buffer_.data() + 1, length_ - 1}; }
    void reset();

private:
    std::array<uint8_t, KISS_FRAME_MAX + 1> buffer_{};   // type byte first
    size_t length_ = 0;
    bool in_frame_ = false;    // a FEND was seen: bytes belong to a frame
    bool escape_ = false;
    bool broken_ = false;      // too long or a bad escape: skip to the next FEND
    bool complete_ = false;
};

}  // namespace tnc
