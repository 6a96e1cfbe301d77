// The link's state machine: (state, frame or event) -> (frames sent, state,
// what the TNC is told), with a recorder as its user.
#include "tnc/link_fixture.h"

namespace {

using namespace link_test;

// These serve as a row's setup or as its event. run_table forgets what was sent and told after the
// setup, so the SABM sent here shows up in a row's expectations only when calling is the event
// itself.
auto calling = [](LinkTest& t) { t.link.connect(t.peer, t.user.now); };
auto connected = [](LinkTest& t) { t.connected(); };
// Changed after the link was built: the link works on the fixture's own settings, so the new value
// counts from the next frame on.
auto no_conok = [](LinkTest& t) { t.settings.conok = false; };

// Each row runs on a fresh version 2.0 station, so nothing carries over from one row to the next.
// The T1 row passes AIR_US on top of the 3 s because the timer counts from when the SABM has left,
// 0.1 s after it was handed over.
TEST(LinkStates, SettingUpAndEnding) {
    run_table({
        {"incoming SABM", nullptr, [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true)); },
         {"<UA F>"}, LinkState::Connected, {"up incoming"}},
        {"incoming SABM with CONOK off", no_conok, [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true)); },
         {"<DM F>"}, LinkState::Disconnected, {}},
        {"SABME: a version not spoken here", nullptr, [](LinkTest& t) { t.in(t.from(Kind::SABME, true, true)); },
         {"<DM F>"}, LinkState::Disconnected, {}},
        {"DISC while disconnected", nullptr, [](LinkTest& t) { t.in(t.from(Kind::DISC, true, true)); },
         {"<DM F>"}, LinkState::Disconnected, {}},
        {"a poll while disconnected", nullptr, [](LinkTest& t) { t.in(t.from(Kind::RR, true, true)); },
         {"<DM F>"}, LinkState::Disconnected, {}},
        {"a response while disconnected", nullptr, [](LinkTest& t) { t.in(t.from(Kind::UA, false, true)); },
         {}, LinkState::Disconnected, {}},
        {"connect", nullptr, calling, {"<SABM P>"}, LinkState::Connecting, {}},
        {"UA to the SABM", calling, [](LinkTest& t) { t.in(t.from(Kind::UA, false, true)); },
         {}, LinkState::Connected, {"up"}},
        {"DM to the SABM: busy", calling, [](LinkTest& t) { t.in(t.from(Kind::DM, false, true)); },
         {}, LinkState::Disconnected, {"down busy"}},
        {"both call at once", calling, [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true)); },
         {"<UA F>"}, LinkState::Connecting, {}},
        {"T1 while calling", calling, [](LinkTest& t) { t.pass(3 * SECOND + AIR_US); },
         {"<SABM P>"}, LinkState::Connecting, {}},
        {"disconnect while calling", calling, [](LinkTest& t) { t.link.disconnect(t.user.now); },
         {"<DISC P>"}, LinkState::Disconnected, {"down asked"}},
        {"DISC from the peer", connected, [](LinkTest& t) { t.in(t.from(Kind::DISC, true, true)); },
         {"<UA F>"}, LinkState::Disconnected, {"down by peer"}},
        {"DM from the peer", connected, [](LinkTest& t) { t.in(t.from(Kind::DM, false, false)); },
         {}, LinkState::Disconnected, {"down by peer"}},
        {"disconnect, nothing outstanding", connected, [](LinkTest& t) { t.link.disconnect(t.user.now); },
         {"<DISC P>"}, LinkState::Releasing, {}},
        {"UA to the DISC",
         [](LinkTest& t) {
             // Brings the link to Releasing. The DISC sent on the way is forgotten with the rest
             // of the setup, so the row expects nothing sent, just the end reported once the UA
             // comes.
             t.connected();
             t.link.disconnect(t.user.now);
         },
         [](LinkTest& t) { t.in(t.from(Kind::UA, false, true)); }, {}, LinkState::Disconnected, {"down asked"}},
        {"a second caller is busy", connected,
         [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true, 0, 0, "N0CCC")); },
         {"to N0CCC <DM F>"}, LinkState::Connected, {}},
        {"a second caller while calling", calling,
         [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true, 0, 0, "N0CCC")); },
         {"to N0CCC <DM F>"}, LinkState::Connecting, {}},
        {"a stranger's response is ignored", connected,
         [](LinkTest& t) { t.in(t.from(Kind::RR, false, false, 0, 0, "N0CCC")); }, {}, LinkState::Connected, {}},
        {"T3: the idle link is checked", connected, [](LinkTest& t) { t.pass(tnc::LINK_T3_US); },
         {"<RR R0 P>"}, LinkState::Recovery, {}},
        {"the peer starts over", connected, [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true)); },
         {"<UA F>"}, LinkState::Connected, {}},
    });
}

