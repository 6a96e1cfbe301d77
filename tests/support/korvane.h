// What the end-to-end tests know of the program as a user meets it: where
// it is built, the texts that say it is up, and a settings file.
#pragma once

#include <cstring>
#include <string>

namespace e2e {

#ifdef KORVANE_BINARY
inline const std::string KORVANE = KORVANE_BINARY;
#endif

// The key test's page is up.
inline const std::string KEYTEST_READY = "Esc twice ends the test.";
// The welcome text's last line: the terminal is up.
inline const std::string BANNER = "ALT X to exit";
inline const std::string STATUS_LINE =
    "------------------------------- KORVANE Ver 2.7 --------------------------------";

// A settings record with the built-in values, so start-up goes straight to
// the terminal.
inline std::string default_config() {
    std::string r(512, '\0');
    const unsigned char head[10] = {0x80, 0x25, 0x00, 0x08, 0x00, 0x07, 0x0F, 0x07, 0x0F, 0x07};
    std::memcpy(r.data(), head, 10);
    return r;
}

}  // namespace e2e
