// One AX.25 version 2.0 connection, modulo 8, as a simple TNC keeps it:
// one link at a time, set up by SABM and UA, ended by DISC and UA (or DM),
// I frames in a window of MAXFRAME acknowledged by RR, RNR and REJ, lost
// frames recovered by REJ and by polling when T1 runs out, an idle link
// checked when T3 runs out, a second caller told DM (busy).
//
// Timers run on the clock the caller passes (the machine's). T1 is FRACK
// seconds per hop (2 x digipeaters + 1), counted from the moment the last
// of the link's own frames will have left the modem, as the user reports
// it; what goes out for other stations never holds it back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "platform/tnc/frame.h"
#include "platform/tnc/settings.h"

namespace tnc {

// What the far station needs after a lone I frame: an RR, sent after a
// moment without frames from it, so that a burst is acknowledged once, after
// its last frame (longer than a full frame takes at 1200 bit/s).
constexpr uint64_t LINK_T2_US = 1'500'000;
// How long an idle link goes before it is checked with a poll.
constexpr uint64_t LINK_T3_US = 180'000'000;

enum class LinkState : uint8_t {
    Disconnected,
    Connecting,    // SABM sent, waiting for UA
    Connected,
    Recovery,      // T1 ran out: polled, waiting for the answer with F
    Releasing,     // DISC sent, waiting for UA
    FrameReject,   // FRMR sent, waiting for the far end to reset or leave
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
    // The next packet to send, if there is one.
    virtual bool next_packet(Packet* out) = 0;
    virtual void link_up(bool incoming) = 0;
    virtual void link_down(LinkEnd why) = 0;
    // Information that arrived in sequence.
    virtual void link_data(std::span<const uint8_t> bytes) = 0;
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

    LinkState state() const { return state_; }
    bool connected() const { return state_ == LinkState::Connected || state_ == LinkState::Recovery; }
    const Path& path() const { return path_; }
    bool peer_busy() const { return peer_busy_; }
    bool disconnect_pending() const { return disconnect_pending_; }
    // Bytes of I frames sent and not yet acknowledged, or waiting to be sent again.
    size_t unacked_bytes() const;

private:
    enum FrmrCause : uint8_t { FRMR_W = 0x01, FRMR_X = 0x02, FRMR_Y = 0x04, FRMR_Z = 0x08 };

    Frame frame_to(const Path& path, bool command, uint8_t control) const;
    void send_ours(bool command, uint8_t control);
    // DM to a command from a station the link is not with.
    void answer_dm(const Frame& f);
    void send_i(uint8_t ns);
    void answer_disconnected(const Frame& f);
    void in_connecting(const Frame& f);
    void in_link(const Frame& f);
    void in_releasing(const Frame& f);
    void in_frame_reject(const Frame& f);
    void info_frame(const Frame& f);
    void supervisory(const Frame& f);
    bool nr_valid(uint8_t nr) const;
    void acknowledge(uint8_t nr);
    void frame_reject(const Frame& f, uint8_t cause);
    void reestablish();
    void reset_sequence();
    void release();
    void pump();
    void poll();
    void give_up();
    void down(LinkEnd why);
    void start_t1();
    uint64_t t1_length() const;
    uint8_t outstanding() const { return uint8_t((sent_top_ - va_) & 7); }

    const Settings& settings_;
    LinkUser& user_;
    LinkState state_ = LinkState::Disconnected;
    Path path_;
    uint64_t now_ = 0;
    uint64_t last_left_ = 0;   // when the last frame sent will have left
    uint64_t t1_due_ = UINT64_MAX;
    uint64_t t2_due_ = UINT64_MAX;
    uint64_t t3_due_ = UINT64_MAX;
    uint8_t vs_ = 0;           // N(S) of the next I frame to send
    uint8_t vr_ = 0;           // N(S) expected next
    uint8_t va_ = 0;           // oldest N(S) not acknowledged
    uint8_t sent_top_ = 0;     // one past the highest N(S) sent: vs_ is behind it while resending
    std::array<Packet, 8> sent_{};
    std::deque<Packet> resend_;   // unacknowledged when the link was reset: they go first
    int rc_ = 0;
    bool peer_busy_ = false;
    bool reject_ = false;      // REJ sent, not yet answered by the frame asked for
    bool ack_pending_ = false;
    bool disconnect_pending_ = false;
    bool resetting_ = false;   // SABM sent on a link that was up: no new connect report
    uint8_t frmr_info_[3] = {};
};

}  // namespace tnc
