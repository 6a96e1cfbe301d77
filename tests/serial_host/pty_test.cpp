// The "pty" line: a new pseudo-terminal whose slave the far end opens.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/host/serial_lines.h"
#include "serial_host/support.h"

using namespace serial_test;

namespace {

// The far end: a program that opens the slave, as a TNC bridge would.
class FarEnd {
public:
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal, and O_NONBLOCK lets
    // read() below give up when no bytes come.
    explicit FarEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FarEnd() { close(); }
    bool is_open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Marks the descriptor as gone, so the destructor after an explicit close does not close a
        // number that may by then belong to something else.
        fd_ = -1;
    }
    void write(std::string_view bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    std::string read(size_t count) {
        std::string got;
        // Up to 2000 tries with a millisecond between empty ones, so silence gives a short result
        // after about two seconds.
        for (int i = 0; i < 2000 && got.size() < count; ++i) {
            char chunk[256];
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) got.append(chunk, size_t(n));
            else usleep(1000);
        }
        return got;
    }

private:
    int fd_;
};

// The slave's path is known only from the message: "COM1 is /dev/pts/5" loses its eight-character
// prefix and leaves "/dev/pts/5".
std::unique_ptr<pc::SerialLine> open_pty(std::string* slave, const host::LineOptions& options = {.name = "COM1"}) {
    std::string message;
    auto line = host::open_serial_line("pty", options, &message);
    const std::string prefix = options.name + " is ";
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    *slave = message.substr(prefix.size());
    return line;
}

TEST(PtyLine, MessageNamesTheNewSlave) {
    struct Case {
        host::LineOptions options;
        bool paced;
    } cases[] = {
        {{.name = "COM1"}, true},
        {{.unpaced = true, .name = "COM3"}, false},
    };
    for (const Case& c : cases) {
        std::string slave;
        auto line = open_pty(&slave, c.options);
        ASSERT_TRUE(line);
        EXPECT_EQ(slave.rfind("/dev/pts/", 0), 0u);
        struct stat st{};
        EXPECT_EQ(stat(slave.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        // Pacing is the default; the unpaced option turns it off.
        EXPECT_EQ(line->paced(), c.paced);
        EXPECT_EQ(line->modem_inputs(), (pc::ModemInputs{true, true, false, true}));
        EXPECT_GE(line->wait_fd(), 0);
    }
}

TEST(PtyLine, BytesBothWaysAndTheSpeedTheFarEndSees) {
    std::string slave;
    auto line = open_pty(&slave);
    // Set before the far end opens the slave. The settings belong to the terminal and not to one
    // descriptor, so attributes_of can read them through an open of its own.
    line->configure({110, 8, 'N', 2});
    termios t = attributes_of(slave);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B110));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    // Canonical mode would hold bytes back until a line end, and echo would send the far end's
    // bytes back to it.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));

    FarEnd tnc(slave);
    ASSERT_TRUE(tnc.is_open());
    std::string all_bytes;
    // Every byte value goes through, including NUL, Ctrl-C and XON/XOFF, which a terminal not in
    // raw mode would act on or change.
    for (int i = 0; i < 256; ++i) all_bytes += char(i);
    tnc.write("*** CONNECTED to N0CALL\r" + all_bytes);
    // 24 is the length of the greeting with its carriage return, followed by the 256 byte values.
    EXPECT_EQ(receive(*line, 24 + 256), "*** CONNECTED to N0CALL\r" + all_bytes);
    send_all(*line, "hello\r\n" + all_bytes);
    EXPECT_EQ(tnc.read(7 + 256), "hello\r\n" + all_bytes);
}

TEST(PtyLine, FarEndClosingIsNoFailure) {
    std::string slave;
    auto line = open_pty(&slave);
    TestClock clock;
    // The same slave path is opened again in each round, so one line has to outlive several far
    // ends.
    for (int session = 0; session < 3; ++session) {
        FarEnd tnc(slave);
        ASSERT_TRUE(tnc.is_open());
        tnc.write("cmd:");
        EXPECT_EQ(receive(*line, 4), "cmd:");
        send_all(*line, "K\r");
        EXPECT_EQ(tnc.read(2), "K\r");
        // Closed here and not by the destructor, because the checks below need the slave without
        // any user while the line still runs.
        tnc.close();
        // nobody on the slave: the line stays up, quiet and without EIO
        for (int i = 0; i < 3; ++i) clock.step(*line);
        uint8_t byte;
        EXPECT_EQ(line->receive(&byte, 1), 0u);
        EXPECT_TRUE(line->modem_inputs().cts);
        EXPECT_TRUE(line->ready_to_send());
    }
    // A far end that leaves a pty is normal, so unlike a lost TCP server it must not be reported
    // to the operator.
    EXPECT_TRUE(notices.empty());
}

}  // namespace
