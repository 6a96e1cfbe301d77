/*
 * Turns the bytes of an AX.25 frame into a Frame and back, and words calls and frames for people
 * to read. decode_frame takes addresses up to the end mark, then the control field, whose kind
 * decides whether a second control byte and a protocol id follow. encode_frame asks the Frame the
 * same questions, so both agree on the layout. The two constant tables tie kinds to control bits
 * and names, for recognising, building and printing alike.
 */
#include "platform/tnc/frame.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tnc {

namespace {

constexpr uint8_t SSID_C_OR_H = 0x80;
constexpr uint8_t SSID_RESERVED = 0x60;
constexpr uint8_t SSID_LAST = 0x01;
constexpr size_t ADDRESSES_MAX = 2 + DIGI_MAX;

// The unnumbered frames, P/F bit clear.
struct UnnumberedName {
    Kind kind;
    uint8_t control;
    std::string_view name;
};
// kind_of clears the P/F bit before it compares, so an entry with 0x10 set would never be found.
constexpr std::array UNNUMBERED = {
    UnnumberedName{Kind::SABM, 0x2F, "SABM"}, UnnumberedName{Kind::SABME, 0x6F, "SABME"},
    UnnumberedName{Kind::DISC, 0x43, "DISC"}, UnnumberedName{Kind::DM, 0x0F, "DM"},
    UnnumberedName{Kind::UA, 0x63, "UA"},     UnnumberedName{Kind::FRMR, 0x87, "FRMR"},
    UnnumberedName{Kind::UI, 0x03, "UI"},     UnnumberedName{Kind::XID, 0xAF, "XID"},
    UnnumberedName{Kind::TEST, 0xE3, "TEST"},
};

struct SupervisoryName {
    Kind kind;
    uint8_t bits;   // bits 2-3
    std::string_view name;
};
constexpr std::array SUPERVISORY = {
    SupervisoryName{Kind::RR, 0x00, "RR"},
    SupervisoryName{Kind::RNR, 0x04, "RNR"},
    SupervisoryName{Kind::REJ, 0x08, "REJ"},
    SupervisoryName{Kind::SREJ, 0x0C, "SREJ"},
};

// Lower case fails: parse_call raises its text first, while decode_address refuses such a call
// from the air.
bool call_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Seven bytes into an address; false when they are not one.
bool decode_address(const uint8_t* bytes, Address* out) {
    *out = Address{};
    size_t length = 0;
    bool blank_seen = false;
    for (size_t i = 0; i < CALL_MAX; ++i) {
        if (bytes[i] & 0x01) return false;   // the end mark belongs in the SSID byte
        char c = char(bytes[i] >> 1);
        if (c == ' ') {
            blank_seen = true;
            continue;
        }
        // Blanks may only trail: "AB C" fails at the C. The call is thus one unbroken run, ended
        // by the NULs that the reset above left.
        if (blank_seen || !call_char(c)) return false;
        out->call[length++] = c;
    }
    if (length == 0) return false;
    out->ssid = uint8_t((bytes[CALL_MAX] >> 1) & 0x0F);
    out->flag = bytes[CALL_MAX] & SSID_C_OR_H;
    return true;
}

void encode_address(const Address& a, bool last, std::vector<uint8_t>* out) {
    size_t length = strnlen(a.call.data(), CALL_MAX);
    for (size_t i = 0; i < CALL_MAX; ++i) out->push_back(uint8_t((i < length ? a.call[i] : ' ') << 1));
    // SSID 7 with the flag set, as the last address: 0x80 | 0x60 | 0x0E | 0x01 = 0xEF.
    out->push_back(uint8_t((a.flag ? SSID_C_OR_H : 0) | SSID_RESERVED | ((a.ssid & 0x0F) << 1) | (last ? SSID_LAST : 0)));
}

std::string control_text(const Frame& f) {
    std::string text = "<";
    uint8_t c = f.control;
    bool pf = has_pf(c);
    const char* pf_name = f.command() ? " P" : " F";
    if (f.two_control_bytes()) pf = f.pf();
    switch (f.kind()) {
    case Kind::I:
        text += "I S" + std::to_string(f.ns()) + " R" + std::to_string(f.nr());
        break;
    case Kind::RR:
    case Kind::RNR:
    case Kind::REJ:
    case Kind::SREJ:
        for (const SupervisoryName& s : SUPERVISORY)
            if (s.kind == f.kind()) text += s.name;
        text += " R" + std::to_string(f.nr());
        break;
    case Kind::Unknown: {
        static constexpr char hex[] = "0123456789ABCDEF";
        text += "?? ";
        text += hex[c >> 4];
        text += hex[c & 0x0F];
        pf = false;
        break;
    }
    default:
        for (const UnnumberedName& u : UNNUMBERED)
            if (u.kind == f.kind()) text += u.name;
        break;
    }
    if (pf) text += pf_name;
    return text + ">";
}

}  // namespace

