#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/headless.h"
#include "platform/tnc_sim.h"

namespace {

constexpr std::string_view PROMPT = "cmd:";
constexpr std::string_view NODE_PATTERN = "-0 @ 3100";

// The simulator driven through its line methods on a clock of the test's.
class Sim : public ::testing::Test {
protected:
    void fresh() {
        tnc = pc::make_tnc_simulator();
        now_us = 0;
    }
    void type(std::string_view bytes) {
        for (char c : bytes) tnc->send(uint8_t(c));
    }
    std::string take() {
        std::string out;
        uint8_t chunk[64];
        while (size_t n = tnc->receive(chunk, sizeof chunk)) out.append(reinterpret_cast<char*>(chunk), n);
        return out;
    }
    std::string command(std::string_view line) {
        type(line);
        type("\r");
        return take();
    }
    // Let the clock run, ticking whenever the simulator asks for it.
    void pass_ms(uint64_t ms) {
        uint64_t target = now_us + ms * 1000;
        tnc->tick(now_us);
        for (int guard = 0; guard < 100; ++guard) {
            uint64_t next = tnc->next_deadline_us();
            if (next > target) break;
            now_us = std::max(now_us, next);
            tnc->tick(now_us);
        }
        now_us = target;
        tnc->tick(now_us);
    }
    // Connected and in converse mode, greeting read.
    std::string connect(std::string_view call) {
        command("C " + std::string(call));
        pass_ms(2000);
        return take();
    }

    std::unique_ptr<pc::SerialLine> tnc = pc::make_tnc_simulator();
    uint64_t now_us = 0;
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
        {"k", "?not connected"},
        {"CONV", "?not connected"},
        {"converse", "?not connected"},
        {"D", "?not connected"},
        {"disconnect", "?not connected"},
        {"C", "?bad call"},
        {"CONNECT TOOLONG", "?bad call"},
        {"C ECHO-16", "?bad call"},
        {"C ECHO-", "?bad call"},
        {"C EC/HO", "?bad call"},
        {"C ECHO VIA NODE", "?bad call"},
        {"MYCALL K1ABC-99", "?bad call"},
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(command(c.line), answer(c.line, c.reply));
    }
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
    EXPECT_EQ(tnc->next_deadline_us(), pc::NO_DEADLINE);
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

TEST_F(Sim, ConfigAnswersEachLineWithOk) {
    std::string greeting = connect("CONFIG");
    EXPECT_EQ(greeting.find("OK\r"), std::string::npos);
    type("PORT 1");
    EXPECT_EQ(take(), "");   // no echo in converse mode
    type("\r");
    EXPECT_EQ(take(), "OK\r\n");
    // a text file as the terminal sends it: CR LF line ends, then one CR
    type("A\r\nB\r\n\r");
    EXPECT_EQ(take(), "OK\r\nOK\r\n");
    type("   \r");
    EXPECT_EQ(take(), "");
}

TEST_F(Sim, EchoSendsEachLineBack) {
    connect("ECHO");
    EXPECT_EQ(command("hello there"), "hello there\r\n");
    EXPECT_EQ(command("hellx\bo"), "hello\r\n");
    EXPECT_EQ(command(""), "\r\n");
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
    EXPECT_NE(command("NODES"), "");   // the node answers a line
}

TEST_F(Sim, CtrlCLeavesConverseModeAndKeepsTheLink) {
    connect("ECHO");
    type("half a line\x03");
    EXPECT_EQ(take(), "cmd:");
    EXPECT_EQ(command("hi"), answer("hi", "?EH"));   // command mode now
    EXPECT_EQ(command("C NODE"), answer("C NODE", "?already connected"));
    EXPECT_EQ(command("K"), "K\r\n");
    EXPECT_EQ(command(""), "\r\n");                  // the cut line is gone
    EXPECT_EQ(command("back"), "back\r\n");
    type("\x03");
    EXPECT_EQ(take(), "cmd:");
    EXPECT_EQ(command("conv"), "conv\r\n");          // what F2 sends
    EXPECT_EQ(command("again"), "again\r\n");
}

TEST_F(Sim, DisconnectEndsTheLink) {
    connect("ECHO");
    type("\x03");
    take();
    EXPECT_EQ(command("D"), answer("D", "*** DISCONNECTED"));
    type("\x03");   // the terminal's Ctrl-C after the report
    EXPECT_EQ(take(), "");
    EXPECT_EQ(command("K"), answer("K", "?not connected"));
    EXPECT_EQ(command("d"), answer("d", "?not connected"));
    EXPECT_TRUE(connect("ECHO").starts_with("*** CONNECTED to ECHO"));
}

TEST_F(Sim, UnknownStationIsNeverReached) {
    EXPECT_EQ(command("C W1AW"), "C W1AW\r\n");
    pass_ms(2000);
    EXPECT_EQ(take(), "*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:");
    EXPECT_EQ(command("K"), answer("K", "?not connected"));
}

TEST_F(Sim, DisconnectWhileCallingGivesUpTheCall) {
    command("C ECHO");
    EXPECT_EQ(command("C NODE"), answer("C NODE", "?connect in progress"));
    EXPECT_EQ(command("D"), answer("D", "*** DISCONNECTED"));
    pass_ms(5000);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(command("K"), answer("K", "?not connected"));
}

TEST_F(Sim, ReportStartsOnALineOfItsOwn) {
    command("C ECHO");
    type("my");   // half a command when the link comes up
    EXPECT_EQ(take(), "my");
    pass_ms(2000);
    EXPECT_TRUE(take().starts_with("\r\n*** CONNECTED to ECHO\r\n"));
    EXPECT_EQ(command("x"), "x\r\n");   // converse mode, the half command dropped
}

TEST_F(Sim, OverlongLines) {
    const std::string long_line(300, 'x');
    type(long_line);
    EXPECT_EQ(take(), std::string(256, 'x'));   // a full command line takes no more
    EXPECT_EQ(command(""), answer("", "?EH"));

    fresh();
    connect("ECHO");
    // a converse line goes out when it is full, nothing is lost
    EXPECT_EQ(command(long_line), std::string(256, 'x') + "\r\n" + std::string(44, 'x') + "\r\n");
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
        ASSERT_TRUE(help.text.starts_with("HELP\r\n")) << help.text;
        ASSERT_GT(help.text.size(), 200u);
        double seconds = double(help.last_us - help.first_us) / 1e6;
        EXPECT_NEAR(double(help.text.size() - 1) / seconds, c.chars_per_second, c.chars_per_second * 0.03)
            << int(c.divisor);
        pc::attach_line(0, nullptr);
    }
}

}  // namespace
