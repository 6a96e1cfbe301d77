// Child processes: DOS error codes of a failed start, output in the page,
// arguments, exit status, directory, and the machine serviced meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/headless/headless.h"
#include "support/wait.h"

namespace {

// The headless PC, counting the hand-overs of the screen to a child.
class ChildWatch : public pc::Headless {
public:
    int begins = 0;
    int ends = 0;
    std::string told;   // how to end the child, for the user
    void child_begin(const std::string& how_to_end) override {
        ++begins;
        told = how_to_end;
    }
    void child_end() override { ++ends; }
};

class DosRun : public ::testing::Test {
protected:
    ChildWatch m;

    void script(const std::string& relative, const std::string& body, mode_t mode = 0755) {
        m.write_file(relative, "#!/bin/sh\n" + body);
        chmod(m.c_path(relative).c_str(), mode);
    }
    DosRunResult run(const char* program, std::initializer_list<const char*> args = {}) {
        std::vector<const char*> argv{"K.EXE"};
        argv.insert(argv.end(), args);
        argv.push_back(nullptr);
        return dos_run(program, argv.data());
    }
    std::string row(int r) {
        std::string text = m.row_text(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

const uint16_t COM1 = 0x3F8;
std::string isr_bytes;

void receive_isr() {
    while ((port_in(COM1 + 2) & 1) == 0) {
        if (port_in(COM1 + 5) & 1) isr_bytes += char(port_in(COM1));
    }
    port_out(0x20, 0x20);
}

}  // namespace

TEST_F(DosRun, AFailedStartGivesTheDosErrorCode) {
    m.write_file("TOOLS/README", "");
    script("PLAIN.EXE", "echo never\n", 0644);
    m.write_file("JUNK.EXE", "\x01\x02 not a program");
    chmod(m.c_path("JUNK.EXE").c_str(), 0755);
    script("OK.EXE", "exit 0\n");
    // a DOS command tail: 126 characters, each argument with a blank before it
    const std::string too_long(126, 'x'), with_another(123, 'y');
    const struct {
        const char* program;
        std::vector<const char*> args;
        int error;
    } cases[] = {
        {"K.EXE", {}, DOS_ENOENT},
        {"NOPE\\K.EXE", {}, DOS_ENOENT},
        {"TOOLS", {}, DOS_ENOENT},
        {"A:\\K.EXE", {}, DOS_ENOENT},
        {"PLAIN.EXE", {}, DOS_ENOEXEC},    // not executable by the host
        {"JUNK.EXE", {}, DOS_ENOEXEC},     // executable, but no program the host can start
        {"OK.EXE", {too_long.c_str()}, DOS_E2BIG},
        {"OK.EXE", {"one", with_another.c_str()}, DOS_E2BIG},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"K.EXE"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        DosRunResult r = dos_run(c.program, argv.data());
        EXPECT_FALSE(r.started) << c.program;
        EXPECT_EQ(r.error, c.error) << c.program;
    }
    EXPECT_EQ(m.begins, m.ends);
    EXPECT_EQ(row(1), "");   // nothing of the failed programs reached the page
    const std::string fits(125, 'z');
    EXPECT_TRUE(run("OK.EXE", {fits.c_str()}).started);
}

TEST_F(DosRun, TheChildsOutputLandsInThePage) {
    script("K.EXE", "echo first\necho second\necho oops >&2\nprintf 'no newline'\n");
    DosRunResult r = run("K.EXE");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(row(1), "first");
    EXPECT_EQ(row(2), "second");   // LF became CR LF
    EXPECT_EQ(row(3), "oops");
    EXPECT_EQ(row(4), "no newline");
    EXPECT_EQ(m.cursor_row(), 4);
    EXPECT_EQ(m.cursor_col(), 11);
    EXPECT_EQ(m.begins, 1);
    EXPECT_EQ(m.ends, 1);
}

TEST_F(DosRun, ArgumentsPassAsGivenAndTheStatusComesBack) {
    script("tools/my tool.sh", "printf '%s|' \"$@\"\nread line && echo got-input\nexit 7\n");
    DosRunResult r = run("C:\\TOOLS\\MYTOOL~1.SH", {"C:\\DATA\\FILE.TXT", "two words", "$HOME;*"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(row(1), "C:\\DATA\\FILE.TXT|two words|$HOME;*|");
    EXPECT_EQ(row(2), "");   // stdin gave nothing to read
}

// A host program cannot open a DOS path: the full path of a file or folder
// that exists reaches it as the host's name; anything else as given.
TEST_F(DosRun, AFullPathOfAnExistingFileReachesTheProgramAsItsHostPath) {
    script("K.EXE", "printf '%s|' \"$@\"\n");
    m.write_file("data/notes for today.txt", "x");
    const struct {
        const char* arg;
        std::string reaches;
    } cases[] = {
        {"C:\\DATA\\NOTESF~1.TXT", m.c_path("data/notes for today.txt")},
        {"c:\\data\\notesf~1.txt", m.c_path("data/notes for today.txt")},
        {"C:\\DATA", m.c_path("data")},
        {"C:\\DATA\\MISSING.TXT", "C:\\DATA\\MISSING.TXT"},
        {"DATA\\NOTESF~1.TXT", "DATA\\NOTESF~1.TXT"},     // not a full path
        {"A:\\FILE.TXT", "A:\\FILE.TXT"},                 // an empty floppy drive
        {"-v", "-v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        con_clear_screen();
        ASSERT_TRUE(run("K.EXE", {c.arg}).started);
        EXPECT_EQ(row(1), c.reaches + "|");
    }
}

TEST_F(DosRun, TheChildStartsInTheDosCurrentDirectory) {
    std::filesystem::create_directories(m.c_path("work/area"));
    script("K.EXE", "pwd\n");
    ASSERT_TRUE(dos_chdir("WORK\\AREA"));
    DosRunResult r = run("\\K.EXE");
    ASSERT_TRUE(r.started);
    char* real = realpath(m.c_path("work/area").c_str(), nullptr);
    EXPECT_EQ(row(1), real);
    free(real);
}

TEST_F(DosRun, ReceptionGoesOnWhileTheChildRuns) {
    isr_bytes.clear();
    pc::Peer& peer = m.com(0);
    set_vector(0x0C, receive_isr);
    port_out(COM1 + 4, 0x0B);                       // DTR, RTS, OUT2
    port_out(0x21, uint8_t(port_in(0x21) & ~0x10));
    port_out(COM1 + 1, 0x01);                       // receive interrupts
    peer.set_paced(true);
    peer.send("packet radio");
    script("K.EXE", "sleep 0.3\n");
    ASSERT_TRUE(run("K.EXE").started);
    EXPECT_EQ(isr_bytes, "packet radio");
}

TEST_F(DosRun, AProgramLeavingMidRunTakesItsChildAlong) {
    script("K.EXE", "echo $$ > pid.txt\nexec sleep 30\n");
    pc::Peer& peer = m.com(0);
    // once the child has written its pid, the user's terminal goes away
    std::function<void(pc::Peer&)> check = [&](pc::Peer& p) {
        if (m.file_exists("pid.txt") && !m.read_file("pid.txt").empty())
            pc::request_terminate(128 + SIGHUP);
        else
            p.at(m.clock_us() + 10000, check);
    };
    peer.at(10000, check);
    EXPECT_THROW(run("K.EXE"), pc::ProgramExit);
    pid_t pid = std::stoi(m.read_file("pid.txt"));
    EXPECT_NE(kill(pid, 0), 0);   // ended and reaped
    EXPECT_EQ(m.begins, 1);
    EXPECT_EQ(m.ends, 1);
}

// While a child runs the user is told how to end it; Ctrl-C asks it to end
// (SIGTERM to it and all it started), kills it if it will not, and the
// result says so. Keys typed meanwhile are for no one.
TEST_F(DosRun, CtrlCEndsTheChildAndAllItStarted) {
    struct Case {
        const char* name;
        const char* body;
        int status;
    } const cases[] = {
        {"ends when told", "sleep 30 & echo $! > pid.txt\nwait\n", 128 + SIGTERM},
        {"will not end", "sleep 30 & echo $! > pid.txt\ntrap '' TERM\ni=0\nwhile [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n",
         128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("K.EXE", c.body);
        std::function<void(pc::Peer&)> press = [&](pc::Peer& p) {
            if (!m.file_exists("pid.txt") || m.read_file("pid.txt").empty()) {
                p.at(m.clock_us() + 10000, press);
                return;
            }
            m.type("x");
            m.key("Ctrl-C");
        };
        m.com(0).at(m.clock_us() + 10000, press);
        DosRunResult r = run("K.EXE");
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(m.told, "K.EXE is running: Ctrl-C ends it");
        EXPECT_TRUE(pc::machine().keys.empty());
        pid_t descendant = std::stoi(m.read_file("pid.txt"));
        // the zombie is reaped by init
        EXPECT_TRUE(support::wait_until([&] { return kill(descendant, 0) != 0; }, 2000, 10))
            << "what the child started lives on";
        std::filesystem::remove(m.c_path("pid.txt"));
    }
    // one that finishes by itself is not ended
    script("K.EXE", "exit 3\n");
    DosRunResult r = run("K.EXE");
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(r.status, 3);
}
