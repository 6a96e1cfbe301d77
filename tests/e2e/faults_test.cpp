// Faults from outside, end to end: the real program in tmux with a real
// pty as COM1, one fault at a time. Each time the program keeps running
// (or leaves cleanly through its exit path) with the terminal restored,
// says what went wrong, and neither loses a file nor calls one saved that
// was not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/tnc/frame.h"
#include "platform/tnc/kiss.h"
#include "support/e2e_fixture.h"
#include "support/full_disk.h"
#include "support/tcp_listener.h"

namespace {

using e2e::KORVANE;
const std::string NOTE = "An old note\r\nthat must stay whole\r\n";

// Settings and a note in a folder.
void prepare(const std::string& folder) {
    support::write_file(folder + "/KORVANE.CFG", e2e::default_config());
    support::write_file(folder + "/NOTE.TXT", NOTE);
}

class FaultsTest : public e2e::KorvaneTest {
protected:
    // The program in folder with COM1 on the pty; the shell says how it
    // ended and keeps the terminal's settings before and after.
    // With settings that cannot be opened for update (read-only) the comm
    // dialog comes first, and its save fails: settings_fail says so.
    // com1 is the pty's slave unless told.
    void start(const std::string& folder, const std::string& options = "", bool settings_fail = false,
               const std::string& com1 = "") {
        folder_ = folder;
        launch({.options = options, .com1 = com1, .config = std::nullopt, .folder = folder});
        if (settings_fail) {
            ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
            t.send_keys({"Enter"});
            ASSERT_TRUE(t.wait_for("SETTINGS NOT SAVED")) << t.text();
            t.send_keys({"Space"});
        }
        wait_ready();
    }

    // Still running: a line from the TNC shows, a typed line reaches it.
    void still_running(const std::string& mark) {
        tnc.write_text(mark + " from the TNC\r\n");
        ASSERT_TRUE(t.wait_for(mark + " from the TNC")) << t.text();
        t.send_text(mark);
        t.send_keys({"Enter"});
        EXPECT_NE(tnc.read_until(mark + "\r").find(mark + "\r"), std::string::npos);
    }

    // Alt-X and Y: status 0 and the terminal as it was.
    void leave() {
        ASSERT_NO_FATAL_FAILURE(KorvaneTest::leave());
        ASSERT_TRUE(t.wait_until([&] { return !scratch.read("after").empty(); }));
        EXPECT_EQ(modes(scratch.read("after")), modes(scratch.read("before")));
    }

    // What stty says but for the size, which is tmux's to set, not the program's.
    static std::string modes(const std::string& stty) {
        return std::regex_replace(stty, std::regex("rows [0-9]+; columns [0-9]+; "), "");
    }

    std::string read(const std::string& name) const {
        std::ifstream in(folder_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder_ + "/" + name); }

