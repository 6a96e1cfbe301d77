// The TNC inside, between a KISS modem and the operator: the modem's byte
// stream (frames, parameter frames, garbage between them, frames cut when
// the line goes), the operator's typing on the other side, held by CTS, the
// modem line going and coming and stalling, all on a clock of its own.
//
// The input is a KISS stream as a modem sends it. Its frames for ports 0-14
// go to the TNC as they stand (with the bytes before the first FEND and
// after the last), except that an I frame for the TNC is given a tag: the
// N(S) it was sent with and a number of its own, ahead of its text (a
// frame that would read as another with its tag is broken instead). A
// frame on port 15 is no modem's: its command says what happens besides
// (see Action), its bytes what with.
//
// Invariants, checked as the TNC acts, on links of AX.25 2.0 (modulo 8)
// and 2.2 (modulo 128) alike:
// - what it delivers to the operator is the peer's I frames, each once,
//   whole, in N(S) order from the start of the link or its last reset
//   (frames held for SREJ included);
// - every frame it sends is a frame of its state: I frames only while
//   connected and the peer not busy, each N(S) a frame resent in the window
//   or the next one, the window never above the link's (MAXFRAME, or on
//   2.2 what XID agreed within EMAXFRAME), no longer than the peer takes;
//   every N(R) just what it has delivered (an SREJ's a frame not delivered
//   yet in the window, with F the next one due); I and S frames with the
//   control bytes of the link's modulo; SABM or SABME only while calling,
//   SABME only on a call begun as 2.2; on 2.0 FRMR only on a link, for a
//   frame that deserved it (an N(R) outside the window, a control field it
//   does not know, information where none belongs) and only then, on 2.2
//   never FRMR but a reset (SABME) for such a frame; XID only on a 2.2
//   link, an XID or TEST command answered at once; UI only while not
//   connected; nothing at all without a call; frames to the link's station
//   by its path, commands and responses marked as such;
// - the modem gets those frames as they were sent, well escaped, each once,
//   none lost while its line is up and has room, the timing parameters
//   first whenever the line comes up; and every frame the modem sent whole
//   reaches the TNC as it was;
// - the send buffer stays within its size and reserve, CTS is on while it
//   has room, and the TNC never asks to be woken at once again;
// - at the end a well-behaved peer answers every frame: the TNC then gets
//   everything acknowledged (or the link ends) within the virtual hour,
//   without giving up on it.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "platform/tnc/frame.h"
#include "platform/tnc/interpreter.h"
#include "platform/tnc/kiss.h"
#include "platform/tnc/kiss_channel.h"
#include "platform/tnc/link.h"
#include "support/clock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tnc::Frame;
using tnc::Kind;
using tnc::LinkState;

// A frame on this port is the target's, not the modem's.
constexpr uint8_t ACTION_PORT = 0xF0;
enum Action : uint8_t {
    TYPE = 0,     // the operator types the bytes (held while CTS is off)
    PASS = 1,     // time passes: little-endian milliseconds, none: to the TNC's next deadline
    CUT = 2,      // the bytes go to the modem line, which then goes down in the middle of them
    LINE = 3,     // the modem line goes down (0) or comes up (1)
    FLOW = 4,     // the modem stops taking bytes (0) or takes them again (1)
    DTR = 5,      // the terminal drops (0) or raises (1) DTR
    PEER = 6,     // the link's station sends a frame with the right numbers: kind, flags, text
    ANSWER = 7,   // the well-behaved peer answers for so many rounds (1 unless told)
};

// Starts the tag of an I frame for the TNC; the other bytes that reach the
// operator never hold it (the target takes it out of what it sends).
constexpr uint8_t TAG = 0x1E;
constexpr size_t TAG_SIZE = 7;   // TAG, the N(S) in two hex digits, four of the frame's number

constexpr uint64_t START_US = 1'000'000;
constexpr uint64_t HOUR_US = 3600ull * 1'000'000;
constexpr int END_ROUNDS = 4000;
constexpr int PASS_WAKEUPS_MAX = 2000;
constexpr size_t WIRE_SLACK = 4096;   // the timing frames beside the modem's 64 KB of frames
constexpr size_t MODEM_QUEUE_MAX = 64 * 1024;

constexpr const char* MYCALL = "N0AAA";
constexpr const char* PEER_CALL = "N0BBB";

tnc::Address call(const char* text) {
    tnc::Address a;
    tnc::parse_call(text, &a);
    return a;
}

int hex_digit(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }

// Information on a frame of a kind that carries none (XID and TEST carry
// it on a link of version 2.2, and are unknown on 2.0).
bool info_not_allowed(const Frame& f, bool extended) {
    Kind k = f.kind();
    if (k == Kind::XID || k == Kind::TEST) return !extended && f.info_length != 0;
    return k != Kind::I && k != Kind::UI && k != Kind::FRMR && f.info_length != 0;
}

const char* kind_name(Kind k) {
    static constexpr const char* names[] = {"I",  "RR", "RNR",  "REJ", "SREJ", "SABM", "SABME", "DISC",
                                            "DM", "UA", "FRMR", "UI",  "XID",  "TEST", "??"};
    return names[size_t(k)];
}

// FUZZ_TRACE=1 in the environment: what goes on, on stderr, to read a finding by.
const bool trace = std::getenv("FUZZ_TRACE") != nullptr;

void trace_frame(const char* what, std::span<const uint8_t> bytes, uint64_t now, bool extended) {
    if (!trace) return;
    Frame f;
    std::string line = tnc::decode_frame(bytes, &f, extended) ? tnc::monitor_line(f) : "(not a frame)";
    for (char& c : line)
        if (uint8_t(c) < 0x20) c = '.';
    std::fprintf(stderr, "%8.3f %s %s\n", double(now) / 1e6, what, line.c_str());
}