// Errors the link cannot mend by sending again lead to FrameReject, which lasts in these rows
// until the peer sends SABM or DISC. A FRMR from the peer instead makes this side call again,
// without telling the user of a link going down or coming up.
TEST(LinkStates, ReceivingAndErrors) {
    run_table({
        {"an I frame: RR after a moment", connected,
         [](LinkTest& t) {
             t.in(t.info(0, 0, "hi\r"));
             EXPECT_EQ(t.user.sent, strings{});
             t.pass(tnc::LINK_T2_US);
             EXPECT_EQ(t.user.data, "hi\r");
         },
         {"<RR R1>"}, LinkState::Connected, {}},
        {"an I frame with P: RR F at once", connected, [](LinkTest& t) { t.in(t.info(0, 0, "hi\r", true)); },
         {"<RR R1 F>"}, LinkState::Connected, {}},
        {"out of sequence: REJ once, then only polls answered", connected,
         [](LinkTest& t) {
             // Frame 0 is missing, so 1 brings REJ R0 and 2 passes in silence. Frame 3 has P set
             // and must be answered, with R0 still, since none of the three was taken.
             t.in(t.info(1, 0, "b"));
             t.in(t.info(2, 0, "c"));
             t.in(t.info(3, 0, "d", true));
             EXPECT_EQ(t.user.data, "");
         },
         {"<REJ R0>", "<RR R0 F>"}, LinkState::Connected, {}},
        {"a poll is answered", connected, [](LinkTest& t) { t.in(t.from(Kind::RR, true, true)); },
         {"<RR R0 F>"}, LinkState::Connected, {}},
        {"N(R) beyond what was sent", connected, [](LinkTest& t) { t.in(t.info(0, 3, "x")); },
         {"<FRMR>"}, LinkState::FrameReject, {}},
        {"RR with N(R) beyond what was sent", connected, [](LinkTest& t) { t.in(t.from(Kind::RR, false, false, 5)); },
         {"<FRMR>"}, LinkState::FrameReject, {}},
        {"an unknown control field", connected,
         [](LinkTest& t) {
             // Starting from a well-formed RR keeps the addresses right, so the control byte alone
             // is the reason for the FRMR.
             Frame f = t.from(Kind::RR, true, false);
             f.control = 0xE3;   // TEST, not in this version
             t.in(f);
         },
         {"<FRMR>"}, LinkState::FrameReject, {}},
        {"information on an RR", connected,
         [](LinkTest& t) {
             Frame f = t.from(Kind::RR, true, false);
             // The length alone makes the frame wrong; the bytes themselves don't matter to the
             // row.
             f.info_length = 2;
             t.in(f);
         },
         {"<FRMR>"}, LinkState::FrameReject, {}},
        {"after FRMR the peer resets the link",
         [](LinkTest& t) {
             t.connected();
             // Nothing has been sent yet, so 0 is the one valid N(R); 3 acknowledges frames that
             // never existed and puts the link in FrameReject.
             t.in(t.info(0, 3, "x"));
         },
         [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true)); }, {"<UA F>"}, LinkState::Connected, {}},
        {"after FRMR the peer leaves",
         [](LinkTest& t) {
             t.connected();
             t.in(t.info(0, 3, "x"));
         },
         [](LinkTest& t) { t.in(t.from(Kind::DISC, true, true)); }, {"<UA F>"}, LinkState::Disconnected,
         {"down by peer"}},
        {"FRMR from the peer: the link is set up again", connected,
         [](LinkTest& t) { t.in(t.from(Kind::FRMR, false, false)); }, {"<SABM P>"}, LinkState::Connecting, {}},
        {"and the reset link says nothing new",
         [](LinkTest& t) {
             t.connected();
             t.in(t.from(Kind::FRMR, false, false));
         },
         [](LinkTest& t) { t.in(t.from(Kind::UA, false, true)); }, {}, LinkState::Connected, {}},
    });
}

