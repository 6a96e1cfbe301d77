// Terminal input to PC keys: the bytes a terminal sends for a key press
// become the BIOS code (scan code high, character low) a PC keyboard gives.
//
// Principles:
// - One table of the sequences terminals send (xterm in normal and
//   application mode, vt220, rxvt, screen and tmux, the Linux console),
//   looked up by prefix: a complete match is a key, a prefix of an entry
//   waits for more bytes, anything else is decoded byte by byte.
// - Sequences that carry a key and its modifiers as numbers (xterm's
//   modifyOtherKeys, the kitty keyboard protocol) are decoded from their
//   numbers; other complete control sequences are dropped, never typed.
// - A lone ESC is the Esc key once no more bytes follow in a moment; ESC
//   before a key is Alt.
// - The keys do not depend on how the reads split the bytes: a control
//   sequence too long for a key is dropped whole, however it arrives.
// - Modifiers act as on the PC: Alt before Ctrl before Shift.
// - A bracketed paste is text: its bytes are characters, never sequences
//   or Alt; CR, LF and CR LF are each one Enter, as typed lines end; other
//   controls are dropped.
// - Valid UTF-8 is characters in every locale (the screen is drawn in
//   UTF-8 whatever the locale says); a byte from 80h up is Alt only where
//   the user says the terminal sends Alt as the eighth bit. A character
//   that the PC has no code for is refused: no key, and the caller rings
//   the bell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// A lone ESC waits this long for the rest of a sequence.
constexpr uint64_t ESC_TIMEOUT_US = 25'000;
// A paste whose end never comes is over after this long without a byte.
constexpr uint64_t PASTE_QUIET_US = 1'000'000;

enum class Match {
    Complete,   // a key (code), or a sequence that is no key (code 0)
    Partial,    // a prefix of a sequence: wait for more
};

struct KeyMatch {
    Match match;
    size_t length;   // bytes taken when complete
    uint16_t code;   // 0: nothing to queue
    // The bytes taken start a control sequence too long for any key: the
    // rest of it, up to its final byte, is dropped as it arrives.
    bool sequence_goes_on = false;
    // A character the PC has no code for, or bytes that are no character:
    // no key, refused.
    bool refused = false;
};

// The key at the start of input (not empty). With utf8, bytes from 80h up
// are UTF-8; without, they are 8-bit meta (Alt): a terminal that sends Alt
// as the eighth bit, which the user asks for. When timed_out, a partial
// sequence is taken as what has arrived.
KeyMatch match_key(std::string_view input, bool utf8, bool timed_out = false);

// The BIOS code of a key reported as a character and xterm-style
// modifiers (1 + shift 1, alt 2, ctrl 4, meta 8): 0 when the PC has none.
uint16_t key_for_modified(char32_t ch, int modifiers);

// Buffers terminal input and hands out keys.
class KeyDecoder {
public:
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
    void feed(std::string_view bytes, uint64_t now_us);
    // The next key, if one is complete by now; false when none. pasted
    // says whether it came in a paste.
    bool next(uint64_t now_us, uint16_t* code, bool* pasted = nullptr);
    // When a partial sequence is to be taken as it stands (UINT64_MAX: none).
    uint64_t deadline_us() const;
    // True once for characters refused since the last call (typed or
    // pasted ones the PC has no code for): the caller rings the bell.
    bool take_refused();

private:
    // The next key of a paste; false when none is complete yet.
    bool next_pasted(bool timed_out, uint16_t* code);

    bool utf8_;
    std::string pending_;
    uint64_t last_byte_us_ = 0;
    bool in_long_sequence_ = false;
    bool in_paste_ = false;
    bool paste_after_cr_ = false;   // the last byte of the paste was a CR
    bool refused_ = false;
};

}  // namespace host
