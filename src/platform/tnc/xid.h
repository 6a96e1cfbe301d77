// XID: the parameters two stations of version 2.2 agree on for a link
// (AX.25 2.2, section 4.3.3.7), in the information field of an XID frame
// in ISO 8885's general-purpose form: FI 82h, GI 80h, the group's length
// in two bytes, then PI, PL and PV for each parameter, values high byte
// first. The command offers what its sender can take; the response gives
// what both will use. A parameter left out keeps the value in force.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tnc {

struct XidParameters {
    // Classes of procedures (PI 2): balanced mode, half or full duplex.
    bool classes_given = false;
    bool full_duplex = false;
    // HDLC optional functions (PI 3): REJ and SREJ offered (a command) or
    // the one chosen (a response), modulo 8 or 128.
    bool functions_given = false;
    bool rej = false;
    bool srej = false;
    bool modulo_128 = false;
    // 0: not given.
    int i_field_rx = 0;     // PI 6, the longest information field taken, bytes (in bits on the air)
    int window_rx = 0;      // PI 8, k: I frames taken before an acknowledgement
    int ack_timer_ms = 0;   // PI 9, T1
    int retries = 0;        // PI 10, N2
};

// The information field for an XID command or response.
std::vector<uint8_t> encode_xid(const XidParameters& p);
// The parameters of an XID frame's information field; false when it is not
// one (an empty field is, with every parameter left out). Parameters this
// station does not use are skipped.
bool decode_xid(std::span<const uint8_t> info, XidParameters* out);

}  // namespace tnc
