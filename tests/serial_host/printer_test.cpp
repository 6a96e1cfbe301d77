// The printer sink: a file appended to, or a command fed the bytes.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/host/printer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

// Runs the sinks that host::open_printer returns against real files and shell commands in a
// temporary directory, then reads back what landed. A plain path is appended to, a leading '|'
// starts a command, and a spec that cannot be opened gives null and a message. Bytes go in one at
// a time through put(), with ready() telling whether the sink still takes them. Destroying the
// sink ends a command's input, so the command tests do that before they read the result.
class Printer : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir_.file(name); }
    static void print(pc::PrinterSink& printer, std::string_view bytes) {
        for (char c : bytes) printer.put(uint8_t(c));
    }
    static bool becomes_unready(pc::PrinterSink& printer) {
        return support::wait_until([&] { return !printer.ready(); }, 3000, 10);
    }

private:
    support::TempDir dir_{"printer"};
};

TEST_F(Printer, FileIsAppendedToAndWrittenThroughAtOnce) {
    std::string file = path("lpt1.txt");
    std::ofstream(file) << "old page\r\n";
    std::string message;
    auto printer = host::open_printer(file, &message);
    ASSERT_TRUE(printer);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(printer->ready());
    // The length is given because the text holds a NUL: 8 bytes of line, then 0x0C, 0x00 and 0xFF
    // make 11. With the 10 bytes already in the file, 21 are expected.
    print(*printer, std::string("line 1\r\n\x0C\x00\xFF", 11));
    // nothing waits in a buffer of ours: a crash now loses nothing
    EXPECT_EQ(support::read_file(file), std::string("old page\r\nline 1\r\n\x0C\x00\xFF", 21));
    printer.reset();
    printer = host::open_printer(file, &message);
    print(*printer, "more");
    EXPECT_EQ(support::read_file(file), std::string("old page\r\nline 1\r\n\x0C\x00\xFFmore", 25));
}

TEST_F(Printer, CommandGetsTheBytesOnItsInput) {
    std::string file = path("spool.txt");
    std::string message;
    auto printer = host::open_printer("|cat >> " + file, &message);
    ASSERT_TRUE(printer);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(printer->ready());
    std::string page;
    for (int i = 0; i < 20000; ++i) page += char('a' + i % 26);
    for (char c : page) {
        // A command may read more slowly than the loop writes, so each byte waits for ready().
        ASSERT_TRUE(support::wait_until([&] { return printer->ready(); }, 10000, 1));
        printer->put(uint8_t(c));
    }
    printer.reset();   // end of input; the command finishes its work
    EXPECT_EQ(support::read_file(file), page);
}

TEST_F(Printer, CommandThatEndsMakesThePrinterNotReady) {
    // One command exits without reading, one does not exist, one quits after a single byte.
    // Opening succeeds for all three; the end shows only later, through ready().
    for (const char* command : {"|exit 3", "|no-such-printer-command-here", "|head -c 1 > /dev/null"}) {
        std::string message;
        auto printer = host::open_printer(command, &message);
        ASSERT_TRUE(printer) << command;
        // bytes to a command that is gone end nothing but the printer
        for (int i = 0; i < 100000 && printer->ready(); ++i) printer->put('x');
        EXPECT_TRUE(becomes_unready(*printer)) << command;
        // A put after the command's end must be harmless: an unhandled SIGPIPE would kill the
        // whole test run.
        printer->put('x');
    }
}

TEST_F(Printer, CommandOutputStaysOffTheScreen) {
    // the command's output would land in the middle of the program's screen
    std::string captured = path("stdout.txt");
    // The descriptors themselves are swapped because a child process inherits those, not the C++
    // streams.
    int saved_out = dup(1), saved_err = dup(2);
    int capture = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(capture, 1);
    dup2(capture, 2);
    {
        std::string message;
        auto printer = host::open_printer("|echo out; echo err >&2; cat", &message);
        print(*printer, "page\n");
    }
    // Restored after the block has destroyed the printer, and before the check, so a failure is
    // reported on the real output.
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(capture);
    close(saved_out);
    close(saved_err);
    EXPECT_EQ(support::read_file(captured), "");
}

TEST_F(Printer, SpecsThatCannotBeOpened) {
    struct Case {
        std::string wiring;
        std::string message_start;
    } cases[] = {
        {"", "no printer named ''"},
        {"|", "no printer named '|'"},
        {path("no-dir") + "/lpt1.txt", "cannot open the printer file " + path("no-dir") + "/lpt1.txt: "},
        {path(""), "cannot open the printer file " + path("") + ": "},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(host::open_printer(c.wiring, &message), nullptr) << c.wiring;
        // rfind at position 0 is a prefix test, leaving the system's reason after the colon open.
        EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
    }
}

}  // namespace
