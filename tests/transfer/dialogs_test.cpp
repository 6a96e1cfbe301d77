// PgUp and PgDn: the upload dialog with its file, full path and
// initialization sequence, the download dialog; neither sends or reads.
#include <filesystem>
#include <string>

#include "serial/com.h"
#include "transfer_fixture.h"

namespace {

// Title on row 19 that tells the file browser is up. The upload test asserts it before picking, so
// letters meant for the browser cannot land in the dialog.
const std::string SELECT_TITLE = " Select File to be UPLOADED to Remote ";

// The inner text of a dialog row, trailing blanks cut.
std::string inner(pc::Headless& m, int row) {
    // Columns 2 to 79, so the frame in columns 1 and 80 stays out.
    std::string s = m.text(row, 2, 78);
    // On an all-blank row find_last_not_of returns npos; adding 1 wraps it to 0 and the result is
    // an empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST_F(TransferTest, TheUploadDialogAsksFirst) {
    ConfigRecord record = config_defaults;
    // 0x12 has neither 0x08 nor 0x04 set, so both changes show: the frame becomes 0x1A, the text
    // 0x16.
    record.rx_color = 0x12;
    start(record);
    std::string before = screen();
    press("PgUp");
    EXPECT_NE(m.row_text(1).find("\xCD Upload Binary File to Remote Station \xCD"), std::string::npos);
    EXPECT_EQ(m.text(1, 1, 1), "\xC9");
    EXPECT_EQ(m.text(18, 80, 1), "\xBC");
    EXPECT_EQ(inner(m, 2), "");
    EXPECT_EQ(inner(m, 3), " The remote station must have already hit page down in his KORVANE");
    EXPECT_EQ(inner(m, 4), " before you initiate this file upload...");
    EXPECT_EQ(inner(m, 5), "");
    EXPECT_EQ(inner(m, 6), " If you are sure he is ready, press <ENTER> to continue");
    EXPECT_EQ(inner(m, 7), " otherwise press <ESC> to return to terminal mode.");
    EXPECT_EQ(inner(m, 8), "");
    EXPECT_EQ(inner(m, 9), " Choice:");
    EXPECT_EQ(m.attr(1, 1), 0x12 | 0x08);   // frame
    EXPECT_EQ(m.attr(3, 3), 0x12 | 0x04);   // text and fill
    EXPECT_EQ(m.attr(17, 79), 0x12 | 0x04);
    // keys other than Enter and Esc do nothing; Alt-] (1B00h) is no Esc
    type("x");
    // The 1Bh is in the high byte, the scan code; a test of the wrong byte would close the dialog
    // here.
    m.key(0x1B00);
    press("F1");
    EXPECT_EQ(inner(m, 9), " Choice:");
    press("Esc");
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(tnc.received(), "");
}

TEST_F(TransferTest, TheUploadShowsTheFullPathAndTheSequence) {
    const struct {
        const char* where;
        const char* path;
    } cases[] = {
        {"in the root", "C:\\PROG.ZIP"},
        {"in a folder", "C:\\FILES\\PROG.ZIP"},
    };
    // Both files have the same name, so only the folder in the shown path tells the two cases
    // apart.
    std::filesystem::create_directory(m.c_path("FILES"));
    m.write_file("PROG.ZIP", "PK\x03\x04");
    m.write_file("FILES/PROG.ZIP", "PK\x03\x04");
    start();
    std::string before = screen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        press("PgUp");
        press("Enter");
        ASSERT_NE(m.row_text(19).find(SELECT_TITLE), std::string::npos);
        if (std::string(c.where) == "in a folder") press("Enter");   // FILES, the first entry
        pick('p');
        EXPECT_EQ(inner(m, 9), " Choice:");
        EXPECT_EQ(inner(m, 10), std::string(" File to be sent is -> ") + c.path);
        // The sequence carries the bare file name in both cases, while the row above has the full
        // path.
        EXPECT_EQ(inner(m, 11), " Sending initialization sequence -> `Tolvex'PROG.ZIP");
        EXPECT_EQ(inner(m, 12), "");
        EXPECT_EQ(inner(m, 13), " Waiting acknowledgement to start upload to remote.");
        EXPECT_EQ(m.cursor_shape(), 0x0607);
        // Both keys are queued before the machine runs again, so b is already waiting when a ends
        // the dialog. If b survived, it would appear in the transmit window on row 25, which must
        // stay blank.
        m.type("a");
        m.type("b");   // waiting with the first: dropped with it
        m.run();
        EXPECT_EQ(screen(), before);
        EXPECT_EQ(m.text(25, 1, 2), "  ");
        EXPECT_EQ(tnc.received(), "");   // the sequence is shown, never sent
    }
}

