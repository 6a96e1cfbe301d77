// The TNC over KISS, as the operator and the air see it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/tnc/interpreter.h"
#include "platform/tnc/xid.h"
#include "tnc/kiss_peer.h"

using namespace kiss_test;
using tnc::Kind;

namespace {

// Drives a TNC from both ends, typing at it as the operator and exchanging KISS frames with it as
// the modem, then compares what comes out of each end. Output collects until take(), sent() or
// kiss_sent() fetches and clears it, so a check covers just what happened since the last fetch.
// The clock is the fixture's own: time moves through now_us or pass_ms(), and a change on the line
// is noticed at the next tick. Link cases that need one event each sit in a table, with a fresh
// TNC for every row.
const std::string PROMPT = "cmd:";

// The full exchange for a command that prints one line: its echo, the reply and a new prompt.
// answer("MON", "MONITOR OFF") gives "MON\r\nMONITOR OFF\r\ncmd:".
std::string answer(std::string_view line, std::string_view reply) {
    return std::string(line) + "\r\n" + std::string(reply) + "\r\n" + PROMPT;
}

// The same from a TNC of the defaults, which echoes nothing.
std::string answer_alone(std::string_view reply) { return std::string(reply) + "\r\n" + PROMPT; }

TEST_F(KissTnc, ModemGetsTheTimingWhenTheLineComesUpAndWhenItChanges) {
    // Each entry is a KISS command byte and its value, in the order the TNC sends them. Further
    // down, TXDELAY 50 shows up as {0x01, 50} and FULLDUP ON as {0x05, 1}.
    const std::vector<bytes> defaults = {{0x01, 30}, {0x02, 63}, {0x03, 10}, {0x05, 0}};
    make();
    // The line has to be down before the first tick, or the defaults would already be out and the
    // empty check would fail.
    modem->up = false;
    tnc->tick(now_us);
    EXPECT_TRUE(kiss_sent().empty());
    modem->up = true;
    tnc->tick(now_us);
    EXPECT_EQ(kiss_sent(), defaults);
    command("TXDELAY 50");
    command("FULLDUP ON");
    std::vector<bytes> got = kiss_sent();
    // Each change sends the whole set of four again, so two commands make eight frames: got[0]
    // opens the first set and got[7] closes the second.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], (bytes{0x01, 50}));
    EXPECT_EQ(got[7], (bytes{0x05, 1}));
    command("PACLEN 64");   // not the modem's business
    EXPECT_TRUE(kiss_sent().empty());
}

TEST_F(KissTnc, AFrameCutOffWhenTheLineWentIsDropped) {
    bytes wire;
    tnc::encode_frame(frame("N0CCC", "CQ", Kind::UI, true, false, 0, 0, "cut"), &wire);
    // An opening FEND, the data type byte and ten bytes of the frame, with no closing FEND, leave
    // the decoder in the middle of a frame.
    bytes half = {tnc::FEND, 0x00};
    half.insert(half.end(), wire.begin(), wire.begin() + 10);
    modem->to_tnc = half;
    tnc->tick(now_us);
    modem->up = false;
    // This tick lets the TNC see the line down. Without it the drop would pass unnoticed and the
    // two halves could join into one good frame.
    tnc->tick(now_us);
    modem->up = true;
    modem->to_tnc.assign(wire.begin() + 10, wire.end());   // the rest, as a new connection might start
    tnc->tick(now_us);
    air(frame("N0CCC", "CQ", Kind::UI, true, false, 0, 0, "whole"));
    EXPECT_EQ(take(), "N0CCC>CQ: whole\r\n");
}

// (state, frame or event) -> (frames sent, what the operator sees).
struct Case {
    // Names the row in a failure message, since all rows share the same two checks.
    const char* what;
    // May be null for a row that starts from a fresh TNC.
    std::function<void(KissTnc&)> setup;
    std::function<void(KissTnc&)> event;
    // Compared whole and in order, so an extra or repeated frame fails the row too.
    strings sent;
    std::string shown;
};

// A fixture that can be created by hand: TestBody is pure virtual in gtest, so KissTnc needs this
// empty override before run() can make one per row.
class Table : public KissTnc {
public:
    void TestBody() override {}
};

// Each case on a TNC of its own, made as the fixture makes it.
template <class Fixture = Table>
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Fixture t;
        t.SetUp();
        if (c.setup) c.setup(t);
        t.take();
        t.sent();
        c.event(t);
        EXPECT_EQ(t.sent(), c.sent) << c.what;
        EXPECT_EQ(t.take(), c.shown) << c.what;
    }
}

