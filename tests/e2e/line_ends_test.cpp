// A Linux text file, its lines ended by LF alone, in the real program in
// tmux at 80 x 25: shown and edited as lines in the editor and saved with
// its LFs, and sent with Alt-R and as an editor block to a pseudo-terminal
// as the TNC as CR LF lines.
#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

const std::string NOTES = "one\ntwo\nthree\n";
const std::string AS_LINES = "one\r\ntwo\r\nthree\r\n";

class LineEndsE2E : public e2e::KorvaneTest {
protected:
    void SetUp() override {
        KorvaneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir.write("NOTES.TXT", NOTES);
        start();
    }
    bool wait_cursor(const std::string& at) {
        return t.wait_until([&] { return t.display("#{cursor_y},#{cursor_x}") == at; });
    }
    bool wait_marked(int r, int c) {   // 07h reversed
        return t.wait_until([&] { return t.cells()[size_t(r)][size_t(c)].attr.bg == 7; });
    }
};

TEST_F(LineEndsE2E, AltRSendsLfLinesAsCrLfLines) {
    t.send_keys({"M-r"});
    ASSERT_TRUE(wait_row(19, " SELECT ASCII FILE TO SEND TO TNC ")) << t.text();
    t.send_text("n");
    t.send_keys({"Enter"});
    EXPECT_EQ(tnc.read_until(AS_LINES + "\r"), AS_LINES + "\r");
    EXPECT_EQ(tnc.drain(), AS_LINES + "\r");   // nothing more
    EXPECT_TRUE(wait_row(23, "OK=0")) << t.text();
}

TEST_F(LineEndsE2E, TheEditorShowsSendsAndSavesLfLines) {
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for("Select File to load into EDITOR")) << t.text();
    t.send_text("n");
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_row(25, "NOTES.TXT")) << t.text();
    ASSERT_TRUE(wait_row(3, "three")) << t.text();
    EXPECT_EQ(row(1), "one");
    EXPECT_EQ(row(2), "two");
    EXPECT_EQ(row(4), "");
    EXPECT_EQ(t.text_at(23, 1, 5), "   14");

    // the whole text as a block, to the TNC
    t.send_keys({"F1"});
    ASSERT_TRUE(wait_marked(0, 0)) << t.text();
    t.send_keys({"C-NPage"});
    ASSERT_TRUE(wait_cursor("3,0")) << t.text();
    t.send_keys({"F2"});
    ASSERT_TRUE(wait_marked(2, 4)) << t.text();
    t.send_keys({"F9"});
    EXPECT_EQ(tnc.read_until(AS_LINES + "\r"), AS_LINES + "\r");
    EXPECT_EQ(tnc.drain(), AS_LINES + "\r");
    t.send_keys({"F1"});   // unmarked
    ASSERT_TRUE(t.wait_until([&] { return t.cells()[0][0].attr.bg == 0; })) << t.text();

    // a line typed at the end ends with an LF like the others
    t.send_keys({"Up"});
    ASSERT_TRUE(wait_cursor("2,0")) << t.text();
    t.send_keys({"End"});
    ASSERT_TRUE(wait_cursor("2,5")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_cursor("3,0")) << t.text();
    int length = 15;
    for (char c : std::string("four")) {   // a key at a time, each seen in the length field
        t.send_text(std::string(1, c));
        std::string want = "   " + std::to_string(++length);
        ASSERT_TRUE(t.wait_until([&] { return t.text_at(23, 1, 5) == want; })) << t.text();
    }
    EXPECT_EQ(row(4), "four");
    t.send_keys({"M-s"});
    ASSERT_TRUE(wait_row(2, "Name of file to save")) << t.text();
    t.send_keys({"Enter"});
    EXPECT_TRUE(t.wait_until([&] { return dir.read("NOTES.TXT") == "one\ntwo\nthree\nfour\n"; }))
        << dir.read("NOTES.TXT");
}

}  // namespace
