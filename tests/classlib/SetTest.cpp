/*
 * Checks a set of enum values whose operators build unions (+), differences (-) and intersections
 * (*) and test for subsets (<=).
 */
#include "classlib/Set.h"

#include <gtest/gtest.h>

namespace {
// The value 63 makes the tests reach the last of 64 positions counted from 0.
enum class TColour { Red, Green, Blue, Last = 63 };
using TColours = classlib::TSet<TColour>;
} // namespace

TEST(Set, MembershipAndOperators)
{
    TColours s{TColour::Red, TColour::Last};
    EXPECT_TRUE(s.Contains(TColour::Red));
    EXPECT_TRUE(s.Contains(TColour::Last));
    EXPECT_FALSE(s.Contains(TColour::Green));
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s + TColours{TColour::Green}, (TColours{TColour::Red, TColour::Green, TColour::Last}));
    EXPECT_EQ(s - TColours{TColour::Red}, TColours{TColour::Last});
    EXPECT_EQ(s * (TColours{TColour::Red, TColour::Blue}), TColours{TColour::Red});
    EXPECT_TRUE(TColours{TColour::Red} <= s);
    EXPECT_FALSE(TColours{TColour::Blue} <= s);
    EXPECT_TRUE(TColours{}.Empty());
    // Both calls return the set itself, so the chain changes `s`: {Red, Last} becomes {Last}, then
    // {Blue, Last}.
    s.Exclude(TColour::Red).Include(TColour::Blue);
    EXPECT_EQ(s, (TColours{TColour::Blue, TColour::Last}));
}
