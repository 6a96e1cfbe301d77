#include "platform/tnc/interpreter.h"

#include <algorithm>
#include <array>

#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/tnc/frame.h"

namespace tnc {

using pc::trim;
using pc::upper;

namespace {

// ---- texts ------------------------------------------------------------------

constexpr std::string_view EOL = "\r\n";
constexpr std::string_view ERASE = "\b \b";

constexpr std::string_view CONNECTED_REPORT = "*** CONNECTED to ";
constexpr std::string_view DISCONNECTED_REPORT = "*** DISCONNECTED";
constexpr std::string_view RETRY_REPORT = "*** retry count exceeded";
constexpr std::string_view BUSY_BEFORE = "*** ";
constexpr std::string_view BUSY_AFTER = " busy";
constexpr std::string_view WAS = " was ";
constexpr std::string_view DISCONNECT_PENDING = "Disconnecting when all is sent (D again: at once)";
constexpr std::string_view NOTHING_HEARD = "Nothing heard";
constexpr std::string_view AGO = " ago";
constexpr std::string_view HEARD_22 = "  AX.25 2.2";

// DISPLAY's line for the link that is up, the version of AX.25 each end
// runs and what they agreed: "LINK N0BBB: 2.2 here, 2.2 there, modulo
// 128, window 32, SREJ" (within 80 columns whatever the call).
constexpr std::string_view LINK_BEFORE = "LINK ";
constexpr std::string_view VERSION_22 = "2.2";
constexpr std::string_view VERSION_20 = "2.0";
constexpr std::string_view LINK_HERE = ": ";
constexpr std::string_view LINK_THERE = " here, ";
constexpr std::string_view LINK_REFUSED = " there (refused SABME)";
constexpr std::string_view LINK_THERE_END = " there";
constexpr std::string_view LINK_MODULO = ", modulo ";
constexpr std::string_view LINK_WINDOW = ", window ";
constexpr std::string_view LINK_SREJ = ", SREJ";
constexpr std::string_view LINK_REJ = ", REJ";
constexpr std::string_view SETTINGS_IGNORED = " lines of the settings file were not settings: ignored";
constexpr std::string_view SETTINGS_UNREADABLE = "The settings file cannot be read: defaults in use";
constexpr std::string_view SET_MYCALL = "Set your call first: MYCALL yourcall";

constexpr std::string_view ERR_UNKNOWN = "?EH";
constexpr std::string_view ERR_NOT_CONNECTED = "?not connected";
constexpr std::string_view ERR_CONNECTED = "?already connected";
constexpr std::string_view ERR_CONNECTING = "?connect in progress";
constexpr std::string_view ERR_RELEASING = "?disconnect in progress";
constexpr std::string_view ERR_NO_MYCALL = "?MYCALL not set";
constexpr std::string_view ERR_MYCALL_IN_USE = "?not while connected";
constexpr std::string_view ERR_NOT_SAVED = "?settings not saved: ";

constexpr std::array HELP_LINES = {
    std::string_view{"Commands (the shortest form in brackets):"},
    std::string_view{"  CONNECT call [VIA digi,...] call a station; converse mode once connected (C)"},
    std::string_view{"  DISCONNECT                  end the connection (D); while connected, Ctrl-C"},
    std::string_view{"                              (F1 in KORVANE) first, back to command mode"},
    std::string_view{"  CONVERSE                    converse mode: to the station, or UI frames to"},
    std::string_view{"                              UNPROTO while not connected (CONV, K)"},
    std::string_view{"  Ctrl-C                      back to command mode; the link stays up"},
    std::string_view{"  MYCALL [call]               show or set your call (MY)"},
    std::string_view{"  UNPROTO [call VIA digi,...] where UI frames go (U)"},
    std::string_view{"  MONITOR, ECHO, CONOK, FULLDUP [ON|OFF]    (MON, E, CONO, FU)"},
    std::string_view{"  AX25V22 [ON|OFF]            AX.25 2.2 first, 2.0 for who needs it (AX)"},
    std::string_view{"  PACLEN, MAXFRAME, FRACK, RETRY [n]        (PACL, MAX, FR, RET)"},
    std::string_view{"  EMAXFRAME [n]               the window of a 2.2 link, 1-127 (EM)"},
    std::string_view{"  TXDELAY, PERSIST, SLOTTIME [n] the modem's timing (TX, PE, SL)"},
    std::string_view{"  MHEARD                      the stations heard (MH)"},
    std::string_view{"  DISPLAY                     every setting (DISP)"},
    std::string_view{"  HELP                        this list (H, ?)"},
};

// ---- commands ---------------------------------------------------------------

enum class Verb { Connect, Disconnect, Converse, Help, MHeard, Display };

struct CommandName {
    std::string_view name;
    size_t abbreviation;
    Verb verb;
};

// Looked up before the parameters, in this order: C is CONNECT, CONV is
// CONVERSE, CONO is the parameter CONOK.
constexpr std::array COMMANDS = {
    CommandName{"CONNECT", 1, Verb::Connect},   CommandName{"CONVERSE", 4, Verb::Converse},
    CommandName{"DISCONNECT", 1, Verb::Disconnect}, CommandName{"DISPLAY", 4, Verb::Display},
    CommandName{"K", 1, Verb::Converse},        CommandName{"HELP", 1, Verb::Help},
    CommandName{"?", 1, Verb::Help},            CommandName{"MHEARD", 2, Verb::MHeard},
};

// ---- limits -----------------------------------------------------------------

constexpr size_t LINE_LIMIT = 256;   // a command line takes no more
constexpr size_t MHEARD_MAX = 20;

constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t DEL = 0x7F;

const CommandName* find_command(std::string_view word) {
    for (const CommandName& c : COMMANDS)
        if (word.size() >= c.abbreviation && c.name.starts_with(word)) return &c;
    return nullptr;
}

bool timing_parameter(const Parameter& p) {
    return p.name == "TXDELAY" || p.name == "PERSIST" || p.name == "SLOTTIME" || p.name == "FULLDUP";
}

std::string age_text(uint64_t us) {
    uint64_t s = us / 1'000'000;
    if (s < 120) return std::to_string(s) + " s";
    if (s < 7200) return std::to_string(s / 60) + " min";
    return std::to_string(s / 3600) + " h";
}

}  // namespace

Tnc::Tnc(std::unique_ptr<Channel> channel, const Settings& defaults, std::string settings_path)
    : channel_(std::move(channel)), settings_(defaults), settings_path_(std::move(settings_path)),
      link_(settings_, *this) {
    if (!settings_path_.empty()) {
        Settings loaded = defaults;
        if (load_settings(settings_path_, &loaded, &ignored_lines_)) {
            settings_ = loaded;
        } else {
            settings_unreadable_ = true;
        }
    }
    channel_->attach(settings_);
}

// ---- the terminal's side ---------------------------------------------------------

// DTR coming up (the terminal opened its port) brings the sign-on, unless a
// link is up: the TNC then goes on as it was, link, mode and all, as a TNC
// does when the terminal's port is closed and opened again.
void Tnc::set_modem_outputs(bool dtr, bool) {
    if (dtr && !dtr_ && link_.state() == LinkState::Disconnected) {
        sign_on_starting_ = true;
        sign_on_due_ = pc::NO_DEADLINE;
    }
    if (!dtr) {
        sign_on_starting_ = false;
        sign_on_due_ = pc::NO_DEADLINE;
    }
    dtr_ = dtr;
}

void Tnc::send(uint8_t byte) {
    if (mode_ == Mode::Converse) {
        converse_byte(byte);
    } else {
        command_byte(byte);
    }
    if (grant_ > 0) {
        --grant_;
        if (byte == CR) grant_ = 0;
    }
    update_cts();
}

size_t Tnc::receive(uint8_t* dest, size_t max) {
    size_t n = std::min(max, out_.size());
    std::copy_n(out_.begin(), n, dest);
    out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(n));
    return n;
}

