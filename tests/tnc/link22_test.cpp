// The link as a station of AX.25 2.2 keeps it: SABME and modulo 128, XID
// both ways, windows up to 127, selective reject, errors that reset the
// link instead of FRMR, T1 from the round trip, and the fall-back to SABM
// for a station that needs 2.0. (state, frame or event) -> (frames sent,
// state, what the TNC is told).
#include "platform/tnc/xid.h"
#include "tnc/link_fixture.h"

namespace {

using namespace link_test;
using tnc::XidParameters;

// The frames the far end answers our XID with: what it takes.
XidParameters terms(int window, bool srej, int ack_ms = 3000, int retries = 10) {
    XidParameters p;
    p.classes_given = p.functions_given = true;
    // Exactly one of REJ and SREJ is set, so a case can tell which one the link took. The default
    // timer and retries equal what our side offers, so a case that leaves them out tests only the
    // window and the kind of reject.
    p.rej = !srej;
    p.srej = srej;
    p.modulo_128 = true;
    p.i_field_rx = 256;
    p.window_rx = window;
    p.ack_timer_ms = ack_ms;
    p.retries = retries;
    return p;
}

// As a command this is the peer's own offer, as a response its answer to ours. The poll bit is set
// in both.
Frame xid_frame(LinkTest& t, bool command, const XidParameters& p) {
    Frame f = t.from(Kind::XID, command, true);
    std::vector<uint8_t> info = tnc::encode_xid(p);
    f.set_text(info);
    return f;
}

// Both checks are EXPECT because the function returns a value. After a failure the caller compares
// whatever p holds, so look at the first error reported.
XidParameters xid_of(const Frame& f) {
    XidParameters p;
    EXPECT_EQ(f.kind(), Kind::XID);
    EXPECT_TRUE(tnc::decode_xid(f.text(), &p));
    return p;
}

// The steps are lambdas without captures so that they can stand in a table as a setup or as the
// event itself, and can also be called from another step.
auto calling = [](LinkTest& t) { t.link.connect(t.peer, t.user.now); };
// Called with SABME and answered UA: the XID is out, not answered.
auto answered = [](LinkTest& t) {
    calling(t);
    t.in(t.from(Kind::UA, false, true));
};
// Up in 2.2 with the terms agreed by XID.
void agreed(LinkTest& t, int window = 32, bool srej = true) {
    // Sent frames and events are cleared last, so a test sees only what its own step causes. The
    // window agreed is the smaller of the peer's and EMAXFRAME: for more than 32, raise
    // settings.emaxframe before calling this, as FillsTo32AndTo127 does.
    answered(t);
    t.in(xid_frame(t, false, terms(window, srej)));
    t.user.take_sent();
    t.user.take_events();
}
// A table wants a step that takes the LinkTest alone, and default arguments are lost when a
// function is passed on, hence the wrapper.
auto up = [](LinkTest& t) { agreed(t); };
// The peer has called and sent no XID. The link is then already extended, with a window of 32 and
// SREJ.
auto incoming = [](LinkTest& t) {
    t.in(t.from(Kind::SABME, true, true));
    t.user.take_sent();
    t.user.take_events();
};
// Two SABMEs unanswered: the call goes on with SABM.
auto fell_back = [](LinkTest& t) {
    calling(t);
    // T1 starts at 3 seconds, so 7 seconds hold two expiries: the second SABME goes out at 3 and
    // the SABM at 6. The next one, at 9, is not reached.
    t.pass(7 * SECOND);
};

// A row gives its setup, the event, the frames sent, the state after it and the events reported.
// What the setup itself sends does not count: the row for UA lists only the XID, though calling
// has sent a SABME. A DM means two things here: in answer to SABME the peer may just not know 2.2,
// so SABM is tried, but in answer to SABM it is a refusal and the call ends as busy.
TEST(Link22States, SettingUpAndFallingBack) {
    run_table(
        {
            {"incoming SABME: UA, a 2.2 link", nullptr, [](LinkTest& t) { t.in(t.from(Kind::SABME, true, true)); },
             {"<UA F>"}, LinkState::Connected, {"up incoming"}},
            {"incoming SABME with CONOK off", [](LinkTest& t) { t.settings.conok = false; },
             [](LinkTest& t) { t.in(t.from(Kind::SABME, true, true)); }, {"<DM F>"}, LinkState::Disconnected, {}},
            {"incoming SABM: a 2.0 link", nullptr, [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true)); },
             {"<UA F>"}, LinkState::Connected, {"up incoming"}},
            {"connect: SABME", nullptr, calling, {"<SABME P>"}, LinkState::Connecting, {}},
            {"UA to the SABME: up, and XID offered", calling,
             [](LinkTest& t) { t.in(t.from(Kind::UA, false, true)); }, {"<XID P>"}, LinkState::Connected, {"up"}},
            {"DM to the SABME: SABM at once", calling, [](LinkTest& t) { t.in(t.from(Kind::DM, false, true)); },
             {"<SABM P>"}, LinkState::Connecting, {}},
            {"FRMR to the SABME: SABM at once", calling, [](LinkTest& t) { t.in(t.from(Kind::FRMR, false, false)); },
             {"<SABM P>"}, LinkState::Connecting, {}},
            {"no answer: SABME once more, then SABM", calling, [](LinkTest& t) { t.pass(7 * SECOND); },
             {"<SABME P>", "<SABM P>"}, LinkState::Connecting, {}},
            {"UA to the SABM after the fall-back: a 2.0 link, no XID", fell_back,
             [](LinkTest& t) { t.in(t.from(Kind::UA, false, true)); }, {}, LinkState::Connected, {"up"}},
            {"DM to the SABM after the fall-back: busy", fell_back,
             [](LinkTest& t) { t.in(t.from(Kind::DM, false, true)); }, {}, LinkState::Disconnected, {"down busy"}},
            {"both call at once with SABME", calling, [](LinkTest& t) { t.in(t.from(Kind::SABME, true, true)); },
             {"<UA F>"}, LinkState::Connecting, {}},
            {"called with SABM while calling with SABME: UA, then SABM", calling,
             [](LinkTest& t) {
                 t.in(t.from(Kind::SABM, true, true));
                 // One T1 passes. The next try would be a second SABME, as in the row without an
                 // answer, but the peer's own SABM has shown that it works in 2.0, so SABM goes
                 // out instead.
                 t.pass(4 * SECOND);
             },
             {"<UA F>", "<SABM P>"}, LinkState::Connecting, {}},
            {"the peer starts over with SABME", up, [](LinkTest& t) { t.in(t.from(Kind::SABME, true, true)); },
             {"<UA F>"}, LinkState::Connected, {}},
            {"DISC from the peer", up, [](LinkTest& t) { t.in(t.from(Kind::DISC, true, true)); }, {"<UA F>"},
             LinkState::Disconnected, {"down by peer"}},
            {"disconnect", up, [](LinkTest& t) { t.link.disconnect(t.user.now); }, {"<DISC P>"},
             LinkState::Releasing, {}},
            {"a second caller is busy", up,
             [](LinkTest& t) { t.in(t.from(Kind::SABME, true, true, 0, 0, "N0CCC")); }, {"to N0CCC <DM F>"},
             LinkState::Connected, {}},
        },
        true);
}