    // The three files the program writes in its folder, each tried once:
    // the settings (F3), the editor's save (Alt-S), a browser copy (F1).
    // Each must say it failed and leave every file as it was.
    void every_save_fails(const std::string& settings_says, const std::string& save_says,
                          const std::string& copy_says) {
        const std::string old_settings = read("KORVANE.CFG");

        t.send_keys({"F3"});
        ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
        t.send_text("2");
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for(settings_says)) << t.text();
        t.send_keys({"Space"});
        ASSERT_TRUE(gone(settings_says)) << t.text();
        EXPECT_EQ(read("KORVANE.CFG"), old_settings);

        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for("Entries")) << t.text();   // the browser first: the text is empty
        t.send_keys({"Escape"});
        ASSERT_TRUE(t.wait_for("ALT H for help screen")) << t.text();
        t.send_text("new words");
        t.send_keys({"M-s"});
        ASSERT_TRUE(t.wait_for("Name of file to save")) << t.text();
        t.send_text("NOTE.TXT");
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for(save_says)) << t.text();
        t.send_keys({"Escape"});   // the name is asked again: the text stays in the editor
        ASSERT_TRUE(gone("Name of file to save")) << t.text();
        t.send_keys({"Escape"});
        ASSERT_TRUE(gone("ALT H for help screen")) << t.text();
        EXPECT_EQ(read("NOTE.TXT"), NOTE);

        t.send_keys({"M-r"});
        ASSERT_TRUE(t.wait_for("SELECT ASCII FILE")) << t.text();
        t.send_text("n");   // the bar to NOTE.TXT
        t.send_keys({"F1"});
        ASSERT_TRUE(t.wait_for("FILE COPY")) << t.text();
        t.send_text("copy.txt");
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for(copy_says)) << t.text();
        t.send_keys({"Space"});
        ASSERT_TRUE(gone(copy_says)) << t.text();
        t.send_keys({"Escape"});
        ASSERT_TRUE(gone("SELECT ASCII FILE")) << t.text();
        EXPECT_FALSE(exists("COPY.TXT"));
        EXPECT_FALSE(exists("KORVANE.$$$"));
        EXPECT_EQ(read("NOTE.TXT"), NOTE);
        EXPECT_EQ(read("KORVANE.CFG"), old_settings);
    }

    // The program in the test's folder with COM1 as given.
    void start_on(const std::string& com1) {
        prepare(dir.path());
        start(dir.path(), "", false, com1);
    }
    // The status line's NO CTS notice (row 23).
    bool no_cts_shown() const { return t.lines()[22].find(" NO CTS ") != std::string::npos; }

    std::string folder_;
};

// Fills what is left of a disk.
void fill(const std::string& folder) {
    FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
    ASSERT_TRUE(f);
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    f = std::fopen((folder + "/filler2").c_str(), "wb");   // and the last bytes
    if (f) {
        while (std::fputc('f', f) != EOF && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
}

using support::TcpListener;

TEST_F(FaultsTest, FullDiskForEveryFileTheProgramWrites) {
    SmallDisk disk("96k");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    prepare(disk.path());
    fill(disk.path());
    start(disk.path());
    every_save_fails("SETTINGS NOT SAVED", "Unable to write file, nothing saved", "Error writing outputfile");
    still_running("after the full disk");
    leave();
}

TEST_F(FaultsTest, ReadOnlyFilesForEveryFileTheProgramWrites) {
    prepare(dir.path());
    chmod((dir.path() + "/KORVANE.CFG").c_str(), 0444);
    chmod((dir.path() + "/NOTE.TXT").c_str(), 0444);
    dir.write("COPY.TXT", "");
    chmod(dir.file("COPY.TXT").c_str(), 0444);
    start(dir.path(), "", true);
    const std::string old_settings = read("KORVANE.CFG");

    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("SETTINGS NOT SAVED")) << t.text();
    t.send_keys({"Space"});
    ASSERT_TRUE(gone("SETTINGS NOT SAVED")) << t.text();
    EXPECT_EQ(read("KORVANE.CFG"), old_settings);

    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for("Entries")) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("ALT H for help screen")) << t.text();
    t.send_text("new words");
    t.send_keys({"M-s"});
    ASSERT_TRUE(t.wait_for("Name of file to save")) << t.text();
    t.send_text("NOTE.TXT");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Unable to open file")) << t.text();
    t.send_keys({"Escape"});
    t.send_keys({"Escape"});
    ASSERT_TRUE(gone("ALT H for help screen")) << t.text();
    EXPECT_EQ(read("NOTE.TXT"), NOTE);
    EXPECT_FALSE(exists("KORVANE.$$$"));
    still_running("after the read-only files");
    leave();
}

