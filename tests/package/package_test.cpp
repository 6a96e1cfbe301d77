// KORVANE as it is installed: the manual page in step with the options table, the
// Debian package (built from this build, checked by lintian, unpacked into
// a scratch root), and the bash completion in a real bash.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/host/options.h"
#include "support/korvane.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

using e2e::KORVANE;
const std::string BUILD = KORVANE_BUILD_DIR;
const std::string SOURCE = KORVANE_SOURCE_DIR;
const std::string PAGE = SOURCE + "/doc/korvane.1";
const std::string COMPLETION = SOURCE + "/doc/bash-completion/korvane";

// Standard output and error of a shell command, and its status.
std::string shell(const std::string& command, int* status = nullptr) {
    return e2e::run_program({"sh", "-c", command + " 2>&1"}, status);
}

// command -v is built into the shell, so it has to go through sh. The status starts at -1 so that
// only a reported 0 counts as found.
bool have(const std::string& program) {
    int status = -1;
    shell("command -v " + program, &status);
    return status == 0;
}

// The heads of the options table, as --help shows them: "--drive X=DIR".
std::set<std::string> table_heads() {
    std::set<std::string> heads;
    for (const host::LaunchOption& row : host::launch_options()) heads.insert(host::launch_head(row));
    return heads;
}

// A tag of the page as a reader sees it: "\fB\-\-drive\fR \fIX\fR=\fIDIR\fR" is
// "--drive X=DIR".
std::string plain(std::string troff) {
    static const std::regex macro(R"(^\.B[IR]? )"), font(R"(\\f[BIRP])");
    troff = std::regex_replace(troff, macro, "");
    troff = std::regex_replace(troff, font, "");
    troff = std::regex_replace(troff, std::regex(R"(\\-)"), "-");
    return std::regex_replace(troff, std::regex(R"(\\\(aq)"), "'");
}

// The options the page's OPTIONS section describes, by their tags as a
// reader sees them, and for each the text that follows its tag.
std::map<std::string, std::string> page_options() {
    std::map<std::string, std::string> options;
    std::istringstream in(support::read_file(PAGE));
    // An option's own hyphens are written \- as well.
    static const std::regex tag(R"(\\-\\-((?:[a-z0-9]|\\-)+))");
    bool in_options = false;
    bool tag_next = false;
    std::string current;
    int depth = 0;   // inside .RS .. .RE: the values' own tags
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            current.clear();
            continue;
        }
        if (!in_options) continue;
        if (line.rfind(".RS", 0) == 0) ++depth;
        if (line.rfind(".RE", 0) == 0) --depth;
        if (depth == 0 && line == ".TP") {
            tag_next = true;
            continue;
        }
        std::smatch m;
        if (tag_next && std::regex_search(line, m, tag)) {
            current = plain(line);
            options[current];
        } else if (!current.empty()) {
            options[current] += line + "\n";
        }
        tag_next = false;
    }
    return options;
}

// The page is written by hand; this keeps it in step with the table that
// the parser and --help are made from: every option with what it takes.
TEST(Manual, ListsTheOptionsOfTheTableEachWithAnExample) {
    std::set<std::string> heads = table_heads();
    ASSERT_FALSE(heads.empty());
    std::map<std::string, std::string> page = page_options();
    std::set<std::string> on_page;
    for (const auto& [option, text] : page) {
        on_page.insert(option);
        EXPECT_NE(text.find("Example"), std::string::npos) << option << " has no example on the page";
    }
    EXPECT_EQ(heads, on_page);
}

TEST(Manual, HasTheUsualSections) {
    std::string page = support::read_file(PAGE);
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "SERIAL LINES",
                                "SIMULATOR", "EXIT STATUS", "ENVIRONMENT", "SEE ALSO"})
        EXPECT_NE(page.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
    for (const char* advice : {"dialout", "XON/XOFF", ",nocts", "/dev/serial/by\\-id/", "KORVANE.CFG", ".B TERM"})
        EXPECT_NE(page.find(advice), std::string::npos) << advice;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "man"})
            if (!have(tool)) GTEST_SKIP() << "no " << tool << " here";
    }
    support::TempDir dir{"package"};
};