TEST(Link22States, TheVersionOfTheLink) {
    struct Case {
        const char* what;
        std::function<void(LinkTest&)> event;
        bool extended;
        bool refused;
        int window;
    } cases[] = {
        {"called with SABME", [](LinkTest& t) { agreed(t); }, true, false, 32},
        {"called with SABME, the peer's XID smaller", [](LinkTest& t) { agreed(t, 7); }, true, false, 7},
        {"fell back after DM",
         [](LinkTest& t) {
             calling(t);
             // The DM turns the call to SABM, and the UA after it answers that SABM, so the link
             // comes up in modulo 8.
             t.in(t.from(Kind::DM, false, true));
             t.in(t.from(Kind::UA, false, true));
         },
         false, true, 4},
        {"called by SABM", [](LinkTest& t) { t.in(t.from(Kind::SABM, true, true)); }, false, false, 4},
        {"called by SABME, no XID from the caller", incoming, true, false, 32},
        {"the peer starts over with SABM: modulo 8",
         [](LinkTest& t) {
             // The larger window and SREJ are agreed first, so that the row shows the SABM taking
             // both away again.
             agreed(t);
             t.in(t.from(Kind::SABM, true, true));
         },
         false, false, 4},
    };
    for (const Case& c : cases) {
        LinkTable t(true);
        c.event(t);
        ASSERT_TRUE(t.link.connected()) << c.what;
        // Inside this loop the name hides the function terms. The events use the function, but
        // they were built above, outside the loop.
        tnc::LinkTerms terms = t.link.terms();
        EXPECT_EQ(terms.extended, c.extended) << c.what;
        EXPECT_EQ(terms.peer_refused_22, c.refused) << c.what;
        EXPECT_EQ(terms.window, c.window) << c.what;
        // There is no column for SREJ because it goes with modulo 128 in all these rows. A row for
        // a 2.2 link with REJ only would need one.
        EXPECT_EQ(terms.srej, c.extended) << c.what;
    }
}