TEST_F(FaultsTest, ReadOnlyFolderForEveryFileTheProgramWrites) {
    SmallDisk disk("256k");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    prepare(disk.path());
    ASSERT_EQ(mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    start(disk.path(), "", true);
    every_save_fails("SETTINGS NOT SAVED", "Unable to open file", "Error creating outputfile");
    still_running("after the read-only folder");
    leave();
}

TEST_F(FaultsTest, PrinterFileOnAFullDisk) {
    prepare(dir.path());
    start(dir.path(), "--lpt1 /dev/full");
    t.send_keys({"M-p"});
    ASSERT_TRUE(t.wait_for("PRN")) << t.text();
    for (int i = 0; i < 50; ++i) tnc.write_text("line " + std::to_string(i) + " for the printer\r\n");
    ASSERT_TRUE(t.wait_for("line 49 for the printer")) << t.text();
    still_running("with the printer full");
    leave();
}

TEST_F(FaultsTest, LineHungUpTheProgramGoesOn) {
    prepare(dir.path());
    start(dir.path());
    tnc.hang_up();   // the TNC's end goes away
    t.send_text("typed into a dead line");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("typed into a dead line")) << t.text();
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(gone("CHANGE COMM PARAMETERS")) << t.text();
    leave();
}

// A serial server that floods the line and drops the connection.
TEST_F(FaultsTest, TcpServerDropsTheConnectionMidFlood) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t len = sizeof at;
    getsockname(server, reinterpret_cast<sockaddr*>(&at), &len);
    listen(server, 4);
    std::atomic<int> served{0};
    std::thread serve([&] {
        for (int round = 0; round < 2; ++round) {
            int c = accept(server, nullptr, nullptr);
            if (c < 0) return;
            std::string flood;
            for (int i = 0; i < 4000; ++i) flood += "flood line " + std::to_string(i) + " of the server\r\n";
            flood += "round " + std::to_string(round) + " done\r\n";
            ssize_t ignored = write(c, flood.data(), flood.size());
            (void)ignored;
            ++served;
            close(c);   // mid-flood for the program: it has not read it all
        }
    });
    prepare(dir.path());
    launch({.com1 = "tcp:127.0.0.1:" + std::to_string(ntohs(at.sin_port)), .config = std::nullopt});
    ASSERT_TRUE(t.wait_for(e2e::BANNER)) << t.text();
    ASSERT_TRUE(t.wait_until([&] { return served > 0; }, 20000));
    t.send_text("still here");
    ASSERT_TRUE(t.wait_for("still here", 20000)) << t.text();
    t.send_keys({"M-x"});
    ASSERT_TRUE(t.wait_for("EXIT TO DOS", 20000)) << t.text();
    t.send_keys({"y"});
    ASSERT_TRUE(t.wait_for("exit=0", 20000)) << t.text();
    shutdown(server, SHUT_RDWR);
    close(server);
    serve.join();
}

// Each dialog, with the terminal shrunk below 80 x 25 in a storm of
// resizes and grown back: the notice while small, the dialog as it was
// after, its keys still working.
TEST_F(FaultsTest, TerminalShrunkDuringEachDialog) {
    prepare(dir.path());
    start(dir.path());
    struct Dialog {
        std::vector<std::string> open;
        std::string shows;
        std::vector<std::string> close;
    } const dialogs[] = {
        {{"F3"}, "CHANGE COMM PARAMETERS", {"Escape"}},
        {{"F4"}, "Change Colors", {"Escape"}},
        {{"F7"}, "CHANGE ALERT TEXT", {"Enter", "n"}},
        {{"F10"}, "Entries", {"Escape", "Escape"}},
        {{"M-r"}, "SELECT ASCII FILE", {"Escape"}},
        {{"PPage"}, "Choice", {"Escape"}},
        {{"NPage"}, "Download Binary File", {"Escape"}},
        {{"M-x"}, "EXIT TO DOS", {"n"}},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.shows);
        for (const std::string& k : d.open) t.send_keys({k});
        ASSERT_TRUE(t.wait_for(d.shows)) << t.text();
        for (int i = 0; i < 20; ++i)
            t.tmux({"resize-window", "-t", "e2e", "-x", std::to_string(60 + i % 30), "-y", std::to_string(15 + i % 12)});
        t.tmux({"resize-window", "-t", "e2e", "-x", "70", "-y", "20"});
        ASSERT_TRUE(t.wait_for("KORVANE needs a terminal of at least 80 x 25.")) << t.text();
        t.tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});
        ASSERT_TRUE(t.wait_for(d.shows)) << t.text();
        for (const std::string& k : d.close) t.send_keys({k});
        ASSERT_TRUE(gone(d.shows)) << t.text();
        // The loop is back (a line from the TNC shows) before the next key.
        std::string mark = "back in the loop " + std::to_string(&d - dialogs);
        tnc.write_text(mark + "\r\n");
        ASSERT_TRUE(t.wait_for(mark)) << t.text();
    }
    still_running("after the resizes");
    leave();
}