// The three information bytes are the numbering modulo 8 form: the rejected control byte, the
// link's own counters, then the cause bits. The kind and length are asserted first because the
// later checks read those bytes.
TEST_F(LinkTest, FrmrNamesTheRejectedFrameAndTheCause) {
    connected();
    in(info(0, 3, "x"));
    ASSERT_EQ(user.last.kind(), Kind::FRMR);
    ASSERT_EQ(user.last.info_length, 3);
    // N(S) 0 and N(R) 3 without P: 3 in the top three bits gives 0x60.
    EXPECT_EQ(user.last.info[0], tnc::i_control(0, 3, false));   // the frame rejected
    EXPECT_EQ(user.last.info[1], 0x00);                           // V(R) 0, a command, V(S) 0
    EXPECT_EQ(user.last.info[2], 0x08);                           // Z: N(R) not valid
    EXPECT_FALSE(user.last.command());
}

// RETRY counts the repeats, not the first call: with 3 there are four SABMs, then a DISC. The link
// doesn't wait for an answer to that DISC, and a deadline of UINT64_MAX means no timer is left
// running.
TEST_F(LinkTest, CallGivenUpAfterRetries) {
    settings.retry = 3;
    link.connect(peer, user.now);
    pass(60 * SECOND);
    EXPECT_EQ(user.take_sent(), (strings{"<SABM P>", "<SABM P>", "<SABM P>", "<SABM P>", "<DISC P>"}));
    EXPECT_EQ(user.take_events(), strings{"down retries"});
    EXPECT_EQ(link.next_deadline(), UINT64_MAX);
}

TEST_F(LinkTest, T1IsFrackPerHopAfterTheFrameHasLeft) {
    // T1 is frack times (2 * digis + 1), as each digipeater adds a hop both out and back: 3 s with
    // 2 digis is 3 * 5 = 15 s, 1 s with 8 is 17 s.
    struct Case {
        int frack;
        int digis;
        uint64_t t1_us;
    } cases[] = {{3, 0, 3 * SECOND}, {3, 2, 15 * SECOND}, {5, 1, 15 * SECOND}, {1, 8, 17 * SECOND}};
    for (const Case& c : cases) {
        LinkTable t;
        t.settings.frack = c.frack;
        t.peer.digi_count = uint8_t(c.digis);
        for (int i = 0; i < c.digis; ++i) t.peer.digis[size_t(i)] = call("DIGI");
        t.link.connect(t.peer, t.user.now);
        // The clock stands at 0 and the recorder says the SABM leaves at AIR_US, so the deadline
        // is that moment plus T1.
        EXPECT_EQ(t.link.next_deadline(), AIR_US + c.t1_us) << c.frack << " " << c.digis;
        EXPECT_EQ(t.user.last.digi_count, c.digis);
    }
}