TEST(Link22States, AStationThatNeverAnswersIsGivenUpAfterRetry) {
    LinkTable t(true);
    // Three retries make four calls in all, and the change to SABM does not start the count again:
    // two SABMEs, two SABMs, then DISC. At 3 seconds each this is over after about 12, well inside
    // the 60.
    t.settings.retry = 3;
    calling(t);
    t.pass(60 * SECOND);
    EXPECT_EQ(t.user.take_sent(), (strings{"<SABME P>", "<SABME P>", "<SABM P>", "<SABM P>", "<DISC P>"}));
    EXPECT_EQ(t.user.take_events(), strings{"down retries"});
}

// XID as caller: what is offered, what the answer sets; as called station:
// the answer.
TEST(Link22Xid, TheCallerOffersAndTakesTheAnswer) {
    LinkTable t(true);
    // Switched on before the call so that the offer has something other than a half duplex channel
    // to show.
    t.settings.fulldup = true;
    answered(t);
    XidParameters offer = xid_of(t.user.last);
    EXPECT_TRUE(t.user.last.command());
    EXPECT_TRUE(t.user.last.pf());
    EXPECT_TRUE(offer.full_duplex);
    // The caller names both kinds of reject and leaves the choice to the answer.
    EXPECT_TRUE(offer.rej && offer.srej);
    EXPECT_TRUE(offer.modulo_128);
    EXPECT_EQ(offer.i_field_rx, 256);
    EXPECT_EQ(offer.window_rx, 32);
    EXPECT_EQ(offer.ack_timer_ms, 3000);
    EXPECT_EQ(offer.retries, 10);

    // An answer can lower the window but not raise it above EMAXFRAME: 8 gives 8, 100 gives 32. An
    // empty XID changes nothing. FRMR here refuses only the XID, so the link stays up and falls to
    // REJ, whereas on a link with agreed terms FRMR brings a new SABM. Without an answer the XID
    // goes out again at about 3 seconds and is given up at about 6, with SREJ kept.
    struct Case {
        const char* what;
        std::function<void(LinkTest&)> answer;
        int window;
        bool srej;
    } cases[] = {
        {"XID: a window of 8, REJ only",
         [](LinkTest& t) { t.in(xid_frame(t, false, terms(8, false))); }, 8, false},
        {"XID: more than EMAXFRAME is EMAXFRAME", [](LinkTest& t) { t.in(xid_frame(t, false, terms(100, true))); },
         32, true},
        {"XID with no parameters: what stands", [](LinkTest& t) { t.in(xid_frame(t, false, XidParameters{})); },
         32, true},
        {"FRMR: the defaults, REJ", [](LinkTest& t) { t.in(t.from(Kind::FRMR, false, false)); }, 32, false},
        {"no answer: once more, then the defaults", [](LinkTest& t) { t.pass(10 * SECOND); }, 32, true},
    };
    for (const Case& c : cases) {
        LinkTable u(true);
        answered(u);
        // Drops the first XID, so that the count below sees only repeats.
        u.user.take_sent();
        c.answer(u);
        EXPECT_EQ(u.link.state(), LinkState::Connected) << c.what;
        EXPECT_EQ(u.link.window(), c.window) << c.what;
        EXPECT_EQ(u.link.terms().srej, c.srej) << c.what;
        u.pass(30 * SECOND);   // no XID left to send
        strings sent = u.user.take_sent();
        // The expected count hangs on the row's name: a row whose text starts with "no answer"
        // must show one repeated XID, the others none. Keep that beginning when renaming it.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "<XID P>"), std::string(c.what).starts_with("no answer") ? 1 : 0)
            << c.what;
    }
}

