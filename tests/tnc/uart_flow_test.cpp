// The TNC behind the program's own serial driver: a file send held by CTS,
// then a typed line, which its bounded wait for CTS must not lose.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"
#include "platform/tnc/interpreter.h"
#include "serial/com.h"
#include "tnc/kiss_peer.h"

using namespace kiss_test;
using tnc::Kind;

namespace {

class Peer {
public:
    explicit Peer(Modem& modem) : modem_(modem) {}
    void air(const tnc::Frame& f) {
        bytes wire, kiss;
        tnc::encode_frame(f, &wire);
        tnc::kiss_encode(tnc::KISS_DATA, wire, &kiss);
        modem_.to_tnc.insert(modem_.to_tnc.end(), kiss.begin(), kiss.end());
    }
    // The frames the TNC sent since the last call.
    std::vector<tnc::Frame> sent() {
        std::vector<tnc::Frame> out;
        for (uint8_t b : modem_.from_tnc) {
            tnc::Frame f;
            if (decoder_.feed(b) && tnc::decode_frame(decoder_.frame(), &f)) out.push_back(f);
        }
        modem_.from_tnc.clear();
        return out;
    }

private:
    Modem& modem_;
    tnc::KissDecoder decoder_;
};

TEST(TncBehindTheDriver, ATypedLineAfterAFullBufferIsNotDropped) {
    pc::Headless m;
    support::TempDir dir("tnc");
    dir.write("KORVANE.TNC", "MYCALL N0AAA\nAX25V22 OFF\n");   // the peer below speaks modulo 8
    auto owned = std::make_unique<Modem>();
    Modem& modem = *owned;
    auto tnc = pc::make_kiss_tnc(std::move(owned), "test", dir.file("KORVANE.TNC"));
    pc::attach_line(0, tnc.get());
    Peer peer(modem);
    com_open(0, 9600, 8, 0, rx_ring_size);
    com_send_string("C N0BBB\r", 0);
    delay_ms(100);
    peer.sent();
    peer.air(KissTnc::peer(Kind::UA, false, true));
    delay_ms(100);

    // A file send: each byte as soon as the TNC lets it, until CTS has
    // been off a good while.
    std::string file;
    for (int i = 0; i < 60; ++i) file += std::to_string(1000 + i) + std::string(95, '.') + "\r";
    size_t offered = 0;
    for (unsigned waited = 0; offered < file.size() && waited < 500;) {
        if (com_tx_ready()) {
            com_send_char(uint8_t(file[offered++]), 0);
            waited = 0;
        } else {
            delay_ms(1);
            ++waited;
        }
    }
    ASSERT_LT(offered, file.size());
    EXPECT_GE(offered, tnc::SEND_BUFFER);

    const std::string typed = "a typed line\r";
    com_send_string(typed.c_str(), 0);
    EXPECT_FALSE(com_cts_held_off());

    // The far end takes every frame; what arrives is the file as far as
    // it went, then the typed line.
    std::string arrived;
    uint8_t expected = 0;
    for (int round = 0; round < 400 && arrived.size() < offered + typed.size(); ++round) {
        delay_ms(200);
        bool ack = false, poll = false;
        for (const tnc::Frame& f : peer.sent()) {
            if (f.kind() == Kind::I && tnc::ns_of(f.control) == expected) {
                arrived.append(f.text().begin(), f.text().end());
                expected = (expected + 1) & 7;
                ack = true;
            }
            poll |= f.kind() == Kind::RR && f.command() && tnc::has_pf(f.control);
        }
        if (ack || poll) peer.air(KissTnc::peer(Kind::RR, false, poll, expected));
    }
    EXPECT_EQ(arrived, file.substr(0, offered) + typed);
    com_close();
    pc::attach_line(0, nullptr);
}

}  // namespace