struct Run;

// The modem's end of its line: what the TNC reads and writes, the line's
// state, and a copy of the TNC's own KISS decoder fed the same bytes, which
// says which frames the TNC will make of them.
class ModemLine final : public pc::SerialLine {
public:
    explicit ModemLine(Run& run) : run_(run) {}
    void send(uint8_t byte) override { send_bytes(&byte, 1); }
    void send_bytes(const uint8_t* bytes, size_t count) override;
    size_t receive(uint8_t* dest, size_t max) override {
        if (!up) return 0;
        size_t n = std::min(max, to_tnc.size());
        for (size_t i = 0; i < n; ++i) {
            dest[i] = to_tnc.front();
            to_tnc.pop_front();
            if (mirror.feed(dest[i])) mirrored.emplace_back(mirror.frame().begin(), mirror.frame().end());
        }
        return n;
    }
    // The channel asks here, and here only, whether the line is up: when it
    // finds it changed it starts its decoder afresh.
    pc::ModemInputs modem_inputs() override {
        if (up != reported_) {
            reported_ = up;
            mirror.reset();
            line_seen(up);
        }
        return {up, up, false, up};
    }
    // The line as the channel last saw it.
    bool seen_up() const { return reported_; }
    bool ready_to_send() override { return up && ready; }
    bool paced() const override { return false; }

    void set_up(bool on) {
        if (!on) to_tnc.clear();   // what was on its way is gone with the line
        up = on;
    }

    bool up = true;
    bool ready = true;
    std::deque<uint8_t> to_tnc;
    tnc::KissDecoder mirror;
    std::deque<Bytes> mirrored;   // frames the TNC's decoder completed, not yet taken

private:
    void line_seen(bool up);
    Run& run_;
    bool reported_ = false;
};

// The TNC's channel, watched: each frame as the link sends it (the link's
// state as it was then) and each frame the TNC takes from the modem.
class WatchedChannel final : public tnc::Channel {
public:
    WatchedChannel(std::unique_ptr<tnc::Channel> inner, Run& run) : inner_(std::move(inner)), run_(run) {}
    uint64_t transmit(std::span<const uint8_t> frame, uint64_t now) override;
    void transmit_aside(std::span<const uint8_t> frame, uint64_t now) override;
    uint64_t caught_up(uint64_t until, uint32_t bit_rate) override {
        attach_inner();
        return inner_->caught_up(until, bit_rate);
    }
    bool take_heard(std::vector<uint8_t>* frame) override;
    void tick(uint64_t now) override {
        attach_inner();
        inner_->tick(now);
    }
    uint64_t next_deadline_us() const override { return inner_->next_deadline_us(); }
    void timing_changed() override {
        attach_inner();
        inner_->timing_changed();
    }
    std::vector<std::string> sign_on() const override { return inner_->sign_on(); }
    std::vector<std::string> help() const override { return inner_->help(); }

private:
    void attach_inner() {
        if (settings_ && !attached_) inner_->attach(*settings_);
        attached_ = settings_ != nullptr;
    }
    std::unique_ptr<tnc::Channel> inner_;
    Run& run_;
    bool attached_ = false;
};

struct PeerFrame {
    uint8_t ns = 0;
    std::string text;       // as sent, behind the tag
    bool delivered = false;
};

struct Run {
    ModemLine* modem = nullptr;
    std::unique_ptr<tnc::Tnc> t;
    uint64_t now = START_US;
    std::deque<uint8_t> typing;   // typed, waiting for CTS

    // What the TNC has delivered since its numbering last started: V(R).
    uint8_t vr = 0;
    // Its I frames: the oldest not acknowledged and one past the newest sent.
    uint8_t ack = 0, top = 0;
    // The peer's own count of the TNC's I frames it has had in order.
    uint8_t peer_vr = 0;
    // An FRMR the TNC owes for the frame it is taking, with its cause; on a
    // link of version 2.2 a reset (SABME) instead.
    int frmr_due = -1;
    uint8_t frmr_control = 0;
    bool reset_due = false;
    // An XID or TEST command heard on a 2.2 link: the answer is owed.
    bool xid_due = false, test_due = false;
    // The link's state as last seen between events.
    LinkState state_seen = LinkState::Disconnected;

    std::map<uint16_t, PeerFrame> peer_frames;
    uint16_t next_number = 0;
    std::string expect;           // the rest of a delivered frame's text, as the operator gets it
    std::string tag;              // a tag being read
    bool in_tag = false;

    // The TNC's frames on their way to the modem, and the bytes they take.
    std::deque<Bytes> to_wire;
    std::deque<bool> to_wire_extended;   // each sent on a link of modulo 128
    size_t wire_bytes = 0;
    // The modem's side of the TNC's stream.
    Bytes wire_frame;
    bool wire_in_frame = false, wire_escape = false;
    int timing_due = 0;           // parameter frames owed since the line came up
    std::array<int, 4> timing{};  // and their values
    std::deque<Frame> peer_inbox; // what the well-behaved peer heard and has not answered
    // The frames the modem sent whole, as they must reach the TNC.
    std::deque<Bytes> whole;

    bool ending = false;
    int end_frames = 0;           // sent since the end began
    bool gave_up = false;
    std::string said;             // the last of what the operator was told

    // ---- the TNC's side, as it acts ------------------------------------------------