TEST(Link22Xid, TheCalledStationAnswersWithWhatBothUse) {
    // Each parameter has its own rule. The window is the smaller of the two, SREJ is used only if
    // the peer offers it, and timer and retries are the larger. With our 3000 ms and 10 retries,
    // an offer of 5000 and 12 is taken as it is, while 1000 and 3 is answered with 3000 and 10.
    struct Case {
        const char* what;
        XidParameters offer;
        int emaxframe;
        int window;
        bool srej;
        int ack_ms;
        int retries;
    } cases[] = {
        {"as offered", terms(32, true), 32, 32, true, 3000, 10},
        {"the smaller window", terms(63, true), 16, 16, true, 3000, 10},
        {"REJ only", terms(32, false), 32, 32, false, 3000, 10},
        {"the longer timer, more retries", terms(32, true, 5000, 12), 32, 32, true, 5000, 12},
        {"a shorter timer and fewer retries are ours", terms(32, true, 1000, 3), 32, 32, true, 3000, 10},
    };
    for (const Case& c : cases) {
        LinkTable t(true);
        // Set before the call comes in, so that the link starts with this limit.
        t.settings.emaxframe = c.emaxframe;
        incoming(t);
        t.in(xid_frame(t, true, c.offer));
        // ASSERT, because the checks below read the last frame sent and make sense only if that is
        // the XID.
        ASSERT_EQ(t.user.take_sent(), strings{"<XID F>"}) << c.what;
        XidParameters answer = xid_of(t.user.last);
        EXPECT_FALSE(t.user.last.command()) << c.what;
        EXPECT_EQ(answer.window_rx, c.window) << c.what;
        EXPECT_EQ(answer.srej, c.srej) << c.what;
        EXPECT_EQ(answer.rej, !c.srej) << c.what;
        EXPECT_TRUE(answer.modulo_128) << c.what;
        EXPECT_EQ(answer.ack_timer_ms, c.ack_ms) << c.what;
        EXPECT_EQ(answer.retries, c.retries) << c.what;
        EXPECT_EQ(t.link.window(), c.window) << c.what;
        EXPECT_EQ(t.link.terms().srej, c.srej) << c.what;
        EXPECT_TRUE(t.link.terms().xid_answered) << c.what;
    }
}

