// The key decoder: bytes from any terminal in, PC keys out.
//
// The first byte chooses UTF-8 (bit 0 clear) or 8-bit meta input; the
// second where the reads split the rest. Invariants:
// - every key out is one the BIOS gives: a named key, a typed character,
//   a Ctrl letter, or Alt with a key of the main block;
// - how the reads split the bytes does not change the keys, as long as
//   they come within the Esc time-out of each other;
// - once the time-out has passed nothing is left waiting: no key hangs.
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "platform/host/keydecode.h"

namespace {

// Every code a PC BIOS hands out for a key press.
const std::vector<bool>& bios_codes() {
    static const std::vector<bool> known = [] {
        std::vector<bool> k(0x10000);
        for (const pc::NamedKey& named : pc::NAMED_KEYS) k[named.code] = true;
        for (int ch = 0; ch < 0x100; ++ch) k[pc::key_for_char(uint8_t(ch))] = true;
        for (char letter = 'A'; letter <= 'Z'; ++letter) k[*pc::key_by_name(std::string("Ctrl-") + letter)] = true;
        // Ctrl with the keys of [ \ ] 6 and -: their scan codes, 1Bh-1Fh
        for (uint8_t symbol : {'[', '\\', ']', '^', '_'})
            k[uint16_t(pc::ASCII_SCAN[symbol] << 8 | (symbol & 0x1F))] = true;
        // Alt with a key of the main block: its scan code and 00h; the
        // digit row has codes of its own (78h-83h).
        for (uint8_t scan : pc::ASCII_SCAN) {
            if (scan >= 0x02 && scan <= 0x0D) k[uint16_t((scan + 0x76) << 8)] = true;
            else if (scan != 0) k[uint16_t(scan << 8)] = true;
        }
        return k;
    }();
    return known;
}

struct Split {
    uint32_t seed;
    size_t next() {
        seed = seed * 1103515245u + 12345u;
        return 1 + (seed >> 16) % 9;
    }
};

// The keys for the bytes fed in pieces; gap_us between the pieces (a
// gap longer than the time-out when timed and the piece's draw says so).
std::vector<uint16_t> decode(std::string_view bytes, bool utf8, uint32_t seed, bool timed) {
    host::KeyDecoder d(utf8);
    std::vector<uint16_t> keys;
    Split split{seed};
    uint64_t now = 1'000'000;
    auto drain = [&] {
        uint16_t code = 0;
        while (d.next(now, &code)) {
            FUZZ_CHECK(bios_codes()[code], "key %04X is no key of the BIOS", code);
            keys.push_back(code);
        }
    };
    for (size_t at = 0; at < bytes.size();) {
        size_t n = split.next();
        d.feed(bytes.substr(at, n), now);
        at += n;
        drain();
        now += timed && (split.seed & 0x100) ? host::ESC_TIMEOUT_US + 1 : 1000;
    }
    drain();
    now += host::ESC_TIMEOUT_US;
    drain();
    FUZZ_CHECK(d.deadline_us() == UINT64_MAX, "bytes are still waiting after the time-out");
    return keys;
}

}  // namespace

FUZZ_DEFAULT_FLAGS("-max_len=256")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    bool utf8 = (in.byte() & 1) == 0;
    uint32_t seed = in.byte();
    std::string_view bytes = in.rest();

    // All at once, within the time-out, then in pieces within it.
    host::KeyDecoder whole(utf8);
    std::vector<uint16_t> at_once;
    whole.feed(bytes, 1'000'000);
    uint16_t code = 0;
    while (whole.next(1'000'000, &code)) at_once.push_back(code);
    while (whole.next(1'000'000 + host::ESC_TIMEOUT_US, &code)) at_once.push_back(code);
    for (uint16_t k : at_once) FUZZ_CHECK(bios_codes()[k], "key %04X is no key of the BIOS", k);
    FUZZ_CHECK(whole.deadline_us() == UINT64_MAX, "bytes are still waiting after the time-out");

    std::vector<uint16_t> in_pieces = decode(bytes, utf8, seed, false);
    if (in_pieces != at_once) {
        size_t i = 0;
        while (i < in_pieces.size() && i < at_once.size() && in_pieces[i] == at_once[i]) ++i;
        fuzz::fail("the reads' split changed key %zu: %04X at once, %04X in pieces (%zu and %zu keys)", i,
                   i < at_once.size() ? at_once[i] : 0, i < in_pieces.size() ? in_pieces[i] : 0, at_once.size(),
                   in_pieces.size());
    }
    decode(bytes, utf8, seed, true);
    return 0;
}
