// A serial device line, on the slave of a pseudo-terminal the test drives.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/host/serial_lines.h"
#include "serial_host/support.h"
#include "support/temp_dir.h"

using namespace serial_test;

namespace {

constexpr pc::ModemInputs DEAD{false, false, false, false};

std::string lock_file_for(const std::string& slave) {
    // "/dev/pts/7" is locked as "LCK..pts_7", in the first lock folder we may write
    std::string dir = access("/var/lock", W_OK | X_OK) == 0 ? "/var/lock" : "/run/lock";
    return dir + "/LCK..pts_" + slave.substr(slave.rfind('/') + 1);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DeviceLine : public ::testing::Test {
protected:
    std::unique_ptr<pc::SerialLine> open(const std::string& path, std::string* message = nullptr) {
        std::string ignored;
        host::LineOptions options;
        options.name = "COM1";
        return host::open_serial_line(path, options, message ? message : &ignored);
    }
    std::filesystem::path scratch() const { return dir_.path(); }
    PtyPair tnc;
    TestClock clock;

private:
    support::TempDir dir_{"serial"};
};

TEST_F(DeviceLine, ConfigureProgramsSpeedAndFormat) {
    struct Case {
        pc::LineSettings settings;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;   // PARENB, PARODD, CMSPAR as set
        bool two_stop_bits;
    } cases[] = {
        {{9600, 8, 'N', 1}, B9600, CS8, 0, false},
        {{19200, 7, 'E', 1}, B19200, CS7, PARENB, false},
        {{110, 8, 'N', 2}, B110, CS8, 0, true},
        {{1200, 5, 'O', 1}, B1200, CS5, PARENB | PARODD, false},
        {{57600, 6, 'M', 1}, B57600, CS6, PARENB | PARODD | CMSPAR, false},
        {{115200, 8, 'S', 1}, B115200, CS8, PARENB | CMSPAR, false},
        // a rate between two standard ones takes the nearer: divisor 5, 7, 0
        {{23040, 8, 'N', 1}, B19200, CS8, 0, false},
        {{16457, 8, 'N', 1}, B19200, CS8, 0, false},
        {{1, 8, 'N', 1}, B110, CS8, 0, false},
    };
    std::string message;
    auto line = open(tnc.slave_path(), &message);
    ASSERT_TRUE(line);
    EXPECT_EQ(message, "");
    for (const Case& c : cases) {
        line->configure(c.settings);
        SCOPED_TRACE(c.settings.baud);
        const termios& asked = last_requested;
        EXPECT_EQ(asked.c_cflag & CSIZE, c.size);
        EXPECT_EQ(asked.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        // what the device shows to stty
        termios t = attributes_of(tnc.slave_path());
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.two_stop_bits);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity & (PARODD | CMSPAR));
        // raw, local, no flow control of any kind
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(t.c_oflag & OPOST);
    }
}

TEST_F(DeviceLine, BytesPassBothWaysUntouched) {
    auto line = open(tnc.slave_path());
    EXPECT_FALSE(line->paced());
    EXPECT_GE(line->wait_fd(), 0);
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes += char(i);

    tnc.write("cmd:\r\n" + all_bytes);
    EXPECT_EQ(receive(*line, 6 + 256), "cmd:\r\n" + all_bytes);

    send_all(*line, "CONNECT ECHO\r" + all_bytes);
    EXPECT_EQ(tnc.read(13 + 256), "CONNECT ECHO\r" + all_bytes);
}

TEST_F(DeviceLine, NoByteIsLostWhileTheProgramDoesNotRead) {
    auto line = open(tnc.slave_path());
    std::string burst;
    for (int i = 0; i < 3000; ++i) burst += char('A' + i % 26);
    tnc.write(burst);
    EXPECT_EQ(receive(*line, burst.size()), burst);
}

TEST_F(DeviceLine, SendingNeverRunsFarAheadOfTheDevice) {
    auto line = open(tnc.slave_path());
    // nobody reads the TNC side: the line fills, then says so, never blocks
    int sent = 0;
    while (line->ready_to_send() && sent < 1'000'000) {
        line->send('x');
        ++sent;
    }
    EXPECT_LT(sent, 1'000'000);
    // once the far end reads, what waited goes out, nothing lost
    size_t got = 0;
    for (int i = 0; i < 100 && got < size_t(sent); ++i) {
        got += tnc.read(size_t(sent) - got, 20).size();
        line->ready_to_send();
    }
    EXPECT_EQ(got, size_t(sent));
    EXPECT_TRUE(line->ready_to_send());
}

TEST_F(DeviceLine, ModemLinesOnAPty) {
    // a pty refuses DTR and RTS and has no inputs: it counts as a cable
    // with CTS, DSR and DCD on
    auto line = open(tnc.slave_path());
    for (auto [dtr, rts] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}})
        line->set_modem_outputs(dtr, rts);
    EXPECT_EQ(line->modem_inputs(), (pc::ModemInputs{true, true, false, true}));
    // nothing of them can change: a wait never has to look at them
    EXPECT_FALSE(line->live_modem_inputs());
    send_all(*line, "K");
    EXPECT_EQ(tnc.read(1), "K");
}