// Nothing has been sent on these links, so the one valid N(R) is 0, and 3 or 5 acknowledges frames
// that never existed. The link is set up again with SABME, and the TNC is told nothing.
TEST(Link22States, ErrorsResetTheLinkInsteadOfFrmr) {
    run_table(
        {
            {"an I frame with N(R) beyond what was sent", up, [](LinkTest& t) { t.in(t.info(0, 3, "x")); },
             {"<SABME P>"}, LinkState::Connecting, {}},
            {"RR with N(R) beyond what was sent", up, [](LinkTest& t) { t.in(t.from(Kind::RR, false, false, 5)); },
             {"<SABME P>"}, LinkState::Connecting, {}},
            {"an unknown control field", up,
             [](LinkTest& t) {
                 Frame f = t.from(Kind::RR, true, false);
                 // The frame is built as an RR and its control field is then overwritten, since no
                 // kind stands for an unknown one.
                 f.control = 0xCF;
                 t.in(f);
             },
             {"<SABME P>"}, LinkState::Connecting, {}},
            {"information on an RR", up,
             [](LinkTest& t) {
                 Frame f = t.from(Kind::RR, true, false);
                 // The length alone makes the error. An RR has no information field, so the bytes
                 // in it do not matter.
                 f.info_length = 2;
                 t.in(f);
             },
             {"<SABME P>"}, LinkState::Connecting, {}},
            {"and the reset link says nothing new",
             [](LinkTest& t) {
                 agreed(t);
                 // The bad N(R) puts the link into its reset, so the UA in the event answers the
                 // reset's SABME. Neither a second "up" nor a new XID may follow.
                 t.in(t.info(0, 3, "x"));
             },
             [](LinkTest& t) { t.in(t.from(Kind::UA, false, true)); }, {}, LinkState::Connected, {}},
            {"FRMR on a 2.2 link: a 2.0 station, set up again with SABM", up,
             [](LinkTest& t) { t.in(t.from(Kind::FRMR, false, false)); }, {"<SABM P>"}, LinkState::Connecting, {}},
            {"TEST: answered with its text", up,
             [](LinkTest& t) {
                 Frame f = t.from(Kind::TEST, true, true);
                 f.set_text(std::vector<uint8_t>{'h', 'i'});
                 t.in(f);
                 // Checked inside the event because the table compares frames by their short form,
                 // which shows <TEST F> without the text.
                 EXPECT_EQ(std::string(t.user.last.text().begin(), t.user.last.text().end()), "hi");
             },
             {"<TEST F>"}, LinkState::Connected, {}},
        },
        true);
}

TEST(Link22States, Version22FramesOnA20LinkAreFrmr) {
    // Run without the final true, so these links are 2.0. The XID that settles terms on a 2.2 link
    // is an error here, and the answer is FRMR and not a reset.
    run_table({
        {"XID", [](LinkTest& t) { t.connected(); }, [](LinkTest& t) { t.in(t.from(Kind::XID, true, true)); },
         {"<FRMR>"}, LinkState::FrameReject, {}},
        {"SREJ", [](LinkTest& t) { t.connected(); }, [](LinkTest& t) { t.in(t.from(Kind::SREJ, false, false)); },
         {"<FRMR>"}, LinkState::FrameReject, {}},
    });
}

// The window in modulo 128, its numbers going round at 128.
TEST(Link22Window, FillsTo32AndTo127) {
    for (int window : {32, 127}) {
        LinkTable t(true);
        t.settings.emaxframe = window;
        agreed(t, window);
        // Enough that the queue never runs dry: the larger window and 200 acknowledgements use 327
        // packets.
        for (int i = 0; i < 400; ++i) t.user.packets.push_back(std::to_string(i));
        t.link.kick(t.user.now);
        // Copied first, because take_sent empties the list.
        std::vector<Frame> first = t.user.frames;
        t.user.take_sent();
        ASSERT_EQ(first.size(), size_t(window)) << window;
        for (int i = 0; i < window; ++i) {
            EXPECT_TRUE(first[size_t(i)].two_control_bytes());
            EXPECT_EQ(first[size_t(i)].ns(), i) << window;
        }
        // acknowledged a frame at a time: one new frame each, numbers mod 128
        int sent = window;
        for (int acked = 1; acked <= 200; ++acked) {
            // N(R) wraps like N(S), so the 128th acknowledgement carries 0. With a window of 32,
            // the frame sent at acked = 97 is packet 128 and has N(S) 0 again. Its text is still
            // "128", which shows that the packets stay in order while the numbers repeat.
            t.in(t.from(Kind::RR, false, false, uint8_t(acked & 127)));
            ASSERT_EQ(t.user.frames.size(), 1u) << window << " " << acked;
            EXPECT_EQ(t.user.frames[0].ns(), sent & 127) << window;
            EXPECT_EQ(std::string(t.user.frames[0].text().begin(), t.user.frames[0].text().end()),
                      std::to_string(sent));
            t.user.take_sent();
            ++sent;
        }
        // Each acknowledgement let a new frame out, so the window is still full at the end.
        EXPECT_EQ(t.link.unacked_bytes() > 0, true);
    }
}

