// The terminal running on the headless PC with files below C:, its home:
// Alt-R, PgUp and PgDn pressed as the operator would, files picked in the
// browser by their first letter.
#pragma once

#include <functional>
#include <string>

#include "terminal/monitor.h"
#include "terminal/terminal_fixture.h"

class TransferTest : public TerminalTest {
protected:
    // The browser's bar to the first file that starts with the letter;
    // Enter then chooses it. Events of the TNC for the send are set up in
    // between: while the browser waits for a key the clock runs on.
    void bar_to(char letter) { type(std::string(1, letter)); }
    void pick(char letter) {
        bar_to(letter);
        press("Enter");
    }
    // Connected to the station CONFIG, which asks for its table file by
    // naming its node: node_config_name becomes NODE.TBL.
    void node_asks_for(const std::string& node) {
        receive("*** CONNECTED to CONFIG\r\n");
        receive("CONFIG-0 @ 3100" + node + "\r\n");
    }
    // The screen as text and attributes, to compare before and after.
    std::string screen() {
        std::string all;
        for (int r = 1; r <= 25; ++r) all += m.row_text(r) + m.row_attrs(r);
        return all;
    }
    std::string status_ok_field() { return m.text(23, 60, 8); }
    // Runs action once the TNC has had count bytes (checked every 100 us
    // of the machine's clock, until then).
    void when_received(size_t count, std::function<void()> action) {
        watch_ = [this, count, action](pc::Peer& p) {
            if (p.received().size() >= count) action();
            else p.at(m.clock_us() + 100, watch_);
        };
        tnc.at(m.clock_us() + 100, watch_);
    }

private:
    std::function<void(pc::Peer&)> watch_;
};
