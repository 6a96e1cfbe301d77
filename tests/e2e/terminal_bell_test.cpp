// The PC speaker in a real terminal: one bell for each burst of tone, so
// that a run of BELs from the TNC rings once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/e2e_fixture.h"

namespace {

class TerminalBell : public e2e::KorvaneTest {};

}  // namespace

TEST_F(TerminalBell, OneBellForEachBurstOfTone) {
    launch({.options = "--speaker bell"});
    count_bells();
    wait_ready();

    tnc.write_text("\a");
    ASSERT_TRUE(t.wait_until([&] { return bells() == 1; })) << bells();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tnc.write_text("\a\a\a");   // one burst: the BELs come a character time apart
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tnc.write_text("\a");       // after a silence: rings again
    ASSERT_TRUE(t.wait_until([&] { return bells() >= 3; }, 3000)) << bells();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // and no more
    EXPECT_EQ(bells(), 3);
}