// SREJ as sender: only the frame asked for goes again.
TEST(Link22Srej, TheFrameAskedForGoesAgainAlone) {
    run_table(
        {
            {"SREJ R3, F clear: 3 again, nothing acknowledged",
             [](LinkTest& t) {
                 agreed(t);
                 // One character to a packet, so unacked_bytes is also the number of frames not
                 // yet acknowledged.
                 t.queue({"0", "1", "2", "3", "4", "5", "6", "7"});
             },
             [](LinkTest& t) {
                 t.in(t.from(Kind::SREJ, false, false, 3));
                 EXPECT_EQ(t.link.unacked_bytes(), 8u);
             },
             {"<I S3 R0>: 3"}, LinkState::Connected, {}},
            {"SREJ R3 with F: 0 to 2 acknowledged, 3 again",
             [](LinkTest& t) {
                 agreed(t);
                 t.queue({"0", "1", "2", "3", "4", "5", "6", "7"});
             },
             [](LinkTest& t) {
                 // With F set, N(R) also acknowledges the frames before it: 0 to 2 leave the count
                 // and 5 of 8 remain.
                 t.in(t.from(Kind::SREJ, false, true, 3));
                 EXPECT_EQ(t.link.unacked_bytes(), 5u);
             },
             {"<I S3 R0>: 3"}, LinkState::Connected, {}},
            {"two SREJs: each frame once",
             [](LinkTest& t) {
                 agreed(t);
                 t.queue({"0", "1", "2", "3", "4", "5", "6", "7"});
             },
             [](LinkTest& t) {
                 t.in(t.from(Kind::SREJ, false, true, 2));
                 t.in(t.from(Kind::SREJ, false, false, 5));
                 // Acknowledges all eight. A frame sent again on request must not go out once more
                 // after this.
                 t.in(t.from(Kind::RR, false, false, 8));
                 EXPECT_EQ(t.link.unacked_bytes(), 0u);
             },
             {"<I S2 R0>: 2", "<I S5 R0>: 5"}, LinkState::Connected, {}},
            {"SREJ with F answers the poll",
             [](LinkTest& t) {
                 agreed(t);
                 t.queue({"0", "1", "2"});
                 // Longer than T1, so the link has polled and is waiting for a frame with F.
                 // Without this pause the SREJ would answer nothing.
                 t.pass(4 * SECOND);
             },
             [](LinkTest& t) { t.in(t.from(Kind::SREJ, false, true, 1)); }, {"<I S1 R0>: 1"}, LinkState::Connected,
             {}},
        },
        true);
}

