// The marks of the status line: NO CTS and NO LINE drawn by the terminal
// from what the serial driver reports, wherever the report came from.
#include <gtest/gtest.h>

#include "terminal/terminal_fixture.h"

namespace {

constexpr int MARK_ROW = 23, CTS_COL = 22, CTS_WIDTH = 8;
constexpr char NO_CTS[] = " NO CTS ";
constexpr char CTS_OFF[] = "--------";

// Three ways for a send to be held up by CTS off (which it is when these
// run) past the wait that shows NO CTS.
class StatusMarks : public TerminalTest {
public:
    std::string cts_mark() { return m.text(MARK_ROW, CTS_COL, CTS_WIDTH); }
    // Esc five seconds into what comes next.
    void esc_after_the_notice() {
        tnc.at(m.clock_us() + 5'000'000, [&](pc::Peer&) { m.key("Esc"); });
    }
    void drop_a_typed_line() { type("lost\r"); }
    void stop_a_file_send() {
        press("Alt-R");
        type("x");   // the bar to XS.TXT
        esc_after_the_notice();
        press("Enter");
    }
    void stop_an_editor_send_and_leave() {
        press("F10");
        press("Esc");   // an empty text opens the browser first
        type("x");
        press("Home");
        press("F1");
        esc_after_the_notice();
        press("F9");
        press("Esc");
    }
};

// Whatever held a send up, NO CTS goes as soon as CTS comes back: no byte
// needs to go out first. Until then it stays.
TEST_F(StatusMarks, NoCtsGoesWhenCtsComesBack) {
    const struct {
        const char* name;
        void (StatusMarks::*held_up)();
    } cases[] = {
        {"a typed line dropped", &StatusMarks::drop_a_typed_line},
        {"a file send stopped by Esc", &StatusMarks::stop_a_file_send},
        {"an editor block send stopped by Esc", &StatusMarks::stop_an_editor_send_and_leave},
    };
    m.write_file("XS.TXT", "xs\r\n");
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tnc.set_cts(false);
        (this->*c.held_up)();
        EXPECT_EQ(cts_mark(), NO_CTS);
        std::string while_off;   // two seconds on, CTS still off
        tnc.at(m.clock_us() + 2'000'000, [&](pc::Peer& p) {
            while_off = cts_mark();
            p.set_cts(true);
        });
        m.run();
        EXPECT_EQ(while_off, NO_CTS);
        EXPECT_EQ(cts_mark(), CTS_OFF);
        EXPECT_EQ(tnc.take_received(), "");
        EXPECT_EQ(m.row_text(MARK_ROW).substr(0, 49), std::string(31, '-') + " KORVANE Ver 2.7 " + "-");
    }
}

}  // namespace