uint64_t Tnc::next_deadline_us() const {
    uint64_t next = std::min({link_.next_deadline(), channel_->next_deadline_us(), sign_on_due_});
    if (sign_on_starting_) next = 0;
    // a line can be let in: then, not before (and no wake-up for nothing
    // while the reserve is full: only an acknowledgement helps then)
    if (!cts_ && grant_ == 0 && send_buffer_bytes() + LINE_GRANT <= SEND_BUFFER + SEND_RESERVE)
        next = std::min(next, cts_off_since_ + CTS_HOLD_US);
    return next;
}

void Tnc::tick(uint64_t now_us) {
    now_ = now_us;
    if (sign_on_starting_) {
        sign_on_starting_ = false;
        sign_on_due_ = now_ + SIGN_ON_DELAY_US;
    }
    channel_->tick(now_);
    std::vector<uint8_t> frame;
    while (channel_->take_heard(&frame)) heard(frame);
    link_.tick(now_);
    if (now_ >= sign_on_due_) {
        sign_on_due_ = pc::NO_DEADLINE;
        sign_on();
    }
    update_cts();
}

size_t Tnc::send_buffer_bytes() const { return partial_.length + packet_bytes_ + link_.unacked_bytes(); }

// CTS off while the buffer is full; a line let in after CTS_HOLD_US (see
// the header).
void Tnc::update_cts() {
    size_t fill = send_buffer_bytes();
    if (fill < SEND_BUFFER) {
        cts_ = true;
        grant_ = 0;
        return;
    }
    if (grant_ > 0) return;
    if (cts_) {
        cts_ = false;
        cts_off_since_ = now_;
    } else if (now_ >= cts_off_since_ + CTS_HOLD_US && fill + LINE_GRANT <= SEND_BUFFER + SEND_RESERVE) {
        cts_ = true;
        grant_ = LINE_GRANT;
    }
}

