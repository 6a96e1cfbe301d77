#include "platform/tnc/link.h"

#include <algorithm>

namespace tnc {

namespace {

constexpr uint64_t SECOND_US = 1'000'000;
constexpr uint64_t NEVER = UINT64_MAX;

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

// Frames that carry no information in this version of the protocol.
bool info_not_allowed(const Frame& f) {
    switch (f.kind()) {
    case Kind::I:
    case Kind::UI:
    case Kind::FRMR: return false;
    default: return f.info_length != 0;
    }
}

}  // namespace

uint64_t Link::t1_length() const { return uint64_t(settings_.frack) * (2 * path_.digi_count + 1) * SECOND_US; }

void Link::start_t1() {
    t1_due_ = std::max(now_, last_left_) + t1_length();
    t3_due_ = NEVER;
}

uint64_t Link::next_deadline() const { return std::min({t1_due_, t2_due_, t3_due_}); }

size_t Link::unacked_bytes() const {
    size_t n = 0;
    for (uint8_t i = va_; i != sent_top_; i = uint8_t((i + 1) & 7)) n += sent_[i].length;
    for (const Packet& p : resend_) n += p.length;
    return n;
}

Frame Link::frame_to(const Path& path, bool command, uint8_t control) const {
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
    f.control = control;
    return f;
}

void Link::send_ours(bool command, uint8_t control) { last_left_ = user_.transmit(frame_to(path_, command, control)); }

void Link::answer_dm(const Frame& f) {
    if (f.command()) user_.transmit_aside(frame_to(reply_path(f), false, u_control(Kind::DM, has_pf(f.control))));
}

void Link::send_i(uint8_t ns) {
    Frame f = frame_to(path_, true, i_control(ns, vr_, false));
    f.set_text(sent_[ns].bytes());
    last_left_ = user_.transmit(f);
    // the frame carries the acknowledgement
    ack_pending_ = false;
    t2_due_ = NEVER;
}

// ---- the operator's requests ---------------------------------------------------

void Link::connect(const Path& to, uint64_t now) {
    now_ = now;
    if (state_ != LinkState::Disconnected) return;
    path_ = to;
    reset_sequence();
    resend_.clear();
    disconnect_pending_ = false;
    resetting_ = false;
    rc_ = 0;
    state_ = LinkState::Connecting;
    send_ours(true, u_control(Kind::SABM, true));
    start_t1();
}

void Link::disconnect(uint64_t now) {
    now_ = now;
    switch (state_) {
    case LinkState::Disconnected: return;
    case LinkState::Connecting:
        send_ours(true, u_control(Kind::DISC, true));   // the call may have got through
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
    switch (state_) {
    case LinkState::Disconnected: break;
    case LinkState::Connecting: in_connecting(f); break;
    case LinkState::Connected:
    case LinkState::Recovery: in_link(f); break;
    case LinkState::Releasing: in_releasing(f); break;
    case LinkState::FrameReject: in_frame_reject(f); break;
    }
    if (connected()) pump();
}

void Link::answer_disconnected(const Frame& f) {
    bool pf = has_pf(f.control);
    if (f.kind() == Kind::SABM && settings_.conok) {
        path_ = reply_path(f);
        reset_sequence();
        resend_.clear();
        disconnect_pending_ = false;
        resetting_ = false;
        rc_ = 0;
        state_ = LinkState::Connected;
        send_ours(false, u_control(Kind::UA, pf));
        t3_due_ = now_ + LINK_T3_US;
        user_.link_up(true);
        pump();
        return;
    }
    // SABM refused, SABME (a later version we do not speak: the caller may
    // try SABM next), DISC and any other command: not connected.
    answer_dm(f);
}


void Link::in_connecting(const Frame& f) {
    bool pf = has_pf(f.control);
    switch (f.kind()) {
    case Kind::UA: {
        bool was_reset = resetting_;
        resetting_ = false;
        reset_sequence();
        state_ = LinkState::Connected;
        t1_due_ = NEVER;
        t3_due_ = now_ + LINK_T3_US;
        rc_ = 0;
        if (!was_reset) user_.link_up(false);
        return;
    }
    case Kind::DM: down(resetting_ ? LinkEnd::ByPeer : LinkEnd::Busy); return;
    case Kind::SABM: send_ours(false, u_control(Kind::UA, pf)); return;   // both called at once
    case Kind::DISC: send_ours(false, u_control(Kind::DM, pf)); return;
    default: return;
    }
}

void Link::in_link(const Frame& f) {
    bool pf = has_pf(f.control);
    if (info_not_allowed(f)) {
        frame_reject(f, FRMR_W | FRMR_X);
        return;
    }
    switch (f.kind()) {
    case Kind::I: info_frame(f); return;
    case Kind::RR:
    case Kind::RNR:
    case Kind::REJ: supervisory(f); return;
    case Kind::SABM:
        // the far end started over: what it had not acknowledged goes again
        send_ours(false, u_control(Kind::UA, pf));
        reset_sequence();
        state_ = LinkState::Connected;
        t1_due_ = NEVER;
        t3_due_ = now_ + LINK_T3_US;
        return;
    case Kind::DISC:
        send_ours(false, u_control(Kind::UA, pf));
        down(LinkEnd::ByPeer);
        return;
    case Kind::DM: down(LinkEnd::ByPeer); return;
    case Kind::FRMR: reestablish(); return;
    case Kind::UA: return;   // nothing asked for one
    case Kind::SABME:
    case Kind::UI:
    case Kind::Unknown: frame_reject(f, FRMR_W); return;
    }
}

void Link::info_frame(const Frame& f) {
    uint8_t nr = nr_of(f.control);
    bool poll = has_pf(f.control);
    if (!nr_valid(nr)) {
        frame_reject(f, FRMR_Z);
        return;
    }
    if (ns_of(f.control) == vr_) {
        vr_ = uint8_t((vr_ + 1) & 7);
        reject_ = false;
        user_.link_data(f.text());
        if (poll) {
            send_ours(false, s_control(Kind::RR, vr_, true));
            ack_pending_ = false;
            t2_due_ = NEVER;
        } else {
            ack_pending_ = true;
            t2_due_ = now_ + LINK_T2_US;   // a burst is answered after its last frame
        }
    } else if (!reject_) {
        // out of sequence: thrown away, and the first missing one asked for once
        reject_ = true;
        send_ours(false, s_control(Kind::REJ, vr_, poll));
        ack_pending_ = false;
        t2_due_ = NEVER;
    } else if (poll) {
        send_ours(false, s_control(Kind::RR, vr_, true));
    }
    acknowledge(nr);
}

void Link::supervisory(const Frame& f) {
    uint8_t nr = nr_of(f.control);
    bool pf = has_pf(f.control);
    if (!nr_valid(nr)) {
        frame_reject(f, FRMR_Z);
        return;
    }
    peer_busy_ = f.kind() == Kind::RNR;
    if (f.command() && pf) {
        send_ours(false, s_control(Kind::RR, vr_, true));
        ack_pending_ = false;
        t2_due_ = NEVER;
    }
    if (state_ == LinkState::Recovery && !f.command() && pf) {
        // the answer to our poll: resend whatever it has not had
        va_ = nr;
        vs_ = nr;
        t1_due_ = NEVER;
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

bool Link::nr_valid(uint8_t nr) const { return ((nr - va_) & 7) <= outstanding(); }

void Link::acknowledge(uint8_t nr) {
    if (nr == va_) return;
    uint8_t old_va = va_;
    if (((vs_ - old_va) & 7) < ((nr - old_va) & 7)) vs_ = nr;
    va_ = nr;
    if (state_ != LinkState::Connected) return;   // in recovery only the answer to the poll counts
    if (va_ == sent_top_ && !peer_busy_) {
        t1_due_ = NEVER;
        t3_due_ = now_ + LINK_T3_US;
    } else {
        start_t1();
    }
}

void Link::frame_reject(const Frame& f, uint8_t cause) {
    frmr_info_[0] = f.control;
    frmr_info_[1] = uint8_t((vr_ << 5) | (f.command() ? 0 : 0x10) | (vs_ << 1));
    frmr_info_[2] = cause;
    Frame frmr = frame_to(path_, false, u_control(Kind::FRMR, false));
    frmr.set_text(frmr_info_);
    last_left_ = user_.transmit(frmr);
    state_ = LinkState::FrameReject;
    rc_ = 0;
    t2_due_ = NEVER;
    start_t1();
}

void Link::in_releasing(const Frame& f) {
    bool pf = has_pf(f.control);
    switch (f.kind()) {
    case Kind::UA:
    case Kind::DM: down(LinkEnd::Asked); return;
    case Kind::DISC:
        send_ours(false, u_control(Kind::UA, pf));
        down(LinkEnd::Asked);
        return;
    default:
        if (f.command()) send_ours(false, u_control(Kind::DM, pf));
        return;
    }
}

void Link::in_frame_reject(const Frame& f) {
    bool pf = has_pf(f.control);
    switch (f.kind()) {
    case Kind::SABM:
        send_ours(false, u_control(Kind::UA, pf));
        reset_sequence();
        state_ = LinkState::Connected;
        t1_due_ = NEVER;
        t3_due_ = now_ + LINK_T3_US;
        return;
    case Kind::DISC:
        send_ours(false, u_control(Kind::UA, pf));
        down(LinkEnd::ByPeer);
        return;
    case Kind::DM: down(LinkEnd::ByPeer); return;
    case Kind::FRMR: reestablish(); return;
    default: return;
    }
}

// ---- sending --------------------------------------------------------------------

// The sequence starts at 0; I frames not acknowledged go again first.
void Link::reset_sequence() {
    std::deque<Packet> again;
    for (uint8_t i = va_; i != sent_top_; i = uint8_t((i + 1) & 7)) again.push_back(sent_[i]);
    resend_.insert(resend_.begin(), again.begin(), again.end());
    vs_ = vr_ = va_ = sent_top_ = 0;
    peer_busy_ = false;
    reject_ = false;
    ack_pending_ = false;
    t2_due_ = NEVER;
}

void Link::reestablish() {
    reset_sequence();
    resetting_ = true;
    rc_ = 0;
    state_ = LinkState::Connecting;
    send_ours(true, u_control(Kind::SABM, true));
    start_t1();
}

void Link::release() {
    sent_top_ = va_;   // nothing more is sent or resent
    resend_.clear();
    disconnect_pending_ = false;
    rc_ = 0;
    state_ = LinkState::Releasing;
    t2_due_ = NEVER;
    send_ours(true, u_control(Kind::DISC, true));
    start_t1();
}

// Sends what the window and the far end allow: frames to resend first
// (they are in the window already, however full it is), then new packets
// while it has room; then the pending disconnect once all is acknowledged.
void Link::pump() {
    while (state_ == LinkState::Connected && !peer_busy_) {
        if (vs_ == sent_top_) {
            if (outstanding() >= settings_.maxframe) break;
            Packet next;
            if (!resend_.empty()) {
                next = resend_.front();
                resend_.pop_front();
            } else if (!user_.next_packet(&next)) {
                break;
            }
            sent_[vs_] = next;
            sent_top_ = uint8_t((sent_top_ + 1) & 7);
        }
        send_i(vs_);
        vs_ = uint8_t((vs_ + 1) & 7);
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
    send_ours(true, s_control(Kind::RR, vr_, true));
    ack_pending_ = false;
    t2_due_ = NEVER;
    state_ = LinkState::Recovery;
    start_t1();
}

void Link::give_up() {
    send_ours(true, u_control(Kind::DISC, true));   // in case it hears us but we do not hear it
    down(LinkEnd::Retries);
}

void Link::down(LinkEnd why) {
    state_ = LinkState::Disconnected;
    t1_due_ = t2_due_ = t3_due_ = NEVER;
    vs_ = vr_ = va_ = sent_top_ = 0;
    resend_.clear();
    peer_busy_ = reject_ = ack_pending_ = disconnect_pending_ = resetting_ = false;
    user_.link_down(why);
}

// ---- timers ------------------------------------------------------------------------

void Link::tick(uint64_t now) {
    now_ = now;
    if (now >= t2_due_) {
        t2_due_ = NEVER;
        if (ack_pending_ && connected()) {
            send_ours(false, s_control(Kind::RR, vr_, false));
            ack_pending_ = false;
        }
    }
    if (now >= t1_due_) {
        t1_due_ = NEVER;
        switch (state_) {
        case LinkState::Disconnected: break;
        case LinkState::Connecting:
            if (rc_ >= settings_.retry) {
                give_up();
            } else {
                ++rc_;
                send_ours(true, u_control(Kind::SABM, true));
                start_t1();
            }
            break;
        case LinkState::Connected:
            rc_ = 1;
            poll();
            break;
        case LinkState::Recovery:
            if (rc_ >= settings_.retry) {
                give_up();
            } else {
                ++rc_;
                poll();
            }
            break;
        case LinkState::Releasing:
            if (rc_ >= settings_.retry) {
                down(LinkEnd::Retries);
            } else {
                ++rc_;
                send_ours(true, u_control(Kind::DISC, true));
                start_t1();
            }
            break;
        case LinkState::FrameReject:
            if (rc_ >= settings_.retry) {
                give_up();
            } else {
                ++rc_;
                Frame frmr = frame_to(path_, false, u_control(Kind::FRMR, false));
                frmr.set_text(frmr_info_);
                last_left_ = user_.transmit(frmr);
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