// SIGTERM or SIGHUP while a save is being written: the program leaves by
// its exit path, the terminal restored, and the file is the old one or the
// new one whole, never a part, with no scratch file left in its place.
TEST_F(FaultsTest, SignalDuringASaveLeavesTheOldFileWhole) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        e2e::Station s;
        const support::TempDir& folder = s.dir;
        const std::string old_text(30000, 'o');
        folder.write("BIG.TXT", old_text);
        e2e::Tmux& tt = s.t;
        s.start();
        tt.send_keys({"F10"});
        ASSERT_TRUE(tt.wait_for("Entries", 15000)) << tt.text();
        tt.send_text("b");
        tt.send_keys({"Enter"});
        ASSERT_TRUE(tt.wait_for("BIG.TXT")) << tt.text();
        tt.send_text("n");   // one key: the editor drops keys typed while it works
        int pid = tt.program_pid("korvane");
        ASSERT_GT(pid, 0);
        tt.send_keys({"M-s"});
        ASSERT_TRUE(tt.wait_for("Name of file to save")) << tt.text();
        tt.send_keys({"Enter"});
        kill(pid, sig);   // as the save goes, or just after
        ASSERT_TRUE(tt.wait_for("exit=" + std::to_string(128 + sig))) << tt.text();
        std::string now = folder.read("BIG.TXT");
        EXPECT_TRUE(now == old_text || now == "n" + old_text) << now.size() << " bytes";
        EXPECT_FALSE(std::filesystem::exists(folder.file("KORVANE.$$$")));
    }
}

// The serial adapter pulled out and put back: its device goes with its
// name (a link to a pty here, as /dev/ttyUSB0 is to the adapter's device),
// and comes back under the same name. The program says so each time,
// stays usable meanwhile (a typed line ends in NO CTS, not a hang), and
// goes on over the device that came back, set as it was.
TEST_F(FaultsTest, DeviceUnpluggedAndBack) {
    const std::string adapter = dir.file("ttyUSB0");
    std::filesystem::create_symlink(tnc.slave(), adapter);
    prepare(dir.path());
    start(dir.path(), "", false, adapter);
    std::string speed = tnc.stty_speed();

    tnc.close_master();
    std::filesystem::remove(adapter);
    ASSERT_TRUE(t.wait_for("COM1: " + adapter + ": ", 15000)) << t.text();
    t.send_text("typed while the adapter is out");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return no_cts_shown(); }, 15000)) << t.text();
    t.send_keys({"F3"});   // the dialogs still come and go
    ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(gone("CHANGE COMM PARAMETERS")) << t.text();

    e2e::TncPty back;
    ASSERT_TRUE(back.ok());
    std::filesystem::create_symlink(back.slave(), adapter);
    ASSERT_TRUE(t.wait_for("COM1: " + adapter + " is back", 15000)) << t.text();
    back.release_slave();
    EXPECT_EQ(back.stty_speed(), speed);
    back.write_text("the TNC again\r\n");
    ASSERT_TRUE(t.wait_for("the TNC again")) << t.text();
    t.send_text("to the TNC again");
    t.send_keys({"Enter"});
    EXPECT_NE(back.read_until("to the TNC again\r").find("to the TNC again\r"), std::string::npos);
    EXPECT_TRUE(t.wait_until([&] { return !no_cts_shown(); })) << t.text();
    leave();
}