bool same_station(const Address& a, const Address& b) { return a.ssid == b.ssid && a.call == b.call; }

bool parse_call(std::string_view text, Address* out) {
    // Filled aside, so that *out keeps its old value when the text is refused.
    Address a;
    size_t dash = text.find('-');
    std::string_view base = text.substr(0, dash);
    if (base.empty() || base.size() > CALL_MAX) return false;
    for (size_t i = 0; i < base.size(); ++i) {
        char c = char(std::toupper(static_cast<unsigned char>(base[i])));
        if (!call_char(c)) return false;
        a.call[i] = c;
    }
    if (dash != std::string_view::npos) {
        std::string_view ssid = text.substr(dash + 1);
        // "N0CALL-" is refused, "N0CALL-07" gives SSID 7. Two digits at most also keep the sum
        // below small, 99 before the range check.
        if (ssid.empty() || ssid.size() > 2) return false;
        int value = 0;
        for (char c : ssid) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > SSID_MAX) return false;
        a.ssid = uint8_t(value);
    }
    *out = a;
    return true;
}

std::string call_text(const Address& a) {
    std::string text(a.call.data(), strnlen(a.call.data(), CALL_MAX));
    if (a.ssid) text += "-" + std::to_string(a.ssid);
    return text;
}

Kind kind_of(uint8_t control) {
    if ((control & 0x01) == 0) return Kind::I;
    if ((control & 0x03) == 0x01) {
        for (const SupervisoryName& s : SUPERVISORY)
            if ((control & 0x0C) == s.bits) return s.kind;
        return Kind::Unknown;
    }
    // SABM with P set arrives as 0x3F; without the bit it is 0x2F, as in the table.
    uint8_t u = control & uint8_t(~CONTROL_PF);
    for (const UnnumberedName& n : UNNUMBERED)
        if (n.control == u) return n.kind;
    return Kind::Unknown;
}

uint8_t i_control(uint8_t ns, uint8_t nr, bool poll) {
    // N(S) 3, N(R) 5 and a poll: 0xA0 | 0x10 | 0x06 = 0xB6. The masks wrap larger numbers modulo
    // 8.
    return uint8_t(((nr & 7) << 5) | (poll ? CONTROL_PF : 0) | ((ns & 7) << 1));
}

uint8_t s_control(Kind kind, uint8_t nr, bool pf) {
    // A kind that is not in the table leaves this 0, which is RR, so pass supervisory kinds only.
    uint8_t bits = 0;
    for (const SupervisoryName& s : SUPERVISORY)
        if (s.kind == kind) bits = s.bits;
    return uint8_t(((nr & 7) << 5) | (pf ? CONTROL_PF : 0) | bits | 0x01);
}

uint8_t u_control(Kind kind, bool pf) {
    for (const UnnumberedName& n : UNNUMBERED)
        if (n.kind == kind) return uint8_t(n.control | (pf ? CONTROL_PF : 0));
    return 0;
}