TEST_F(DeviceLine, SecondUserIsRefusedAndGetsTheLineWhenFree) {
    auto first = open(tnc.slave_path());
    ASSERT_EQ(first->modem_inputs().cts, true);
    EXPECT_EQ(std::atoi(read_text(lock_file_for(tnc.slave_path())).c_str()), getpid());

    std::string message;
    auto second = open(tnc.slave_path(), &message);
    ASSERT_TRUE(second);
    EXPECT_EQ(message, "COM1: " + tnc.slave_path() + ": busy: in use by another program (PID " +
                           std::to_string(getpid()) + ") (trying again every second)");
    EXPECT_EQ(second->modem_inputs(), DEAD);
    second->send('x');   // dropped
    EXPECT_EQ(tnc.read(1, 100), "");

    first.reset();
    EXPECT_FALSE(std::filesystem::exists(lock_file_for(tnc.slave_path())));
    ASSERT_TRUE(step_until(*second, clock, [&] { return second->modem_inputs().cts; }));
    EXPECT_EQ(notices, std::vector<std::string>{"COM1: " + tnc.slave_path() + " is back"});
    send_all(*second, "x");
    EXPECT_EQ(tnc.read(1), "x");
}

TEST_F(DeviceLine, LockHeldByAnotherProgram) {
    // a program that only flocks (here this one): busy, its PID read from the kernel's locks
    int other = ::open(tnc.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    std::string message;
    auto line = open(tnc.slave_path(), &message);
    EXPECT_EQ(message, "COM1: " + tnc.slave_path() + ": busy: in use by another program (PID " +
                           std::to_string(getpid()) + ") (trying again every second)");
    EXPECT_FALSE(std::filesystem::exists(lock_file_for(tnc.slave_path())));
    ::close(other);

    // a UUCP lock of a live process, here our parent
    std::string lock = lock_file_for(tnc.slave_path());
    std::ofstream(lock) << "     " << getppid() << "\n";
    line = open(tnc.slave_path(), &message);
    EXPECT_NE(message.find("busy: in use by another program (PID " + std::to_string(getppid()) + ")"),
              std::string::npos);
    EXPECT_EQ(line->modem_inputs(), DEAD);
    std::filesystem::remove(lock);
}

TEST_F(DeviceLine, StaleLockOfADeadProcessIsTakenOver) {
    std::string lock = lock_file_for(tnc.slave_path());
    std::ofstream(lock) << "     " << dead_pid() << "\n";
    std::string message;
    auto line = open(tnc.slave_path(), &message);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(line->modem_inputs().cts);
    EXPECT_EQ(read_text(lock), std::string(10 - std::to_string(getpid()).size(), ' ') + std::to_string(getpid()) + "\n");
}

TEST_F(DeviceLine, DevicesThatCannotBeOpenedSayWhy) {
    std::string missing = scratch() / "ttyUSB9";
    std::string plain_file = scratch() / "notes.txt";
    std::ofstream(plain_file) << "x";
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, "no such device: is the adapter plugged in?"},
        {scratch() / "no-dir" / "ttyS0", "no such device: is the adapter plugged in?"},
        {"/dev/null", "not a serial device"},
        {plain_file, "not a serial device"},
    };
    for (const Case& c : cases) {
        std::string message;
        auto line = open(c.path, &message);
        ASSERT_TRUE(line) << c.path;
        EXPECT_EQ(message, "COM1: " + c.path + ": " + c.reason + " (trying again every second)");
        EXPECT_EQ(line->modem_inputs(), DEAD);
        EXPECT_EQ(line->wait_fd(), -1);
        EXPECT_FALSE(line->ready_to_send());
        line->send('x');
        uint8_t byte;
        EXPECT_EQ(line->receive(&byte, 1), 0u);
    }
}