// A KISS modem on TCP for the TNC inside: it takes N0BBB's part of a
// link, answers busy (RNR) while told to, and keeps the text of the I
// frames it took in order.
class BusyStation {
public:
    explicit BusyStation(const TcpListener& l) : thread_([this, fd = l.fd()] { serve(fd); }) {}
    ~BusyStation() {
        stop_ = true;
        thread_.join();
    }
    void set_busy(bool on) { busy_ = on; }
    bool connected() const { return connected_; }
    std::string data() {
        std::lock_guard lock(mutex_);
        return data_;
    }

private:
    void serve(int listener) {
        pollfd p{listener, POLLIN, 0};
        while (!stop_ && poll(&p, 1, 100) <= 0) {
        }
        if (stop_) return;
        int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        tnc::KissDecoder decoder;
        uint8_t vr = 0;
        bool was_busy = busy_;
        while (!stop_) {
            if (was_busy && !busy_ && connected_) answer(c, tnc::Kind::RR, vr, false);   // ready again
            was_busy = busy_;
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0) continue;
            uint8_t buffer[1024];
            ssize_t n = read(c, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (!decoder.feed(buffer[i])) continue;
                tnc::Frame f;
                if (!tnc::decode_frame(decoder.frame(), &f) || tnc::call_text(f.dest) != "N0BBB") continue;
                bool pf = tnc::has_pf(f.control);
                tnc::Kind answer_kind = busy_ ? tnc::Kind::RNR : tnc::Kind::RR;
                switch (f.kind()) {
                case tnc::Kind::SABM:
                    vr = 0;
                    connected_ = true;
                    answer(c, tnc::Kind::UA, 0, pf);
                    break;
                case tnc::Kind::DISC: answer(c, tnc::Kind::UA, 0, pf); break;
                case tnc::Kind::I:
                    if (tnc::ns_of(f.control) == vr) {
                        vr = uint8_t((vr + 1) & 7);
                        std::lock_guard lock(mutex_);
                        data_.append(f.text().begin(), f.text().end());
                    }
                    answer(c, answer_kind, vr, pf);
                    break;
                case tnc::Kind::RR:
                case tnc::Kind::RNR:
                case tnc::Kind::REJ:
                    if (f.command() && pf) answer(c, answer_kind, vr, true);
                    break;
                default: break;
                }
            }
        }
        close(c);
    }

    // A response to N0AAA.
    static void answer(int c, tnc::Kind kind, uint8_t nr, bool pf) {
        tnc::Frame f;
        tnc::parse_call("N0AAA", &f.dest);
        tnc::parse_call("N0BBB", &f.src);
        f.src.flag = true;
        f.control = kind == tnc::Kind::UA ? tnc::u_control(kind, pf) : tnc::s_control(kind, nr, pf);
        std::vector<uint8_t> wire, kiss;
        tnc::encode_frame(f, &wire);
        tnc::kiss_encode(tnc::KISS_DATA, wire, &kiss);
        ssize_t ignored = write(c, kiss.data(), kiss.size());
        (void)ignored;
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> busy_{true};
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    std::string data_;
    std::thread thread_;
};

// Connected through the TNC inside, over KISS to a modem the test plays,
// to a station that answers busy; then a file send, until CTS is held off.
class BusyStationSend : public FaultsTest {
protected:
    void start_held_send() {
        ASSERT_GT(modem.port(), 0);
        for (int i = 0; i < 200; ++i)
            file += "QST line " + std::to_string(i) + ": the station is busy and will take this later\n";
        dir.write("QST.TXT", file);
        dir.write("KORVANE.TNC", "MYCALL N0AAA\n");
        start_on("kiss:tcp:127.0.0.1:" + std::to_string(modem.port()));
        ASSERT_TRUE(t.wait_for("cmd:", 15000)) << t.text();
        t.send_text("C N0BBB");
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for("*** CONNECTED to N0BBB", 15000)) << t.text();
        ASSERT_TRUE(station.connected());

