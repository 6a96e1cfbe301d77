// bash tools/run, as a newcomer first starts KORVANE: it says that it is
// building and how far it has got (the first build takes a minute, and a
// silent one looks hung), then starts the program.
#include <gtest/gtest.h>

#include <string>

#include "support/tmux.h"

namespace {

const std::string BUILD = KORVANE_BUILD_DIR;
const std::string SOURCE = KORVANE_SOURCE_DIR;

TEST(RunScript, SaysItIsBuildingAndHowFar) {
    // tools/run builds in build/; from another build folder it would build all anew
    if (BUILD != SOURCE + "/build") GTEST_SKIP() << "tests built outside build/";
    int status = -1;
    std::string out = e2e::run_program({"bash", SOURCE + "/tools/run", "--version"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Building KORVANE"), std::string::npos) << out;
    EXPECT_NE(out.find("100% built"), std::string::npos) << out;
    EXPECT_NE(out.find("KORVANE 2.7"), std::string::npos) << out;
}

}  // namespace