TEST_F(Package, BuildsPassesLintianAndInstalls) {
    int status = -1;
    std::string out = shell("cpack -G DEB -B " + dir.path() + " --config " + BUILD + "/CPackConfig.cmake", &status);
    ASSERT_EQ(status, 0) << out;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << out;

    std::string lintian = shell("lintian --fail-on error " + deb, &status);
    EXPECT_EQ(status, 0) << lintian;
    EXPECT_EQ(lintian.find("\nE: "), std::string::npos) << lintian;

    std::string control = shell("dpkg-deb -f " + deb + " Package Version Depends Recommends Description");
    for (const char* field : {"Package: korvane", "Version: 2.7", "libtinfo6", "libstdc++6", "Recommends: libpulse0",
                              "Description: text-mode terminal for a packet-radio station"})
        EXPECT_NE(control.find(field), std::string::npos) << field << "\n" << control;

    std::string root = dir.file("root");
    out = shell("dpkg -x " + deb + " " + root, &status);
    ASSERT_EQ(status, 0) << out;
    std::string version = e2e::run_program({root + "/usr/bin/korvane", "--version"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(version.rfind("KORVANE 2.7 (build ", 0), 0u) << version;
    for (const char* file : {"/usr/share/doc/korvane/copyright", "/usr/share/doc/korvane/README.md",
                             "/usr/share/doc/korvane/changelog.Debian.gz",
                             "/usr/share/bash-completion/completions/korvane"})
        EXPECT_TRUE(std::filesystem::exists(root + file)) << file;
    EXPECT_NE(support::read_file(root + "/usr/share/doc/korvane/copyright").find("License: Expat"), std::string::npos);

    // Rendered as a reader sees it, with every warning man and groff give.
    std::string page_file = root + "/usr/share/man/man1/korvane.1.gz";
    std::string warnings = shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " + page_file +
                                     " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    std::string page = e2e::run_program({"sh", "-c", "LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l " + page_file});
    EXPECT_NE(page.find("SYNOPSIS\n       korvane [OPTION]..."), std::string::npos) << page;
    EXPECT_NE(page.find("--speaker OUTPUT"), std::string::npos);
}

// ---- bash completion ----------------------------------------------------------------

TEST(Completion, OptionsLinesAndOutputsInARealBash) {
    const std::string loader = "/usr/share/bash-completion/bash_completion";
    if (!e2e::Tmux::available()) GTEST_SKIP() << "no tmux here";
    if (!std::filesystem::exists(loader)) GTEST_SKIP() << "no bash-completion here";
    support::TempDir dir{"package"};
    dir.write("alert.wav", "");
    std::filesystem::create_directory(dir.file("packet"));
    e2e::Tmux t;
    std::string bin = std::filesystem::path(KORVANE).parent_path().string();
    ASSERT_TRUE(t.start("cd " + dir.path() + " && env -i TERM=xterm HOME=" + dir.path() + " PATH=" + bin +
                        ":/usr/bin:/bin bash --norc --noprofile"));
    // bash drops what is typed before its first prompt
    ASSERT_TRUE(t.wait_until([&] { return t.last_line().find("bash") != std::string::npos; })) << t.text();
    t.send_text("source " + loader + "; source " + COMPLETION +
                "; bind 'set show-all-if-ambiguous on'; bind 'set completion-query-items 0'; PS1='$ '; clear");
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_until([&] { return t.last_line() == "$"; })) << t.text();
    struct Case {
        std::string typed;
        std::vector<std::string> shown;   // on the screen after Tab
    } const cases[] = {
        {"korvane --sp", {"$ korvane --speaker"}},
        {"korvane --", {"--com1", "--com2", "--com3", "--com4", "--drive", "--lpt1", "--speaker", "--version"}},
        {"korvane --com3 ", {"pty", "sim", "tcp:"}},
        {"korvane --com1=t", {"$ korvane --com1=tcp:"}},
        {"korvane --com2 pty,", {"pty,nocts", "pty,unpaced"}},
        {"korvane --speaker ", {"auto", "sound", "bell", "wav:", "off"}},
        {"korvane --speaker wav:al", {"$ korvane --speaker wav:alert.wav"}},
        {"korvane --drive D=pa", {"$ korvane --drive D=packet/"}},
    };
    // Ctrl-C's SIGINT and what is typed behind it race in the tty: each
    // line is typed at a fresh prompt, once it shows.
    auto fresh_prompt = [&] {
        t.send_keys({"C-c"});
        t.send_text("clear");
        t.send_keys({"Enter"});
        return t.wait_until([&] { return t.last_line() == "$"; });
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fresh_prompt()) << t.text();
        t.send_text(c.typed);
        t.send_keys({"Tab"});
        for (const std::string& s : c.shown)
            EXPECT_TRUE(t.wait_for(s, 5000)) << c.typed << ": " << s << "\n" << t.text();
    }
    // the devices there are, by their stable names too
    std::vector<std::string> devices;
    for (const char* glob : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"})
        if (std::filesystem::exists(glob)) devices.push_back(glob);
    if (!devices.empty()) {
        ASSERT_TRUE(fresh_prompt()) << t.text();
        t.send_text("korvane --com1 /dev/tty");
        t.send_keys({"Tab"});
        for (const std::string& d : devices) EXPECT_TRUE(t.wait_for(d, 5000)) << d << "\n" << t.text();
    }
}

}  // namespace