// A pty that a session has as its terminal (a shell's window that got the
// number of a pty that was a line) is not opened: its keys would go to the
// TNC. Once the session has let it go, the line opens.
TEST_F(DeviceLine, ATerminalInUseIsNoLine) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t session = fork();
    ASSERT_GE(session, 0);
    if (session == 0) {
        setsid();
        int fd = ::open(tnc.slave_path().c_str(), O_RDWR);   // the new session's terminal
        char b = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &b, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ASSERT_EQ(b, 'y');
    std::string message;
    auto line = open(tnc.slave_path(), &message);
    EXPECT_EQ(message, "COM1: " + tnc.slave_path() + ": a terminal in use, not a line (trying again every second)");
    EXPECT_EQ(line->modem_inputs(), DEAD);
    clock.step(*line);
    EXPECT_EQ(line->modem_inputs(), DEAD);

    kill(session, SIGKILL);
    waitpid(session, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }));
    EXPECT_EQ(notices, std::vector<std::string>{"COM1: " + tnc.slave_path() + " is back"});
}

TEST_F(DeviceLine, NoPermissionTellsHowToGetIt) {
    // root may open anything: the check runs as nobody in a child
    char path[] = "/tmp/korvane-denied-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    chmod(path, 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::string message;
        auto line = host::open_serial_line(path, {}, &message);
        ssize_t n = write(pipe_ends[1], message.data(), message.size());
        _exit(n == ssize_t(message.size()) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string message;
    char chunk[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) message.append(chunk, size_t(n));
    ::close(pipe_ends[0]);
    int status = -1;
    waitpid(child, &status, 0);
    unlink(path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(message, std::string(path) +
                           ": no permission: add yourself to the dialout group: sudo usermod -aG dialout $USER, then "
                           "log in again (trying again every second)");
}

TEST_F(DeviceLine, MissingDeviceComesAliveWithTheProgrammedSettings) {
    std::string link = scratch() / "ttyUSB0";
    std::string message;
    auto line = open(link, &message);
    EXPECT_EQ(message, "COM1: " + link + ": no such device: is the adapter plugged in? (trying again every second)");
    // what the program chooses meanwhile is kept for the device
    line->configure({19200, 7, 'E', 1});
    line->set_modem_outputs(true, true);
    clock.step(*line);
    EXPECT_EQ(line->modem_inputs(), DEAD);
    EXPECT_NE(line->next_deadline_us(), pc::NO_DEADLINE);   // it wants to try again

    std::filesystem::create_symlink(tnc.slave_path(), link);
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }));
    EXPECT_EQ(notices, std::vector<std::string>{"COM1: " + link + " is back"});
    EXPECT_EQ(line->next_deadline_us(), pc::NO_DEADLINE);
    termios t = attributes_of(tnc.slave_path());
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(last_requested.c_cflag & (CSIZE | PARENB | PARODD), tcflag_t(CS7 | PARENB));
    // the lock follows the device the link names
    EXPECT_TRUE(std::filesystem::exists(lock_file_for(tnc.slave_path())));

    tnc.write("cmd:");
    EXPECT_EQ(receive(*line, 4), "cmd:");
}

