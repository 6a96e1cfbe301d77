#include "platform/tnc/link.h"

#include <algorithm>

#include "platform/tnc/xid.h"

namespace tnc {

namespace {

constexpr uint64_t SECOND_US = 1'000'000;
constexpr uint64_t MS_US = 1'000;
constexpr uint64_t NEVER = UINT64_MAX;
// What an XID from the far end may set, as the settings may.
constexpr int ACK_TIMER_MIN_MS = 1'000;
constexpr int ACK_TIMER_MAX_MS = 15'000;
constexpr int RETRIES_MAX = 15;

// The way back to a station: its digipeaters in the reverse order, none
// of them repeated yet.
Path reply_path(const Frame& f) {
    Path p;
    p.dest = f.src;
    p.digi_count = f.digi_count;
    for (size_t i = 0; i < f.digi_count; ++i) {
        p.digis[i] = f.digis[f.digi_count - 1 - i];
        p.digis[i].flag = false;
    }
    return p;
}

// Frames that carry no information in the link's version of the protocol;
// XID and TEST carry it in version 2.2, and are unknown in 2.0.
bool info_not_allowed(const Frame& f, bool extended) {
    switch (f.kind()) {
    case Kind::I:
    case Kind::UI:
    case Kind::FRMR: return false;
    case Kind::XID:
    case Kind::TEST: return !extended && f.info_length != 0;
    default: return f.info_length != 0;
    }
}

template <typename T> T clamp_given(int value, T current, int low, int high) {
    return value > 0 ? T(std::clamp(value, low, high)) : current;
}

}  // namespace

// ---- the link's numbers and timers ------------------------------------------------

uint64_t Link::t1_length() const {
    uint64_t per_hop = ack_timer_ms_ > 0 ? uint64_t(ack_timer_ms_) * MS_US : uint64_t(settings_.frack) * SECOND_US;
    return per_hop * hops();
}

int Link::retries() const { return retries_ > 0 ? retries_ : settings_.retry; }

int Link::window() const { return extended_ ? std::min(window_, settings_.emaxframe) : settings_.maxframe; }

// On a 2.0 link T1 is FRACK a hop; on 2.2 it follows the round trip.
void Link::start_t1() {
    t1_from_ = std::max(now_, last_left_);
    t1_due_ = t1_from_ + (extended_ ? t1v_us_ : t1_length());
    t3_due_ = NEVER;
}

// T1 stopped by what it waited for: on a 2.2 link, how long that took is
// a measure of the round trip (not after a retry, whose answer may be to
// the first try).
void Link::stop_t1(bool measured) {
    if (extended_ && measured && rc_ == 0 && t1_due_ != NEVER) {
        uint64_t took = now_ > t1_from_ ? now_ - t1_from_ : 0;
        srt_us_ = (7 * srt_us_ + took) / 8;
        t1v_us_ = std::clamp(2 * srt_us_, LINK_T1_MIN_US * hops(), t1_length());
    }
    t1_due_ = NEVER;
}

uint64_t Link::next_deadline() const { return std::min({t1_due_, t2_due_, t3_due_, xid_due_}); }

size_t Link::sent_size(uint8_t ns) const { return i_frame_size(path_.digi_count, extended_, sent_[ns].length); }

// The far station has had the I frames before N(R) (or, asking for N(R)
// with SREJ, a later one): those have left the modem, and so has all that
// was handed over before them. What is still unacknowledged needs at most a
// key-up and its own air time; the clock, which runs ahead of a modem
// faster than the air it counts on, comes back to that.
void Link::frames_left(uint8_t nr) {
    bool counted = false;
    for (uint8_t i = va_; i != nr; i = after(i)) {
        if (!in_run_[i]) continue;
        in_run_.reset(i);
        run_bits_ += air_bits(sent_size(i));
        counted = true;
    }
    if (counted) {
        uint64_t took = now_ > run_from_ ? now_ - run_from_ : 0;
        uint64_t rate = took == 0 ? AIR_BIT_RATE_MAX : run_bits_ * SECOND_US / took;
        air_rate_ = uint32_t(std::clamp<uint64_t>(rate, AIR_BIT_RATE, AIR_BIT_RATE_MAX));
    }
    uint64_t still = 0;
    for (uint8_t i = nr; i != sent_top_; i = after(i)) still += air_time_us(sent_size(i), air_rate_);
    if (still > 0) still += keyup_us(settings_.txdelay);
    last_left_ = user_.caught_up(now_ + still, air_rate_);
}

void Link::start_run() {
    run_from_ = now_;
    run_bits_ = 0;
    in_run_.reset();
    run_spoiled_ = false;
}

size_t Link::unacked_bytes() const {
    size_t n = 0;
    for (uint8_t i = va_; i != sent_top_; i = after(i)) n += sent_[i].length;
    for (const Packet& p : resend_) n += p.length;
    return n;
}

LinkTerms Link::terms() const {
    LinkTerms t;
    t.extended = extended_;
    t.peer_refused_22 = peer_refused_22_;
    t.xid_answered = xid_answered_;
    t.srej = extended_ && srej_;
    t.window = window();
    t.n1 = n1_;
    return t;
}

bool Link::decode(std::span<const uint8_t> bytes, Frame* out) const {
    Frame basic, extended;
    bool as_basic = decode_frame(bytes, &basic);
    bool as_extended = decode_frame(bytes, &extended, true);
    const Frame* any = as_basic ? &basic : as_extended ? &extended : nullptr;
    if (!any) return false;
    if (state_ != LinkState::Disconnected && same_station(any->src, path_.dest)) {
        // the link's station: in the link's modulo, or not at all
        if (!(extended_ ? as_extended : as_basic)) return false;
        *out = extended_ ? extended : basic;
        return true;
    }
    // from aside as well as it reads (an I frame of 256 bytes in modulo 128 only so)
    *out = *any;
    return true;
}

// ---- sending --------------------------------------------------------------------

Frame Link::frame_to(const Path& path, bool command, Kind kind, bool pf, uint8_t nr, uint8_t ns) const {
    Frame f;
    f.dest = path.dest;
    f.dest.flag = command;
    f.src = settings_.mycall;
    f.src.flag = !command;
    f.digi_count = path.digi_count;
    for (size_t i = 0; i < path.digi_count; ++i) {
        f.digis[i] = path.digis[i];
        f.digis[i].flag = false;
    }
    f.set_control(kind, pf, nr, ns, extended_);
    return f;
}

void Link::send_u(Kind kind, bool command, bool pf) { last_left_ = user_.transmit(frame_to(path_, command, kind, pf)); }

// An S frame; all but an SREJ asking for a later frame carry V(R).
void Link::send_s(Kind kind, bool command, bool pf, uint8_t nr) {
    last_left_ = user_.transmit(frame_to(path_, command, kind, pf, nr));
    if (kind != Kind::SREJ || nr == vr_) acknowledgement_sent();
}

void Link::send_i(uint8_t ns) {
    Frame f = frame_to(path_, true, Kind::I, false, vr_, ns);
    f.set_text(sent_[ns].bytes());
    last_left_ = user_.transmit(f);
    acknowledgement_sent();   // the frame carries the acknowledgement
}

void Link::acknowledgement_sent() {
    ack_pending_ = false;
    t2_due_ = NEVER;
    received_unacked_ = 0;
}

void Link::send_frmr() {
    Frame frmr = frame_to(path_, false, Kind::FRMR, false);
    frmr.set_text(frmr_info_);
    last_left_ = user_.transmit(frmr);
}

void Link::answer_dm(const Frame& f) {
    if (f.command()) user_.transmit_aside(frame_to(reply_path(f), false, Kind::DM, f.pf()));
}

// ---- the operator's requests ---------------------------------------------------

void Link::connect(const Path& to, uint64_t now) {
    now_ = now;
    if (state_ != LinkState::Disconnected) return;
    path_ = to;
    peer_refused_22_ = false;
    set_version(settings_.ax25v22);
    reset_sequence();
    resend_.clear();
    disconnect_pending_ = false;
    resetting_ = false;
    rc_ = 0;
    state_ = LinkState::Connecting;
    call();
}

void Link::call() {
    send_u(extended_ ? Kind::SABME : Kind::SABM, true, true);
    start_t1();
}

void Link::disconnect(uint64_t now) {
    now_ = now;
    switch (state_) {
    case LinkState::Disconnected: return;
    case LinkState::Connecting:
        send_u(Kind::DISC, true, true);   // the call may have got through
        down(LinkEnd::Asked);
        return;
    case LinkState::Connected:
    case LinkState::Recovery:
        if (disconnect_pending_) {
            release();
        } else {
            disconnect_pending_ = true;
            pump();
        }
        return;
    case LinkState::Releasing: down(LinkEnd::Asked); return;
    case LinkState::FrameReject: release(); return;
    }
}

// tick() does not pump, so on a link where nothing is coming in, a packet that has just become
// ready goes out through this call.
void Link::kick(uint64_t now) {
    now_ = now;
    pump();
}

// ---- what comes in ---------------------------------------------------------------

void Link::receive(const Frame& f, uint64_t now) {
    now_ = now;
    if (!mycall_set(settings_) || f.kind() == Kind::UI) return;
    if (state_ == LinkState::Disconnected) {
        answer_disconnected(f);
        return;
    }
    if (!same_station(f.src, path_.dest)) {
        answer_dm(f);   // one link at a time: another caller is busy
        return;
    }
    if (numbered(f.kind()) && f.two_control_bytes() != extended_) return;   // numbered in another modulo
    switch (state_) {
    case LinkState::Disconnected: break;
    case LinkState::Connecting: in_connecting(f); break;
    case LinkState::Connected:
    case LinkState::Recovery: in_link(f); break;
    case LinkState::Releasing: in_releasing(f); break;
    case LinkState::FrameReject:
        if (f.kind() == Kind::SABM || f.kind() == Kind::SABME || f.kind() == Kind::DISC || f.kind() == Kind::DM ||
            f.kind() == Kind::FRMR)
            link_control(f);
        break;
    }
    if (connected()) pump();
}

// SABM, and SABME unless the TNC speaks 2.0 only, are taken while CONOK
// is on; DISC and any other command: not connected.
void Link::answer_disconnected(const Frame& f) {
    bool call = f.kind() == Kind::SABM || (f.kind() == Kind::SABME && settings_.ax25v22);
    if (call && settings_.conok) {
        accept(f);
        return;
    }
    answer_dm(f);
}

void Link::accept(const Frame& f) {
    path_ = reply_path(f);
    peer_refused_22_ = false;
    set_version(f.kind() == Kind::SABME);
    reset_sequence();
    resend_.clear();
    disconnect_pending_ = false;
    resetting_ = false;
    rc_ = 0;
    state_ = LinkState::Connected;
    send_u(Kind::UA, false, f.pf());
    t3_due_ = now_ + LINK_T3_US;
    user_.link_up(true);
    pump();
}

void Link::in_connecting(const Frame& f) {
    bool pf = f.pf();
    switch (f.kind()) {
    case Kind::UA: {
        frames_left(va_);   // the call has left, and all before it
        bool was_reset = resetting_;
        resetting_ = false;
        reset_sequence();
        state_ = LinkState::Connected;
        stop_t1(true);
        t3_due_ = now_ + LINK_T3_US;
        rc_ = 0;
        if (!was_reset) user_.link_up(false);
        if (extended_ && !was_reset) start_xid();
        return;
    }
    case Kind::DM:
        if (resetting_) {
            down(LinkEnd::ByPeer);
        } else if (extended_) {
            fall_back(true);   // a 2.0 station refuses SABME so, or a 2.2 one is busy: SABM tells
        } else {
            down(LinkEnd::Busy);
        }
        return;
    case Kind::FRMR:
        if (extended_) fall_back(true);   // SABME unknown there
        return;
    case Kind::SABM:   // both called at once
        send_u(Kind::UA, false, pf);
        if (extended_) set_version(false);   // it speaks 2.0 to us: the next try is SABM
        return;
    case Kind::SABME: send_u(extended_ ? Kind::UA : Kind::DM, false, pf); return;
    case Kind::DISC: send_u(Kind::DM, false, pf); return;
    default: return;
    }
}

// The station needs version 2.0: SABM from now on, afresh after a refusal
// (the station is there), in the same count after SABMEs that went unanswered.
void Link::fall_back(bool afresh) {
    set_version(false);
    peer_refused_22_ = true;
    if (afresh) rc_ = 0;
    call();
}

void Link::in_link(const Frame& f) {
    if (info_not_allowed(f, extended_)) {
        link_error(f, FRMR_W | FRMR_X);
        return;
    }
    switch (f.kind()) {
    case Kind::I: info_frame(f); return;
    case Kind::RR:
    case Kind::RNR:
    case Kind::REJ: supervisory(f); return;
    case Kind::SREJ:
        if (extended_) {
            selective_reject(f);
        } else {
            link_error(f, FRMR_W);
        }
        return;
    case Kind::XID:
        if (extended_) {
            xid(f);
        } else {
            link_error(f, FRMR_W);
        }
        return;
    case Kind::TEST:
        if (!extended_) {
            link_error(f, FRMR_W);
        } else if (f.command()) {
            Frame answer = frame_to(path_, false, Kind::TEST, f.pf());
            answer.set_text(f.text());
            last_left_ = user_.transmit(answer);
        }
        return;
    case Kind::SABM:
    case Kind::SABME:
    case Kind::DISC:
    case Kind::DM:
    case Kind::FRMR: link_control(f); return;
    case Kind::UA: return;   // nothing asked for one (a late answer to a SABM sent again)
    case Kind::UI:
    case Kind::Unknown: link_error(f, FRMR_W); return;
    }
}

// What ends or resets a link that is up, or waits after FRMR.
bool Link::link_control(const Frame& f) {
    switch (f.kind()) {
    case Kind::SABME:
        if (!settings_.ax25v22) {
            if (state_ != LinkState::FrameReject) link_error(f, FRMR_W);
            return true;
        }
        [[fallthrough]];
    case Kind::SABM: peer_reset(f); return true;
    case Kind::DISC:
        send_u(Kind::UA, false, f.pf());
        down(LinkEnd::ByPeer);
        return true;
    case Kind::DM: down(LinkEnd::ByPeer); return true;
    case Kind::FRMR: frmr_received(); return true;
    default: return false;
    }
}

// The far end started over, in the version its frame names: what it had
// not acknowledged goes again.
void Link::peer_reset(const Frame& f) {
    send_u(Kind::UA, false, f.pf());
    reset_sequence();
    bool extended = f.kind() == Kind::SABME;
    if (extended != extended_) set_version(extended);
    state_ = LinkState::Connected;
    t1_due_ = NEVER;
    t3_due_ = now_ + LINK_T3_US;
}

// FRMR answering our XID: a station that does not know it has the
// defaults, REJ among them. Any other FRMR comes from a station of version
// 2.0 (2.2 sends none): the link is set up again with SABM.
void Link::frmr_received() {
    if (extended_ && xid_tries_ > 0) {
        end_xid(false);
        return;
    }
    reestablish(false);
}

void Link::info_frame(const Frame& f) {
    uint8_t nr = f.nr();
    uint8_t ns = f.ns();
    bool poll = f.pf();
    if (!nr_valid(nr)) {
        link_error(f, FRMR_Z);
        return;
    }
    frames_left(nr);
    if (ns == vr_) {
        vr_ = after(vr_);
        reject_ = false;
        srej_asked_.reset(ns);
        user_.link_data(f.text());
        int taken = 1;
        // the frames held behind it follow it
        for (; held_mask_[vr_]; vr_ = after(vr_), ++taken) {
            held_mask_.reset(vr_);
            srej_asked_.reset(vr_);
            user_.link_data(held_[vr_].bytes());
        }
        received_unacked_ += taken;
        // on a 2.2 link a window's worth (half of it on a full duplex
        // channel, so that the sender never stops) is acknowledged at once
        int ack_every = settings_.fulldup ? std::max(1, window() / 2) : window();
        if (poll) {
            answer_poll();
        } else if (extended_ && received_unacked_ >= ack_every) {
            send_rr(false, false);
        } else {
            ack_pending_ = true;
            t2_due_ = now_ + LINK_T2_US;   // a burst is answered after its last frame
        }
    } else if (extended_ && srej_) {
        if (uint8_t((ns - vr_) & mask()) <= HOLD_AHEAD_MAX) {
            hold(f, poll);
        } else if (poll) {
            answer_poll();   // sent again, and had: nothing is asked for
        }
    } else if (!reject_) {
        // out of sequence: thrown away, and the first missing one asked for once
        reject_ = true;
        send_s(Kind::REJ, false, poll, vr_);
    } else if (poll) {
        send_rr(false, true);
    }
    acknowledge(nr);
}

// Selective reject: a frame ahead of the one due is kept, and each frame
// missing before it is asked for once (the first with F, which
// acknowledges what came before it).
void Link::hold(const Frame& f, bool poll) {
    uint8_t ns = f.ns();
    if (!held_mask_[ns]) {
        std::span<const uint8_t> text = f.text();
        std::copy(text.begin(), text.end(), held_[ns].data.begin());
        held_[ns].length = uint16_t(text.size());
        held_mask_.set(ns);
    }
    for (uint8_t n = vr_; n != ns; n = after(n)) {
        if (held_mask_[n] || srej_asked_[n]) continue;
        srej_asked_.set(n);
        send_s(Kind::SREJ, false, n == vr_, n);
    }
    if (poll) answer_poll();
}

// The answer to a poll: RR with F, or on a 2.2 link that holds frames, an
// SREJ with F for the first frame missing and one for each other.
void Link::answer_poll() {
    if (!(extended_ && srej_ && held_mask_.any())) {
        send_rr(false, true);
        return;
    }
    uint8_t last = vr_;
    for (uint8_t n = vr_, i = 0; i <= HOLD_AHEAD_MAX; n = after(n), ++i)
        if (held_mask_[n]) last = n;
    for (uint8_t n = vr_; n != last; n = after(n)) {
        if (held_mask_[n]) continue;
        srej_asked_.set(n);
        send_s(Kind::SREJ, false, n == vr_, n);
    }
}

void Link::supervisory(const Frame& f) {
    uint8_t nr = f.nr();
    bool pf = f.pf();
    if (!nr_valid(nr)) {
        link_error(f, FRMR_Z);
        return;
    }
    frames_left(nr);
    peer_busy_ = f.kind() == Kind::RNR;
    if (f.command() && pf) answer_poll();
    if (state_ == LinkState::Recovery && !f.command() && pf) {
        // the answer to our poll: resend whatever it has not had
        va_ = nr;
        vs_ = nr;
        stop_t1(false);
        if (peer_busy_) {
            rc_ = 0;   // a busy station that answers is never given up
            start_t1();
            return;
        }
        state_ = LinkState::Connected;
        rc_ = 0;
        if (outstanding() != 0) {
            start_t1();
        } else {
            t3_due_ = now_ + LINK_T3_US;
        }
        return;
    }
    acknowledge(nr);
    if (state_ == LinkState::Connected && f.kind() == Kind::REJ) vs_ = va_;
    if (state_ == LinkState::Connected && peer_busy_ && t1_due_ == NEVER) start_t1();
}

// SREJ (2.2, a response): the one frame N(R) goes again, and with F what
// came before it is acknowledged. In recovery only one with F counts: it
// is the answer to the poll, which says what goes again.
void Link::selective_reject(const Frame& f) {
    uint8_t nr = f.nr();
    bool pf = f.pf();
    if (!nr_valid(nr)) {
        link_error(f, FRMR_Z);
        return;
    }
    frames_left(nr);
    peer_busy_ = false;
    if (state_ == LinkState::Recovery) {
        if (!pf) return;   // the answer to the poll will say what goes again
        va_ = nr;
        if (uint8_t((vs_ - va_) & mask()) > outstanding()) vs_ = va_;
        stop_t1(false);
        state_ = LinkState::Connected;
        rc_ = 0;
    } else if (pf) {
        acknowledge(nr);
    }
    if (nr == sent_top_) return;   // all it has asked for has been had
    Frame again = frame_to(path_, true, Kind::I, false, vr_, nr);
    again.set_text(sent_[nr].bytes());
    last_left_ = user_.transmit(again);
    acknowledgement_sent();
    start_t1();
}

bool Link::nr_valid(uint8_t nr) const { return ((nr - va_) & mask()) <= outstanding(); }

void Link::acknowledge(uint8_t nr) {
    if (nr == va_) return;
    uint8_t old_va = va_;
    if (((vs_ - old_va) & mask()) < ((nr - old_va) & mask())) vs_ = nr;
    va_ = nr;
    if (state_ != LinkState::Connected) return;   // in recovery only the answer to the poll counts
    if (va_ == sent_top_ && !peer_busy_) {
        stop_t1(true);
        t3_due_ = now_ + LINK_T3_US;
    } else {
        start_t1();
    }
}

// A frame the link cannot take: FRMR on a 2.0 link; version 2.2 sends no
// FRMR and sets the link up again instead.
void Link::link_error(const Frame& f, uint8_t cause) {
    if (extended_) {
        reestablish(true);
    } else {
        frame_reject(f, cause);
    }
}

void Link::frame_reject(const Frame& f, uint8_t cause) {
    frmr_info_[0] = f.control;
    frmr_info_[1] = uint8_t((vr_ << 5) | (f.command() ? 0 : 0x10) | (vs_ << 1));
    frmr_info_[2] = cause;
    send_frmr();
    state_ = LinkState::FrameReject;
    rc_ = 0;
    t2_due_ = NEVER;
    start_t1();
}

void Link::in_releasing(const Frame& f) {
    bool pf = f.pf();
    switch (f.kind()) {
    case Kind::UA:
    case Kind::DM: down(LinkEnd::Asked); return;
    case Kind::DISC:
        send_u(Kind::UA, false, pf);
        down(LinkEnd::Asked);
        return;
    default:
        if (f.command()) send_u(Kind::DM, false, pf);
        return;
    }
}

// ---- XID ---------------------------------------------------------------------------

// What this station offers: what it takes, and the timing it would use.
void Link::start_xid() {
    xid_tries_ = 1;
    send_xid(true, true);
}

void Link::send_xid(bool command, bool pf) {
    XidParameters p;
    p.classes_given = p.functions_given = true;
    p.modulo_128 = extended_;
    if (command) {
        p.full_duplex = settings_.fulldup;
        p.rej = p.srej = true;
        p.i_field_rx = int(INFO_MAX);
        p.window_rx = settings_.emaxframe;
        p.ack_timer_ms = settings_.frack * 1000;
        p.retries = settings_.retry;
    } else {
        p.full_duplex = full_duplex_;
        p.rej = !srej_;
        p.srej = srej_;
        p.i_field_rx = n1_;
        p.window_rx = window_;
        p.ack_timer_ms = ack_timer_ms_ > 0 ? ack_timer_ms_ : settings_.frack * 1000;
        p.retries = retries();
    }
    Frame f = frame_to(path_, command, Kind::XID, pf);
    std::vector<uint8_t> info = encode_xid(p);
    f.set_text(info);
    last_left_ = user_.transmit(f);
    if (command) xid_due_ = std::max(now_, last_left_) + t1v_us_;
}

// As called station the response says what both use: the lesser window
// and field, the longer timer and more retries, SREJ if it offered it; as
// caller the response is taken as it stands, within what the settings allow.
void Link::xid(const Frame& f) {
    XidParameters p;
    if (!decode_xid(f.text(), &p)) p = XidParameters{};   // nothing it says is taken; still an answer
    if (f.command()) {
        if (!f.pf()) return;   // an XID command always polls
        if (p.classes_given) full_duplex_ = p.full_duplex && settings_.fulldup;
        if (p.functions_given) srej_ = p.srej;
        window_ = std::min(clamp_given(p.window_rx, window_, 1, MODULO_128 - 1), settings_.emaxframe);
        n1_ = std::min(clamp_given(p.i_field_rx, n1_, 1, int(INFO_MAX)), int(INFO_MAX));
        ack_timer_ms_ = std::max(clamp_given(p.ack_timer_ms, ack_timer_ms_, ACK_TIMER_MIN_MS, ACK_TIMER_MAX_MS),
                                 settings_.frack * 1000);
        retries_ = std::max(clamp_given(p.retries, retries_, 1, RETRIES_MAX), settings_.retry);
        xid_answered_ = true;
        send_xid(false, f.pf());
    } else if (xid_tries_ > 0) {
        if (p.classes_given) full_duplex_ = p.full_duplex;
        if (p.functions_given) srej_ = p.srej;
        window_ = clamp_given(p.window_rx, window_, 1, MODULO_128 - 1);
        n1_ = clamp_given(p.i_field_rx, n1_, 1, int(INFO_MAX));
        ack_timer_ms_ = clamp_given(p.ack_timer_ms, ack_timer_ms_, ACK_TIMER_MIN_MS, ACK_TIMER_MAX_MS);
        retries_ = clamp_given(p.retries, retries_, 1, RETRIES_MAX);
        xid_answered_ = true;
        end_xid(srej_);
    }
    t1v_us_ = std::min(t1v_us_, t1_length());
}

// No more XID: what was agreed stands, or the defaults; SREJ only when
// the station is known to take it.
void Link::end_xid(bool srej_ok) {
    xid_tries_ = 0;
    xid_due_ = NEVER;
    if (!srej_ok) srej_ = false;
}

// ---- sending I frames --------------------------------------------------------------

// The sequence starts at 0; I frames not acknowledged go again first.
void Link::reset_sequence() {
    std::deque<Packet> again;
    for (uint8_t i = va_; i != sent_top_; i = after(i)) again.push_back(sent_[i]);
    resend_.insert(resend_.begin(), again.begin(), again.end());
    vs_ = vr_ = va_ = sent_top_ = 0;
    in_run_.reset();
    peer_busy_ = false;
    reject_ = false;
    held_mask_.reset();
    srej_asked_.reset();
    acknowledgement_sent();
}

// The version of the protocol and its defaults; 2.2 agrees on more by XID.
void Link::set_version(bool extended) {
    extended_ = extended;
    srej_ = extended;
    window_ = WINDOW_DEFAULT_128;
    n1_ = int(INFO_MAX);
    retries_ = 0;
    ack_timer_ms_ = 0;
    full_duplex_ = false;
    xid_tries_ = 0;
    xid_due_ = NEVER;
    xid_answered_ = false;
    t1v_us_ = t1_length();
    srt_us_ = t1v_us_ / 2;
}

void Link::reestablish(bool extended) {
    reset_sequence();
    if (extended != extended_) set_version(extended);
    resetting_ = true;
    rc_ = 0;
    state_ = LinkState::Connecting;
    call();
}

void Link::release() {
    sent_top_ = va_;   // nothing more is sent or resent
    resend_.clear();
    disconnect_pending_ = false;
    rc_ = 0;
    state_ = LinkState::Releasing;
    t2_due_ = NEVER;
    send_u(Kind::DISC, true, true);
    start_t1();
}

// Sends what the window and the far end allow: frames to resend first
// (they are in the window already, however full it is), then new packets
// while it has room; then the pending disconnect once all is acknowledged.
// A packet longer than the station takes (XID said so) goes in pieces.
void Link::pump() {
    while (state_ == LinkState::Connected && !peer_busy_) {
        if (vs_ == sent_top_) {
            if (outstanding() >= window()) break;
            Packet next;
            if (!resend_.empty()) {
                next = resend_.front();
                resend_.pop_front();
            } else if (!user_.next_packet(&next)) {
                break;
            }
            if (next.length > n1_) {
                Packet rest;
                rest.length = uint16_t(next.length - n1_);
                std::copy_n(next.data.begin() + n1_, rest.length, rest.data.begin());
                resend_.push_front(rest);
                next.length = uint16_t(n1_);
            }
            if (outstanding() == 0 || run_spoiled_) start_run();
            sent_[vs_] = next;
            in_run_.set(vs_);
            sent_top_ = after(sent_top_);
        }
        send_i(vs_);
        vs_ = after(vs_);
        start_t1();
    }
    // frames waiting to go again (after REJ) while the window is shut go when it opens
    if (state_ == LinkState::Connected && disconnect_pending_ && outstanding() == 0 && resend_.empty()) {
        Packet more;
        if (!user_.next_packet(&more)) {
            release();
        } else {
            resend_.push_front(more);   // came after all: it goes first
            pump();
        }
    }
}

void Link::poll() {
    run_spoiled_ = true;
    send_rr(true, true);
    state_ = LinkState::Recovery;
    start_t1();
}

void Link::give_up() {
    send_u(Kind::DISC, true, true);   // in case it hears us but we do not hear it
    down(LinkEnd::Retries);
}

void Link::down(LinkEnd why) {
    state_ = LinkState::Disconnected;
    t1_due_ = t2_due_ = t3_due_ = xid_due_ = NEVER;
    vs_ = vr_ = va_ = sent_top_ = 0;
    in_run_.reset();
    resend_.clear();
    held_mask_.reset();
    srej_asked_.reset();
    xid_tries_ = 0;
    received_unacked_ = 0;
    peer_busy_ = reject_ = ack_pending_ = disconnect_pending_ = resetting_ = false;
    user_.link_down(why);
}

// ---- timers ------------------------------------------------------------------------

void Link::tick(uint64_t now) {
    now_ = now;
    if (now >= t2_due_) {
        t2_due_ = NEVER;
        if (ack_pending_ && connected()) send_rr(false, false);
    }
    if (now >= xid_due_) {
        xid_due_ = NEVER;
        if (connected() && xid_tries_ > 0) {
            if (xid_tries_ >= XID_TRIES) {
                end_xid(true);   // no answer: the defaults
            } else {
                ++xid_tries_;
                send_xid(true, true);
            }
        }
    }
    if (now >= t1_due_) {
        t1_due_ = NEVER;
        if (extended_) t1v_us_ = std::min(2 * t1v_us_, t1_length());
        switch (state_) {
        case LinkState::Disconnected: break;
        case LinkState::Connecting:
            if (rc_ >= retries()) {
                give_up();
            } else if (++rc_ >= SABME_TRIES && extended_) {
                fall_back(false);
            } else {
                call();
            }
            break;
        case LinkState::Connected:
            rc_ = 1;
            poll();
            break;
        case LinkState::Recovery:
            if (rc_ >= retries()) {
                give_up();
            } else {
                ++rc_;
                poll();
            }
            break;
        case LinkState::Releasing:
            if (rc_ >= retries()) {
                down(LinkEnd::Retries);
            } else {
                ++rc_;
                send_u(Kind::DISC, true, true);
                start_t1();
            }
            break;
        case LinkState::FrameReject:
            if (rc_ >= retries()) {
                give_up();
            } else {
                ++rc_;
                send_frmr();
                start_t1();
            }
            break;
        }
    }
    if (now >= t3_due_) {
        t3_due_ = NEVER;
        if (state_ == LinkState::Connected) {
            rc_ = 0;
            poll();
        }
    }
}

}  // namespace tnc
