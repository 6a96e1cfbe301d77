// The command-mode TNC on the far side of a COM port, in the style of a
// TNC-2: a "cmd:" prompt and commands in command mode; in converse mode
// what the operator types goes out a packet at each CR (the CR included) or
// at PACLEN, to the connected station, or as UI frames to UNPROTO while
// not connected; Ctrl-C goes back to command mode. Reports are those a
// terminal looks for: "*** CONNECTED to CALL", "*** DISCONNECTED",
// "*** retry count exceeded".
//
// Flow from the terminal: what the operator sends waits in a send buffer
// of SEND_BUFFER bytes (its packets and the I frames not yet acknowledged),
// and CTS drops while it is full, so that the terminal's CTS gate holds a
// file send. A byte that comes while CTS is off is taken all the same. So
// that a typed line never meets a terminal's bounded wait for CTS merely
// because the link is slow, CTS is never held off longer than CTS_HOLD_US
// while the reserve behind the buffer has room for a whole line: then one
// line (up to its CR, at most LINE_GRANT bytes) is let in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/tnc/channel.h"
#include "platform/tnc/link.h"
#include "platform/tnc/settings.h"

namespace tnc {

constexpr size_t SEND_BUFFER = 4096;
constexpr size_t SEND_RESERVE = 1024;
constexpr size_t LINE_GRANT = 256;
constexpr uint64_t CTS_HOLD_US = 2'000'000;
// The TNC signs on this long after DTR comes up, which is after a
// terminal's start-up pause has thrown away what arrived meanwhile.
constexpr uint64_t SIGN_ON_DELAY_US = 3'000'000;

class Tnc final : public pc::SerialLine, private LinkUser {
public:
    // settings_path: where the settings are kept across runs; empty: not kept.
    Tnc(std::unique_ptr<Channel> channel, const Settings& defaults, std::string settings_path);

    void set_modem_outputs(bool dtr, bool rts) override;
    void send(uint8_t byte) override;
    size_t receive(uint8_t* dest, size_t max) override;
    pc::ModemInputs modem_inputs() override { return {cts_, true, false, true}; }
    int wait_fd() const override { return channel_->wait_fd(); }
    uint64_t next_deadline_us() const override;
    void tick(uint64_t now_us) override;

    const Settings& settings() const { return settings_; }
    const Link& link() const { return link_; }
    // What waits to be sent and acknowledged: what CTS follows.
    size_t send_buffer_bytes() const;

private:
    enum class Mode { Command, Converse };
    struct Heard {
        Address call;
        bool via = false;   // through a digipeater
        bool v22 = false;   // heard speaking AX.25 2.2 (SABME, XID, SREJ, modulo 128)
        uint64_t at_us = 0;
    };

    // LinkUser
    uint64_t transmit(const Frame& frame) override;
    void transmit_aside(const Frame& frame) override;
    uint64_t caught_up(uint64_t until, uint32_t bit_rate) override { return channel_->caught_up(until, bit_rate); }
    bool next_packet(Packet* out) override;
    void link_up(bool incoming) override;
    void link_down(LinkEnd why) override;
    void link_data(std::span<const uint8_t> bytes) override;

    void put(std::string_view text);
    void reply(std::string_view line);
    void new_line();
    void prompt() { put(PROMPT); }

    void command_byte(uint8_t byte);
    void converse_byte(uint8_t byte);
    void end_packet();
    void send_unproto(const Packet& packet);
    void execute(std::string_view line);
    void do_parameter(const Parameter& p, std::string_view arg);
    void do_connect(std::string_view arg);
    void do_disconnect();
    void do_converse();
    void do_help();
    void do_mheard();
    void do_display();
    std::string link_line() const;
    void save();
    void heard(std::span<const uint8_t> bytes);
    void sign_on();
    void update_cts();

    static constexpr std::string_view PROMPT = "cmd:";

    std::unique_ptr<Channel> channel_;
    Settings settings_;
    std::string settings_path_;
    int ignored_lines_ = 0;
    bool settings_unreadable_ = false;
    Link link_;

    std::deque<uint8_t> out_;
    bool at_line_start_ = true;
    bool data_after_cr_ = false;   // the last data byte shown was a CR
    bool typed_after_cr_ = false;  // the last byte typed in converse mode was a CR
    Mode mode_ = Mode::Command;
    std::string line_;             // command mode
    Packet partial_;               // converse mode: the packet being typed
    std::deque<Packet> packets_;   // complete, waiting for the link
    size_t packet_bytes_ = 0;
    std::deque<Heard> mheard_;

    uint64_t now_ = 0;
    bool dtr_ = false;
    bool sign_on_starting_ = false;
    uint64_t sign_on_due_ = pc::NO_DEADLINE;
    bool cts_ = true;
    size_t grant_ = 0;             // bytes of a line still let in past a full buffer
    uint64_t cts_off_since_ = 0;
};

}  // namespace tnc
