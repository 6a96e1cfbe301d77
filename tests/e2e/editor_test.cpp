// The editor in the real program, in tmux at 80 x 25, with a
// pseudo-terminal as COM1 that the test drives as the TNC, and with the
// built-in simulator.
#include <gtest/gtest.h>

#include <cctype>

#include "support/e2e_fixture.h"

namespace {

using support::trimmed;

// PC colour numbers to the terminal's: blue and red swap places.
int terminal_colour(int pc) { return (pc & 0x0A) | (pc & 1) << 2 | (pc & 4) >> 2; }

constexpr uint8_t EDITOR_COLOR = 0x1E;   // yellow on blue
constexpr uint8_t STATUS_COLOR = 0x4F;   // white on red
constexpr uint8_t MARKED_COLOR = 0x61;   // the editor colour reversed

std::string config_with_colours() {
    std::string r = e2e::default_config();
    r[7] = char(EDITOR_COLOR);
    r[8] = char(STATUS_COLOR);
    return r;
}

class EditorE2E : public e2e::KorvaneTest {
protected:
    void start(const std::string& config = e2e::default_config()) { KorvaneTest::start({.config = config}); }
    std::string length_field() { return t.text_at(23, 1, 5); }
    // With an empty text F10 opens the browser first; Esc there opens the
    // empty editor.
    void open_editor() {
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for("Select File to load into EDITOR")) << t.text();
        t.send_keys({"Escape"});
        ASSERT_TRUE(wait_row(23, "DISPLAY/EDIT BUFFER")) << t.text();
        drawn_whole();
    }
    // A frame shown while the editor draws may have its rows only in part.
    // Its status rows are drawn first, the length field last of them.
    void drawn_whole() {
        ASSERT_TRUE(t.wait_until([&] { return std::isdigit(static_cast<unsigned char>(length_field().back())); }))
            << t.text();
    }
    // The text is drawn after them, row by row, and the marker of the
    // buffer's start last.
    bool text_drawn() { return wait_row(24, "******** BUFFER START ********"); }
    // A key at a time, each seen in the length field before the next.
    // Typed at the end of the text.
    void type_in_editor(const std::string& s) {
        int length = std::atoi(length_field().c_str());
        for (char c : s) {
            length += c == '\r' ? (length == 0 ? 3 : 2) : 1;
            if (c == '\r')
                t.send_keys({"Enter"});
            else
                t.send_text(std::string(1, c));
            std::string want = std::to_string(length);
            want.insert(0, 5 - want.size(), ' ');
            ASSERT_TRUE(t.wait_until([&] { return length_field() == want; })) << t.text();
        }
    }
    // Esc: the terminal's screen as it was before the editor, with what
    // the TNC sent meanwhile on row 20.
    void expect_terminal_back(const std::vector<std::string>& before, const std::string& cursor_before) {
        ASSERT_TRUE(wait_row(20, "sent while editing")) << t.text();
        std::vector<std::string> after = t.lines();
        for (int r = 0; r < 25; ++r)
            if (r != 19) {
                EXPECT_EQ(after[size_t(r)], before[size_t(r)]) << "row " << r + 1;
            }
        EXPECT_EQ(t.display("#{cursor_y},#{cursor_x}"), cursor_before);
    }
    // Until the cell (rows and columns from 0) has that background.
    bool wait_bg(int r, int c, int bg) {
        return t.wait_until([&] { return t.cells()[size_t(r)][size_t(c)].attr.bg == bg; });
    }
    // A key whose effect shows only in the cursor: wait until it has moved.
    void key_moving_cursor(const std::string& key) {
        std::string before = t.display("#{cursor_y},#{cursor_x}");
        t.send_keys({key});
        ASSERT_TRUE(t.wait_until([&] { return t.display("#{cursor_y},#{cursor_x}") != before; })) << key;
    }

};

