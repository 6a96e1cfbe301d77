// The command line: the options table read by the parser and written out
// by --help.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/options.h"

namespace {

// The arguments as argv[1] on.
bool parse(std::vector<std::string> args, host::LaunchOptions* o, std::string* error) {
    // The pointers lead into the strings of args, the function's own copy, so they are writable
    // and hold until the parser returns. args must not grow once the first pointer is taken.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return host::parse_launch_options(argv, o, error);
}

// Both spellings go through the same expectations, so "--com3 pty,unpaced,nocts" and
// "--com3=pty,unpaced,nocts" have to fill the options alike.
TEST(LaunchOptions, ValuesAsTheNextArgumentOrAfterAnEqualsSign) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string drive = "d=" + folder;
    for (bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "--name=value" : "--name value");
        std::vector<std::string> args;
        // Only the first pair spells out its type; the bare braces after it are converted to that
        // type. The pairs hold plain pointers, so drive has to outlive the loop.
        for (auto [name, value] : {std::pair{"--com3", "pty,unpaced,nocts"}, {"--drive", drive.c_str()},
                                   {"--lpt1", "|lp"}, {"--speaker", "wav:out.wav"}}) {
            if (joined) {
                args.push_back(std::string(name) + "=" + value);
            } else {
                args.push_back(name);
                args.push_back(value);
            }
        }
        args.push_back("--mono");
        args.push_back("-h");
        host::LaunchOptions o;
        std::string error;
        ASSERT_TRUE(parse(args, &o, &error)) << error;
        // Lines count from 0 here, so COM3 is index 2. The words after the first comma become
        // flags and only "pty" stays as the line's name.
        EXPECT_EQ(o.com[2], "pty");
        EXPECT_TRUE(o.line_options[2].unpaced);
        EXPECT_TRUE(o.line_options[2].ignore_cts);
        EXPECT_EQ(o.com[0], "");
        ASSERT_EQ(o.drives.size(), 1u);
        EXPECT_EQ(o.drives[0].first, 3);   // D:
        // The parser stores the folder resolved, so the expected path goes through canonical too:
        // the temporary folder may be a symbolic link or end in a slash.
        EXPECT_EQ(o.drives[0].second, std::filesystem::canonical(folder).string());
        EXPECT_EQ(o.lpt1, "|lp");
        EXPECT_EQ(o.speaker.output, host::SpeakerChoice::Output::Wav);
        EXPECT_EQ(o.speaker.wav_path, "out.wav");
        EXPECT_TRUE(o.mono);
        EXPECT_TRUE(o.help);
        EXPECT_FALSE(o.version || o.keytest || o.charset);
    }
}

TEST(LaunchOptions, MistakesAreSaid) {
    const struct {
        std::vector<std::string> args;
        // A part of the message is enough, as the check searches for it inside the whole error
        // text.
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--com5", "pty"}, "unknown option '--com5'"},
        {{"--com0", "pty"}, "unknown option '--com0'"},
        {{"--com10", "pty"}, "unknown option '--com10'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--com1"}, "--com1 needs a value"},
        {{"--com2", ",nocts,unpaced"}, "',nocts,unpaced' names no line"},
        {{"--mono=yes"}, "--mono takes no value"},
        {{"--help=me"}, "--help takes no value"},
        {{"--lpt1="}, "--lpt1 needs a file or '|COMMAND'"},
        {{"--drive", "D"}, "--drive takes X=DIR"},
        {{"--drive", "1=/"}, "--drive takes X=DIR"},
        {{"--drive", "D=/no/such/folder"}, "'/no/such/folder' is not a folder"},
        {{"--speaker", "loud"}, "--speaker takes auto, sound, bell, wav:FILE or off"},
    };
    for (const auto& c : cases) {
        host::LaunchOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, &o, &error)) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args[0] << ": " << error;
    }
}

// Every row of the table is in --help's list, its words from the same
// column, longer heads on a line of their own; the parser takes every
// name the list shows.
TEST(LaunchOptions, HelpListsTheTable) {
    // Counted from 0 and including the head's two leading blanks: a head of 18 characters still
    // shares its line with the text after one blank, one of 19 gets its own line.
    constexpr size_t TEXT_COLUMN = 19;
    std::string help = host::launch_help();
    EXPECT_EQ(help.rfind("Usage: korvane [OPTION]...\n", 0), 0u);
    EXPECT_NE(help.find("\nExamples:\n  korvane --com1 "), std::string::npos);
    for (const host::LaunchOption& row : host::launch_options()) {
        std::string head = "  " + host::launch_head(row);
        // The newline in front and the blank or newline behind pin the whole head, so a longer
        // name that merely starts the same is no match.
        size_t at = help.find("\n" + head + (head.size() < TEXT_COLUMN ? " " : "\n"));
        ASSERT_NE(at, std::string::npos) << head;
        std::istringstream text(help.substr(at + 1));
        std::string line;
        std::getline(text, line);
        if (head.size() >= TEXT_COLUMN) std::getline(text, line);
        // This has to stop the test on a short line, because line[TEXT_COLUMN] is read below.
        ASSERT_GT(line.size(), TEXT_COLUMN) << head;
        // After a short head the search starts where the head ends; after a long one the text's
        // line must be blank from column 0.
        EXPECT_EQ(line.substr(0, TEXT_COLUMN).find_first_not_of(' ', head.size() < TEXT_COLUMN ? head.size() : 0),
                  std::string::npos)
            << line;
        EXPECT_NE(line[TEXT_COLUMN], ' ') << line;

        for (std::string_view name : {row.name, row.last}) {
            if (name.empty()) continue;
            host::LaunchOptions o;
            std::string error;
            std::vector<std::string> args = {std::string(name)};
            if (!row.value.empty()) args.push_back("sim");
            // The result is ignored on purpose: "sim" is no valid value for --drive, say, and only
            // an unknown name counts as a failure here.
            parse(args, &o, &error);
            EXPECT_EQ(error.find("unknown option"), std::string::npos) << name;
        }
    }
}

}  // namespace