TEST_F(TransferTest, EscInTheUploadBrowserClosesTheDialog) {
    m.write_file("PROG.ZIP", "PK");
    start();
    std::string before = screen();
    press("PgUp");
    press("Enter");
    // One Esc, pressed in the browser, has to take down the browser and the dialog beneath it.
    press("Esc");
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

TEST_F(TransferTest, TheDownloadDialogWaitsForOneKey) {
    ConfigRecord record = config_defaults;
    record.rx_color = 0x12;
    start(record);
    std::string before = screen();
    press("PgDn");
    EXPECT_NE(m.row_text(1).find("\xCD Download Binary File from Remote Station \xCD"), std::string::npos);
    EXPECT_EQ(m.attr(1, 1), 0x12 | 0x08);
    // The inside keeps the plain receive colour, unlike the upload dialog, which adds 0x04.
    EXPECT_EQ(m.attr(2, 2), 0x12);
    for (int r = 2; r <= 17; ++r) EXPECT_EQ(inner(m, r), "") << r;
    press("F1");   // its scan code goes with it
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(tnc.received(), "");
}

TEST_F(TransferTest, BothFormsOfPgUpAndPgDnOpenTheDialogs) {
    const struct {
        const char* key;
        const char* title;
    } cases[] = {
        {"PgUp", " Upload Binary File to Remote Station "},
        {"Grey-PgUp", " Upload Binary File to Remote Station "},
        {"PgDn", " Download Binary File from Remote Station "},
        {"Grey-PgDn", " Download Binary File from Remote Station "},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        press(c.key);
        EXPECT_NE(m.row_text(1).find(c.title), std::string::npos);
        press("Esc");
        // Also keeps the next case honest: a title left on the screen would satisfy its check
        // without a dialog opening.
        EXPECT_EQ(m.row_text(1).find(c.title), std::string::npos);
    }
}

// What the TNC sends while a dialog is open waits in the receive ring and
// shows once the dialog is closed.
TEST_F(TransferTest, ReceivedBytesWaitWhileADialogIsOpen) {
    start();
    for (std::string key : {"PgUp", "PgDn"}) {
        SCOPED_TRACE(key);
        // The key's name makes the line unique, so the second pass cannot match text stored by the
        // first.
        const std::string line = "from the TNC while " + key;
        press(key);
        receive(line + "\r\n");
        // Only the upload dialog stays open after this key; the download dialog closes on it,
        // which would release the bytes too early.
        if (key == "PgUp") type("q");   // no answer at "Choice:"
        // The 2 is for CR LF: with PgUp the line has 23 characters, so 25 bytes wait.
        EXPECT_EQ(com_rx_count(), int(line.size()) + 2);
        EXPECT_EQ(commbuf_text().find(line), std::string::npos);
        press("Esc");
        EXPECT_EQ(com_rx_count(), 0);
        EXPECT_NE(commbuf_text().find(line), std::string::npos);
        // True if the line is on either row. Two misses wrap to the same value as 2 * npos; one
        // hit at column index k gives k - 1 instead, which differs.
        EXPECT_NE(m.row_text(19).find(line) + m.row_text(20).find(line), 2 * std::string::npos);
        EXPECT_EQ(tnc.received(), "");
    }
}

}  // namespace
