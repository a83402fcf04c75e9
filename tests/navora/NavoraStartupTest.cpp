// The navigator unit starts with the program: a fresh process (the death test's child runs nothing of the
// pack before the check) finds it started without any use of it.
#include "navora/Navora.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(NavoraStartupDeathTest, TheUnitHasStartedBeforeTheProgramUsesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(navora::NavoraUnitStarted() ? 0 : 3), testing::ExitedWithCode(0), "");
}
