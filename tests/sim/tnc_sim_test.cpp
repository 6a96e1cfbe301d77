#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/headless/headless.h"
#include "platform/tnc/tnc.h"
#include "support/clock.h"

namespace {

constexpr std::string_view PROMPT = "cmd:";
constexpr std::string_view NODE_PATTERN = "-0 @ 3100";

// The simulator driven through its line methods on a clock of the test's,
// with ECHO ON, as these tests were first written for (the default is off).
std::unique_ptr<pc::SerialLine> echoing_simulator() {
    auto tnc = pc::make_tnc_simulator();
    for (char c : std::string_view("ECHO ON\r")) tnc->send(uint8_t(c));
    uint8_t chunk[64];
    while (tnc->receive(chunk, sizeof chunk) > 0) {
    }
    return tnc;
}

class Sim : public ::testing::Test, public support::ClockedLine {
protected:
    Sim() { fresh(); }
    void fresh() {
        tnc = echoing_simulator();
        now_us = 0;
    }
    // Connected and in converse mode, greeting read.
    std::string connect(std::string_view call) {
        command("C " + std::string(call));
        pass_ms(3000);
        return take();
    }
    // A line in converse mode and what comes back while it travels the
    // 1200-baud channel to the station and its answer back.
    std::string exchange(std::string_view line) {
        type(line);
        type("\r");
        pass_ms(5000);
        return take();
    }
};

std::string answer(std::string_view line, std::string_view reply) {
    return std::string(line) + "\r\n" + std::string(reply) + "\r\n" + std::string(PROMPT);
}

TEST_F(Sim, EchoesWhatIsTypedInCommandMode) {
    struct Case {
        std::string_view typed;
        std::string_view echoed;
    } cases[] = {
        {"abc", "abc"},
        {"ab\b", "ab\b \b"},
        {"a\x7f", "a\b \b"},   // DEL erases like Backspace
        {"\b", ""},            // nothing to erase
        {"a\nb", "ab"},        // LF ignored
        {"\x01x\x1b", "x"},    // other control bytes ignored
        {"\r", "\r\ncmd:"},    // an empty line gives a fresh prompt
        {"  \r", "  \r\ncmd:"},
        {"\x03", ""},          // Ctrl-C at an empty prompt: nothing to cancel
        {"hel\x03", "hel\r\ncmd:"},
    };
    for (const Case& c : cases) {
        fresh();
        type(c.typed);
        EXPECT_EQ(take(), c.echoed) << testing::PrintToString(std::string(c.typed));
    }
}

TEST_F(Sim, CancelledLineIsForgotten) {
    type("mycall\x03");
    take();
    EXPECT_EQ(command("x"), answer("x", "?EH"));
}

TEST_F(Sim, AnswersCommandsWhileNotConnected) {
    struct Case {
        std::string_view line;
        std::string_view reply;
    } cases[] = {
        {"FOO", "?EH"},
        {"M", "?EH"},          // too short for MYCALL
        {"CONVX", "?EH"},
        {"mycall", "MYCALL N0CALL"},
        {"  My  ", "MYCALL N0CALL"},
        {"D", "?not connected"},
        {"disconnect", "?not connected"},
        {"C", "?bad call"},
        {"CONNECT TOOLONG", "?bad call"},
        {"C ECHO-16", "?bad call"},
        {"C ECHO-", "?bad call"},
        {"C EC/HO", "?bad call"},
        {"C ECHO VIA", "?bad call"},
        {"C ECHO BY NODE", "?bad call"},
        {"C ECHO VIA NO/DE", "?bad call"},
        {"C ECHO VIA A,B,C,D,E,F,G,H,I", "?too many digipeaters"},
        {"PACLEN 0", "?range"},
        {"MAXFRAME 8", "?range"},
        {"FRACK x", "?bad"},
        {"MONITOR MAYBE", "?bad"},
        {"MYCALL K1ABC-99", "?bad call"},
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(command(c.line), answer(c.line, c.reply));
    }
}

// Converse mode while not connected sends UI frames to UNPROTO; the
// stations hear them and answer nothing.
TEST_F(Sim, ConverseWhileNotConnectedSendsUnproto) {
    for (std::string_view line : {"k", "CONV", "converse"}) {
        fresh();
        EXPECT_EQ(command(line), std::string(line) + "\r\n");   // converse mode: no prompt
        EXPECT_EQ(exchange("CQ CQ"), "");
        type("\x03");
        EXPECT_EQ(take(), "cmd:");
    }
    EXPECT_EQ(command("UNPROTO"), answer("UNPROTO", "UNPROTO CQ"));
    EXPECT_EQ(command("u beacon via node"), answer("u beacon via node", "UNPROTO was CQ"));
    EXPECT_EQ(command("UNPROTO"), answer("UNPROTO", "UNPROTO BEACON VIA NODE"));
}

TEST_F(Sim, ParametersShowAndSet) {
    struct Case {
        std::string_view line;
        std::string_view reply;
    } cases[] = {
        {"PACLEN", "PACLEN 128"},     {"pacl 64", "PACLEN was 128"}, {"PACLEN", "PACLEN 64"},
        {"MAX 7", "MAXFRAME was 4"},  {"FR 5", "FRACK was 3"},       {"RET 2", "RETRY was 10"},
        {"TX 50", "TXDELAY was 30"},  {"PE 255", "PERSIST was 63"},  {"SL 20", "SLOTTIME was 10"},
        {"FU ON", "FULLDUP was OFF"}, {"CONO off", "CONOK was ON"},  {"MON no", "MONITOR was ON"},
        {"E yes", "ECHO was ON"},
    };
    for (const Case& c : cases) EXPECT_EQ(command(c.line), answer(c.line, c.reply));
    std::string shown = command("DISPLAY");
    for (std::string_view setting : {"MYCALL N0CALL\r\n", "PACLEN 64\r\n", "MAXFRAME 7\r\n", "FULLDUP ON\r\n",
                                     "CONOK OFF\r\n", "MONITOR OFF\r\n", "UNPROTO CQ\r\n"})
        EXPECT_NE(shown.find(setting), std::string::npos) << setting;
}

TEST_F(Sim, EchoOffEchoesNothing) {
    command("ECHO OFF");
    type("MY\b");
    EXPECT_EQ(take(), "");
    type("Y\r");
    EXPECT_EQ(take(), "MYCALL N0CALL\r\ncmd:");
}

TEST_F(Sim, MycallIsSetInUpperCase) {
    EXPECT_EQ(command("my kb1abc-3"), answer("my kb1abc-3", "MYCALL was N0CALL"));
    EXPECT_EQ(command("MYCALL"), answer("MYCALL", "MYCALL KB1ABC-3"));
    EXPECT_EQ(command("MYCALL bad!"), answer("MYCALL bad!", "?bad call"));
    EXPECT_EQ(command("MYCALL"), answer("MYCALL", "MYCALL KB1ABC-3"));
}

TEST_F(Sim, HelpListsCommandsAndStations) {
    for (std::string_view line : {"HELP", "help", "h", "?"}) {
        fresh();
        std::string out = command(line);
        for (std::string_view word : {"MYCALL", "CONNECT", "DISCONNECT", "CONVERSE", "ECHO", "NODE", "CONFIG"})
            EXPECT_NE(out.find(word), std::string::npos) << line << ": " << word;
        EXPECT_TRUE(out.ends_with("\r\ncmd:")) << line;
        EXPECT_EQ(out.find("OK\r"), std::string::npos);   // nothing the OK counter could take
        for (size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_LE(end - start, 79u) << out.substr(start, end - start);   // fits the receive window
    }
}

TEST_F(Sim, ConnectsAfterAShortDelay) {
    EXPECT_EQ(command("c config"), "c config\r\n");   // no prompt: the TNC is calling
    pass_ms(1000);
    EXPECT_EQ(take(), "");
    pass_ms(1000);
    std::string out = take();
    EXPECT_TRUE(out.starts_with("*** CONNECTED to CONFIG\r\n")) << out;
    EXPECT_TRUE(out.ends_with("\r\n")) << out;   // converse mode: no prompt
    EXPECT_EQ(out.find(PROMPT), std::string::npos);
    pass_ms(5000);
    // nothing more to do until the idle link is checked, minutes away
    EXPECT_GT(tnc->next_deadline_us(), now_us + 60'000'000);
}

TEST_F(Sim, ConnectReportNamesTheCallInUpperCase) {
    struct Case {
        std::string_view line;
        std::string_view report;
    } cases[] = {
        {"c echo", "*** CONNECTED to ECHO\r\n"},
        {"CONNECT Node-7", "*** CONNECTED to NODE-7\r\n"},
        {"co config", "*** CONNECTED to CONFIG\r\n"},
    };
    for (const Case& c : cases) {
        fresh();
        command(c.line);
        pass_ms(2000);
        EXPECT_TRUE(take().starts_with(c.report)) << c.line;
    }
}

TEST_F(Sim, ConnectsThroughADigipeater) {
    command("C ECHO VIA NODE");
    pass_ms(2000);
    EXPECT_EQ(take(), "");   // twice the way, the digipeater's turn included
    pass_ms(3000);
    EXPECT_TRUE(take().starts_with("*** CONNECTED to ECHO VIA NODE\r\n"));
    EXPECT_EQ(exchange("via"), "via\r\n");
}

TEST_F(Sim, ConfigAnswersEachLineWithOk) {
    std::string greeting = connect("CONFIG");
    EXPECT_EQ(greeting.find("OK\r"), std::string::npos);
    type("PORT 1");
    EXPECT_EQ(take(), "");   // no echo in converse mode
    EXPECT_EQ(exchange(""), "OK\r\n");
    // a text file as the terminal sends it: CR LF line ends, then one CR
    EXPECT_EQ(exchange("A\r\nB\r\n"), "OK\r\nOK\r\n");
    EXPECT_EQ(exchange("   "), "");
}

TEST_F(Sim, EchoSendsEachLineBack) {
    connect("ECHO");
    EXPECT_EQ(exchange("hello there"), "hello there\r\n");
    EXPECT_EQ(exchange("hellx\bo"), "hello\r\n");
    EXPECT_EQ(exchange(""), "\r\n");
}

TEST_F(Sim, NodeGreetsWithANodeLine) {
    std::string out = connect("NODE");
    size_t report = out.find("*** CONNECTED to NODE\r\n");
    size_t pattern = out.find(NODE_PATTERN);
    ASSERT_NE(report, std::string::npos) << out;
    ASSERT_NE(pattern, std::string::npos) << out;
    EXPECT_GT(pattern, out.find('\r', report));   // a line of its own, after the report
    // What the status line shows: the text after the pattern up to the CR,
    // a blank and a name that fits its six characters.
    size_t start = pattern + NODE_PATTERN.size();
    std::string field = out.substr(start, out.find('\r', start) - start);
    EXPECT_GE(field.size(), 2u) << field;
    EXPECT_LE(field.size(), 6u) << field;
    EXPECT_EQ(field.find_first_of("-/,<>\a"), std::string::npos) << field;
    EXPECT_TRUE(out.ends_with("\r\n"));
    EXPECT_NE(exchange("NODES"), "");   // the node answers a line
}

TEST_F(Sim, CtrlCLeavesConverseModeAndKeepsTheLink) {
    connect("ECHO");
    type("half a line\x03");
    EXPECT_EQ(take(), "cmd:");
    EXPECT_EQ(command("hi"), answer("hi", "?EH"));   // command mode now
    EXPECT_EQ(command("C NODE"), answer("C NODE", "?already connected"));
    EXPECT_EQ(command("K"), "K\r\n");
    EXPECT_EQ(exchange(""), "\r\n");                 // the cut line is gone
    EXPECT_EQ(exchange("back"), "back\r\n");
    type("\x03");
    EXPECT_EQ(take(), "cmd:");
    EXPECT_EQ(command("conv"), "conv\r\n");          // what F2 sends
    EXPECT_EQ(exchange("again"), "again\r\n");
}

TEST_F(Sim, DisconnectEndsTheLink) {
    connect("ECHO");
    type("\x03");
    take();
    EXPECT_EQ(command("D"), "D\r\n");   // the report comes with the station's answer
    pass_ms(3000);
    EXPECT_EQ(take(), "*** DISCONNECTED\r\ncmd:");
    type("\x03");   // the terminal's Ctrl-C after the report
    EXPECT_EQ(take(), "");
    EXPECT_EQ(command("d"), answer("d", "?not connected"));
    EXPECT_EQ(command("C NODE"), "C NODE\r\n");   // no longer connected: it calls
    pass_ms(3000);
    EXPECT_TRUE(take().starts_with("*** CONNECTED to NODE"));
}

// RETRY calls FRACK seconds apart, then the TNC gives up.
TEST_F(Sim, UnknownStationIsNeverReached) {
    EXPECT_EQ(command("C W1AW"), "C W1AW\r\n");
    pass_ms(30000);
    EXPECT_EQ(take(), "");
    pass_ms(30000);
    EXPECT_EQ(take(), "*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_EQ(command("D"), answer("D", "?not connected"));
}

TEST_F(Sim, DisconnectWhileCallingGivesUpTheCall) {
    command("C ECHO");
    EXPECT_EQ(command("C NODE"), answer("C NODE", "?connect in progress"));
    EXPECT_EQ(command("D"), answer("D", "*** DISCONNECTED"));
    pass_ms(5000);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(command("D"), answer("D", "?not connected"));
}

TEST_F(Sim, ReportStartsOnALineOfItsOwn) {
    command("C ECHO");
    type("my");   // half a command when the link comes up
    EXPECT_EQ(take(), "my");
    pass_ms(2000);
    EXPECT_TRUE(take().starts_with("\r\n*** CONNECTED to ECHO\r\n"));
    pass_ms(2000);
    take();
    EXPECT_EQ(exchange("x"), "x\r\n");   // converse mode, the half command dropped
}

TEST_F(Sim, OverlongLines) {
    const std::string long_line(300, 'x');
    type(long_line);
    EXPECT_EQ(take(), std::string(256, 'x'));   // a full command line takes no more
    EXPECT_EQ(command(""), answer("", "?EH"));

    fresh();
    connect("ECHO");
    // a converse line goes out in packets of PACLEN; ECHO sends each back, nothing is lost
    type(long_line);
    pass_ms(5000);
    EXPECT_EQ(take(), std::string(256, 'x'));
    EXPECT_EQ(exchange(""), std::string(44, 'x') + "\r\n");
}

TEST_F(Sim, SignsOnAfterDtrComesUp) {
    tnc->set_modem_outputs(true, true);
    pass_ms(2500);
    EXPECT_EQ(take(), "");
    pass_ms(1000);
    std::string out = take();
    EXPECT_NE(out.find("HELP"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\r\ncmd:")) << out;

    // DTR dropped before the sign-on: none
    fresh();
    tnc->set_modem_outputs(true, true);
    pass_ms(1000);
    tnc->set_modem_outputs(false, false);
    pass_ms(5000);
    EXPECT_EQ(take(), "");
}

// The terminal's port closed and opened again (F3 to another port and
// back): with a link up the TNC goes on as it was, link and mode, with no
// sign-on; without one it signs on again.
TEST_F(Sim, PortOpenedAgainKeepsALinkThatIsUp) {
    tnc->set_modem_outputs(true, true);
    pass_ms(4000);
    take();
    connect("ECHO");
    tnc->set_modem_outputs(false, false);
    pass_ms(1000);
    tnc->set_modem_outputs(true, true);
    pass_ms(5000);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(exchange("still linked"), "still linked\r\n");   // converse mode, as before

    type("\x03");
    take();
    EXPECT_EQ(command("D"), "D\r\n");
    pass_ms(3000);
    take();
    tnc->set_modem_outputs(false, false);
    tnc->set_modem_outputs(true, true);
    pass_ms(4000);
    std::string out = take();
    EXPECT_NE(out.find("Type HELP"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\r\ncmd:")) << out;
}

TEST_F(Sim, HelpSaysToLeaveConverseModeBeforeDisconnecting) {
    std::string out = command("HELP");
    EXPECT_NE(out.find("while connected, Ctrl-C\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(F1 in KORVANE) first, back to command mode"), std::string::npos) << out;
}

// Through the UART, as the program reaches it.
constexpr uint16_t DATA = 0x3F8, IER = 0x3F9, LCR = 0x3FB, MCR = 0x3FC, LSR = 0x3FD;

struct Arrival {
    std::string text;
    uint64_t first_us = 0;
    uint64_t last_us = 0;
};

// Poll the data register until the text ends with the prompt.
Arrival read_until_prompt(pc::Headless& m) {
    Arrival got;
    uint64_t give_up = m.clock_us() + 60'000'000;
    while (!got.text.ends_with(PROMPT) && m.clock_us() < give_up) {
        if (!(port_in(LSR) & 0x01)) {
            delay_ms(1);
            continue;
        }
        if (got.text.empty()) got.first_us = m.clock_us();
        got.last_us = m.clock_us();
        got.text += char(port_in(DATA));
    }
    return got;
}

void send_line(std::string_view line) {
    for (char c : line) {
        while (!(port_in(LSR) & 0x20)) delay_ms(1);
        port_out(DATA, uint8_t(c));
    }
}

TEST(SimUart, RepliesArePacedAtTheProgrammedSpeed) {
    struct Case {
        uint8_t divisor;
        double chars_per_second;   // 10 bits a character at 8N1
    } cases[] = {{96, 120.0}, {48, 240.0}};
    for (const Case& c : cases) {
        pc::Headless m;
        auto tnc = pc::make_tnc_simulator();
        pc::attach_line(0, tnc.get());
        port_out(LCR, 0x80);
        port_out(DATA, c.divisor);
        port_out(IER, 0);
        port_out(LCR, 0x03);
        port_out(MCR, 0x0B);

        Arrival sign_on = read_until_prompt(m);
        EXPECT_GE(sign_on.first_us, 3'000'000u);

        send_line("HELP\r");
        Arrival help = read_until_prompt(m);
        ASSERT_TRUE(help.text.starts_with("Commands")) << help.text;   // no echo: the answer alone
        ASSERT_GT(help.text.size(), 200u);
        double seconds = double(help.last_us - help.first_us) / 1e6;
        EXPECT_NEAR(double(help.text.size() - 1) / seconds, c.chars_per_second, c.chars_per_second * 0.03)
            << int(c.divisor);
        pc::attach_line(0, nullptr);
    }
}

}  // namespace

// CONFIG asks for a node's table in its greeting, as a configuration
// station does, so that the simulator shows KORVANE's offer of it.
TEST_F(Sim, ConfigGreetsWithTheNodeWhoseTableItWants) {
    std::string out = connect("CONFIG");
    size_t pattern = out.find(NODE_PATTERN);
    ASSERT_NE(pattern, std::string::npos) << out;
    EXPECT_NE(out.find(" KVNET, please\r\n", pattern), std::string::npos) << out;
}

// The TNC's echo is off unless asked for: the terminal shows each line it
// sends, and an echo showed every command twice.
TEST(SimDefaults, NoEchoUnlessAsked) {
    support::ClockedLine sim;
    sim.tnc = pc::make_tnc_simulator();
    EXPECT_EQ(sim.command("MYCALL"), "MYCALL N0CALL\r\ncmd:");
    EXPECT_EQ(sim.command("ECHO"), "ECHO OFF\r\ncmd:");
    EXPECT_EQ(sim.command("ECHO ON"), "ECHO was OFF\r\ncmd:");
    EXPECT_EQ(sim.command("MYCALL"), "MYCALL\r\nMYCALL N0CALL\r\ncmd:");
}
