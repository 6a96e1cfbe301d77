// A scripted KISS modem for the TNC: the test puts frames on its air and
// reads back the frames (and parameters) the TNC gave it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/tnc/frame.h"
#include "platform/tnc/kiss.h"
#include "platform/tnc/tnc.h"
#include "support/clock.h"
#include "support/temp_dir.h"

namespace kiss_test {

using bytes = std::vector<uint8_t>;
using strings = std::vector<std::string>;

class Modem : public pc::SerialLine {
public:
    void send(uint8_t byte) override { from_tnc.push_back(byte); }
    size_t receive(uint8_t* dest, size_t max) override {
        if (!up) return 0;
        size_t n = std::min(max, to_tnc.size());
        std::copy_n(to_tnc.begin(), n, dest);
        to_tnc.erase(to_tnc.begin(), to_tnc.begin() + std::ptrdiff_t(n));
        return n;
    }
    pc::ModemInputs modem_inputs() override { return {up, up, false, up}; }
    bool ready_to_send() override { return up; }
    bool paced() const override { return false; }

    bool up = true;
    bytes to_tnc;
    bytes from_tnc;
};

inline tnc::Address call(const char* text, bool flag = false) {
    tnc::Address a;
    EXPECT_TRUE(tnc::parse_call(text, &a)) << text;
    a.flag = flag;
    return a;
}

// The TNC over KISS on a scripted modem, its settings in a file of the
// test's own, driven through its line methods on a clock of the test's.
class KissTnc : public ::testing::Test, public support::ClockedLine {
public:
    static constexpr const char* SETTINGS = "KORVANE.TNC";

    KissTnc() { now_us = 10'000'000; }
    ~KissTnc() override { tnc.reset(); }   // before its settings' folder goes

    // A TNC with the settings file as it stands (MYCALL N0AAA, and a TNC of
    // version 2.0 that echoes, as these tests were first written for,
    // unless told).
    void make(bool with_mycall = true) {
        if (with_mycall && dir.read(SETTINGS).empty()) dir.write(SETTINGS, "MYCALL N0AAA\nAX25V22 OFF\nECHO ON\n");
        auto m = std::make_unique<Modem>();
        modem = m.get();
        tnc = pc::make_kiss_tnc(std::move(m), "test", dir.file(SETTINGS));
        tnc->tick(now_us);
        modem->from_tnc.clear();   // the parameters
    }
    void SetUp() override { make(); }

    // A frame to or from anyone; I and UI frames carry text.
    static tnc::Frame frame(const char* src, const char* dest, tnc::Kind kind, bool command, bool pf,
                            uint8_t nr = 0, uint8_t ns = 0, std::string_view text = {}) {
        tnc::Frame f;
        f.dest = call(dest, command);
        f.src = call(src, !command);
        switch (kind) {
        case tnc::Kind::I: f.control = tnc::i_control(ns, nr, pf); break;
        case tnc::Kind::RR:
        case tnc::Kind::RNR:
        case tnc::Kind::REJ: f.control = tnc::s_control(kind, nr, pf); break;
        default: f.control = tnc::u_control(kind, pf); break;
        }
        f.set_text(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return f;
    }
    // From N0BBB to us.
    static tnc::Frame peer(tnc::Kind kind, bool command, bool pf, uint8_t nr = 0, uint8_t ns = 0,
                           std::string_view text = {}) {
        return frame("N0BBB", "N0AAA", kind, command, pf, nr, ns, text);
    }
    // Heard by the modem and handed to the TNC.
    void air(const tnc::Frame& f) {
        bytes wire;
        tnc::encode_frame(f, &wire);
        air_bytes(wire);
    }
    void air_bytes(const bytes& wire) {
        bytes kiss;
        tnc::kiss_encode(tnc::KISS_DATA, wire, &kiss);
        modem->to_tnc.insert(modem->to_tnc.end(), kiss.begin(), kiss.end());
        tnc->tick(now_us);
    }

    // The KISS frames the TNC sent since the last call, type byte first.
    std::vector<bytes> kiss_sent() {
        std::vector<bytes> out;
        bytes current;
        bool in_frame = false;
        for (uint8_t b : modem->from_tnc) {
            if (b == tnc::FEND) {
                if (in_frame && !current.empty()) out.push_back(current);
                current.clear();
                in_frame = true;
            } else {
                current.push_back(b);
            }
        }
        modem->from_tnc.clear();
        return out;
    }
    // The data frames the TNC sent, as "<SABM P>", "to N0CCC <DM F>", "<I S0 R0>: text".
    strings sent() {
        strings out;
        tnc::KissDecoder decoder;
        for (uint8_t b : modem->from_tnc) {
            if (!decoder.feed(b)) continue;
            tnc::Frame f;
            if (!tnc::decode_frame(decoder.frame(), &f)) {
                out.push_back("not a frame");
                continue;
            }
            std::string line = tnc::monitor_line(f);
            std::string shown = line.substr(line.find(' ') + 1);
            if (f.kind() == tnc::Kind::UI) shown = "<UI>: " + line.substr(line.find(": ") + 2);
            if (f.kind() == tnc::Kind::FRMR) shown = "<FRMR>";
            std::string to = tnc::call_text(f.dest);
            out.push_back(to == "N0BBB" ? shown : "to " + to + " " + shown);
        }
        modem->from_tnc.clear();
        return out;
    }
    // Connected to N0BBB, in converse mode, everything read.
    void connect() {
        command("C N0BBB");
        air(peer(tnc::Kind::UA, false, true));
        take();
        sent();
    }
    bool cts() { return tnc->modem_inputs().cts; }

    support::TempDir dir{"tnc"};
    Modem* modem = nullptr;
};

}  // namespace kiss_test