void Tnc::put(std::string_view text) {
    if (text.empty()) return;
    out_.insert(out_.end(), text.begin(), text.end());
    at_line_start_ = text.back() == '\n';
}

void Tnc::reply(std::string_view line) {
    put(line);
    put(EOL);
}

// Reports that come on their own start on a line of their own.
void Tnc::new_line() {
    if (!at_line_start_) put(EOL);
}

void Tnc::command_byte(uint8_t byte) {
    switch (byte) {
    case CTRL_C:
        // At an empty prompt there is nothing to cancel; a terminal may send a
        // Ctrl-C after every disconnect, which must not stack up prompts.
        if (line_.empty()) return;
        line_.clear();
        put(EOL);
        prompt();
        return;
    case CR: {
        if (settings_.echo) put(EOL);
        std::string line = std::move(line_);
        line_.clear();
        execute(line);
        return;
    }
    case BACKSPACE:
    case DEL:
        if (line_.empty()) return;
        line_.pop_back();
        if (settings_.echo) put(ERASE);
        return;
    default:
        // Other control bytes are ignored; a full line takes no more.
        if (byte < 0x20 || line_.size() >= LINE_LIMIT) return;
        line_ += char(byte);
        if (settings_.echo) put(std::string_view(&line_.back(), 1));
        return;
    }
}

// Nothing is echoed in converse mode: the terminal shows what it sends.
// Lines end with CR: the LF of a CR LF is dropped, and a lone LF (a text
// file from this machine) ends the line as a CR, so that no line starts
// with an LF at the far end, nor runs into the next.
void Tnc::converse_byte(uint8_t byte) {
    bool after_cr = typed_after_cr_;
    typed_after_cr_ = byte == CR;
    switch (byte) {
    case CTRL_C:
        mode_ = Mode::Command;
        partial_.length = 0;
        new_line();
        prompt();
        return;
    case LF:
        if (after_cr) return;
        byte = CR;
        break;
    case BACKSPACE:
    case DEL:
        if (partial_.length > 0) --partial_.length;
        return;
    default: break;
    }
    if (partial_.length >= INFO_MAX) end_packet();
    partial_.data[partial_.length++] = byte;
    if (byte == CR || partial_.length >= size_t(settings_.paclen)) end_packet();
}

void Tnc::end_packet() {
    Packet p = partial_;
    partial_.length = 0;
    if (p.length == 0) return;
    if (link_.state() == LinkState::Disconnected) {
        send_unproto(p);
        return;
    }
    packets_.push_back(p);
    packet_bytes_ += p.length;
    link_.kick(now_);
}

void Tnc::send_unproto(const Packet& packet) {
    if (!mycall_set(settings_)) return;
    Frame f;
    f.dest = settings_.unproto.dest;
    f.dest.flag = true;
    f.src = settings_.mycall;
    f.digi_count = settings_.unproto.digi_count;
    for (size_t i = 0; i < f.digi_count; ++i) {
        f.digis[i] = settings_.unproto.digis[i];
        f.digis[i].flag = false;
    }
    f.control = u_control(Kind::UI, false);
    f.set_text(packet.bytes());
    transmit_aside(f);
}

