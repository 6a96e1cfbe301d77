// One AX.25 connection as a simple TNC keeps it: one link at a time, set
// up by SABME or SABM and UA, ended by DISC and UA (or DM), I frames in a
// window acknowledged by RR, RNR, REJ and SREJ, lost frames recovered by
// REJ or SREJ and by polling when T1 runs out, an idle link checked when
// T3 runs out, a second caller told DM (busy).
//
// Two versions of the protocol in one machine. Version 2.2 (modulo 128,
// SABME): a window of up to 127 frames, the parameters agreed by XID,
// selective reject, T1 following the measured round trip, and no FRMR
// (errors reset the link). Version 2.0 (modulo 8, SABM) as a TNC-2 speaks
// it, for the stations that need it: a call goes out as SABME and falls
// back to SABM when the station answers DM or FRMR, or nothing after
// SABME_TRIES; with AX25V22 OFF it is 2.0 only, calls and answers alike.
//
// Timers run on the clock the caller passes (the machine's). T1 is FRACK
// seconds per hop (2 x digipeaters + 1), counted from the moment the last
// of the link's own frames will have left the modem, as the user reports
// it; what goes out for other stations never holds it back. The modem
// never says when a frame has left, but each acknowledgement proves the
// frames before it gone: what is still unacknowledged needs no more than
// its own air time from then, at the pace the acknowledgements show (never
// taken slower than AIR_BIT_RATE), and the user's clock is told so.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "platform/tnc/air.h"
#include "platform/tnc/frame.h"
#include "platform/tnc/settings.h"

namespace tnc {

// What the far station needs after a lone I frame: an RR, sent after a
// moment without frames from it, so that a burst is acknowledged once, after
// its last frame (longer than a full frame takes at 1200 bit/s).
constexpr uint64_t LINK_T2_US = 1'500'000;
// How long an idle link goes before it is checked with a poll.
constexpr uint64_t LINK_T3_US = 180'000'000;
// SABMEs sent before a call falls back to SABM: a TNC-2 that ignores them
// costs one T1 more than a call as it knows it.
constexpr int SABME_TRIES = 2;
// XID commands sent before the peer is taken to have the defaults.
constexpr int XID_TRIES = 2;
// In modulo 128 the round trip sets T1: twice the smoothed measure, at
// least this much a hop, at most FRACK a hop.
constexpr uint64_t LINK_T1_MIN_US = 1'000'000;
// The window of a version 2.2 link until XID says otherwise.
constexpr int WINDOW_DEFAULT_128 = 32;
// A frame held for SREJ is at most this far ahead of the next one due:
// further on, with 128 numbers, it could be an old one sent again.
constexpr uint8_t HOLD_AHEAD_MAX = 63;

enum class LinkState : uint8_t {
    Disconnected,
    Connecting,    // SABM or SABME sent, waiting for UA
    Connected,
    Recovery,      // T1 ran out: polled, waiting for the answer with F
    Releasing,     // DISC sent, waiting for UA
    FrameReject,   // FRMR sent (version 2.0 only), waiting for the far end to reset or leave
};

enum class LinkEnd : uint8_t {
    Asked,     // the operator ended it
    ByPeer,    // DISC or DM from the far end
    Retries,   // no answer after RETRY tries
    Busy,      // the station called answered DM
};

struct Packet {
    std::array<uint8_t, INFO_MAX> data{};
    uint16_t length = 0;
    std::span<const uint8_t> bytes() const { return {data.data(), length}; }
};

class LinkUser {
public:
    virtual ~LinkUser() = default;
    // Puts one of the link's own frames on the air; returns when it will
    // have been sent, which is where T1 starts.
    virtual uint64_t transmit(const Frame& frame) = 0;
    // Puts a frame on the air that the link's timers do not wait for: an
    // answer to a station the link is not with.
    virtual void transmit_aside(const Frame& frame) = 0;
    // What the far station acknowledged shows where the link's frames are:
    // all will have left by until, and the channel carries at least
    // bit_rate. Returns when they will have left, as the channel now
    // reckons it: T1 counts from there.
    virtual uint64_t caught_up(uint64_t until, uint32_t bit_rate) = 0;
    // The next packet to send, if there is one.
    virtual bool next_packet(Packet* out) = 0;
    virtual void link_up(bool incoming) = 0;
    virtual void link_down(LinkEnd why) = 0;
    // Information that arrived in sequence.
    virtual void link_data(std::span<const uint8_t> bytes) = 0;
};

// What was agreed with the far end: DISPLAY shows it.
struct LinkTerms {
    bool extended = false;        // version 2.2, modulo 128
    bool peer_refused_22 = false; // called with SABME, the station needed SABM
    bool xid_answered = false;    // the station took part in XID
    bool srej = false;            // selective reject in use
    int window = 0;               // I frames sent before an acknowledgement
    int n1 = 0;                   // the longest information field the station takes
};

class Link {
public:
    Link(const Settings& settings, LinkUser& user) : settings_(settings), user_(user) {}

    // Calls the station on the path; only while disconnected.
    void connect(const Path& to, uint64_t now);
    // While calling: gives up at once. While connected: sends DISC once
    // every packet has been acknowledged; asked again, at once.
    void disconnect(uint64_t now);
    // The user has a packet for next_packet.
    void kick(uint64_t now);
    // A frame addressed to this station whose path is done.
    void receive(const Frame& frame, uint64_t now);
    void tick(uint64_t now);
    uint64_t next_deadline() const;

    // The bytes of a frame as this link reads them: with two control bytes
    // when they come from its station on a modulo 128 link. False when
    // they are no frame at all.
    bool decode(std::span<const uint8_t> bytes, Frame* out) const;