    const tnc::Settings& settings() const { return t->settings(); }
    const tnc::Link& link() const { return t->link(); }
    // Sequence numbers in the link's modulo.
    uint8_t mod(int v) const { return uint8_t(v & (link().extended() ? 127 : 7)); }

    // The TNC's numbering starts again: what the peer heard before belongs
    // to the old one.
    void reset_numbers() {
        vr = ack = top = peer_vr = 0;
        peer_inbox.clear();
    }

    // A frame the link sends, checked against the state it is in.
    void sent(std::span<const uint8_t> bytes) {
        drain();
        trace_frame("TNC sends", bytes, now, link().extended());
        if (ending) ++end_frames;
        const tnc::Settings& s = settings();
        const tnc::Link& l = link();
        Frame f;
        FUZZ_CHECK(tnc::decode_frame(bytes, &f, l.extended()), "the TNC sent %zu bytes that are no frame", bytes.size());
        Kind k = f.kind();
        FUZZ_CHECK(tnc::mycall_set(s), "the TNC sent %s without a call", kind_name(k));
        FUZZ_CHECK(tnc::same_station(f.src, s.mycall), "the TNC sent %s as %s", kind_name(k), tnc::call_text(f.src).c_str());
        for (size_t i = 0; i < f.digi_count; ++i)
            FUZZ_CHECK(!f.digis[i].flag, "the TNC sent %s as repeated by %s", kind_name(k), tnc::call_text(f.digis[i]).c_str());
        bool command = f.dest.flag && !f.src.flag, response = !f.dest.flag && f.src.flag;
        FUZZ_CHECK(command || response, "the TNC sent %s neither command nor response", kind_name(k));
        if (frmr_due >= 0 && !reset_due) {
            FUZZ_CHECK(k == Kind::FRMR, "the TNC answered a frame it must reject with %s", kind_name(k));
        }
        if (reset_due) {
            FUZZ_CHECK(k == Kind::SABME && l.state() == LinkState::Connecting,
                       "the TNC answered a frame that must reset a 2.2 link with %s in state %d", kind_name(k),
                       int(l.state()));
            frmr_due = -1;
            reset_due = false;
        }
        if (xid_due) {
            FUZZ_CHECK(k == Kind::XID && response, "the TNC answered an XID command with %s", kind_name(k));
            xid_due = false;
        }
        if (test_due) {
            FUZZ_CHECK(k == Kind::TEST && response, "the TNC answered a TEST command with %s", kind_name(k));
            test_due = false;
        }
        bool on_link = tnc::numbered(k);
        if (on_link) {
            FUZZ_CHECK(l.connected(), "the TNC sent %s in state %d", kind_name(k), int(l.state()));
            to_link_station(f);
            FUZZ_CHECK(f.two_control_bytes() == l.extended(), "the TNC sent %s with %d control bytes on a link of modulo %d",
                       kind_name(k), f.two_control_bytes() ? 2 : 1, l.extended() ? 128 : 8);
            if (k == Kind::SREJ) {
                // asks for a frame not delivered yet; with F it acknowledges what came before it
                FUZZ_CHECK(l.extended() && l.terms().srej && response, "SREJ on a link that does not use it");
                FUZZ_CHECK(f.pf() ? f.nr() == vr : mod(f.nr() - vr) > 0 && mod(f.nr() - vr) <= tnc::HOLD_AHEAD_MAX,
                           "SREJ %s for N(R) %d, having delivered up to %d", f.pf() ? "F" : "", f.nr(), vr);
            } else {
                FUZZ_CHECK(f.nr() == vr, "the TNC sent %s with N(R) %d, having delivered up to %d", kind_name(k),
                           f.nr(), vr);
            }
        }
        switch (k) {
        case Kind::I: {
            FUZZ_CHECK(l.state() == LinkState::Connected, "an I frame in state %d", int(l.state()));
            FUZZ_CHECK(!l.peer_busy(), "an I frame to a busy station");
            FUZZ_CHECK(command, "an I frame as a response");
            FUZZ_CHECK(f.pid == tnc::PID_NO_LAYER3 && f.info_length > 0, "an I frame with PID %02X and %u bytes", f.pid,
                       f.info_length);
            uint8_t ns = f.ns();
            int at = mod(ns - ack), sent_ahead = mod(top - ack);
            if (at == sent_ahead) {
                FUZZ_CHECK(sent_ahead + 1 <= l.window(), "N(S) %d makes %d frames outstanding, the window %d", ns,
                           sent_ahead + 1, l.window());
                FUZZ_CHECK(f.info_length <= l.terms().n1, "an I frame of %u bytes, the peer takes %d", f.info_length,
                           l.terms().n1);
                top = mod(top + 1);
            } else {
                FUZZ_CHECK(at < sent_ahead, "N(S) %d outside the window %d..%d", ns, ack, mod(top - 1));
            }
            break;
        }
        case Kind::RNR: FUZZ_CHECK(false, "the TNC said it was busy"); break;
        case Kind::SABME:
            // a call begun as 2.2 goes on so whatever the setting says since
            FUZZ_CHECK(s.ax25v22 || state_seen != LinkState::Disconnected, "a call with SABME from a TNC set to 2.0");
            [[fallthrough]];
        case Kind::SABM:
            FUZZ_CHECK(l.state() == LinkState::Connecting, "%s in state %d", kind_name(k), int(l.state()));
            FUZZ_CHECK(command && f.pf(), "%s without P or as a response", kind_name(k));
            FUZZ_CHECK((k == Kind::SABME) == l.extended(), "%s calling a link of modulo %d", kind_name(k),
                       l.extended() ? 128 : 8);
            to_link_station(f);
            reset_numbers();
            break;
        case Kind::XID:
            FUZZ_CHECK(l.connected() && l.extended(), "XID in state %d on a link of modulo %d", int(l.state()),
                       l.extended() ? 128 : 8);
            FUZZ_CHECK(f.pf(), "XID without P/F");
            to_link_station(f);
            break;
        case Kind::TEST:
            FUZZ_CHECK(response, "a TEST command from the TNC");
            to_link_station(f);
            break;
        case Kind::UA:
            FUZZ_CHECK(response, "UA as a command");
            reset_numbers();
            break;
        case Kind::DISC:
            FUZZ_CHECK(l.state() != LinkState::Disconnected, "DISC while disconnected");
            FUZZ_CHECK(command, "DISC as a response");
            to_link_station(f);
            break;
        case Kind::DM: FUZZ_CHECK(response, "DM as a command"); break;
        case Kind::FRMR: {
            FUZZ_CHECK(!l.extended(), "FRMR on a link of version 2.2");
            FUZZ_CHECK(response, "FRMR as a command");
            FUZZ_CHECK(f.info_length == 3, "FRMR with %u bytes", f.info_length);
            bool fresh = l.connected();
            FUZZ_CHECK(fresh || l.state() == LinkState::FrameReject, "FRMR in state %d", int(l.state()));
            FUZZ_CHECK(!fresh || frmr_due >= 0, "FRMR for a frame that was right (%02X %02X %02X)", f.info[0],
                       f.info[1], f.info[2]);
            if (frmr_due >= 0) {
                FUZZ_CHECK(f.info[2] == frmr_due && f.info[0] == frmr_control,
                           "FRMR %02X ... %02X for control %02X, cause %02X", f.info[0], f.info[2], frmr_control, frmr_due);
            }
            FUZZ_CHECK((f.info[1] >> 5) == vr, "FRMR says V(R) %d, %d delivered", f.info[1] >> 5, vr);
            frmr_due = -1;
            to_link_station(f);
            break;
        }
        case Kind::UI:
            FUZZ_CHECK(l.state() == LinkState::Disconnected, "UI in state %d", int(l.state()));
            FUZZ_CHECK(command && tnc::same_station(f.dest, s.unproto.dest), "UI to %s",
                       tnc::call_text(f.dest).c_str());
            break;
        case Kind::RR:
        case Kind::REJ:
        case Kind::SREJ: break;
        case Kind::Unknown: FUZZ_CHECK(false, "the TNC sent control %02X", f.control); break;
        }
        Bytes wire;
        tnc::kiss_encode(tnc::KISS_DATA, bytes, &wire);
        if (modem->seen_up()) {
            if (wire_bytes + wire.size() <= MODEM_QUEUE_MAX) {
                to_wire.emplace_back(bytes.begin(), bytes.end());
                to_wire_extended.push_back(l.extended());
                wire_bytes += wire.size();
            }
        }
    }

