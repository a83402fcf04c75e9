// Cases the build runs through the Wine runner to show that a failed assertion and a crash reach CTest as
// failures (the CTest entries expect them to fail).
#include <gtest/gtest.h>

#include <windows.h>

TEST(Harness, Passing)
{
    EXPECT_EQ(1 + 1, 2);
}

TEST(Harness, FailingAssertion)
{
    EXPECT_EQ(1 + 1, 3);
}

TEST(Harness, Crash)
{
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