    LinkState state() const { return state_; }
    bool connected() const { return state_ == LinkState::Connected || state_ == LinkState::Recovery; }
    const Path& path() const { return path_; }
    bool peer_busy() const { return peer_busy_; }
    bool disconnect_pending() const { return disconnect_pending_; }
    bool extended() const { return extended_; }
    LinkTerms terms() const;
    // The window in force: MAXFRAME on a 2.0 link, the agreed one on 2.2.
    int window() const;
    // Bytes of I frames sent and not yet acknowledged, or waiting to be sent again.
    size_t unacked_bytes() const;

private:
    enum FrmrCause : uint8_t { FRMR_W = 0x01, FRMR_X = 0x02, FRMR_Y = 0x04, FRMR_Z = 0x08 };

    uint8_t mask() const { return extended_ ? MODULO_128 - 1 : MODULO_8 - 1; }
    uint8_t after(uint8_t n) const { return uint8_t((n + 1) & mask()); }
    uint8_t outstanding() const { return uint8_t((sent_top_ - va_) & mask()); }

    Frame frame_to(const Path& path, bool command, Kind kind, bool pf, uint8_t nr = 0, uint8_t ns = 0) const;
    void send_u(Kind kind, bool command, bool pf);
    void send_s(Kind kind, bool command, bool pf, uint8_t nr);
    void send_rr(bool command, bool pf) { send_s(Kind::RR, command, pf, vr_); }
    void send_i(uint8_t ns);
    void send_frmr();
    void send_xid(bool command, bool pf);
    // DM to a command from a station the link is not with.
    void answer_dm(const Frame& f);
    void acknowledgement_sent();

    void call();
    void answer_disconnected(const Frame& f);
    void accept(const Frame& f);
    void in_connecting(const Frame& f);
    void fall_back(bool afresh);
    void in_link(const Frame& f);
    bool link_control(const Frame& f);
    void peer_reset(const Frame& f);
    void frmr_received();
    void in_releasing(const Frame& f);
    void info_frame(const Frame& f);
    void hold(const Frame& f, bool poll);
    void answer_poll();
    void supervisory(const Frame& f);
    void selective_reject(const Frame& f);
    void xid(const Frame& f);
    void start_xid();
    void end_xid(bool srej_ok);
    bool nr_valid(uint8_t nr) const;
    void acknowledge(uint8_t nr);
    void frames_left(uint8_t nr);
    void start_run();
    size_t sent_size(uint8_t ns) const;
    void link_error(const Frame& f, uint8_t cause);
    void frame_reject(const Frame& f, uint8_t cause);
    void reestablish(bool extended);
    void reset_sequence();
    void set_version(bool extended);
    void release();
    void pump();
    void poll();
    void give_up();
    void down(LinkEnd why);
    void start_t1();
    void stop_t1(bool measured);
    uint64_t t1_length() const;
    int retries() const;
    size_t hops() const { return 2 * size_t(path_.digi_count) + 1; }

    const Settings& settings_;
    LinkUser& user_;
    LinkState state_ = LinkState::Disconnected;
    Path path_;
    uint64_t now_ = 0;
    uint64_t last_left_ = 0;   // when the last of the link's frames will have left
    // The pace the acknowledgements show: the air bits of the I frames
    // handed over since run_from_ that have left, over the time since. The
    // modem sent them no slower. A run starts when nothing is outstanding,
    // or after T1 ran out, whose wait says nothing of the modem.
    uint32_t air_rate_ = AIR_BIT_RATE;
    uint64_t run_from_ = 0;
    uint64_t run_bits_ = 0;
    std::bitset<MODULO_128> in_run_;   // handed over in the run, not yet counted
    bool run_spoiled_ = false;
    uint64_t t1_due_ = UINT64_MAX;
    uint64_t t1_from_ = 0;     // when T1 started counting
    uint64_t t2_due_ = UINT64_MAX;
    uint64_t t3_due_ = UINT64_MAX;
    uint64_t xid_due_ = UINT64_MAX;
    uint8_t vs_ = 0;           // N(S) of the next I frame to send
    uint8_t vr_ = 0;           // N(S) expected next
    uint8_t va_ = 0;           // oldest N(S) not acknowledged
    uint8_t sent_top_ = 0;     // one past the highest N(S) sent: vs_ is behind it while resending
    std::array<Packet, MODULO_128> sent_{};
    std::deque<Packet> resend_;   // unacknowledged when the link was reset: they go first
    int rc_ = 0;
    bool peer_busy_ = false;
    bool reject_ = false;      // REJ sent, not yet answered by the frame asked for
    bool ack_pending_ = false;
    int received_unacked_ = 0; // I frames taken since N(R) last went out
    bool disconnect_pending_ = false;
    bool resetting_ = false;   // SABM(E) sent on a link that was up: no new connect report
    std::array<uint8_t, 3> frmr_info_{};

    // Version 2.2.
    bool extended_ = false;    // modulo 128; while calling: SABME sent
    bool peer_refused_22_ = false;
    bool srej_ = false;
    int window_ = WINDOW_DEFAULT_128;
    int n1_ = INFO_MAX;
    int retries_ = 0;          // N2 agreed, 0: RETRY
    int ack_timer_ms_ = 0;     // T1 a hop agreed, 0: FRACK
    bool full_duplex_ = false;
    int xid_tries_ = 0;        // XID commands sent and not answered
    bool xid_answered_ = false;
    uint64_t srt_us_ = 0;      // smoothed round trip
    uint64_t t1v_us_ = 0;      // T1 in force
    std::array<Packet, MODULO_128> held_{};   // taken out of sequence, for SREJ
    std::bitset<MODULO_128> held_mask_;
    std::bitset<MODULO_128> srej_asked_;
};

}  // namespace tnc
