/*
 * Checks that a new headless machine starts with a blank first row.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless.h"

TEST(Machine, StartsWithBlankPage) {
    pc::Headless m;
    EXPECT_EQ(m.row_text(1), std::string(80, ' '));
    EXPECT_EQ(m.attr(1, 1), 0x07);
}