TEST_F(EditorE2E, TypingIsDrawnAndEscGivesBackTheTerminal) {
    start(config_with_colours());
    tnc.write_text("before the editor\r\n");
    ASSERT_TRUE(wait_row(19, "before the editor"));
    std::vector<std::string> before = t.lines();
    std::string cursor_before = t.display("#{cursor_y},#{cursor_x}");

    open_editor();
    EXPECT_EQ(row(25), "                             ALT H for help screen");
    type_in_editor("Hello\rWorld");
    const int marked_bg = terminal_colour(MARKED_COLOR >> 4);
    key_moving_cursor("Home");
    t.send_keys({"F1"});
    ASSERT_TRUE(wait_bg(1, 0, marked_bg)) << t.text();
    key_moving_cursor("Right");
    key_moving_cursor("Right");
    t.send_keys({"F2"});
    ASSERT_TRUE(wait_bg(1, 2, marked_bg)) << t.text();

    std::vector<std::string> lines = t.lines();
    EXPECT_EQ(trimmed(lines[0]), "Hello");
    EXPECT_EQ(trimmed(lines[1]), "World");
    EXPECT_EQ(trimmed(lines[22]), " Insert                       DISPLAY/EDIT BUFFER");
    EXPECT_EQ(trimmed(lines[23]), "    12" + std::string(18, ' ') + "******** BUFFER START ********");
    auto cells = t.cells();
    auto colours = [](const e2e::Cell& c) { return std::make_pair(c.attr.fg, c.attr.bg); };
    const auto normal = std::make_pair(terminal_colour(EDITOR_COLOR & 0x0F), terminal_colour(EDITOR_COLOR >> 4));
    const auto marked = std::make_pair(terminal_colour(MARKED_COLOR & 0x0F), terminal_colour(MARKED_COLOR >> 4));
    const auto status = std::make_pair(terminal_colour(STATUS_COLOR & 0x0F), terminal_colour(STATUS_COLOR >> 4));
    for (int c = 0; c < 5; ++c) EXPECT_EQ(colours(cells[0][size_t(c)]), normal) << c;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(colours(cells[1][size_t(c)]), marked) << c;   // W, o and r
    for (int c = 3; c < 5; ++c) EXPECT_EQ(colours(cells[1][size_t(c)]), normal) << c;
    EXPECT_EQ(cells[1][79].attr.bg, normal.second);
    EXPECT_EQ(cells[21][40].attr.bg, normal.second);
    EXPECT_EQ(colours(cells[22][1]), status);
    EXPECT_EQ(colours(cells[24][30]), status);

    tnc.write_text("sent while editing\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(t.text().find("sent while editing"), std::string::npos);   // held in the ring
    t.send_keys({"Escape"});
    expect_terminal_back(before, cursor_before);
}

// A file picked in the browser on F10, shown as the editor draws it,
// edited and saved with Alt-S; Esc gives back the terminal, and what the
// TNC sent meanwhile comes after.
TEST_F(EditorE2E, FileChosenOnF10IsShownEditedAndSaved) {
    const std::string long_line(85, 'x');
    const std::string note = "First line\r\n\tTab\r\n" + long_line + "\r\n";
    dir.write("NOTE.TXT", note);
    start(config_with_colours());
    tnc.write_text("before the editor\r\n");
    ASSERT_TRUE(wait_row(19, "before the editor"));
    std::vector<std::string> before = t.lines();
    std::string cursor_before = t.display("#{cursor_y},#{cursor_x}");

    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for("Select File to load into EDITOR")) << t.text();
    t.send_text("n");   // the bar to NOTE.TXT
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_row(25, "NOTE.TXT")) << t.text();
    ASSERT_TRUE(text_drawn()) << t.text();

    std::vector<std::string> lines = t.lines();
    EXPECT_EQ(trimmed(lines[0]), "First line");
    EXPECT_EQ(trimmed(lines[1]), "       Tab");   // the TAB up to column 8
    EXPECT_EQ(lines[2], std::string(79, 'x') + "▒");   // past the edge: the shade at column 80
    for (int r = 3; r < 22; ++r) EXPECT_EQ(trimmed(lines[size_t(r)]), "") << r;
    EXPECT_EQ(trimmed(lines[22]), " Insert                       DISPLAY/EDIT BUFFER");
    EXPECT_EQ(trimmed(lines[23]), "   105" + std::string(18, ' ') + "******** BUFFER START ********");
    EXPECT_EQ(trimmed(lines[24]), " NOTE.TXT                    ALT H for help screen");
    EXPECT_EQ(t.display("#{cursor_y},#{cursor_x}"), "0,0");
    auto cells = t.cells();
    auto colours = [](const e2e::Cell& c) { return std::make_pair(c.attr.fg, c.attr.bg); };
    const auto normal = std::make_pair(terminal_colour(EDITOR_COLOR & 0x0F), terminal_colour(EDITOR_COLOR >> 4));
    const auto status = std::make_pair(terminal_colour(STATUS_COLOR & 0x0F), terminal_colour(STATUS_COLOR >> 4));
    // a character in both colours, a blank in its background
    auto expect_colour = [&](int r, int c, std::pair<int, int> want) {
        const e2e::Cell& cell = cells[size_t(r)][size_t(c)];
        if (cell.text == " ")
            EXPECT_EQ(cell.attr.bg, want.second) << r << "," << c;
        else
            EXPECT_EQ(colours(cell), want) << r << "," << c;
    };
    for (int r = 0; r < 22; ++r)
        for (int c = 0; c < 80; ++c) expect_colour(r, c, normal);
    for (int r = 22; r < 25; ++r)
        for (int c = 0; c < 80; ++c) expect_colour(r, c, status);

    type_in_editor("Hi ");
    t.send_keys({"M-s"});
    ASSERT_TRUE(wait_row(2, "Name of file to save")) << t.text();
    EXPECT_EQ(t.lines()[2].substr(21, 36), "NOTE.TXT" + std::string(28, ' '));
    tnc.write_text("sent while editing\r\n");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return dir.read("NOTE.TXT") == "Hi " + note; })) << dir.read("NOTE.TXT");
    ASSERT_TRUE(t.wait_until([&] { return row(2).find("Name of file") == std::string::npos; })) << t.text();
    EXPECT_EQ(trimmed(t.lines()[0]), "Hi First line");
    EXPECT_EQ(t.text().find("sent while editing"), std::string::npos);   // held in the ring

    t.send_keys({"Escape"});
    expect_terminal_back(before, cursor_before);
}