// The pace the acknowledgements show the modem sending at, as the link
// tells its user: the air bits of the I frames handed over since nothing
// was outstanding, over the time until they were acknowledged; never taken
// below 1200 bit/s, and a wait for T1 says nothing of the modem.
TEST(LinkPace, IsWhatTheAcknowledgementsShow) {
    // four frames of 116 bytes: 3936 bits on the air
    auto four = [](LinkTest& t) {
        t.connected();
        // Six packets for a window of four: two stay queued, which the polled case needs later.
        // Each frame is 14 address bytes, control, PID and 100 of text, counted as 984 bits on the
        // air.
        for (int i = 0; i < 6; ++i) t.user.packets.push_back(std::string(100, 'x'));
        t.link.kick(t.user.now);
        ASSERT_EQ(t.user.take_sent().size(), 4u);
    };
    // The bounds are inclusive and equal in these cases, so each one demands an exact rate.
    struct Case {
        const char* what;
        std::function<void(LinkTest&)> acknowledged;
        uint32_t low, high;
    } cases[] = {
        {"at once: the fastest there is", [](LinkTest& t) { t.in(t.from(Kind::RR, false, false, 4)); },
         tnc::AIR_BIT_RATE_MAX, tnc::AIR_BIT_RATE_MAX},
        {"after a key-up and 9600 baud's air time: 3936 bits in 0.71 s",
         [](LinkTest& t) {
             // Timed from the handing over at 0: 3936 / 0.71 is 5543.6, cut to 5543. The wait is
             // short enough that T1 does not run out first.
             t.pass(710'000);
             t.in(t.from(Kind::RR, false, false, 4));
         },
         5543, 5543},
        {"two frames in two seconds, slower than 1200 bit/s: 1200",
         [](LinkTest& t) {
             // Two frames are 1968 bits, which over 2 s makes 984 bit/s, so the floor applies.
             t.pass(2 * SECOND);
             t.in(t.from(Kind::RR, false, false, 2));
         },
         tnc::AIR_BIT_RATE, tnc::AIR_BIT_RATE},
        {"polled: what goes after the answer counts, not the wait",
         [](LinkTest& t) {
             // The last frame leaves at 0.5 s, so T1 runs out at 3.5 s and the poll is out by now.
             t.pass(4 * SECOND);
             ASSERT_EQ(t.user.take_sent(), strings{"<RR R0 P>"});
             t.in(t.from(Kind::RR, false, true, 2));   // two had: two again, two new
             ASSERT_EQ(t.user.take_sent().size(), 4u);
             t.pass(10'000);
             // The four frames sent after the answer are 3936 bits in 10 ms, beyond the maximum.
             // Had the 4 s wait been counted, the rate would have come out at the 1200 floor.
             t.in(t.from(Kind::RR, false, false, 6));
         },
         tnc::AIR_BIT_RATE_MAX, tnc::AIR_BIT_RATE_MAX},
    };
    for (const Case& c : cases) {
        LinkTable t;
        four(t);
        c.acknowledged(t);
        // The recorder's rate starts at 0, so the lower bound also fails when the link never
        // reports a pace.
        EXPECT_GE(t.user.rate, c.low) << c.what;
        EXPECT_LE(t.user.rate, c.high) << c.what;
    }
}

TEST_F(LinkTest, WindowFillsToMaxframe) {
    connected();
    queue({"0", "1", "2", "3", "4", "5"});
    EXPECT_EQ(user.take_sent(), (strings{"<I S0 R0>: 0", "<I S1 R0>: 1", "<I S2 R0>: 2", "<I S3 R0>: 3"}));
    EXPECT_EQ(link.unacked_bytes(), 4u);
    // N(R) 2 acknowledges 0 and 1; frames 2 and 3 stay out, leaving room for two more.
    in(from(Kind::RR, false, false, 2));
    EXPECT_EQ(user.take_sent(), (strings{"<I S4 R0>: 4", "<I S5 R0>: 5"}));
    in(from(Kind::RR, false, false, 6));
    EXPECT_EQ(user.take_sent(), strings{});
    EXPECT_EQ(link.unacked_bytes(), 0u);
    EXPECT_EQ(link.next_deadline(), user.now + tnc::LINK_T3_US);   // T1 stopped, T3 running

    // MAXFRAME is looked at when frames are sent, so the change holds on a link already up: 7 must
    // wait until 6 is acknowledged.
    settings.maxframe = 1;
    queue({"6", "7"});
    EXPECT_EQ(user.take_sent(), strings{"<I S6 R0>: 6"});
    // N(R) 7 takes frame 6 and opens the window. Frame 7 then goes at once with R1, so no separate
    // RR is needed for the reply.
    in(info(0, 7, "reply"));   // the acknowledgement rides on an I frame
    EXPECT_EQ(user.take_sent(), strings{"<I S7 R1>: 7"});   // which this one acknowledges
}

TEST_F(LinkTest, RejRecovery) {
    connected();
    queue({"a", "b", "c", "d"});
    user.take_sent();
    // A REJ acknowledges what comes before its N(R) and asks for everything from there on, so c
    // and d go again along with b.
    in(from(Kind::REJ, false, false, 1));   // b lost: a taken
    EXPECT_EQ(user.take_sent(), (strings{"<I S1 R0>: b", "<I S2 R0>: c", "<I S3 R0>: d"}));
    EXPECT_EQ(link.unacked_bytes(), 3u);
    in(from(Kind::RR, false, false, 4));
    EXPECT_EQ(link.unacked_bytes(), 0u);
}

TEST_F(LinkTest, PollRecovery) {
    connected();
    queue({"a", "b"});
    user.take_sent();
    // The frames leave at 0.2 and 0.3 s, so T1 runs out at 3.3 s. The link asks with a poll before
    // repeating anything, as the peer may have them already.
    pass(4 * SECOND);   // T1: neither acknowledged
    EXPECT_EQ(user.take_sent(), strings{"<RR R0 P>"});
    EXPECT_EQ(link.state(), LinkState::Recovery);
    queue({"c"});
    EXPECT_EQ(user.take_sent(), strings{});   // nothing new while the poll is out
    // The answer with F ends Recovery, and its N(R) tells where to resume: b again, then c, which
    // had been held back.
    in(from(Kind::RR, false, true, 1));       // a arrived, b did not
    EXPECT_EQ(link.state(), LinkState::Connected);
    EXPECT_EQ(user.take_sent(), (strings{"<I S1 R0>: b", "<I S2 R0>: c"}));
}

// A window full and every frame of it lost: the frames asked for again
// are in the window already and go again (they used to wait for room that
// only their own acknowledgement could make, and the link polled for ever).
TEST(LinkWindow, AFullWindowLostGoesAgain) {
    // Four of the five packets fill the window and e waits. Frames already numbered go again
    // whatever MAXFRAME is now; the limit holds back new ones, so even with 2 all four are
    // repeated before e.
    struct Case {
        const char* what;
        int maxframe_after;   // MAXFRAME changed while the frames are out
        std::function<void(LinkTest&)> ask;
    } cases[] = {
        {"REJ", 4, [](LinkTest& t) { t.in(t.from(Kind::REJ, false, false, 0)); }},
        {"the poll's answer", 4,
         [](LinkTest& t) {
             t.pass(4 * SECOND);
             t.user.take_sent();
             t.in(t.from(Kind::RR, false, true, 0));
         }},
        {"REJ, the window made smaller", 2, [](LinkTest& t) { t.in(t.from(Kind::REJ, false, false, 0)); }},
    };
    for (const Case& c : cases) {
        LinkTable t;
        t.connected();
        t.queue({"a", "b", "c", "d", "e"});
        ASSERT_EQ(t.user.take_sent().size(), 4u) << c.what;
        t.settings.maxframe = c.maxframe_after;
        c.ask(t);
        EXPECT_EQ(t.user.take_sent(), (strings{"<I S0 R0>: a", "<I S1 R0>: b", "<I S2 R0>: c", "<I S3 R0>: d"}))
            << c.what;
        t.in(t.from(Kind::RR, false, false, 4));
        EXPECT_EQ(t.user.take_sent(), strings{"<I S4 R0>: e"}) << c.what;
    }
}

// With no answer to learn from, a itself is never repeated: two polls for a RETRY of 2, then the
// DISC, and the link is down without waiting for a UA.
TEST_F(LinkTest, PolledUntilRetriesThenGivenUp) {
    settings.retry = 2;
    connected();
    queue({"a"});
    user.take_sent();
    pass(30 * SECOND);
    EXPECT_EQ(user.take_sent(), (strings{"<RR R0 P>", "<RR R0 P>", "<DISC P>"}));
    EXPECT_EQ(user.take_events(), strings{"down retries"});
    EXPECT_EQ(link.state(), LinkState::Disconnected);
}

TEST_F(LinkTest, BusyPeerIsPolledAndNeverGivenUpWhileItAnswers) {
    settings.retry = 2;
    connected();
    queue({"a", "b"});
    user.take_sent();
    in(from(Kind::RNR, false, false, 1));   // a taken, then busy
    EXPECT_TRUE(link.peer_busy());
    queue({"c"});
    EXPECT_EQ(user.take_sent(), strings{});
    // Five rounds are more than the RETRY of 2 allows without an answer. Each RNR with F starts
    // the count afresh, so the link stays up, while b and c are held.
    for (int i = 0; i < 5; ++i) {
        pass(4 * SECOND);
        EXPECT_EQ(user.take_sent(), strings{"<RR R0 P>"}) << i;
        in(from(Kind::RNR, false, true, 1));
    }
    EXPECT_EQ(user.take_events(), strings{});
    pass(4 * SECOND);
    user.take_sent();
    in(from(Kind::RR, false, true, 1));   // ready again: b goes again, then c
    EXPECT_FALSE(link.peer_busy());
    EXPECT_EQ(user.take_sent(), (strings{"<I S1 R0>: b", "<I S2 R0>: c"}));
}

// Frames after a gap are dropped, not kept, so the peer has to send 3 and 4 again after 2. One REJ
// R2 serves for the repeat and the gap together.
TEST_F(LinkTest, FramesOutOfSequenceNeverDeliveredTwiceOrOutOfOrder) {
    connected();
    in(info(0, 0, "0"));
    in(info(1, 0, "1"));
    in(info(1, 0, "1"));   // a repeat
    in(info(3, 0, "3"));   // 2 lost
    EXPECT_EQ(user.take_sent(), strings{"<REJ R2>"});
    in(info(4, 0, "4"));   // still waiting for 2
    in(info(2, 0, "2"));
    in(info(3, 0, "3"));
    in(info(4, 0, "4"));
    EXPECT_EQ(user.data, "01234");
}

TEST_F(LinkTest, DisconnectWaitsForWhatIsOutstanding) {
    connected();
    queue({"a", "b"});
    user.take_sent();
    link.disconnect(user.now);
    // Put straight into the queue without a kick, so it is the acknowledgement below that makes
    // the link fetch it.
    user.packets.push_back("c");   // typed after the D: goes before the DISC
    EXPECT_EQ(user.take_sent(), strings{});
    EXPECT_TRUE(link.disconnect_pending());
    in(from(Kind::RR, false, false, 2));
    EXPECT_EQ(user.take_sent(), strings{"<I S2 R0>: c"});
    // The DISC goes once nothing is outstanding and the user has no more packets.
    in(from(Kind::RR, false, false, 3));
    EXPECT_EQ(user.take_sent(), strings{"<DISC P>"});
    in(from(Kind::UA, false, true));
    EXPECT_EQ(user.take_events(), strings{"down asked"});

    // The same link is used again after it went down. A second disconnect doesn't wait for a: the
    // frame is given up, so no bytes count as unacknowledged.
    connected();
    queue({"a"});
    user.take_sent();
    link.disconnect(user.now);
    link.disconnect(user.now);   // asked again: at once
    EXPECT_EQ(user.take_sent(), strings{"<DISC P>"});
    EXPECT_EQ(link.unacked_bytes(), 0u);
}

TEST_F(LinkTest, IncomingConnectAnswersOverTheReversedPath) {
    Frame sabm = from(Kind::SABM, true, true);
    sabm.digis[0] = call("DIGA");
    sabm.digis[1] = call("DIGB");
    // The flags mark both digipeaters as having repeated the frame. In the answer the order is
    // turned round and the flags are cleared, since nobody has repeated that one yet.
    sabm.digis[0].flag = sabm.digis[1].flag = true;
    sabm.digi_count = 2;
    in(sabm);
    ASSERT_EQ(user.last.kind(), Kind::UA);
    ASSERT_EQ(user.last.digi_count, 2);
    EXPECT_EQ(tnc::call_text(user.last.digis[0]), "DIGB");
    EXPECT_EQ(tnc::call_text(user.last.digis[1]), "DIGA");
    EXPECT_FALSE(user.last.digis[0].flag);
    EXPECT_EQ(tnc::call_text(link.path().dest), "N0BBB");
}

// Not even a DM goes out, since any answer would need a call of the station's own as its source.
TEST_F(LinkTest, NothingIsSentWithoutMycall) {
    settings.mycall = tnc::Settings::default_mycall();
    in(from(Kind::SABM, true, true));
    EXPECT_EQ(user.sent, strings{});
    EXPECT_EQ(link.state(), LinkState::Disconnected);
}

}  // namespace