// SREJ as receiver: frames behind a lost one are kept and delivered once
// it comes, each once, in order; each missing frame is asked for once.
TEST(Link22Srej, LostFramesAreAskedForAndTheRestKept) {
    // F is set when the SREJ asks for the very next frame due, as its number then acknowledges all
    // before it. In "several lost", 3 arrives after 0, so 1 is asked for with F and 2 without; 5
    // then adds only 4. In the last row, 100 lies outside the 32 frames after 0 and is dropped
    // without a request.
    struct Case {
        const char* what;
        std::vector<int> arrive;   // N(S) in the order they come; -1: a poll (RR P)
        strings sent;
        std::string delivered;
    } cases[] = {
        {"one lost", {0, 1, 3, 4, 2}, {"<SREJ R2 F>"}, "01234"},
        {"several lost", {0, 3, 5, 1, 2, 4}, {"<SREJ R1 F>", "<SREJ R2>", "<SREJ R4>"}, "012345"},
        {"the first lost", {1, 2, 0}, {"<SREJ R0 F>"}, "012"},
        {"sent twice while held: taken once", {0, 2, 2, 1, 2}, {"<SREJ R1 F>"}, "012"},
        {"a poll while frames are missing: each asked for again", {0, 2, 4, -1, 1, 3},
         {"<SREJ R1 F>", "<SREJ R3>", "<SREJ R1 F>", "<SREJ R3>"}, "01234"},
        {"a frame far ahead is no frame of this window", {0, 100, 1}, {}, "01"},
    };
    for (const Case& c : cases) {
        LinkTable t(true);
        incoming(t);
        for (int ns : c.arrive) {
            if (ns < 0) {
                t.in(t.from(Kind::RR, true, true));
            } else {
                // The text is the frame's own number, so the delivered string shows order, gaps
                // and repeats at once.
                t.in(t.info(uint8_t(ns), 0, std::to_string(ns)));
            }
        }
        EXPECT_EQ(t.user.take_sent(), c.sent) << c.what;
        EXPECT_EQ(t.user.data, c.delivered) << c.what;
        // The held acknowledgement goes out after T2 and counts the frames delivered, so "01234"
        // gives RR R5.
        t.pass(tnc::LINK_T2_US);
        strings ack = {"<RR R" + std::to_string(c.delivered.size()) + ">"};
        EXPECT_EQ(t.user.take_sent(), ack) << c.what;
    }
}

// REJ stays for a station that offers only it: a lost frame is asked for
// with REJ, and the frames behind it go again.
TEST(Link22Srej, AStationOfferingRejOnlyGetsRej) {
    LinkTable t(true);
    t.in(t.from(Kind::SABME, true, true));
    XidParameters offer = terms(32, false);
    offer.rej = true;
    t.in(xid_frame(t, true, offer));
    t.user.take_sent();
    ASSERT_FALSE(t.link.terms().srej);
    // Frame 2 shows that 1 is missing and brings the REJ. Frame 3 belongs to the same gap and must
    // not bring another.
    for (int ns : {0, 2, 3}) t.in(t.info(uint8_t(ns), 0, std::to_string(ns)));
    EXPECT_EQ(t.user.take_sent(), strings{"<REJ R1>"});
    for (int ns : {1, 2, 3}) t.in(t.info(uint8_t(ns), 0, std::to_string(ns)));
    EXPECT_EQ(t.user.data, "0123");

    // and as sender: REJ sends the frames from N(R) on again
    LinkTable u(true);
    agreed(u, 32, false);
    u.queue({"a", "b", "c"});
    u.user.take_sent();
    // N(R) of 1 acknowledges "a". Both later frames go again, where a SREJ would bring back "b"
    // alone.
    u.in(u.from(Kind::REJ, false, false, 1));
    EXPECT_EQ(u.user.take_sent(), (strings{"<I S1 R0>: b", "<I S2 R0>: c"}));
}