void Tnc::execute(std::string_view line) {
    line = trim(line);
    if (line.empty()) {
        prompt();
        return;
    }
    size_t blank = line.find(' ');
    std::string word = upper(line.substr(0, blank));
    std::string_view arg = blank == std::string_view::npos ? std::string_view{} : trim(line.substr(blank));
    if (const CommandName* command = find_command(word)) {
        switch (command->verb) {
        case Verb::Connect: do_connect(arg); return;
        case Verb::Disconnect: do_disconnect(); return;
        case Verb::Converse: do_converse(); return;
        case Verb::Help: do_help(); return;
        case Verb::MHeard: do_mheard(); return;
        case Verb::Display: do_display(); return;
        }
    }
    if (const Parameter* p = find_parameter(word)) {
        do_parameter(*p, arg);
        return;
    }
    reply(ERR_UNKNOWN);
    prompt();
}

// "PACLEN" shows it; "PACLEN 64" sets it and says what it was.
void Tnc::do_parameter(const Parameter& p, std::string_view arg) {
    std::string name(p.name);
    if (arg.empty()) {
        reply(name + " " + parameter_value(settings_, p));
        prompt();
        return;
    }
    if (p.kind == ParameterKind::Call && link_.state() != LinkState::Disconnected) {
        reply(ERR_MYCALL_IN_USE);
        prompt();
        return;
    }
    std::string was = parameter_value(settings_, p);
    std::string error;
    if (!set_parameter(&settings_, p, arg, &error)) {
        reply(error);
        prompt();
        return;
    }
    reply(name + std::string(WAS) + was);
    if (timing_parameter(p)) channel_->timing_changed();
    save();
    prompt();
}

void Tnc::save() {
    if (settings_path_.empty()) return;
    std::string error;
    if (!save_settings(settings_path_, settings_, &error)) reply(std::string(ERR_NOT_SAVED) + error);
}

// The TNC stays in command mode while it calls; the answer brings converse
// mode, or the reports and the prompt.
void Tnc::do_connect(std::string_view arg) {
    Path to;
    std::string error;
    if (link_.connected() || link_.state() == LinkState::FrameReject) {
        reply(ERR_CONNECTED);
    } else if (link_.state() == LinkState::Connecting) {
        reply(ERR_CONNECTING);
    } else if (link_.state() == LinkState::Releasing) {
        reply(ERR_RELEASING);
    } else if (!parse_path(arg, &to, &error)) {
        reply(error);
    } else if (!mycall_set(settings_)) {
        reply(ERR_NO_MYCALL);
    } else {
        link_.connect(to, now_);
        return;
    }
    prompt();
}

// The report and the prompt come when the far end has answered; D while
// calling gives up the call at once.
void Tnc::do_disconnect() {
    if (link_.state() == LinkState::Disconnected) {
        reply(ERR_NOT_CONNECTED);
        prompt();
        return;
    }
    link_.disconnect(now_);
    if (link_.disconnect_pending()) {
        reply(DISCONNECT_PENDING);
        prompt();
    }
}

void Tnc::do_converse() {
    switch (link_.state()) {
    case LinkState::Connecting: reply(ERR_CONNECTING); break;
    case LinkState::Releasing: reply(ERR_RELEASING); break;
    case LinkState::Disconnected:
        if (!mycall_set(settings_)) {
            reply(ERR_NO_MYCALL);
            break;
        }
        [[fallthrough]];
    default:
        mode_ = Mode::Converse;
        partial_.length = 0;
        return;
    }
    prompt();
}

void Tnc::do_help() {
    for (std::string_view line : HELP_LINES) reply(line);
    for (const std::string& line : channel_->help()) reply(line);
    prompt();
}

void Tnc::do_mheard() {
    if (mheard_.empty()) reply(NOTHING_HEARD);
    for (const Heard& h : mheard_) {
        std::string line = call_text(h.call) + (h.via ? "*" : "");
        line.resize(std::max<size_t>(line.size() + 1, 11), ' ');
        reply(line + age_text(now_ - h.at_us) + std::string(AGO) + std::string(h.v22 ? HEARD_22 : ""));
    }
    prompt();
}

void Tnc::do_display() {
    for (size_t i = 0; i < parameter_count(); ++i) {
        const Parameter* p = find_parameter(parameter_name(i));
        reply(std::string(p->name) + " " + parameter_value(settings_, *p));
    }
    if (link_.connected()) reply(link_line());
    prompt();
}