    void to_link_station(const Frame& f) {
        const tnc::Path& p = link().path();
        bool same = tnc::same_station(f.dest, p.dest) && f.digi_count == p.digi_count;
        for (size_t i = 0; same && i < f.digi_count; ++i) same = tnc::same_station(f.digis[i], p.digis[i]);
        FUZZ_CHECK(same, "%s to %s, the link is with %s", kind_name(f.kind()), tnc::call_text(f.dest).c_str(),
                   tnc::path_text(p).c_str());
    }

    // A frame the TNC takes from the modem, before it acts on it: it must be
    // the next the modem sent; what it will do with the acknowledgement in
    // it is followed here.
    void heard(const Bytes& bytes) {
        FUZZ_CHECK(!modem->mirrored.empty() && modem->mirrored.front() == bytes,
                   "the TNC took a frame of %zu bytes the modem never sent whole", bytes.size());
        modem->mirrored.pop_front();
        if (!whole.empty() && whole.front() == bytes) whole.pop_front();
        Frame f;
        const tnc::Link& l = link();
        if (!l.decode(bytes, &f)) return;
        trace_frame("TNC hears", bytes, now, f.extended);
        const tnc::Settings& s = settings();
        if (!tnc::mycall_set(s) || tnc::same_station(f.src, s.mycall) || !tnc::same_station(f.dest, s.mycall) ||
            !f.path_done() || f.kind() == Kind::UI || !l.connected() || !tnc::same_station(f.src, l.path().dest))
            return;
        bool extended = l.extended();
        if (info_not_allowed(f, extended)) {
            owe_frmr(f, 0x03);
            return;
        }
        switch (f.kind()) {
        case Kind::I:
        case Kind::RR:
        case Kind::RNR:
        case Kind::REJ:
        case Kind::SREJ: {
            if (f.kind() == Kind::SREJ && !extended) break;
            uint8_t nr = f.nr();
            if (mod(nr - ack) > mod(top - ack)) {
                owe_frmr(f, 0x08);
                return;
            }
            if (f.kind() == Kind::SREJ && !f.pf()) return;   // asks, acknowledges nothing
            ack = nr;
            if (mod(peer_vr - ack) > mod(top - ack)) peer_vr = ack;
            return;
        }
        case Kind::XID:
            if (!extended) break;
            xid_due = f.command() && f.pf();
            return;
        case Kind::TEST:
            if (!extended) break;
            test_due = f.command();
            return;
        case Kind::SABME:
            if (!s.ax25v22) break;
            return;
        case Kind::Unknown: break;
        default: return;
        }
        owe_frmr(f, 0x01);
    }

    // FRMR on a link of 2.0, a reset on 2.2.
    void owe_frmr(const Frame& f, uint8_t cause) {
        frmr_due = cause;
        frmr_control = f.control;
        reset_due = link().extended();
    }

