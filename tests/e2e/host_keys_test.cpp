// The keys of a terminal in a C or POSIX locale (LANG unset, as a fresh
// system has it): a letter with an accent arrives as UTF-8 and is that
// letter, in the key test, at the terminal and in the editor; a character
// the PC has no code for rings the bell and does nothing else.
#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

using e2e::KORVANE;
const std::string E_ACUTE = "c3 a9";         // é in UTF-8; 82h on the PC
const std::string EURO = "e2 82 ac";         // no PC code
const std::string EURO_TEXT = "\xe2\x82\xac";

// The shell's locale for KORVANE: none at all, or C.
const char* const LOCALES[] = {"env -u LANG -u LC_ALL -u LC_CTYPE", "env -u LC_ALL -u LC_CTYPE LANG=C"};

void send_hex(const e2e::Tmux& t, const std::string& bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
    for (size_t i = 0; i + 1 < bytes.size(); i += 3) args.push_back(bytes.substr(i, 2));
    t.tmux(args);
}

class CLocaleKeys : public e2e::KorvaneTest {};

}  // namespace

TEST_F(CLocaleKeys, AnAccentedLetterIsThatLetterInTheKeyTest) {
    for (const char* locale : LOCALES) {
        SCOPED_TRACE(locale);
        e2e::Station s;
        e2e::Tmux& t = s.t;
        ASSERT_TRUE(t.start(std::string(locale) + " " + KORVANE + " --keytest; exec sleep 600"));
        ASSERT_TRUE(t.wait_for(e2e::KEYTEST_READY)) << t.text();
        s.count_bells();
        send_hex(t, E_ACUTE);
        ASSERT_TRUE(t.wait_until([&] { return t.last_line().rfind("0082  ", 0) == 0; })) << t.text();
        EXPECT_EQ(t.text().find("Alt-C"), std::string::npos) << t.text();
        send_hex(t, EURO);
        EXPECT_TRUE(t.wait_until([&] { return s.bells() == 1; })) << s.bells();
        t.send_keys({"x"});
        ASSERT_TRUE(t.wait_until([&] { return t.last_line().rfind("2D78  ", 0) == 0; })) << t.text();
        // the euro sign made no line of its own: the x's line follows é's
        std::vector<std::string> lines = t.lines();
        EXPECT_EQ(lines[2].substr(0, 4), "0082") << t.text();
        EXPECT_EQ(lines[3].substr(0, 4), "2D78") << t.text();
    }
}

// At the terminal the letter goes to the TNC as the PC's character and the
// receive window stays (Alt-C would have cleared it); in the editor it is
// typed into the text, which stays whole (Alt-C there would empty it).
TEST_F(CLocaleKeys, AnAccentedLetterIsTypedAtTheTerminalAndInTheEditor) {
    launch({.before = std::string(LOCALES[1]) + " "});
    count_bells();
    wait_ready();

    t.send_text("caf");
    send_hex(t, E_ACUTE);
    send_hex(t, EURO);
    t.send_keys({"Enter"});
    EXPECT_NE(tnc.read_until("caf\x82\r").find("caf\x82\r"), std::string::npos) << tnc.take();
    EXPECT_TRUE(t.wait_for("Welcome to KORVANE version 2.7")) << t.text();
    EXPECT_TRUE(t.wait_until([&] { return bells() == 1; })) << bells();

    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for("Select File to load into EDITOR")) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("DISPLAY/EDIT BUFFER")) << t.text();
    t.send_text("a note");
    ASSERT_TRUE(t.wait_for("a note")) << t.text();
    send_hex(t, E_ACUTE);
    ASSERT_TRUE(t.wait_for("a note\xc3\xa9")) << t.text();
    send_hex(t, EURO);
    t.send_text("!");
    ASSERT_TRUE(t.wait_for("a note\xc3\xa9!")) << t.text();
    EXPECT_EQ(t.text().find(EURO_TEXT), std::string::npos) << t.text();
    EXPECT_TRUE(t.wait_until([&] { return bells() == 2; })) << bells();

    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS")) << t.text();
    t.send_keys({"y"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.text();
}