void Frame::set_control(Kind kind, bool pf, uint8_t nr, uint8_t ns, bool extend) {
    extended = extend;
    control2 = 0;
    if (!numbered(kind)) {
        control = u_control(kind, pf);
    } else if (!extend) {
        control = kind == Kind::I ? i_control(ns, nr, pf) : s_control(kind, nr, pf);
    } else {
        control = kind == Kind::I ? uint8_t((ns & 0x7F) << 1) : uint8_t(s_control(kind, 0, false) & 0x0F);
        control2 = uint8_t(((nr & 0x7F) << 1) | (pf ? 1 : 0));
    }
}

void Frame::set_text(std::span<const uint8_t> bytes) {
    // Longer text is cut to INFO_MAX without a word; a caller that must not lose any has to check
    // first, as decode_frame does.
    info_length = uint16_t(std::min(bytes.size(), INFO_MAX));
    std::copy_n(bytes.begin(), info_length, info.begin());
}

bool decode_frame(std::span<const uint8_t> bytes, Frame* out, bool extended) {
    Frame f;
    f.extended = extended;
    size_t addresses = 0;
    size_t at = 0;
    for (;;) {
        // Tested before each address is read: it keeps the seven bytes inside the span and
        // digi_count within the eight places of digis.
        if (addresses == ADDRESSES_MAX || at + ADDRESS_BYTES > bytes.size()) return false;
        Address a;
        if (!decode_address(&bytes[at], &a)) return false;
        bool last = bytes[at + CALL_MAX] & SSID_LAST;
        at += ADDRESS_BYTES;
        if (addresses == 0) {
            f.dest = a;
        } else if (addresses == 1) {
            f.src = a;
        } else {
            f.digis[f.digi_count++] = a;
        }
        ++addresses;
        if (last) break;
    }
    // An end mark on the very first address leaves no source, and a control byte must still follow
    // the addresses.
    if (addresses < 2 || at >= bytes.size()) return false;
    f.control = bytes[at++];
    if (f.two_control_bytes()) {
        if (at >= bytes.size()) return false;
        f.control2 = bytes[at++];
    }
    if (f.has_pid()) {
        if (at >= bytes.size()) return false;
        f.pid = bytes[at++];
    }
    // at has not passed the end here, so the subtraction cannot wrap.
    if (bytes.size() - at > INFO_MAX) return false;
    f.set_text(bytes.subspan(at));
    *out = f;
    return true;
}

void encode_frame(const Frame& f, std::vector<uint8_t>* out) {
    encode_address(f.dest, false, out);
    // Exactly one address carries the end mark: the source when there are no digipeaters,
    // otherwise the last digipeater.
    encode_address(f.src, f.digi_count == 0, out);
    for (size_t i = 0; i < f.digi_count; ++i) encode_address(f.digis[i], i + 1 == f.digi_count, out);
    out->push_back(f.control);
    if (f.two_control_bytes()) out->push_back(f.control2);
    if (f.has_pid()) out->push_back(f.pid);
    out->insert(out->end(), f.info.begin(), f.info.begin() + f.info_length);
}

std::string monitor_line(const Frame& f) {
    std::string line = call_text(f.src) + ">" + call_text(f.dest);
    // the "*" goes after the last digipeater that has repeated the frame
    int last_repeated = -1;
    // No break, since a later flag replaces an earlier one: with the first two of three set, only
    // the second gets the "*".
    for (int i = 0; i < f.digi_count; ++i)
        if (f.digis[size_t(i)].flag) last_repeated = i;
    for (int i = 0; i < f.digi_count; ++i) {
        line += "," + call_text(f.digis[size_t(i)]);
        if (i == last_repeated) line += "*";
    }
    if (f.kind() != Kind::UI) line += " " + control_text(f);
    // Information in other kinds, such as FRMR or XID, is left out of the line.
    if (f.kind() != Kind::UI && f.kind() != Kind::I) return line;
    line += ": ";
    std::span<const uint8_t> text = f.text();
    if (!text.empty() && text.back() == '\r') text = text.first(text.size() - 1);
    for (uint8_t b : text) {
        line += char(b);
        if (b == '\r') line += '\n';
    }
    return line;
}

}  // namespace tnc