// The receiving side: one RR after T2 for a burst; at once when the
// sender's window is full (half of it on a full duplex channel).
TEST(Link22Receiving, OneRrAfterABurstAndAtOnceForAFullWindow) {
    struct Case {
        const char* what;
        bool fulldup;
        int frames;
        strings at_once;
    } cases[] = {
        {"a burst of five", false, 5, {}},
        {"a window of 32", false, 32, {"<RR R32>"}},
        {"full duplex: every 16", true, 40, {"<RR R16>", "<RR R32>"}},
    };
    for (const Case& c : cases) {
        LinkTable t(true);
        t.settings.fulldup = c.fulldup;
        incoming(t);
        for (int i = 0; i < c.frames; ++i) t.in(t.info(uint8_t(i), 0, "x"));
        EXPECT_EQ(t.user.take_sent(), c.at_once) << c.what;
        t.pass(tnc::LINK_T2_US);
        strings after = {};
        // An RR is due after T2 only if frames came in since the last one. Of 32 none are left
        // over. Of 40 on full duplex, 8 came after RR R32, so RR R40 follows; a burst of 5 gives
        // RR R5.
        if (c.frames % 32 != 0 && !(c.fulldup && c.frames % 16 == 0))
            after = {"<RR R" + std::to_string(c.frames) + ">"};
        EXPECT_EQ(t.user.take_sent(), after) << c.what;
    }
}

// T1 on a 2.2 link: twice the smoothed round trip, within a second a hop
// and FRACK a hop; doubled after each expiry up to FRACK.
TEST(Link22Timers, T1FollowsTheRoundTripWithinBounds) {
    // A round trip of 0.3 seconds would give 0.6 and is raised to 1, and 5 seconds would give 10
    // and is cut to 3. The middle row allows 10 ms either side of 2.4 seconds, because a smoothed
    // value only comes close to the real one, which is also why forty frames are needed.
    struct Case {
        const char* what;
        uint64_t round_trip_us;   // of each of forty acknowledged frames
        uint64_t low_us, high_us; // T1 then
    } cases[] = {
        {"a quick station: the least T1", 300'000, 1 * SECOND, 1 * SECOND},
        {"a slow one: twice its round trip", 1'200'000, 2'390'000, 2'410'000},
        {"slower than FRACK allows: FRACK", 5 * SECOND, 3 * SECOND, 3 * SECOND},
    };
    for (const Case& c : cases) {
        LinkTable t(true);
        agreed(t);
        for (int i = 0; i < 40; ++i) {
            t.queue({"x"});
            // The clock is set directly and not moved with pass, so T1 does not run out before the
            // acknowledgement, even when the round trip of 5 seconds is longer than T1.
            t.user.now = t.user.left_at + c.round_trip_us;
            t.in(t.from(Kind::RR, false, false, uint8_t(i + 1)));
        }
        t.queue({"x"});
        uint64_t t1 = t.link.next_deadline() - t.user.left_at;
        EXPECT_GE(t1, c.low_us) << c.what;
        EXPECT_LE(t1, c.high_us) << c.what;
    }
    LinkTable t(true);
    agreed(t);
    for (int i = 0; i < 40; ++i) {
        t.queue({"x"});
        t.user.now = t.user.left_at + 600'000;
        t.in(t.from(Kind::RR, false, false, uint8_t(i + 1)));
    }
    t.queue({"y"});
    uint64_t first = t.link.next_deadline() - t.user.left_at;
    // Below half of FRACK, so that doubling stays under the 3 second limit and the exact 2 * first
    // can be checked. A round trip of 0.6 seconds gives about 1.2, then about 2.4.
    EXPECT_LT(first, 3 * SECOND / 2);
    t.user.take_sent();
    t.pass(t.link.next_deadline() - t.user.now);   // T1: polled, and T1 doubled
    EXPECT_EQ(t.user.take_sent(), strings{"<RR R0 P>"});
    EXPECT_EQ(t.link.next_deadline() - t.user.left_at, 2 * first);
    // Doubling once more would give about 4.8 seconds, so this expiry is the one that meets the
    // limit.
    t.pass(t.link.next_deadline() - t.user.now);   // and again: at most FRACK
    EXPECT_EQ(t.link.next_deadline() - t.user.left_at, 3 * SECOND);
}

}  // namespace