TEST_F(DeviceLine, DeviceGoneWhileRunningIsToldOnceAndReopened) {
    std::string link = scratch() / "ttyUSB0";
    std::filesystem::create_symlink(tnc.slave_path(), link);
    auto line = open(link);
    line->configure({4800, 8, 'N', 1});
    line->set_modem_outputs(true, true);
    std::string old_lock = lock_file_for(tnc.slave_path());

    // The adapter is pulled: its device goes, and its name with it (else a
    // pseudo-terminal made meanwhile by a test beside this one may get the
    // freed number and look like the adapter back).
    tnc.close_master();
    std::filesystem::remove(link);
    for (int i = 0; i < 5; ++i) {
        clock.step(*line);
        uint8_t chunk[16];
        EXPECT_EQ(line->receive(chunk, sizeof chunk), 0u);
        line->send('x');
    }
    EXPECT_EQ(line->modem_inputs(), DEAD);
    EXPECT_EQ(line->wait_fd(), -1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("COM1: " + link + ": ", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find("(trying again every second)"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(old_lock));

    PtyPair plugged_in_again;
    std::filesystem::remove(link);
    std::filesystem::create_symlink(plugged_in_again.slave_path(), link);
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }));
    EXPECT_EQ(notices.back(), "COM1: " + link + " is back");
    termios t = attributes_of(plugged_in_again.slave_path());
    EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
    send_all(*line, "again\r");
    EXPECT_EQ(plugged_in_again.read(6), "again\r");
}

}  // namespace

namespace {

// A COM port's line of the launcher's kind: told of while the program has
// the port open.
std::unique_ptr<pc::SerialLine> open_told_while_open(const std::string& path, std::string* message) {
    host::LineOptions options;
    options.name = "COM1";
    options.told_while_open = true;
    return host::open_serial_line(path, options, message);
}

}  // namespace

// Nothing is said at the start nor while the port is closed; the trouble is
// told once the program has kept the port open a moment (a port opened and
// closed at once goes untold), again at each opening, and the line's return
// only to a port that was told.
TEST_F(DeviceLine, TroubleIsToldWhileTheProgramHasThePortOpen) {
    std::string link = scratch() / "ttyUSB0";
    const std::string down = "COM1: " + link + ": no such device: is the adapter plugged in? (trying again every second)";
    std::string message = "not cleared";
    auto line = open_told_while_open(link, &message);
    EXPECT_EQ(message, "");
    clock.step(*line);
    EXPECT_TRUE(notices.empty());

    line->set_modem_outputs(true, true);   // opened and closed again before a moment has passed
    line->set_modem_outputs(false, false);
    clock.step(*line);
    EXPECT_TRUE(notices.empty());

    line->set_modem_outputs(true, true);
    EXPECT_NE(line->next_deadline_us(), pc::NO_DEADLINE);
    clock.step(*line);
    EXPECT_EQ(notices, std::vector<std::string>{down});
    clock.step(*line);
    EXPECT_EQ(notices.size(), 1u);   // once while it stays down

    line->set_modem_outputs(false, false);   // closed: its return is nobody's concern
    std::filesystem::create_symlink(tnc.slave_path(), link);
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }));
    EXPECT_EQ(notices.size(), 1u);

    // gone while the port is open: told at once, and its return too
    line->set_modem_outputs(true, true);
    tnc.close_master();
    std::filesystem::remove(link);
    ASSERT_TRUE(step_until(*line, clock, [&] {
        uint8_t chunk[16];
        line->receive(chunk, sizeof chunk);   // as the UART reads it
        return notices.size() == 2;
    }));
    EXPECT_EQ(notices[1].rfind("COM1: " + link + ": ", 0), 0u) << notices[1];
    PtyPair again;
    std::filesystem::create_symlink(again.slave_path(), link);
    ASSERT_TRUE(step_until(*line, clock, [&] { return line->modem_inputs().cts; }));
    EXPECT_EQ(notices.back(), "COM1: " + link + " is back");
}

// The port opened later is told why the line is down now, not why it was
// at the start.
TEST_F(DeviceLine, AnOpenedPortIsToldTheReasonAsItIsNow) {
    std::string path = scratch() / "ttyUSB0";
    std::string message;
    auto line = open_told_while_open(path, &message);
    std::ofstream(path) << "not a device";
    clock.step(*line);   // tried again: something is there now
    line->set_modem_outputs(true, true);
    clock.step(*line);
    EXPECT_EQ(notices, std::vector<std::string>{"COM1: " + path + ": not a serial device (trying again every second)"});
}
