/*
 * Converts between XidParameters and the bytes of an XID information field. Encoding writes a
 * four-byte header, appends an id, a length and a value for each parameter that is given, and
 * fills in the group's length last. Decoding walks the same triples into a local copy, so the
 * caller's result changes only when the whole field parses. Both directions share the ids and most
 * of the bit masks, so changing one of those alters what is sent and what is understood together.
 */
#include "platform/tnc/xid.h"

namespace tnc {

namespace {

constexpr uint8_t FORMAT_ID = 0x82;
constexpr uint8_t GROUP_ID = 0x80;

enum ParameterId : uint8_t {
    PI_CLASSES = 2,
    PI_FUNCTIONS = 3,
    PI_I_FIELD_RX = 6,
    PI_WINDOW_RX = 8,
    PI_ACK_TIMER = 9,
    PI_RETRIES = 10,
};

// Classes of procedures, as a two-byte value: bit 0 of the first byte
// (balanced asynchronous mode), bit 5 half duplex, bit 6 full duplex.
constexpr uint32_t CLASS_BALANCED = 0x0100;
constexpr uint32_t CLASS_HALF_DUPLEX = 0x2000;
constexpr uint32_t CLASS_FULL_DUPLEX = 0x4000;

// Optional functions, as a three-byte value.
constexpr uint32_t FN_REJ = 0x020000;
constexpr uint32_t FN_SREJ = 0x040000;
constexpr uint32_t FN_EXTENDED_ADDRESS = 0x800000;
constexpr uint32_t FN_MODULO_8 = 0x000400;
constexpr uint32_t FN_MODULO_128 = 0x000800;
constexpr uint32_t FN_TEST = 0x002000;
constexpr uint32_t FN_FCS_16 = 0x008000;
constexpr uint32_t FN_SYNCHRONOUS_TX = 0x000002;
// Set in each functions value that is sent; decode_xid does not look at these bits.
constexpr uint32_t FN_ALWAYS = FN_EXTENDED_ADDRESS | FN_TEST | FN_FCS_16 | FN_SYNCHRONOUS_TX;

constexpr int BITS_PER_BYTE = 8;

// Writes the value high byte first and drops bits above length bytes: half duplex, 0x2100 in two
// bytes, goes out as 02 02 21 00.
void put(std::vector<uint8_t>* out, uint8_t id, uint32_t value, int length) {
    out->push_back(id);
    out->push_back(uint8_t(length));
    for (int i = length - 1; i >= 0; --i) out->push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> encode_xid(const XidParameters& p) {
    std::vector<uint8_t> info = {FORMAT_ID, GROUP_ID, 0, 0};   // the group's length comes last
    if (p.classes_given) put(&info, PI_CLASSES, CLASS_BALANCED | (p.full_duplex ? CLASS_FULL_DUPLEX : CLASS_HALF_DUPLEX), 2);
    if (p.functions_given) {
        uint32_t fn = FN_ALWAYS | (p.rej ? FN_REJ : 0) | (p.srej ? FN_SREJ : 0) | (p.modulo_128 ? FN_MODULO_128 : FN_MODULO_8);
        put(&info, PI_FUNCTIONS, fn, 3);
    }
    // 256 bytes go out as 2048 bits, 08 00.
    if (p.i_field_rx > 0) put(&info, PI_I_FIELD_RX, uint32_t(p.i_field_rx * BITS_PER_BYTE), 2);
    if (p.window_rx > 0) put(&info, PI_WINDOW_RX, uint32_t(p.window_rx), 1);
    if (p.ack_timer_ms > 0) put(&info, PI_ACK_TIMER, uint32_t(p.ack_timer_ms), 2);
    if (p.retries > 0) put(&info, PI_RETRIES, uint32_t(p.retries), 1);
    size_t length = info.size() - 4;
    info[2] = uint8_t(length >> 8);
    info[3] = uint8_t(length);
    return info;
}

bool decode_xid(std::span<const uint8_t> info, XidParameters* out) {
    XidParameters p;
    if (info.empty()) {
        *out = p;
        return true;
    }
    if (info.size() < 4 || info[0] != FORMAT_ID || info[1] != GROUP_ID) return false;
    size_t length = size_t(info[2]) << 8 | info[3];
    // The size check above keeps this subtraction from wrapping. Bytes after the group are
    // ignored.
    if (length > info.size() - 4) return false;
    std::span<const uint8_t> group = info.subspan(4, length);
    while (!group.empty()) {
        if (group.size() < 2) return false;
        uint8_t id = group[0];
        size_t pl = group[1];
        if (pl > group.size() - 2) return false;
        uint32_t value = 0;
        // An empty value leaves 0, which reads as not given; of a long one only the first four
        // bytes count.
        for (size_t i = 0; i < pl && i < sizeof value; ++i) value = value << 8 | group[2 + i];
        switch (id) {
        case PI_CLASSES:
            p.classes_given = pl > 0;
            p.full_duplex = (value & CLASS_FULL_DUPLEX) && !(value & CLASS_HALF_DUPLEX);
            break;
        case PI_FUNCTIONS:
            p.functions_given = pl > 0;
            p.rej = value & FN_REJ;
            p.srej = value & FN_SREJ;
            // Modulo 128 needs its own bit alone; with both bits or neither the result is modulo
            // 8.
            p.modulo_128 = (value & FN_MODULO_128) && !(value & FN_MODULO_8);
            break;
        case PI_I_FIELD_RX: p.i_field_rx = int(value / BITS_PER_BYTE); break;
        case PI_WINDOW_RX: p.window_rx = int(value); break;
        case PI_ACK_TIMER: p.ack_timer_ms = int(value); break;
        case PI_RETRIES: p.retries = int(value); break;
        default: break;   // a parameter this station does not use
        }
        // Steps by the stated length, so unknown parameters are passed over too.
        group = group.subspan(2 + pl);
    }
    *out = p;
    return true;
}

}  // namespace tnc