        t.send_keys({"M-r"});
        ASSERT_TRUE(t.wait_for(" SELECT ASCII FILE TO SEND TO TNC ")) << t.text();
        t.send_text("q");
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for(" SEND TEXT FILE QST.TXT TO TNC ")) << t.text();
        ASSERT_TRUE(t.wait_until([&] { return no_cts_shown(); }, 60000)) << t.text();
    }

    TcpListener modem;
    BusyStation station{modem};
    std::string file;
};

// CTS held off during a file send (Alt-R). A pty has no CTS, so the TNC
// that holds it is the one inside KORVANE, over KISS to a modem the test
// plays: its station answers busy, the TNC's send buffer fills and its CTS
// drops, and the send waits with NO CTS on the status line, dropping
// nothing. The station ready again, CTS comes back and the file arrives
// whole, in order, its line ends as the TNC sends them.
TEST_F(BusyStationSend, CtsHeldOffDuringAFileSend) {
    start_held_send();
    if (HasFatalFailure()) return;
    std::string expected = file + "\r";   // the send's closing CR; the TNC ends lines with CR
    for (char& c : expected)
        if (c == '\n') c = '\r';
    std::string so_far = station.data();
    EXPECT_LT(so_far.size(), expected.size());
    EXPECT_EQ(so_far, expected.substr(0, so_far.size()));   // held, in order, nothing dropped

    station.set_busy(false);
    EXPECT_TRUE(t.wait_until([&] { return station.data().size() >= expected.size(); }, 90000))
        << station.data().size() << " of " << expected.size() << "\n"
        << t.text();
    EXPECT_EQ(station.data(), expected);
    EXPECT_TRUE(gone(" SEND TEXT FILE QST.TXT TO TNC ")) << t.text();
    EXPECT_FALSE(no_cts_shown()) << t.text();
    leave();
}

// A storm of SIGWINCH: hundreds of resizes (some below 80 x 25) and signals
// of their own while received text floods in. After it, at 80 x 25, the
// receive window shows the flood's last lines in order, and the program
// answers on both sides.
TEST_F(FaultsTest, SigwinchStormWhileTextFloodsIn) {
    prepare(dir.path());
    start(dir.path());
    int pid = t.program_pid("korvane");
    ASSERT_GT(pid, 0);
    // each resize with its signals, then a piece of the flood
    constexpr int RESIZES = 300, LINES_EACH = 70, LINES = RESIZES * LINES_EACH;
    for (int i = 0, line = 0; i < RESIZES; ++i) {
        t.tmux({"resize-window", "-t", "e2e", "-x", std::to_string(70 + i % 25), "-y", std::to_string(20 + i % 10)});
        for (int k = 0; k < 5; ++k) kill(pid, SIGWINCH);
        std::string piece;
        for (int n = 0; n < LINES_EACH; ++n, ++line) piece += "flood line " + std::to_string(line) + " of the storm\r\n";
        tnc.write_text(piece);
    }
    // tmux may still be working through the resizes: the storm ends once
    // the pane has been 80 x 25 for a while.
    ASSERT_TRUE(t.wait_until([&] {
        t.tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return t.display("#{pane_width}x#{pane_height}") == "80x25";
    }, 30000));
    tnc.write_text("the storm is over\r\n");
    ASSERT_TRUE(t.wait_for("the storm is over", 30000)) << t.text();

    // the rows above the last line: the flood's end, one line a row, in order
    std::vector<std::string> rows = t.lines();
    int marker = -1;
    for (int r = 0; r < 22; ++r)
        if (rows[size_t(r)].find("the storm is over") != std::string::npos) marker = r;
    ASSERT_GT(marker, 5) << t.text();
    for (int r = marker - 1; r >= 0; --r)
        EXPECT_EQ(rows[size_t(r)], "flood line " + std::to_string(LINES - marker + r) + " of the storm") << t.text();
    EXPECT_NE(rows[22].find(" KORVANE Ver 2.7 "), std::string::npos) << t.text();
    still_running("after the storm");
    leave();
}