    // ---- the modem's side of the TNC's stream ------------------------------------------

    void wire(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t b = bytes[i];
            if (b == tnc::FEND) {
                FUZZ_CHECK(!wire_escape, "FESC before FEND from the TNC");
                if (wire_in_frame && !wire_frame.empty()) wire_done();
                wire_frame.clear();
                wire_in_frame = true;
                continue;
            }
            FUZZ_CHECK(wire_in_frame, "byte %02X outside a frame from the TNC", b);
            if (wire_escape) {
                FUZZ_CHECK(b == tnc::TFEND || b == tnc::TFESC, "FESC %02X from the TNC", b);
                b = b == tnc::TFEND ? tnc::FEND : tnc::FESC;
                wire_escape = false;
            } else if (b == tnc::FESC) {
                wire_escape = true;
                continue;
            } else {
                FUZZ_CHECK(b != tnc::FEND, "a bare FEND");
            }
            wire_frame.push_back(b);
        }
    }

    void wire_done() {
        uint8_t type = wire_frame[0];
        FUZZ_CHECK((type & 0xF0) == 0, "a frame for port %d from the TNC", type >> 4);
        if (type != tnc::KISS_DATA) {
            FUZZ_CHECK(wire_frame.size() == 2, "parameter %d with %zu bytes", type, wire_frame.size() - 1);
            uint8_t v = wire_frame[1];
            if (timing_due > 0) {
                static constexpr uint8_t order[] = {tnc::KISS_TXDELAY, tnc::KISS_PERSIST, tnc::KISS_SLOTTIME, tnc::KISS_FULLDUP};
                FUZZ_CHECK(type == order[4 - timing_due], "parameter %d where %d was due", type, order[4 - timing_due]);
                int want = timing[size_t(4 - timing_due)];
                FUZZ_CHECK(v == want, "parameter %d is %d at the line's start, the setting %d", type, v, want);
                --timing_due;
            }
            FUZZ_CHECK(type != tnc::KISS_FULLDUP || v <= 1, "FULLDUP %d", v);
            FUZZ_CHECK(type != tnc::KISS_TXTAIL, "TXTAIL from the TNC");
            return;
        }
        FUZZ_CHECK(timing_due == 0, "a data frame before the line's timing parameters");
        Bytes frame(wire_frame.begin() + 1, wire_frame.end());
        // the frames the TNC sent, in order; one left out only where the modem's queue was full
        while (!to_wire.empty() && to_wire.front() != frame) {
            FUZZ_CHECK(wire_bytes + WIRE_SLACK > MODEM_QUEUE_MAX, "a frame of %zu bytes never reached the modem",
                       to_wire.front().size());
            pop_wire();
        }
        FUZZ_CHECK(!to_wire.empty(), "the modem got a frame of %zu bytes the TNC never sent, or twice", frame.size());
        bool extended = to_wire_extended.front();
        pop_wire();
        Frame f;
        if (tnc::decode_frame(frame, &f, extended)) peer_inbox.push_back(f);
    }

    void pop_wire() {
        Bytes w;
        tnc::kiss_encode(tnc::KISS_DATA, to_wire.front(), &w);
        wire_bytes -= w.size();
        to_wire.pop_front();
        to_wire_extended.pop_front();
    }

    // ---- the operator's side -------------------------------------------------------------

    // What the TNC gave the terminal: a tag starts a frame the peer sent.
    void drain() {
        uint8_t chunk[512];
        while (size_t n = t->receive(chunk, sizeof chunk)) {
            if (trace) {
                std::string text(reinterpret_cast<char*>(chunk), n);
                for (char& c : text)
                    if (c == '\r') c = '|'; else if (uint8_t(c) < 0x20 && c != '\n') c = '.';
                std::fprintf(stderr, "%8.3f operator gets %s\n", double(now) / 1e6, text.c_str());
            }
            for (size_t i = 0; i < n; ++i) operator_gets(chunk[i]);
        }
    }

    void operator_gets(uint8_t b) {
        if (!expect.empty()) {
            FUZZ_CHECK(b == uint8_t(expect.front()), "a delivered frame's text has %02X where %02X was sent", b,
                       uint8_t(expect.front()));
            expect.erase(0, 1);
            return;
        }
        if (in_tag) {
            tag += char(b);
            if (tag.size() < TAG_SIZE - 1) return;
            in_tag = false;
            unsigned ns = 0, number = 0;
            for (size_t i = 0; i < tag.size(); ++i) {
                int digit = hex_digit(tag[i]);
                FUZZ_CHECK(digit >= 0, "a broken tag: %s", tag.c_str());
                (i < 2 ? ns : number) = (i < 2 ? ns : number) * 16 + unsigned(digit);
            }
            auto it = peer_frames.find(number);
            FUZZ_CHECK(it != peer_frames.end(), "a tag the peer never sent: %s", tag.c_str());
            PeerFrame& p = it->second;
            FUZZ_CHECK(!p.delivered, "frame %04X (N(S) %d) delivered twice", number, p.ns);
            FUZZ_CHECK(ns == p.ns, "frame %04X tagged %d", number, ns);
            FUZZ_CHECK(p.ns == vr, "frame %04X with N(S) %d delivered where %d was next", number, p.ns, vr);
            p.delivered = true;
            vr = mod(vr + 1);
            // as the terminal gets it: CR as CR LF, the LF of a CR LF not doubled
            char last = 0;
            for (char c : p.text) {
                if (c == '\n' && last == '\r') {
                    last = c;
                    continue;
                }
                expect += c;
                if (c == '\r') expect += '\n';
                last = c;
            }
            return;
        }
        if (b == TAG) {
            in_tag = true;
            tag.clear();
            return;
        }
        said += char(b);
        if (said.size() > 64) said.erase(0, said.size() - 64);
        static constexpr std::string_view GAVE_UP = "*** retry count exceeded";
        // (retries used up before the end began, with the line down, count for nothing)
        if (ending && said.ends_with(GAVE_UP) && end_frames > settings().retry &&
            !tnc::same_station(link().path().dest, settings().mycall))
            gave_up = true;
    }

    void type_waiting() {
        while (!typing.empty() && t->modem_inputs().cts) {
            uint8_t b = typing.front();
            typing.pop_front();
            t->send(b);
        }
    }

    // ---- time ----------------------------------------------------------------------------

    void tick() {
        type_waiting();
        t->tick(now);
        drain();
        type_waiting();
        check_after_tick();
    }

    void check_after_tick() {
        FUZZ_CHECK(t->next_deadline_us() > now, "the TNC asks to be woken at %llu, now %llu",
                   (unsigned long long)t->next_deadline_us(), (unsigned long long)now);
        FUZZ_CHECK(frmr_due < 0, "no %s for control %02X (cause %02X)", reset_due ? "reset" : "FRMR", frmr_control,
                   frmr_due);
        FUZZ_CHECK(!xid_due && !test_due, "no answer to an %s command", xid_due ? "XID" : "TEST");
        FUZZ_CHECK(modem->mirrored.empty(), "the TNC left %zu frames the modem sent", modem->mirrored.size());
        FUZZ_CHECK(whole.empty(), "a frame the modem sent whole did not reach the TNC as sent");
        size_t fill = t->send_buffer_bytes();
        FUZZ_CHECK(fill <= tnc::SEND_BUFFER + tnc::SEND_RESERVE, "the send buffer holds %zu bytes", fill);
        FUZZ_CHECK(fill >= tnc::SEND_BUFFER || t->modem_inputs().cts, "CTS off with %zu bytes in the send buffer", fill);
        if (link().state() == LinkState::Disconnected) reset_numbers();
        state_seen = link().state();
    }

    // Time passes to target, the TNC woken at each deadline on the way (a
    // stalled modem is looked at every few milliseconds: after many such
    // wake-ups the rest of the way goes at once, as on a busy machine).
    void pass_to(uint64_t target) {
        support::run_clock(
            now, target, [&] { return t->next_deadline_us(); }, [&](uint64_t) { tick(); }, PASS_WAKEUPS_MAX);
    }

    void next_deadline() {
        uint64_t next = t->next_deadline_us();
        if (next == pc::NO_DEADLINE) return;
        now = std::max(now, next);
        tick();
    }

    // ---- the modem's stream to the TNC -------------------------------------------------

    // Bytes from the modem, as the line carries them.
    void modem_sends(const Bytes& bytes) {
        if (modem->up) modem->to_tnc.insert(modem->to_tnc.end(), bytes.begin(), bytes.end());
    }

    // An I frame the TNC may deliver (without a call it shows them all as
    // the monitor does).
    bool for_tnc_i_frame(const Frame& f) const {
        return f.kind() == Kind::I && tnc::mycall_set(settings()) && tnc::same_station(f.dest, settings().mycall);
    }

    // The bytes of a frame region (type byte and escaped frame) and its
    // closing FEND, an I frame for the TNC tagged on the way.
    void region(Bytes bytes, bool closed) {
        for (uint8_t& b : bytes)
            if (b == TAG) b = TAG + 1;
        if (closed && modem->up) {
            tnc::KissDecoder probe = modem->mirror;
            for (uint8_t b : modem->to_tnc) probe.feed(b);
            for (uint8_t b : bytes) probe.feed(b);
            if (probe.feed(tnc::FEND)) {
                Frame f;
                if (link().decode(probe.frame(), &f) && for_tnc_i_frame(f)) {
                    std::optional<Bytes> with_tag = tagged(f);
                    if (with_tag) {
                        bytes = *with_tag;
                    } else {
                        bytes.insert(bytes.end(), {tnc::FESC, 0x00});   // broken: the TNC drops it
                    }
                }
            // (the tag's own byte is the one byte of it that must stay)
            }
        }
        if (closed) bytes.push_back(tnc::FEND);
        modem_sends(bytes);
    }

    // The I frame with a tag ahead of its text: the region that carries it.
    // Nothing when the frame with its tag reads as another (an I frame of
    // one control byte without its PID reads as one of two with a PID on
    // a link of modulo 128).
    std::optional<Bytes> tagged(Frame f) {
        PeerFrame p;
        p.ns = f.ns();
        for (uint8_t b : f.text())
            if (b != TAG && p.text.size() < tnc::INFO_MAX - TAG_SIZE) p.text += char(b);
        uint16_t number = next_number++;
        char head[TAG_SIZE + 1];
        std::snprintf(head, sizeof head, "%c%02X%04X", TAG, p.ns, number);
        std::string info = std::string(head, TAG_SIZE) + p.text;
        f.set_text(std::span(reinterpret_cast<const uint8_t*>(info.data()), info.size()));
        Bytes wire, out;
        tnc::encode_frame(f, &wire);
        Frame as_read;
        if (!link().decode(wire, &as_read) || !for_tnc_i_frame(as_read) || as_read.ns() != p.ns ||
            as_read.info_length != f.info_length || as_read.info[0] != TAG)
            return std::nullopt;
        peer_frames[number] = p;
        tnc::kiss_encode(tnc::KISS_DATA, wire, &out);
        whole.push_back(wire);
        return Bytes(out.begin() + 1, out.end() - 1);   // between the FENDs
    }

    // A FEND from the modem. The frame it ends, if an I frame for the TNC
    // (the tail of a stream cut short and the next frame's FEND), is broken
    // first with a bad escape: it carries no tag.
    void fend() {
        if (modem->up) {
            tnc::KissDecoder probe = modem->mirror;
            for (uint8_t b : modem->to_tnc) probe.feed(b);
            if (probe.feed(tnc::FEND)) {
                Frame f;
                if (link().decode(probe.frame(), &f) && for_tnc_i_frame(f)) modem_sends({tnc::FESC, 0x00});
            }
        }
        modem_sends({tnc::FEND});
    }

    // A frame the modem sends whole, FEND first.
    void send_frame(const Frame& f) {
        fend();
        Bytes out;
        std::optional<Bytes> with_tag;
        if (modem->up && for_tnc_i_frame(f) && (with_tag = tagged(f))) {
            out = *with_tag;
        } else {
            Bytes wire;
            tnc::encode_frame(f, &wire);
            tnc::kiss_encode(tnc::KISS_DATA, wire, &out);
            out = Bytes(out.begin() + 1, out.end() - 1);
            if (modem->up) whole.push_back(wire);
        }
        out.push_back(tnc::FEND);
        modem_sends(out);
        tick();
    }

    // ---- the peer ------------------------------------------------------------------------

    // The link's station, or the usual peer while there is no link.
    tnc::Path peer_path() const {
        tnc::Path p;
        if (link().state() != LinkState::Disconnected) {
            p = link().path();
        } else {
            p.dest = call(PEER_CALL);
        }
        return p;
    }

    // A frame from the station at the far end of path (as the TNC sends
    // to it), back along the path, every digipeater done, numbered as the
    // link's version numbers them.
    Frame from_peer(const tnc::Path& path, bool command, Kind kind, bool pf, uint8_t nr = 0, uint8_t ns = 0) const {
        Frame f;
        f.src = path.dest;
        f.src.flag = !command;
        f.dest = settings().mycall;
        f.dest.flag = command;
        f.digi_count = path.digi_count;
        for (size_t i = 0; i < path.digi_count; ++i) {
            f.digis[i] = path.digis[path.digi_count - 1 - i];
            f.digis[i].flag = true;
        }
        f.set_control(kind, pf, nr, ns, link().extended() && link().state() != LinkState::Disconnected);
        return f;
    }

    // kind (low nibble), flags: bit 0 P/F, bit 1 a response, bit 2 a wrong
    // N(R), bit 3 a wrong N(S), bits 5-7 the wrong number; the I frame's text.
    void peer_frame(fuzz::Input& in) {
        uint8_t kind = in.byte() & 0x0F, flags = in.byte();
        bool pf = flags & 1, command = !(flags & 2);
        uint8_t wrong = uint8_t(flags >> 5);
        uint8_t nr = flags & 4 ? wrong : peer_vr;
        uint8_t ns = flags & 8 ? mod(vr + 1 + wrong) : vr;
        static constexpr Kind kinds[] = {Kind::RR,  Kind::RNR, Kind::REJ,  Kind::I,     Kind::SABM,
                                         Kind::DISC, Kind::DM, Kind::UA,   Kind::FRMR,  Kind::UI,
                                         Kind::SABME, Kind::SREJ, Kind::XID, Kind::TEST};
        Kind k = kinds[kind % std::size(kinds)];
        if (k == Kind::I) command = true;
        Frame f = from_peer(peer_path(), command, k, pf, nr, ns);
        std::string_view text = in.rest();
        if (k == Kind::I || k == Kind::UI || k == Kind::FRMR || k == Kind::XID || k == Kind::TEST)
            f.set_text(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        for (size_t i = 0; i < f.info_length; ++i)
            if (f.info[i] == TAG) f.info[i] = TAG + 1;
        send_frame(f);
    }

    // A station that answers as AX.25 says: every frame it hears from the
    // TNC, in turn.
    void answer() {
        std::deque<Frame> heard;
        heard.swap(peer_inbox);
        for (const Frame& f : heard) {
            if (!tnc::same_station(f.src, settings().mycall)) continue;
            tnc::Path back;
            back.dest = f.dest;
            back.digi_count = f.digi_count;
            for (size_t i = 0; i < f.digi_count; ++i) back.digis[i] = f.digis[i];
            bool pf = f.pf();
            bool command = f.dest.flag;
            switch (f.kind()) {
            case Kind::I:
                if (f.ns() == peer_vr) peer_vr = mod(peer_vr + 1);
                send_frame(from_peer(back, false, Kind::RR, pf, peer_vr));
                break;
            case Kind::RR:
            case Kind::RNR:
            case Kind::REJ:
                if (command && pf) send_frame(from_peer(back, false, Kind::RR, true, peer_vr));
                break;
            case Kind::SABM:
            case Kind::SABME:
            case Kind::DISC: send_frame(from_peer(back, false, Kind::UA, pf)); break;
            case Kind::FRMR: send_frame(from_peer(back, true, Kind::SABM, true)); break;
            case Kind::XID:
                // agreed as offered
                if (command) {
                    Frame x = from_peer(back, false, Kind::XID, true);
                    x.set_text(f.text());
                    send_frame(x);
                }
                break;
            default: break;
            }
        }
    }

    // Nothing left for the link to do: everything sent acknowledged (a
    // line the operator has not ended yet aside), or no link.
    bool settled() const {
        const tnc::Link& l = link();
        if (!typing.empty() || !peer_inbox.empty()) return false;
        if (l.state() == LinkState::Disconnected) return true;
        return l.state() == LinkState::Connected && !l.peer_busy() && l.unacked_bytes() == 0 &&
               t->send_buffer_bytes() <= tnc::INFO_MAX;
    }

    void end() {
        ending = true;
        line(true);
        modem->ready = true;
        t->set_modem_outputs(true, true);
        fend();
        tick();
        uint64_t limit = now + HOUR_US;
        for (int round = 0; round < END_ROUNDS && now <= limit; ++round) {
            answer();
            if (settled()) break;
            if (peer_inbox.empty()) next_deadline();
        }
        FUZZ_CHECK(settled(), "the link does not settle with a peer that answers: state %d, %zu bytes unacknowledged, "
                              "%zu in the buffer, %zu to type",
                   int(link().state()), link().unacked_bytes(), t->send_buffer_bytes(), typing.size());
        FUZZ_CHECK(!gave_up, "the TNC gave up on a peer that answered");
    }

    // ---- the input -------------------------------------------------------------------------

    void act(uint8_t action, fuzz::Input in) {
        switch (action) {
        case TYPE: {
            std::string_view bytes = in.rest();
            typing.insert(typing.end(), bytes.begin(), bytes.end());
            tick();
            return;
        }
        case PASS: {
            if (in.empty()) {
                next_deadline();
                return;
            }
            uint64_t ms = in.byte();
            ms |= uint64_t(in.byte()) << 8;
            ms |= uint64_t(in.byte()) << 16;
            pass_to(now + ms * 1000);
            return;
        }
        case CUT: {
            std::string_view bytes = in.rest();
            Bytes b(bytes.begin(), bytes.end());
            for (uint8_t& x : b)
                if (x == TAG) x = TAG + 1;
            modem_sends(b);
            tick();
            line(false);
            return;
        }
        case LINE: line(in.byte() & 1); return;
        case FLOW:
            modem->ready = in.byte() & 1;
            tick();
            return;
        case DTR:
            t->set_modem_outputs(in.byte() & 1, true);
            tick();
            return;
        case PEER: peer_frame(in); return;
        case ANSWER: {
            int rounds = in.empty() ? 1 : in.byte();
            for (int i = 0; i < rounds; ++i) {
                answer();
                if (peer_inbox.empty()) next_deadline();
            }
            return;
        }
        default: tick(); return;
        }
    }

    void line(bool up) {
        if (up == modem->up) return;
        modem->set_up(up);
        if (!up) whole.clear();   // on its way when the line went
        tick();
    }

    // The channel saw the line go or come: what waited for the modem went
    // with it, and so did a frame half sent; a line that comes up gets the
    // timing first.
    void line_seen(bool up) {
        to_wire.clear();
        to_wire_extended.clear();
        wire_bytes = 0;
        wire_in_frame = wire_escape = false;
        wire_frame.clear();
        timing_due = up ? 4 : 0;
        const tnc::Settings& s = settings();
        timing = {s.txdelay, s.persist, s.slottime, int(s.fulldup)};
    }

    void run(const uint8_t* data, size_t size) {
        t->set_modem_outputs(true, true);
        tick();
        Bytes current;
        bool after_fend = false;
        for (size_t i = 0; i < size; ++i) {
            uint8_t b = data[i];
            if (b != tnc::FEND) {
                current.push_back(b);
                continue;
            }
            if (after_fend && !current.empty() && (current[0] & 0xF0) == ACTION_PORT) {
                Bytes content = unescape(current);
                act(uint8_t(current[0] & 0x0F), fuzz::Input(content.data() + 1, content.size() - 1));
                fend();
            } else {
                region(current, true);
                tick();
            }
            after_fend = true;
            current.clear();
        }
        if (!current.empty()) {
            region(current, false);
            tick();
        }
        end();
    }

    static Bytes unescape(const Bytes& in) {
        Bytes out;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] == tnc::FESC && i + 1 < in.size()) {
                ++i;
                out.push_back(in[i] == tnc::TFEND ? tnc::FEND : in[i] == tnc::TFESC ? tnc::FESC : in[i]);
            } else {
                out.push_back(in[i]);
            }
        }
        return out;
    }
};

