// The test programs' main: every test runs in a process of its own, as
// ctest runs them, however the program is run. The program's modules keep
// their state in statics set once at load, as on DOS, and the test machine's
// reset frees the blocks (the directory table, the block buffer) they still
// point to; a process forked before any test ran starts each one as the
// program starts.
//
// One selected test (ctest's way, --gtest_filter=Suite.Name) runs here;
// several run one after another, each in a child, and the failures are
// summed up at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The tests the flags select, as gtest's own listing finds them (it
// prints nothing here).
std::vector<std::string> selected_tests() {
    GTEST_FLAG_SET(list_tests, true);
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    FILE* null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), STDOUT_FILENO);
    [[maybe_unused]] int listed = RUN_ALL_TESTS();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (null) std::fclose(null);
    GTEST_FLAG_SET(list_tests, false);

    std::vector<std::string> names;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j)
            if (suite.GetTestInfo(j)->should_run())
                names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
    }
    return names;
}

// Runs the one test in a child; how it ended, as a word for the summary
// ("" when it passed).
std::string run_alone(const std::string& name) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return "not run: fork failed";
    if (pid == 0) {
        // the listing has sharded already: the one test is this child's
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        GTEST_FLAG_SET(filter, name);
        std::exit(RUN_ALL_TESTS());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return "lost: waitpid failed";
    if (WIFSIGNALED(status)) return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "failed";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    std::vector<std::string> names = selected_tests();
    if (names.size() <= 1) return RUN_ALL_TESTS();

    std::vector<std::string> failed;
    for (const std::string& name : names) {
        std::string how = run_alone(name);
        if (!how.empty()) failed.push_back(name + " (" + how + ")");
    }
    std::printf("[==========] %zu tests, each in a process of its own: %zu passed, %zu failed.\n", names.size(),
                names.size() - failed.size(), failed.size());
    for (const std::string& f : failed) std::printf("[  FAILED  ] %s\n", f.c_str());
    return failed.empty() ? 0 : 1;
}