// Keys that reach the program in one read (fast typing over a slow link,
// a paste the terminal does not bracket) all count: the editor drops only
// what is typed while it works.
TEST_F(EditorE2E, KeysArrivingTogetherAreAllTyped) {
    dir.write("NOTE.TXT", "Hello\r\n");
    start();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for("Select File to load into EDITOR")) << t.text();
    t.send_text("n");
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_row(25, "NOTE.TXT")) << t.text();
    ASSERT_TRUE(wait_row(1, "Hello")) << t.text();
    t.tmux({"send-keys", "-t", "e2e", "End", " - edited", "Enter", "new line"});   // one write to the pane
    ASSERT_TRUE(wait_row(2, "new line")) << t.text();
    EXPECT_EQ(row(1), "Hello - edited");
    EXPECT_EQ(row(2), "new line");
    EXPECT_EQ(length_field(), "   26");
}

TEST_F(EditorE2E, AltBShowsWhatTheTncSent) {
    start();
    tnc.write_text("first line from the TNC\r\nsecond line\r\n");
    ASSERT_TRUE(wait_row(20, "second line")) << t.text();
    open_editor();
    t.send_keys({"M-b"});
    ASSERT_TRUE(wait_row(25, "COMMBUF")) << t.text();
    ASSERT_TRUE(text_drawn()) << t.text();
    EXPECT_EQ(row(1), "first line from the TNC");
    EXPECT_EQ(row(2), "second line");
    EXPECT_EQ(length_field(), "   38");
    EXPECT_EQ(t.display("#{cursor_y},#{cursor_x}"), "2,0");
}

TEST_F(EditorE2E, MarkedBlockReachesTheTncExactly) {
    start();
    open_editor();
    type_in_editor("one\rtwo\t2\rthree");
    t.send_keys({"C-PPage"});
    ASSERT_TRUE(t.wait_until([&] { return t.display("#{cursor_y},#{cursor_x}") == "0,0"; })) << t.text();
    const int marked_bg = 7;   // 07h reversed
    t.send_keys({"F1"});
    ASSERT_TRUE(wait_bg(0, 0, marked_bg)) << t.text();
    key_moving_cursor("Down");
    key_moving_cursor("End");
    t.send_keys({"F2"});
    ASSERT_TRUE(wait_bg(1, 7, marked_bg)) << t.text();
    t.send_keys({"F9"});
    EXPECT_EQ(tnc.read_until("2\r"), "one\r\ntwo\t2\r");
    EXPECT_EQ(tnc.drain(), "one\r\ntwo\t2\r");   // nothing more
}

class EditorSimulator : public e2e::KorvaneTest {};

TEST_F(EditorSimulator, BlockSentToTheEchoStationComesBack) {
    start({.com1 = "sim"});
    ASSERT_TRUE(t.wait_for("cmd:", 15000)) << t.text();
    t.send_text("C ECHO");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("ECHO: every line", 15000)) << t.text();

    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for("Select File to load into EDITOR")) << t.text();
    t.send_keys({"Escape"});   // the browser first: Esc there opens the empty editor
    ASSERT_TRUE(t.wait_for("DISPLAY/EDIT BUFFER")) << t.text();
    const std::string line = "echo me 73";
    for (size_t i = 0; i < line.size(); ++i) {   // a key at a time, seen in the length field
        t.send_text(line.substr(i, 1));
        std::string want = std::to_string(i + 1);
        want.insert(0, 5 - want.size(), ' ');
        ASSERT_TRUE(t.wait_until([&] { return t.text_at(23, 1, 5) == want; })) << t.text();
    }
    t.send_keys({"Home"});
    ASSERT_TRUE(t.wait_until([&] { return t.display("#{cursor_x}") == "0"; }));
    auto bg = [&](int c) { return t.cells()[0][size_t(c)].attr.bg; };
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_until([&] { return bg(0) == 7; })) << t.text();
    t.send_keys({"End"});
    ASSERT_TRUE(t.wait_until([&] { return t.display("#{cursor_x}") == "10"; }));
    t.send_keys({"F2"});
    ASSERT_TRUE(t.wait_until([&] { return bg(9) == 7; })) << t.text();
    t.send_keys({"F9"});
    // Keys that come while the block goes out are the send's own; a
    // sideways scroll that shows is the editor's again.
    ASSERT_TRUE(t.wait_until([&] {
        t.send_keys({"C-Right"});
        return t.wait_until([&] { return t.lines()[0] == "73"; }, 500);
    })) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("DISPLAY/EDIT BUFFER") == std::string::npos; })) << t.text();
    // what the station sent back, in the receive window
    EXPECT_TRUE(t.wait_until(
        [&] {
            std::vector<std::string> lines = t.lines();
            for (int r = 0; r < 22; ++r)
                if (trimmed(lines[size_t(r)]) == line) return true;
            return false;
        },
        15000))
        << t.text();
}

}  // namespace