// The versions each end runs on the link, and what they agreed.
std::string Tnc::link_line() const {
    LinkTerms t = link_.terms();
    std::string line = std::string(LINK_BEFORE) + call_text(link_.path().dest) + std::string(LINK_HERE);
    line += std::string(settings_.ax25v22 || t.extended ? VERSION_22 : VERSION_20) + std::string(LINK_THERE);
    line += std::string(t.extended ? VERSION_22 : VERSION_20);
    line += std::string(t.peer_refused_22 ? LINK_REFUSED : LINK_THERE_END);
    line += std::string(LINK_MODULO) + std::to_string(t.extended ? MODULO_128 : MODULO_8);
    line += std::string(LINK_WINDOW) + std::to_string(t.window);
    line += std::string(t.srej ? LINK_SREJ : LINK_REJ);
    return line;
}

void Tnc::sign_on() {
    new_line();
    for (const std::string& line : channel_->sign_on()) reply(line);
    if (settings_unreadable_) reply(SETTINGS_UNREADABLE);
    if (ignored_lines_ > 0) reply(std::to_string(ignored_lines_) + std::string(SETTINGS_IGNORED));
    if (!mycall_set(settings_)) reply(SET_MYCALL);
    if (mode_ == Mode::Command) prompt();
}

// ---- the air's side -----------------------------------------------------------------

void Tnc::heard(std::span<const uint8_t> bytes) {
    Frame f;
    if (!link_.decode(bytes, &f)) return;   // not a frame: nothing to show or answer
    if (same_station(f.src, settings_.mycall)) return;   // our own, repeated
    bool via = false;
    for (size_t i = 0; i < f.digi_count; ++i) via |= f.digis[i].flag;
    // frames only a station of 2.2 sends (modulo 128: those of our link's station)
    Kind k = f.kind();
    bool v22 = k == Kind::SABME || k == Kind::XID || k == Kind::SREJ || f.two_control_bytes();
    auto known = std::find_if(mheard_.begin(), mheard_.end(), [&](const Heard& h) { return same_station(h.call, f.src); });
    if (known != mheard_.end()) {
        v22 |= known->v22;   // once heard speaking it, a station of 2.2
        mheard_.erase(known);
    }
    mheard_.push_front({f.src, via, v22, now_});
    if (mheard_.size() > MHEARD_MAX) mheard_.pop_back();

    bool for_us = same_station(f.dest, settings_.mycall) && mycall_set(settings_);
    // Frames of our own link are not shown; nor anything while connected,
    // where the monitor would only get in the way of the conversation.
    bool shown = settings_.monitor && link_.state() == LinkState::Disconnected &&
                 (!for_us || f.kind() == Kind::UI);
    if (shown) {
        new_line();
        reply(monitor_line(f));
    }
    if (for_us && f.path_done()) link_.receive(f, now_);
}

uint64_t Tnc::transmit(const Frame& frame) {
    std::vector<uint8_t> bytes;
    encode_frame(frame, &bytes);
    return channel_->transmit(bytes, now_);
}

void Tnc::transmit_aside(const Frame& frame) {
    std::vector<uint8_t> bytes;
    encode_frame(frame, &bytes);
    channel_->transmit_aside(bytes, now_);
}

bool Tnc::next_packet(Packet* out) {
    if (packets_.empty()) return false;
    *out = packets_.front();
    packets_.pop_front();
    packet_bytes_ -= out->length;
    return true;
}

void Tnc::link_up(bool) {
    new_line();
    std::string report = std::string(CONNECTED_REPORT) + path_text(link_.path());
    reply(report);
    mode_ = Mode::Converse;
    line_.clear();
    partial_.length = 0;
}

void Tnc::link_down(LinkEnd why) {
    packets_.clear();
    packet_bytes_ = 0;
    partial_.length = 0;
    new_line();
    if (why == LinkEnd::Retries) reply(RETRY_REPORT);
    if (why == LinkEnd::Busy) reply(std::string(BUSY_BEFORE) + call_text(link_.path().dest) + std::string(BUSY_AFTER));
    reply(DISCONNECTED_REPORT);
    mode_ = Mode::Command;
    line_.clear();
    prompt();
}

// Lines end with CR LF for the terminal; a CR LF that came is not doubled.
void Tnc::link_data(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        if (b == LF && data_after_cr_) {
            data_after_cr_ = false;
            continue;
        }
        data_after_cr_ = b == CR;
        out_.push_back(b);
        if (b == CR) out_.push_back(LF);
        at_line_start_ = b == CR || b == LF;
    }
}

}  // namespace tnc
