// Faults from outside, end to end: the real program in tmux with a real
// pty as COM1, one fault at a time. Each time the program keeps running
// (or leaves cleanly through its exit path) with the terminal restored,
// says what went wrong, and neither loses a file nor calls one saved that
// was not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "config/full_disk.h"
#include "e2e/tmux.h"
#include "e2e/tnc_pty.h"

namespace {

const std::string KORVANE = KORVANE_BINARY;
const std::string NOTE = "An old note\r\nthat must stay whole\r\n";

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
        ASSERT_TRUE(tnc.ok());
    }

    // The program in folder with COM1 on the pty; the shell says how it
    // ended and keeps the terminal's settings before and after.
    // With settings that cannot be opened for update (read-only) the comm
    // dialog comes first, and its save fails: settings_fail says so.
    void start(const std::string& folder, const std::string& options = "", bool settings_fail = false) {
        folder_ = folder;
        std::string script = "cd '" + folder + "' && stty -a > " + scratch.file("before") + "; " + KORVANE +
                             " --com1 " + tnc.slave() + " " + options + "; echo exit=$?; stty -a > " +
                             scratch.file("after") + "; exec sleep 600";
        ASSERT_TRUE(t.start(script));
        if (settings_fail) {
            ASSERT_TRUE(t.wait_for("CHANGE COMM PARAMETERS")) << t.text();
            t.send_keys({"Enter"});
            ASSERT_TRUE(t.wait_for("SETTINGS NOT SAVED")) << t.text();
            t.send_keys({"Space"});
        }
        ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
        // What comes in the start-up pause is dropped: a line shown says it is over.
        ASSERT_TRUE(t.wait_until(
            [&] {
                tnc.write_text("cmd:ready\r\n");
                return t.wait_for("cmd:ready", 500);
            },
            15000))
            << t.text();
        tnc.release_slave();
    }

    bool gone(const std::string& text) {
        return t.wait_until([&] { return t.text().find(text) == std::string::npos; });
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
        t.send_keys({"M-x"});
        ASSERT_TRUE(t.wait_for("EXIT TO DOS")) << t.text();
        t.send_keys({"y"});
        ASSERT_TRUE(t.wait_for("exit=0")) << t.text();
        ASSERT_TRUE(t.wait_until([&] { return !scratch.read("after").empty(); }));
        EXPECT_EQ(scratch.read("after"), scratch.read("before"));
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

    e2e::TempDir scratch;
    e2e::Tmux t;
    e2e::TncPty tnc;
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

void prepare(const std::string& folder) {
    e2e::write_file(folder + "/KORVANE.CFG", e2e::default_config());
    e2e::write_file(folder + "/NOTE.TXT", NOTE);
}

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
    prepare(scratch.path());
    chmod((scratch.path() + "/KORVANE.CFG").c_str(), 0444);
    chmod((scratch.path() + "/NOTE.TXT").c_str(), 0444);
    e2e::write_file(scratch.file("COPY.TXT"), "");
    chmod(scratch.file("COPY.TXT").c_str(), 0444);
    start(scratch.path(), "", true);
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
    prepare(scratch.path());
    start(scratch.path(), "--lpt1 /dev/full");
    t.send_keys({"M-p"});
    ASSERT_TRUE(t.wait_for("PRN")) << t.text();
    for (int i = 0; i < 50; ++i) tnc.write_text("line " + std::to_string(i) + " for the printer\r\n");
    ASSERT_TRUE(t.wait_for("line 49 for the printer")) << t.text();
    still_running("with the printer full");
    leave();
}

TEST_F(FaultsTest, LineHungUpTheProgramGoesOn) {
    prepare(scratch.path());
    start(scratch.path());
    tnc.close_master();   // the TNC's end goes away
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
    prepare(scratch.path());
    std::string script = "cd '" + scratch.path() + "' && " + KORVANE + " --com1 tcp:127.0.0.1:" +
                         std::to_string(ntohs(at.sin_port)) + "; echo exit=$?; exec sleep 600";
    ASSERT_TRUE(t.start(script));
    ASSERT_TRUE(t.wait_for("ALT X to exit")) << t.text();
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
    prepare(scratch.path());
    start(scratch.path());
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
        e2e::TempDir folder;
        e2e::write_file(folder.file("KORVANE.CFG"), e2e::default_config());
        const std::string old_text(30000, 'o');
        e2e::write_file(folder.file("BIG.TXT"), old_text);
        e2e::Tmux tt;
        e2e::TncPty line;
        std::string script = "cd '" + folder.path() + "' && " + KORVANE + " --com1 " + line.slave() +
                             "; echo exit=$?; exec sleep 600";
        ASSERT_TRUE(tt.start(script));
        ASSERT_TRUE(tt.wait_for("ALT X to exit")) << tt.text();
        line.release_slave();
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
        ASSERT_TRUE(tt.wait_for("exit=0")) << tt.text();
        std::string now = folder.read("BIG.TXT");
        EXPECT_TRUE(now == old_text || now == "n" + old_text) << now.size() << " bytes";
        EXPECT_FALSE(std::filesystem::exists(folder.file("KORVANE.$$$")));
    }
}

}  // namespace