// Leaves the call unanswered: the SABM is out and the TNC waits for UA or DM.
auto calling = [](KissTnc& t) { t.command("C N0BBB"); };
auto connected = [](KissTnc& t) { t.connect(); };

TEST(KissTncLink, WhatTheOperatorSees) {
    // In the "no answer" row the first SABM went out during setup and was dropped there, so the
    // ten listed are all retries, followed by one DISC. Rows that end in a connection show no
    // prompt, because the TNC is then in converse mode.
    run({
        {"connect", nullptr, [](KissTnc& t) { t.command("C N0BBB"); }, {"<SABM P>"}, ""},
        {"UA: connected, converse mode", calling, [](KissTnc& t) { t.air(t.peer(Kind::UA, false, true)); }, {},
         "*** CONNECTED to N0BBB\r\n"},
        {"DM: busy", calling, [](KissTnc& t) { t.air(t.peer(Kind::DM, false, true)); }, {},
         "*** N0BBB busy\r\n*** DISCONNECTED\r\ncmd:"},
        {"no answer: RETRY more calls, then given up", calling, [](KissTnc& t) { t.pass_ms(60'000); },
         {"<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>",
          "<SABM P>", "<SABM P>", "<DISC P>"},
         "*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:"},
        {"through digipeaters", nullptr, [](KissTnc& t) { t.command("C N0BBB VIA DIG1,DIG2"); },
         {"<SABM P>"}, ""},
        {"an incoming connect", nullptr, [](KissTnc& t) { t.air(t.peer(Kind::SABM, true, true)); }, {"<UA F>"},
         "*** CONNECTED to N0BBB\r\n"},
        {"an incoming connect with CONOK off", [](KissTnc& t) { t.command("CONOK OFF"); },
         [](KissTnc& t) { t.air(t.peer(Kind::SABM, true, true)); }, {"<DM F>"}, ""},
        {"DISC from the far end", connected, [](KissTnc& t) { t.air(t.peer(Kind::DISC, true, true)); }, {"<UA F>"},
         "*** DISCONNECTED\r\ncmd:"},
        {"a second caller", connected,
         [](KissTnc& t) { t.air(t.frame("N0CCC", "N0AAA", Kind::SABM, true, true)); }, {"to N0CCC <DM F>"}, ""},
        {"D, then UA", connected,
         [](KissTnc& t) {
             // Ctrl-C leaves converse mode first; otherwise the D would go to the far end as data.
             t.type("\x03");
             t.command("D");
             t.air(t.peer(Kind::UA, false, true));
         },
         {"<DISC P>"}, "*** DISCONNECTED\r\ncmd:"},
        {"data from the far end", connected,
         [](KissTnc& t) { t.air(t.peer(Kind::I, true, false, 0, 0, "one\r\ntwo\r")); }, {}, "one\r\ntwo\r\n"},
        {"a line typed in converse mode", connected, [](KissTnc& t) { t.type("hello\r"); }, {"<I S0 R0>: hello"}, ""},
    });
}

TEST_F(KissTnc, ConnectThroughDigipeatersIsReportedWithThem) {
    command("C N0BBB VIA DIG1,DIG2");
    tnc::Frame ua = peer(Kind::UA, false, true);
    // The answer travels the path backwards, so DIG2 comes first here, while the operator is shown
    // the path in the order it was typed. The true marks a digipeater that has already repeated
    // the frame.
    ua.digis[0] = call("DIG2", true);
    ua.digis[1] = call("DIG1", true);
    ua.digi_count = 2;
    air(ua);
    EXPECT_EQ(take(), "*** CONNECTED to N0BBB VIA DIG1,DIG2\r\n");
}

TEST_F(KissTnc, ConverseModeSendsAPacketAtEachCrAndAtPaclen) {
    command("PACLEN 10");
    connect();
    // Ten characters fill a packet and go at once, "klm" goes at its CR, the LF after that CR is
    // swallowed, and the lone CR still sends a packet with no visible text.
    type("abcdefghijklm\r\n\r");
    EXPECT_EQ(sent(), (strings{"<I S0 R0>: abcdefghij", "<I S1 R0>: klm", "<I S2 R0>: "}));
    // Backspace removes the first x and DEL removes the y, so with the z below the line reads
    // "xz".
    type("x\bxy\x7f");   // still typed: edited before it goes
    type("z\r");
    EXPECT_EQ(sent(), strings{"<I S3 R0>: xz"});
    // Acknowledges S0 to S3. With four frames outstanding the window is full, and the next two
    // lines would have to wait.
    air(peer(Kind::RR, false, false, 4));
    type("unix\nline\n");   // a lone LF ends a line as a CR does
    EXPECT_EQ(sent(), (strings{"<I S4 R0>: unix", "<I S5 R0>: line"}));
    type("half\x03");   // Ctrl-C: command mode, the half line forgotten
    EXPECT_EQ(take(), "cmd:");
    EXPECT_TRUE(sent().empty());
}

TEST_F(KissTnc, UnprotoFromConverseModeWhileNotConnected) {
    command("UNPROTO CQ VIA WIDE1-1");
    // K gives no prompt back: converse mode starts even without a link, and lines then go out as
    // UI frames to the UNPROTO address.
    EXPECT_EQ(command("K"), "K\r\n");
    type("hello all\r");
    EXPECT_EQ(sent(), strings{"to CQ <UI>: hello all"});
    EXPECT_EQ(modem->from_tnc.size(), 0u);
}

TEST_F(KissTnc, NothingGoesOutWithoutMycall) {
    dir.write(SETTINGS, "");
    make(false);
    EXPECT_EQ(command("C N0BBB"), answer_alone("?MYCALL not set"));
    EXPECT_EQ(command("K"), answer_alone("?MYCALL not set"));
    air(peer(Kind::SABM, true, true));   // someone else's call, as far as this TNC knows
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(take(), "\r\nN0BBB>N0AAA <SABM P>\r\n");
    EXPECT_EQ(command("MYCALL"), answer_alone("MYCALL NOCALL"));
}

TEST_F(KissTnc, SendBufferDropsCtsOnlyWhileFull) {
    connect();
    // Shorter than the default PACLEN of 128, so each line makes exactly one frame.
    const std::string line = std::string(99, 'x') + "\r";   // 100 bytes a line
    for (int i = 0; i < 40; ++i) type(line);                  // 4000 bytes
    EXPECT_TRUE(cts());
    EXPECT_EQ(sent().size(), 4u);                             // MAXFRAME frames on the air
    type(line);                                               // 4100: full
    tnc->tick(now_us);
    EXPECT_FALSE(cts());
    type(line);   // what comes anyway is taken
    auto buffered = [&] { return dynamic_cast<tnc::Tnc&>(*tnc).send_buffer_bytes(); };
    // Frames on the air count until they are acknowledged: 42 lines of 100 bytes, although four
    // have been sent.
    EXPECT_EQ(buffered(), 4200u);
    // Frees 400 bytes, leaving 3800, which is below the limit and brings CTS back.
    air(peer(Kind::RR, false, false, 4));   // four lines acknowledged
    EXPECT_EQ(sent().size(), 4u);           // four more go
    EXPECT_TRUE(cts());
}

TEST_F(KissTnc, AFullBufferLetsALineInEveryFewSecondsWhileTheReserveLasts) {
    connect();
    const std::string line = std::string(99, 'x') + "\r";
    for (int i = 0; i < 41; ++i) type(line);
    tnc->tick(now_us);
    ASSERT_FALSE(cts());
    auto buffered = [&] { return dynamic_cast<tnc::Tnc&>(*tnc).send_buffer_bytes(); };
    // Each time CTS has been off for a while a line goes in, up to its CR.
    size_t taken = 4100;
    // Each pass starts with CTS off and adds one line. The limit is checked with LINE_GRANT, the
    // room a whole grant may need, not with the 100 bytes typed here.
    for (; taken + tnc::LINE_GRANT <= tnc::SEND_BUFFER + tnc::SEND_RESERVE; taken += 100) {
        // One microsecond short of the hold time CTS must still be off; the next microsecond turns
        // it on.
        now_us += tnc::CTS_HOLD_US - 1;
        tnc->tick(now_us);
        EXPECT_FALSE(cts()) << taken;
        now_us += 1;
        tnc->tick(now_us);
        ASSERT_TRUE(cts()) << taken;
        type(line);
        // The CR uses up the grant at once, without a tick.
        EXPECT_FALSE(cts()) << taken;
        EXPECT_EQ(buffered(), taken + 100);
    }
    // Eight lines were let in: 4100 + 8 * 100.
    EXPECT_EQ(taken, 4900u);
    // the reserve has no room for another line: CTS stays off until the link
    // moves, and the TNC asks for no wake-up meanwhile
    now_us += 10 * tnc::CTS_HOLD_US;
    tnc->tick(now_us);
    EXPECT_FALSE(cts());
    // A deadline already past would have the caller wake the TNC again and again for nothing.
    EXPECT_GT(tnc->next_deadline_us(), now_us);
    air(peer(Kind::RR, false, false, 4));
    EXPECT_TRUE(cts());
}

TEST_F(KissTnc, MonitorShowsOtherStationsWhileNotConnected) {
    tnc::Frame via = frame("N0CCC", "CQ", Kind::UI, true, false, 0, 0, "hello\r");
    via.digis[0] = call("DIGI", true);
    via.digi_count = 1;
    air(via);
    EXPECT_EQ(take(), "N0CCC>CQ,DIGI*: hello\r\n");
    // The last two numbers are N(R) and then N(S), so 1, 2 reads as S2 R1.
    air(frame("N0CCC", "N0DDD", Kind::I, true, false, 1, 2, "chat"));
    EXPECT_EQ(take(), "N0CCC>N0DDD <I S2 R1>: chat\r\n");
    air(frame("N0CCC", "N0DDD", Kind::SABM, true, true));
    EXPECT_EQ(take(), "N0CCC>N0DDD <SABM P>\r\n");
    air(frame("N0CCC", "N0AAA", Kind::UI, true, false, 0, 0, "for you"));   // a UI frame to us is shown too
    EXPECT_EQ(take(), "N0CCC>N0AAA: for you\r\n");
    type("MON");   // a monitored line starts on a line of its own
    air(frame("N0CCC", "CQ", Kind::UI, true, false, 0, 0, "again"));
    EXPECT_EQ(take(), "MON\r\nN0CCC>CQ: again\r\n");
    // The half-typed MON survived the interruption: " OFF" completes it to MON OFF.
    EXPECT_EQ(command(" OFF"), " OFF\r\nMONITOR was ON\r\ncmd:");
    air(via);
    EXPECT_EQ(take(), "");
    command("MONITOR ON");
    connect();
    air(via);   // not while connected
    EXPECT_EQ(take(), "");
}

TEST_F(KissTnc, MheardListsTheStationsHeard) {
    EXPECT_EQ(command("MH"), answer("MH", "Nothing heard"));
    air(frame("N0CCC", "CQ", Kind::UI, true, false));
    pass_ms(5000);
    tnc::Frame via = frame("N0DDD-3", "CQ", Kind::UI, true, false);
    via.digis[0] = call("DIGI", true);
    via.digi_count = 1;
    air(via);
    take();
    // Latest first. The star marks a station heard through a digipeater, and the ages differ by
    // the five seconds passed above.
    EXPECT_EQ(command("MHEARD"), "MHEARD\r\nN0DDD-3*   0 s ago\r\nN0CCC      5 s ago\r\ncmd:");
}

TEST_F(KissTnc, BadInputFromTheAirIsDroppedQuietly) {
    std::vector<bytes> junk = {
        {},
        {0x41},
        bytes(14, 0x40),                   // two blank calls
        bytes(tnc::FRAME_MAX + 1, 0x82),   // too long
        {0xFF, 0xFE, 0xFD},
    };
    bytes no_end;
    tnc::encode_frame(peer(Kind::SABM, true, true), &no_end);
    // Byte 13 is the last of the two 7-byte addresses, and its lowest bit marks the end of the
    // address field in AX.25.
    no_end[13] &= 0xFE;   // the address field never ends
    junk.push_back(no_end);
    // The link is up before the junk arrives, so a frame wrongly accepted could show as a reply or
    // as text.
    connect();
    for (const bytes& j : junk) air_bytes(j);
    // Noise outside a frame, an escape cut short by FEND, then a data frame with an escape
    // followed by a byte that is no valid escape code.
    modem->to_tnc = {0x12, 0x34, tnc::FESC, tnc::FEND, tnc::FEND, 0x00, tnc::FESC, 0x99, tnc::FEND};
    tnc->tick(now_us);
    EXPECT_EQ(take(), "");
    EXPECT_TRUE(sent().empty());
    tnc::Frame odd = peer(Kind::UI, true, false);
    // Overwrites the control byte that peer() built, so just the addresses of the UI frame remain
    // in use.
    odd.control = 0xEF;   // an unknown U frame from the peer: FRMR, as the protocol says
    air(odd);
    EXPECT_EQ(sent(), strings{"<FRMR>"});
    tnc::Frame from_other = frame("N0CCC", "N0AAA", Kind::I, true, false);
    from_other.control = 0xEF;   // from a stranger: told it is not connected
    air(from_other);
    EXPECT_EQ(sent(), strings{"to N0CCC <DM>"});
    EXPECT_EQ(take(), "");
}

TEST_F(KissTnc, SettingsAreKeptAcrossRuns) {
    command("MYCALL n0xyz-9");
    command("PACLEN 200");
    command("UNPROTO APRS VIA WIDE1-1,WIDE2-2");
    command("MONITOR OFF");
    std::string file = dir.read(SETTINGS);
    EXPECT_NE(file.find("MYCALL N0XYZ-9\n"), std::string::npos) << file;
    EXPECT_NE(file.find("UNPROTO APRS VIA WIDE1-1,WIDE2-2\n"), std::string::npos) << file;
    make(false);
    // Position 6 is right after the echoed "DISP\r\n", so MYCALL must be the first setting listed.
    EXPECT_EQ(command("DISP").find("MYCALL N0XYZ-9\r\n"), 6u);
    EXPECT_EQ(command("PACLEN"), answer("PACLEN", "PACLEN 200"));
    EXPECT_EQ(command("MON"), answer("MON", "MONITOR OFF"));
    EXPECT_EQ(command("U"), answer("U", "UNPROTO APRS VIA WIDE1-1,WIDE2-2"));
}

TEST_F(KissTnc, MycallStaysWhileConnected) {
    connect();
    type("\x03");
    take();
    EXPECT_EQ(command("MYCALL N0XYZ"), answer("MYCALL N0XYZ", "?not while connected"));
    EXPECT_EQ(command("PACLEN 100"), answer("PACLEN 100", "PACLEN was 128"));
}

// A missing or damaged file means the defaults; the sign-on says so.
TEST_F(KissTnc, DamagedOrMissingSettingsMeanTheDefaults) {
    struct Case {
        const char* what;
        std::string file;
        std::string mycall;
        std::string paclen;
        std::string said;
    } cases[] = {
        {"missing", "", "NOCALL", "128", "Set your call first: MYCALL yourcall"},
        {"binary junk", std::string("\x00\xff\x13\x80\nMYCA\x01LL\n", 12), "NOCALL", "128",
         "2 lines of the settings file were not settings: ignored"},
        {"bad values", "MYCALL TOOLONGCALL\nPACLEN 999\nPACLEN 77\nFRACK x\n", "NOCALL", "77",
         "3 lines of the settings file were not settings: ignored"},
        {"abbreviations are for typing only", "MY N0AAA\nPACL 64\n", "NOCALL", "128",
         "2 lines of the settings file were not settings: ignored"},
        {"good", "MYCALL N0AAA\r\nPACLEN 64\r\n\r\n", "N0AAA", "64", ""},
    };
    for (const Case& c : cases) {
        if (c.file.empty()) {
            std::filesystem::remove(dir.file(SETTINGS));
        } else {
            dir.write(SETTINGS, c.file);
        }
        make(false);
        tnc->set_modem_outputs(true, true);
        pass_ms(4000);
        std::string sign_on = take();
        EXPECT_NE(sign_on.find("KORVANE TNC, AX.25 over KISS on test\r\n"), std::string::npos) << c.what;
        if (!c.said.empty()) {
            EXPECT_NE(sign_on.find(c.said + "\r\n"), std::string::npos) << c.what << ": " << sign_on;
        }
        EXPECT_TRUE(sign_on.ends_with("\r\ncmd:")) << c.what;
        EXPECT_EQ(command("MYCALL"), answer_alone("MYCALL " + c.mycall)) << c.what;
        EXPECT_EQ(command("PACLEN"), answer_alone("PACLEN " + c.paclen)) << c.what;
    }
}

TEST_F(KissTnc, ASettingThatCannotBeSavedIsSaid) {
    std::filesystem::create_directory(dir.file("ro"));
    auto m = std::make_unique<Modem>();
    modem = m.get();
    tnc = pc::make_kiss_tnc(std::move(m), "test", dir.file("ro/missing/KORVANE.TNC"));
    std::string out = command("PACLEN 64");
    EXPECT_TRUE(out.starts_with("PACLEN was 128\r\n?settings not saved: ")) << out;
    EXPECT_EQ(command("PACLEN"), answer_alone("PACLEN 64"));   // in force all the same
}

}  // namespace

// Frames that answer other stations, and UI frames, share the modem with
// the link's own, but the link's retries never wait for them: a flood of
// strangers' SABMs (each answered DM) or a pasted text sent unproto used
// to push T1 out by the modelled air time of every one of them (minutes).
TEST(KissTncT1, ALinksRetryIsNotHeldByFramesForOthers) {
    struct Case {
        const char* what;
        std::function<void(KissTnc&)> before_frmr;
    } cases[] = {
        {"1000 foreign SABMs answered DM",
         [](KissTnc& t) {
             t.connect();
             for (int i = 0; i < 1000; ++i) {
                 std::string from = "N" + std::to_string(i) + "X";
                 t.air(t.frame(from.c_str(), "N0AAA", Kind::SABM, true, true));
             }
             ASSERT_EQ(t.sent().size(), 1000u);
         }},
        {"300 UI frames typed before the call",
         [](KissTnc& t) {
             t.command("K");
             for (int i = 0; i < 300; ++i) t.type(std::string(100, 'u') + "\r");
             t.type("\x03");
             ASSERT_EQ(t.sent().size(), 300u);
             t.connect();
         }},
    };
    for (const Case& c : cases) {
        Table t;
        t.SetUp();
        c.before_frmr(t);
        t.pass_ms(1000);   // the link's own frames have left
        t.take();
        t.sent();
        t.air(t.peer(Kind::FRMR, false, false));
        ASSERT_EQ(t.sent(), strings{"<SABM P>"}) << c.what;
        // FRACK (3 s, no digipeater) after the SABM has left: TXDELAY and its air time
        t.pass_ms(3000);
        EXPECT_EQ(t.sent(), strings{}) << c.what;
        t.pass_ms(300 + 200);
        EXPECT_EQ(t.sent(), strings{"<SABM P>"}) << c.what;
    }
}

// A modem faster than the 1200 bit/s the timers count on (9600 baud, a
// cable) takes every frame at once, and a far station that acknowledges
// each window as it comes proves the frames gone. The modelled air time of
// all that was sent once added up ahead of the real air: 20 KB on, the
// poll after the last window came minutes late. It comes a T1 after the
// last I frame really left: FRACK on 2.0, the round trip's T1 on 2.2
// (between a second and FRACK), keying up and the frame besides.
TEST(KissTncT1, FollowsAModemFasterThanTheAirItCountsOn) {
    constexpr int LINES = 256;            // 20 KB in lines of 80 bytes, a frame each
    constexpr uint64_t LINE_MS = 83;      // each as it comes over a 9600-baud line
    constexpr uint64_t FRACK_MS = 3000;
    constexpr uint64_t KEYUP_MS = 300;    // TXDELAY 30
    constexpr uint64_t FRAME_MS = 700;    // a line's frame at 1200 bit/s
    constexpr uint64_t WAIT_MAX_MS = 600'000;
    struct Case {
        const char* what;
        const char* settings;
        int window;
        bool busy;   // the last window answered RNR; else not at all
        uint64_t t1_min_ms;
    } cases[] = {
        {"2.0, then silent", "MYCALL N0AAA\nAX25V22 OFF\n", 4, false, FRACK_MS},
        {"2.0, then RNR", "MYCALL N0AAA\nAX25V22 OFF\n", 4, true, FRACK_MS},
        {"2.2, then silent", "MYCALL N0AAA\n", 32, false, 1000},
        {"2.2, then RNR", "MYCALL N0AAA\n", 32, true, 1000},
    };
    for (const Case& c : cases) {
        Table t;
        t.dir.write(KissTnc::SETTINGS, c.settings);
        t.make(false);
        bool extended = c.window > 7;
        t.connect();
        if (extended) t.air(t.peer(Kind::XID, false, true));   // the defaults: a window of 32
        t.sent();
        // The frames the TNC sent, read in the link's modulo.
        auto frames_sent = [&] {
            std::vector<tnc::Frame> out;
            tnc::KissDecoder decoder;
            for (uint8_t b : t.modem->from_tnc) {
                tnc::Frame f;
                if (decoder.feed(b) && tnc::decode_frame(decoder.frame(), &f, extended)) out.push_back(f);
            }
            t.modem->from_tnc.clear();
            return out;
        };
        auto answer = [&](Kind kind, int nr) {
            tnc::Frame f = t.peer(kind, false, false);
            f.set_control(kind, false, uint8_t(nr), 0, extended);
            t.air(f);
        };
        int sent = 0, unacked = 0;
        const std::string line = std::string(79, 'x') + "\r";
        for (int i = 0; i < LINES + c.window; ++i) {
            t.type(line);
            for (const tnc::Frame& f : frames_sent()) {
                ASSERT_EQ(f.kind(), Kind::I) << c.what << ", line " << i;
                ++sent;
                ++unacked;
            }
            ASSERT_EQ(sent, i + 1) << c.what;
            if (unacked == c.window && i < LINES) {
                answer(Kind::RR, sent % (extended ? 128 : 8));
                unacked = 0;
            }
            if (i + 1 < LINES + c.window) t.pass_ms(LINE_MS);
        }
        // the last I frame has just left
        if (c.busy) answer(Kind::RNR, sent % (extended ? 128 : 8));
        uint64_t waited = 0;
        std::vector<tnc::Frame> poll;
        while (poll.empty() && waited < WAIT_MAX_MS) {
            t.pass_ms(10);
            waited += 10;
            poll = frames_sent();
        }
        ASSERT_EQ(poll.size(), 1u) << c.what << ": nothing for " << waited << " ms";
        EXPECT_EQ(poll[0].kind(), Kind::RR) << c.what;
        EXPECT_TRUE(poll[0].command() && poll[0].pf()) << c.what;
        EXPECT_GE(waited, c.t1_min_ms) << c.what;
        EXPECT_LE(waited, FRACK_MS + KEYUP_MS + FRAME_MS) << c.what;
    }
}

// On a modem as slow as the air the timers count on, acknowledgements come
// at the air's pace and take nothing off: T1 still waits for the frames
// queued behind those acknowledged, as the air clock has them leave.
TEST(KissTncT1, OnAModemAsSlowAsTheAirT1WaitsForWhatIsQueued) {
    constexpr uint64_t KEYUP_MS = 300;   // TXDELAY 30
    constexpr uint64_t FRAME_MS = 683;   // a line of 80 bytes at 1200 bit/s
    constexpr uint64_t FRACK_MS = 3000;
    Table t;
    t.SetUp();
    t.connect();
    for (int i = 0; i < 4; ++i) t.type(std::string(79, 'x') + "\r");
    ASSERT_EQ(t.sent().size(), 4u);
    // the first two have come, and the far station has answered them
    uint64_t waited = KEYUP_MS + 2 * FRAME_MS + 200;
    t.pass_ms(waited);
    t.air(t.peer(Kind::RR, false, false, 2));
    strings poll;
    while (poll.empty() && waited < 60'000) {
        t.pass_ms(10);
        waited += 10;
        poll = t.sent();
    }
    EXPECT_EQ(poll, strings{"<RR R0 P>"});
    EXPECT_GE(waited, KEYUP_MS + 4 * FRAME_MS + FRACK_MS);
    EXPECT_LE(waited, KEYUP_MS + 4 * FRAME_MS + FRACK_MS + 20);
}

// The TNC of the defaults, a station of 2.2 that echoes nothing.
class KissTnc22 : public KissTnc {
public:
    void SetUp() override {
        dir.write(SETTINGS, "MYCALL N0AAA\n");
        make(false);
    }
    void TestBody() override {}
};


TEST(KissTncLink22, WhatTheOperatorSees) {
    run<KissTnc22>({
        {"connect: SABME", nullptr, [](KissTnc& t) { t.command("C N0BBB"); }, {"<SABME P>"}, ""},
        {"UA: connected, XID offered", calling, [](KissTnc& t) { t.air(t.peer(Kind::UA, false, true)); },
         {"<XID P>"}, "*** CONNECTED to N0BBB\r\n"},
        {"DM to the SABME: SABM, and nothing to tell yet", calling,
         [](KissTnc& t) { t.air(t.peer(Kind::DM, false, true)); }, {"<SABM P>"}, ""},
        {"and UA to the SABM: connected", [](KissTnc& t) {
             t.command("C N0BBB");
             t.air(t.peer(Kind::DM, false, true));
         },
         [](KissTnc& t) { t.air(t.peer(Kind::UA, false, true)); }, {}, "*** CONNECTED to N0BBB\r\n"},
        {"no answer at all: two SABMEs, then SABM until RETRY", calling, [](KissTnc& t) { t.pass_ms(60'000); },
         {"<SABME P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>",
          "<SABM P>", "<SABM P>", "<DISC P>"},
         "*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:"},
        {"an incoming SABME", nullptr, [](KissTnc& t) { t.air(t.peer(Kind::SABME, true, true)); }, {"<UA F>"},
         "*** CONNECTED to N0BBB\r\n"},
        {"a command: no echo, the answer alone", nullptr, [](KissTnc& t) { t.type("PACLEN 64\r"); }, {},
         "PACLEN was 128\r\ncmd:"},
    });
}

TEST_F(KissTnc22, DisplayShowsTheVersionsOfTheLinkAndMheardWhoSpoke22) {
    air(frame("N0CCC", "N0EEE", Kind::SABME, true, true));
    air(frame("N0DDD", "N0EEE", Kind::SABM, true, true));
    take();
    EXPECT_EQ(command("MHEARD"), "N0DDD      0 s ago\r\nN0CCC      0 s ago  AX.25 2.2\r\ncmd:");
    command("C N0BBB");
    air(peer(Kind::UA, false, true));
    tnc::XidParameters p;
    p.functions_given = p.srej = p.modulo_128 = true;
    p.window_rx = 16;
    std::vector<uint8_t> info = tnc::encode_xid(p);
    air(peer(Kind::XID, false, true, 0, 0, std::string_view(reinterpret_cast<const char*>(info.data()), info.size())));
    type("\x03");
    take();
    std::string shown = command("DISPLAY");
    for (std::string_view setting : {"\r\nEMAXFRAME 32\r\n", "\r\nAX25V22 ON\r\n", "\r\nECHO OFF\r\n"})
        EXPECT_NE(shown.find(setting), std::string::npos) << setting;
    EXPECT_TRUE(shown.ends_with("\r\nLINK N0BBB: 2.2 here, 2.2 there, modulo 128, window 16, SREJ\r\ncmd:")) << shown;
    EXPECT_EQ(command("MHEARD").find("N0BBB      0 s ago  AX.25 2.2\r\n"), 0u);
}