// The program on a terminal of the test's own, a pseudo-terminal that the
// test reads only when it wants to: a terminal that stops reading, as a
// stalled ssh link or a busy multiplexer does.
class StalledTerminal {
public:
    StalledTerminal(const std::string& folder, const std::string& com1) {
        winsize size{25, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            execl(KORVANE.c_str(), KORVANE.c_str(), "--com1", com1.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~StalledTerminal() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return pid_ > 0 && master_ >= 0; }
    pid_t pid() const { return pid_; }
    void type(const std::string& keys) const { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads what the program wrote until it holds wanted (or the time is up).
    bool read_until(const std::string& wanted, int timeout_ms) {
        return e2e::read_master_until(master_, &shown_, wanted, timeout_ms);
    }
    void forget() { shown_.clear(); }
    const std::string& shown() const { return shown_; }
    // The exit status, once the program has ended within the time; -1 if not.
    // The terminal is read meanwhile, so that the program's last frames go
    // out; once it has hung up, a read returns at once: the time is the
    // clock's, not a count of reads.
    int ended(int timeout_ms) {
        int status = 0;
        bool gone = support::wait_until(
            [&] {
                read_until(std::string(1, '\xFF') + "never", 20);
                return waitpid(pid_, &status, WNOHANG) == pid_;
            },
            timeout_ms);
        if (!gone) return -1;
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    std::string shown_;
};

// While its terminal takes nothing, the program goes on: what is typed
// reaches the TNC, what the TNC sends is taken, and once the terminal reads
// again the screen catches up and the program leaves cleanly.
TEST(TerminalStalls, KeysStillReachTheTncAndTheScreenCatchesUp) {
    e2e::TncPty tnc;
    ASSERT_TRUE(tnc.ok());
    support::TempDir dir("e2e");
    dir.write("KORVANE.CFG", e2e::default_config());
    StalledTerminal term(dir.path(), tnc.slave());
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.read_until(" KORVANE Ver 2.7 ", 15000)) << term.shown();
    // The loop takes keys only once the start-up pause is over: a key
    // shown, and taken back, says it is.
    term.forget();
    term.type("~");
    ASSERT_TRUE(term.read_until("~", 20000)) << term.shown();
    term.type("\x7f");
    tnc.release_slave();

    // The terminal stops reading; every resize asks for the whole page again,
    // far more than a pseudo-terminal holds.
    for (int i = 0; i < 400; ++i) {
        kill(term.pid(), SIGWINCH);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    term.type("hello there\r");
    EXPECT_NE(tnc.read_until("hello there\r", 10000).find("hello there\r"), std::string::npos);
    tnc.write_text("sent while the terminal slept\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The terminal reads again: the last frame shows the line (a resize
    // draws the page whole, so its text comes in one piece).
    term.forget();
    kill(term.pid(), SIGWINCH);
    EXPECT_TRUE(term.read_until("sent while the terminal slept", 10000));
    term.type("\x1bx");
    ASSERT_TRUE(term.read_until("EXIT TO DOS", 10000));
    term.type("y");
    EXPECT_EQ(term.ended(10000), 0);
    EXPECT_NE(term.shown().find("\x1b[?1049l"), std::string::npos);   // the shell's screen back
}

// Esc ends a file send that CTS holds up: NO CTS stays while the TNC still
// holds CTS off, and goes when CTS comes back, with nothing typed or sent
// meanwhile.
TEST_F(BusyStationSend, NoCtsGoesWhenCtsComesBackAfterEscEndedTheSend) {
    start_held_send();
    if (HasFatalFailure()) return;
    t.send_keys({"Escape"});
    ASSERT_TRUE(gone(" SEND TEXT FILE QST.TXT TO TNC ")) << t.text();
    EXPECT_TRUE(no_cts_shown()) << t.text();   // the station still busy

    station.set_busy(false);
    EXPECT_TRUE(t.wait_until([&] { return !no_cts_shown(); }, 60000)) << t.text();
    leave();
}

}  // namespace
