// Keys typed in a real terminal (tmux) reach the program as the BIOS codes
// a PC gives, Ctrl-C and its kind included.
#include <cstdio>

#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

using e2e::KEYTEST_READY;
using e2e::KORVANE;

namespace {

struct TmuxKey {
    const char* keys;   // tmux's key name, or "hex:..." for raw bytes
    const char* code;
};

// Sends one key and waits for the key test's line for it.
void expect_key(e2e::Tmux& t, const TmuxKey& k) {
    std::string keys = k.keys;
    if (keys.rfind("hex:", 0) == 0) {
        std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
        for (size_t i = 4; i + 1 < keys.size() + 1; i += 3) args.push_back(keys.substr(i, 2));
        t.tmux(args);
    } else if (keys.rfind("text:", 0) == 0) {
        t.send_text(keys.substr(5));
    } else {
        t.send_keys({keys});
    }
    std::string want = std::string(k.code) + "  ";
    bool seen = t.wait_until([&] { return t.last_line().rfind(want, 0) == 0; }, 5000);
    EXPECT_TRUE(seen) << k.keys << ": want " << k.code << ", screen ends with '" << t.last_line() << "'";
}

}  // namespace

TEST(TerminalKeys, TmuxKeysBecomeBiosCodes) {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    e2e::Tmux t;
    ASSERT_TRUE(t.start(KORVANE + " --keytest", {"LANG=C.UTF-8"}));
    ASSERT_TRUE(t.wait_for(KEYTEST_READY)) << t.text();

    const TmuxKey keys[] = {
        {"F1", "3B00"},      {"F2", "3C00"},      {"F5", "3F00"},      {"F10", "4400"},     {"F12", "8600"},
        {"S-F1", "5400"},    {"C-F1", "5E00"},    {"C-F2", "5F00"},    {"M-F1", "6800"},    {"M-F10", "7100"},
        {"M-x", "2D00"},     {"M-1", "7800"},     {"M-X", "2D00"},     {"M-r", "1300"},
        {"C-End", "7500"},   {"C-Home", "7700"},  {"C-Left", "7300"},  {"C-Right", "7400"},
        {"C-PPage", "8400"}, {"C-NPage", "7600"},
        {"Up", "4800"},      {"Down", "5000"},    {"Left", "4B00"},    {"Right", "4D00"},   {"Home", "4700"},
        {"End", "4F00"},     {"PPage", "4900"},   {"NPage", "5100"},   {"IC", "5200"},      {"DC", "5300"},
        {"Enter", "1C0D"},   {"Tab", "0F09"},     {"BTab", "0F00"},    {"BSpace", "0E08"},  {"Space", "3920"},
        {"a", "1E61"},       {"A", "1E41"},       {"1", "0231"},       {"Escape", "011B"},
        {"C-c", "2E03"},     {"C-s", "1F13"},     {"C-q", "1011"},     {"C-z", "2C1A"},     {"C-\\", "2B1C"},
        {"C-a", "1E01"},     {"text:\xc3\xa9", "0082"},
        // the keyboard protocols' forms, as the terminal would send them
        {"hex:1b 5b 31 30 39 3b 35 75", "320D"},          // kitty Ctrl-M
        {"hex:1b 5b 32 37 75", "011B"},                   // kitty Esc
        {"hex:1b 5b 32 37 3b 35 3b 31 30 39 7e", "320D"}, // modifyOtherKeys Ctrl-M
    };
    // Each key is seen on the last line alone: no two in a row with the
    // same code (the second would be taken as seen before it came), and no
    // Esc last (the Esc that ends the test would be its second).
    for (const TmuxKey& k : keys) expect_key(t, k);

    // still running after Ctrl-C, Ctrl-Z and Ctrl-\: they were keys
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_until([&] { return t.last_line().rfind("011B", 0) == 0; }));
    t.send_keys({"Escape"});
    EXPECT_TRUE(t.wait_for("Key test ended.")) << t.text();
}
