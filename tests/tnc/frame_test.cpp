/*
 * Checks that frame fields and wire bytes turn into each other correctly, that bad calls and
 * malformed frames are refused, and that a frame gives the right monitor line. Expected address
 * bytes are put together by wire_address and join, without the encoder, so an error shared by
 * encoder and decoder still shows. Six of the eight tests are tables, where a new case is a new
 * row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tnc/frame.h"

namespace {

using bytes = std::vector<uint8_t>;
using tnc::Address;
using tnc::Frame;
using tnc::Kind;

// A bad call is reported and the test goes on, as an ASSERT cannot stand in a function that
// returns a value. The flag is the C bit on a destination or source, and "already repeated" on a
// digipeater.
Address call(const char* text, bool flag = false) {
    Address a;
    EXPECT_TRUE(tnc::parse_call(text, &a)) << text;
    a.flag = flag;
    return a;
}

// Seven address bytes as they are on the air.
bytes wire_address(const char* six, uint8_t ssid_byte) {
    // The caller pads to six characters, as all six are read. The shift frees the lowest bit,
    // which marks the end of the address field: 'N' is 0x4E and goes out as 0x9C. The SSID byte is
    // taken as given, end bit included.
    bytes out;
    for (int i = 0; i < 6; ++i) out.push_back(uint8_t(six[i] << 1));
    out.push_back(ssid_byte);
    return out;
}

bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Calls, ParseAndShow) {
    // An SSID runs from 0 to 15 without leading zeros, so K1ABC-16 and N0CALL-007 are refused. An
    // SSID of 0 is not shown, and lower case comes back as capitals.
    struct Case {
        const char* text;
        bool valid;
        const char* shown;
    } cases[] = {
        {"N0CALL", true, "N0CALL"},    {"n0call-7", true, "N0CALL-7"}, {"A-0", true, "A"},
        {"K1ABC-15", true, "K1ABC-15"}, {"K1ABC-16", false, ""},       {"K1ABC-", false, ""},
        {"TOOLONG", false, ""},         {"", false, ""},               {"-1", false, ""},
        {"N0/CALL", false, ""},         {"N0CALL-1X", false, ""},      {"N0CALL-007", false, ""},
    };
    for (const Case& c : cases) {
        Address a;
        ASSERT_EQ(tnc::parse_call(c.text, &a), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(tnc::call_text(a), c.shown);
        }
    }
}

TEST(Frames, AddressesOnTheWire) {
    Frame f;
    f.dest = call("N0BBB-3", true);   // a command: C in the destination
    f.src = call("N0AAA-12");
    f.digis[0] = call("DIGI1", true);   // repeated already
    f.digis[1] = call("WIDE2-2");
    f.digi_count = 2;
    f.control = tnc::u_control(Kind::UI, false);
    bytes text = {'h', 'i', '\r'};
    f.set_text(text);
    bytes wire;
    tnc::encode_frame(f, &wire);
    // The SSID sits above the end bit, below the two reserved bits (0x60) and the flag (0x80):
    // N0BBB-3 as a command ends in 0x80 | 0x60 | 0x06 = 0xE6. Only WIDE2-2, the last address, has
    // the end bit.
    bytes expected = join({wire_address("N0BBB ", 0x80 | 0x60 | 3 << 1), wire_address("N0AAA ", 0x60 | 12 << 1),
                           wire_address("DIGI1 ", 0x80 | 0x60), wire_address("WIDE2 ", 0x60 | 2 << 1 | 1),
                           {0x03, 0xF0, 'h', 'i', '\r'}});
    EXPECT_EQ(wire, expected);

    Frame back;
    ASSERT_TRUE(tnc::decode_frame(wire, &back));
    EXPECT_TRUE(tnc::same_station(back.dest, f.dest));
    EXPECT_TRUE(tnc::same_station(back.src, f.src));
    ASSERT_EQ(back.digi_count, 2);
    EXPECT_EQ(tnc::call_text(back.digis[1]), "WIDE2-2");
    EXPECT_TRUE(back.digis[0].flag);
    EXPECT_FALSE(back.digis[1].flag);
    EXPECT_FALSE(back.path_done());
    EXPECT_TRUE(back.command());
    EXPECT_EQ(back.kind(), Kind::UI);
    EXPECT_EQ(back.pid, tnc::PID_NO_LAYER3);
    EXPECT_EQ(bytes(back.text().begin(), back.text().end()), text);
}

TEST(Frames, EightDigipeatersAndNoMore) {
    bytes head = join({wire_address("N0BBB ", 0xE0), wire_address("N0AAA ", 0x60)});
    bytes eight = head, nine = head;
    // Both frames have their end bit on the last digipeater alone, so the nine can be refused only
    // for their count.
    for (int i = 0; i < 8; ++i) eight = join({eight, wire_address("DIGI  ", uint8_t(0xE0 | (i == 7 ? 1 : 0)))});
    for (int i = 0; i < 9; ++i) nine = join({nine, wire_address("DIGI  ", uint8_t(0xE0 | (i == 8 ? 1 : 0)))});
    eight.push_back(0x2F);
    nine.push_back(0x2F);
    Frame f;
    ASSERT_TRUE(tnc::decode_frame(eight, &f));
    EXPECT_EQ(f.digi_count, 8);
    EXPECT_TRUE(f.path_done());
    EXPECT_EQ(f.kind(), Kind::SABM);
    EXPECT_FALSE(tnc::decode_frame(nine, &f));
}

// The link counts its I frames' air time by their size without encoding them.
TEST(Frames, AnIFramesSizeIsWhatEncodingGives) {
    // Two digipeaters and 80 bytes make four addresses of 7, a control byte, the protocol id and
    // the text: 28 + 1 + 1 + 80 = 110. An extended frame has one control byte more.
    struct Case {
        uint8_t digis;
        bool extended;
        uint16_t info;
    } cases[] = {{0, false, 0}, {0, true, 128}, {2, false, 80}, {8, true, 256}};
    for (const Case& c : cases) {
        Frame f;
        f.dest = call("N0BBB", true);
        f.src = call("N0AAA");
        f.digi_count = c.digis;
        for (size_t i = 0; i < c.digis; ++i) f.digis[i] = call("DIGI");
        f.set_control(Kind::I, false, 3, 5, c.extended);
        f.set_text(bytes(c.info, 'x'));
        bytes wire;
        tnc::encode_frame(f, &wire);
        EXPECT_EQ(tnc::i_frame_size(c.digis, c.extended, c.info), wire.size()) << int(c.digis) << c.extended << c.info;
    }
}

TEST(Frames, CommandAndResponseBits) {
    struct Case {
        // Only a clear destination bit with a set source bit makes a response. Equal bits, as
        // stations older than AX.25 2.0 send them, count as a command.
        bool dest_c, src_c, command;
    } cases[] = {{true, false, true}, {false, true, false}, {false, false, true}, {true, true, true}};
    for (const Case& c : cases) {
        Frame f;
        f.dest.flag = c.dest_c;
        f.src.flag = c.src_c;
        EXPECT_EQ(f.command(), c.command) << c.dest_c << c.src_c;
    }
}

TEST(Frames, ControlFields) {
    struct Case {
        uint8_t control;
        Kind kind;
    } cases[] = {
        {0x00, Kind::I},     {0xFE, Kind::I},    {0x01, Kind::RR},   {0xF1, Kind::RR},    {0x05, Kind::RNR},
        {0x09, Kind::REJ},   {0x0D, Kind::SREJ},
        {0x2F, Kind::SABM},  {0x3F, Kind::SABM}, {0x6F, Kind::SABME}, {0x43, Kind::DISC}, {0x53, Kind::DISC},
        {0x0F, Kind::DM},    {0x1F, Kind::DM},   {0x63, Kind::UA},   {0x73, Kind::UA},    {0x87, Kind::FRMR},
        {0x03, Kind::UI},    {0x13, Kind::UI},   {0xAF, Kind::XID},   {0xBF, Kind::XID},
        {0xE3, Kind::TEST},  {0xF3, Kind::TEST}, {0xCF, Kind::Unknown}, {0xFF, Kind::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(tnc::kind_of(c.control), c.kind) << int(c.control);
    // N(R) fills the top three bits and N(S) starts at bit 1: 3 << 5 | 0x10 | 5 << 1 = 0x7A.
    EXPECT_EQ(tnc::i_control(5, 3, true), 0x7A);
    EXPECT_EQ(tnc::ns_of(0x7A), 5);
    EXPECT_EQ(tnc::nr_of(0x7A), 3);
    EXPECT_TRUE(tnc::has_pf(0x7A));
    EXPECT_EQ(tnc::s_control(Kind::REJ, 6, false), 0xC9);
    EXPECT_EQ(tnc::s_control(Kind::RR, 2, true), 0x51);
    EXPECT_EQ(tnc::u_control(Kind::SABM, true), 0x3F);
    EXPECT_EQ(tnc::u_control(Kind::DM, false), 0x0F);
}

TEST(Frames, WhatIsNoFrameIsRefused) {
    // A complete address field, with the end bit on the source (0x61), so that a row built on it
    // fails for what follows or is cut off, not for the addresses.
    bytes head = join({wire_address("N0BBB ", 0xE0), wire_address("N0AAA ", 0x61)});
    bytes no_end = join({wire_address("N0BBB ", 0xE0), wire_address("N0AAA ", 0x60), {0x03, 0xF0}});
    bytes ten_without_end;
    for (int i = 0; i < 10; ++i) ten_without_end = join({ten_without_end, wire_address("DIGI  ", 0xE0)});
    ten_without_end.push_back(0x03);
    struct Case {
        const char* what;
        bytes wire;
    } cases[] = {
        {"empty", {}},
        {"addresses only", head},
        {"one address", join({wire_address("N0BBB ", 0xE1), {0x2F}})},
        {"no end of the address field", no_end},
        {"ten addresses without an end", ten_without_end},
        {"a half address", bytes(head.begin(), head.begin() + 10)},
        {"UI without its protocol id", join({head, {0x03}})},
        {"I without its protocol id", join({head, {0x00}})},
        {"lower case", join({wire_address("n0bbb ", 0xE0), wire_address("N0AAA ", 0x61), {0x2F}})},
        {"blank inside a call", join({wire_address("N0 BBB", 0xE0), wire_address("N0AAA ", 0x61), {0x2F}})},
        {"empty call", join({wire_address("      ", 0xE0), wire_address("N0AAA ", 0x61), {0x2F}})},
        {"end mark in a character", join({{0x9D}, bytes(6, 0x40), wire_address("N0AAA ", 0x61), {0x2F}})},
        {"information too long", join({head, {0x03, 0xF0}, bytes(tnc::INFO_MAX + 1, 'x')})},
    };
    Frame f;
    for (const Case& c : cases) EXPECT_FALSE(tnc::decode_frame(c.wire, &f)) << c.what;
    // The longest text allowed passes, so the refusal above starts exactly one byte later.
    EXPECT_TRUE(tnc::decode_frame(join({head, {0x03, 0xF0}, bytes(tnc::INFO_MAX, 'x')}), &f));
    EXPECT_EQ(f.info_length, tnc::INFO_MAX);
}

TEST(Frames, MonitorLines) {
    // The other frames are copied from this one, so sabm, ua, rr and odd still hold its text.
    // Their lines must not show it.
    Frame ui;
    ui.dest = call("N0BBB", true);
    ui.src = call("N0AAA");
    ui.control = tnc::u_control(Kind::UI, false);
    bytes text = {'h', 'e', 'l', 'l', 'o', '\r'};
    ui.set_text(text);
    Frame via = ui;
    via.digis[0] = call("DIGI", true);
    via.digis[1] = call("RELAY-2", true);
    via.digis[2] = call("WIDE2-1");
    via.digi_count = 3;
    Frame two_lines = ui;
    bytes lines = {'a', '\r', 'b', '\r'};
    two_lines.set_text(lines);
    Frame sabm = ui;
    sabm.control = tnc::u_control(Kind::SABM, true);
    Frame ua = sabm;
    ua.dest.flag = false;
    ua.src.flag = true;
    ua.control = tnc::u_control(Kind::UA, true);
    Frame rr = ua;
    rr.control = tnc::s_control(Kind::RR, 3, false);
    Frame info = ui;
    info.control = tnc::i_control(2, 5, false);
    Frame odd = ui;
    odd.control = 0xCF;
    // Only the last digipeater that has repeated gets the star: DIGI has its flag set too, but
    // RELAY-2 is marked. A final carriage return is dropped and an inner one becomes CR LF. The
    // poll bit reads P on a command and F on a response.
    struct Case {
        const Frame* frame;
        const char* line;
    } cases[] = {
        {&ui, "N0AAA>N0BBB: hello"},
        {&via, "N0AAA>N0BBB,DIGI,RELAY-2*,WIDE2-1: hello"},
        {&two_lines, "N0AAA>N0BBB: a\r\nb"},
        {&sabm, "N0AAA>N0BBB <SABM P>"},
        {&ua, "N0AAA>N0BBB <UA F>"},
        {&rr, "N0AAA>N0BBB <RR R3>"},
        {&info, "N0AAA>N0BBB <I S2 R5>: hello"},
        {&odd, "N0AAA>N0BBB <?? CF>"},
    };
    for (const Case& c : cases) EXPECT_EQ(tnc::monitor_line(*c.frame), c.line);
}

}  // namespace