void ModemLine::line_seen(bool up) { run_.line_seen(up); }

void ModemLine::send_bytes(const uint8_t* bytes, size_t count) {
    FUZZ_CHECK(up && ready, "the TNC wrote to a modem line that %s", up ? "was not ready" : "was down");
    run_.wire(bytes, count);
}

uint64_t WatchedChannel::transmit(std::span<const uint8_t> frame, uint64_t now) {
    attach_inner();
    run_.sent(frame);
    return inner_->transmit(frame, now);
}

void WatchedChannel::transmit_aside(std::span<const uint8_t> frame, uint64_t now) {
    attach_inner();
    run_.sent(frame);
    inner_->transmit_aside(frame, now);
}

bool WatchedChannel::take_heard(std::vector<uint8_t>* frame) {
    if (!inner_->take_heard(frame)) return false;
    run_.heard(*frame);
    return true;
}

}  // namespace

// A few minutes of a link's life.
FUZZ_DEFAULT_FLAGS("-max_len=4096")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run run;
    auto modem = std::make_unique<ModemLine>(run);
    run.modem = modem.get();
    tnc::Settings defaults;
    defaults.mycall = call(MYCALL);
    auto channel = std::make_unique<WatchedChannel>(tnc::make_kiss_channel(std::move(modem), "fuzz"), run);
    run.t = std::make_unique<tnc::Tnc>(std::move(channel), defaults, "");
    run.run(data, size);
    return 0;
}
