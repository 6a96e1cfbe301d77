// AX.25 frames as they travel between two TNCs (without the flags and the
// FCS, which the modem adds and checks): the address field, the control
// field, the protocol id and the information.
//
// Address: destination, source and up to eight digipeaters, seven bytes
// each: six characters shifted left by one (blanks after a short call), then
// the SSID byte 0b CRRSSSSE: C the command/response bit (destination and
// source) or the has-been-repeated bit H (a digipeater), RR reserved (sent
// as 11), SSSS the SSID, E set on the last address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tnc {

constexpr size_t CALL_MAX = 6;
constexpr size_t DIGI_MAX = 8;
constexpr size_t INFO_MAX = 256;        // N1
constexpr size_t ADDRESS_BYTES = 7;
constexpr uint8_t SSID_MAX = 15;
constexpr uint8_t PID_NO_LAYER3 = 0xF0;
constexpr size_t FRAME_MAX = ADDRESS_BYTES * (2 + DIGI_MAX) + 2 + INFO_MAX;

struct Address {
    std::array<char, CALL_MAX + 1> call{};   // upper case letters and digits, NUL-terminated
    uint8_t ssid = 0;
    bool flag = false;   // C bit, or H bit for a digipeater
};

// The same station: call and SSID, whatever the flag.
bool same_station(const Address& a, const Address& b);
// "N0CALL-7" (one to six letters and digits, an SSID 0-15, upper or lower
// case) into an address; false when it is not a call.
bool parse_call(std::string_view text, Address* out);
// "N0CALL-7", or "N0CALL" for SSID 0.
std::string call_text(const Address& a);

// What a control field is: its first byte tells, modulo 8 and 128 alike.
// Version 2.2 added SABME, SREJ, XID and TEST; a link of version 2.0
// takes them for frames it does not know.
enum class Kind : uint8_t { I, RR, RNR, REJ, SREJ, SABM, SABME, DISC, DM, UA, FRMR, UI, XID, TEST, Unknown };

constexpr uint8_t CONTROL_PF = 0x10;
constexpr uint8_t MODULO_8 = 8;
constexpr uint8_t MODULO_128 = 128;

Kind kind_of(uint8_t control);
constexpr bool has_pf(uint8_t control) { return control & CONTROL_PF; }
// Modulo 8: one control byte for every frame.
constexpr uint8_t nr_of(uint8_t control) { return uint8_t(control >> 5); }
constexpr uint8_t ns_of(uint8_t control) { return uint8_t((control >> 1) & 7); }
uint8_t i_control(uint8_t ns, uint8_t nr, bool poll);
uint8_t s_control(Kind kind, uint8_t nr, bool pf);
uint8_t u_control(Kind kind, bool pf);
constexpr bool numbered(Kind kind) {
    return kind == Kind::I || kind == Kind::RR || kind == Kind::RNR || kind == Kind::REJ || kind == Kind::SREJ;
}

struct Frame {
    Address dest;
    Address src;
    std::array<Address, DIGI_MAX> digis{};
    uint8_t digi_count = 0;
    uint8_t control = 0;
    // Modulo 128 (a link set up by SABME): I and S frames have a second
    // control byte, N(R) and P/F, and the first holds the whole N(S).
    bool extended = false;
    uint8_t control2 = 0;
    uint8_t pid = PID_NO_LAYER3;   // I and UI frames only
    std::array<uint8_t, INFO_MAX> info{};
    uint16_t info_length = 0;

    Kind kind() const { return kind_of(control); }
    bool has_pid() const { return kind() == Kind::I || kind() == Kind::UI; }
    bool two_control_bytes() const { return extended && numbered(kind()); }
    uint8_t nr() const { return two_control_bytes() ? uint8_t(control2 >> 1) : nr_of(control); }
    uint8_t ns() const { return two_control_bytes() ? uint8_t(control >> 1) : ns_of(control); }
    bool pf() const { return two_control_bytes() ? (control2 & 1) != 0 : has_pf(control); }
    // The control field of a frame of that kind, in the modulo given: N(S)
    // for I frames, N(R) for I and S frames.
    void set_control(Kind kind, bool pf, uint8_t nr = 0, uint8_t ns = 0, bool extended = false);
    // A command: C set in the destination, clear in the source. Frames of
    // the first version of the protocol (both alike) count as commands.
    bool command() const { return dest.flag || !src.flag; }
    // Every digipeater on the path has repeated it: the frame has arrived.
    bool path_done() const { return digi_count == 0 || digis[digi_count - 1].flag; }
    std::span<const uint8_t> text() const { return {info.data(), info_length}; }
    void set_text(std::span<const uint8_t> bytes);
};

// From the bytes a modem delivered; false for anything that is not a
// whole frame: too short, too long, no end of the address field within ten
// addresses, characters that are not letters, digits or trailing blanks,
// an empty call, an I or UI frame without its protocol id. The meaning
// (an unknown control field, information where none belongs) is for the
// link to judge. Whether I and S frames have two control bytes nothing in
// the frame tells: extended says so for a frame of a modulo 128 link.
bool decode_frame(std::span<const uint8_t> bytes, Frame* out, bool extended = false);
// The bytes for the modem; reserved address bits sent as 11.
void encode_frame(const Frame& frame, std::vector<uint8_t>* out);
// How many bytes encode_frame makes of an I frame with so many digipeaters
// and so much information, with two control bytes or one.
constexpr size_t i_frame_size(size_t digi_count, bool extended, size_t info_length) {
    return ADDRESS_BYTES * (2 + digi_count) + (extended ? 2 : 1) + 1 + info_length;
}

// A frame as the monitor shows it, without a line end:
// "N0AAA>N0BBB,DIGI*: text" for information frames (I frames also name
// their sequence numbers), "N0AAA>N0BBB <SABM P>" for the others. The
// last digipeater that repeated the frame carries the "*". CRs in the text
// become CR LF; the last is dropped.
std::string monitor_line(const Frame& frame);

}  // namespace tnc
