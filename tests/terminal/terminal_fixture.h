// A running terminal on the headless machine, with a settings file in
// place so that start-up goes straight to the loop.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "platform/headless/headless.h"
#include "terminal/commbuf.h"
#include "terminal/terminal.h"

// What the received-text store holds, oldest first.
inline std::string commbuf_text() {
    std::string out;
    for (const uint8_t* p = commbuf.head; p != commbuf.tail;) {
        out += char(*p);
        if (++p == commbuf.end) p = commbuf.data;
    }
    return out;
}

class TerminalTest : public ::testing::Test {
protected:
    void write_config(const ConfigRecord& record) {
        m.write_file("KORVANE.CFG", std::string(reinterpret_cast<const char*>(&record), sizeof record));
    }
    // Start with the built-in settings saved, run to the loop's first wait.
    void start(const ConfigRecord& record = config_defaults) {
        write_config(record);
        m.start(term_main);
        ASSERT_TRUE(m.run());
    }
    void press(std::string_view name) {
        m.key(name);
        m.run();
    }
    void type(std::string_view text) {
        m.type(text);
        m.run();
    }
    void receive(std::string_view bytes) {
        tnc.send(bytes);
        m.run();
    }

    pc::Headless m;
    pc::Peer& tnc = m.com(0);
};
