/*
 * Tests LShiftState as a set of eight members numbered 0 to 7, covering single members, numbers
 * outside the set and repeated inclusion.
 */
#include "lib/base/geometry/LShiftState.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(LShiftStateTest, EachMemberIsItsOwnBit)
{
    const int members[] = {ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssWheel, ssDouble};
    // Including one member must leave every other number reported absent, which shows that no two
    // members share a bit.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(members[n], n);
        LShiftState s;
        s.Include(n);
        for (int m = 0; m < 8; ++m) {
            EXPECT_EQ(s.Contains(m), m == n) << "included " << n << ", tested " << m;
        }
    }
}

TEST(LShiftStateTest, IncludeIgnoresNumbersOutsideTheSet)
{
    LShiftState s;
    EXPECT_TRUE(s.IsEmpty());
    // Negative numbers, numbers from 8 upward and the int extremes must all be ignored and leave
    // the set unchanged.
    for (int n : {-1, 8, 9, 31, 32, 100, INT_MIN, INT_MAX}) {
        s.Include(n);
        EXPECT_FALSE(s.Contains(n)) << n;
    }
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s, LShiftState());
}

TEST(LShiftStateTest, MembersAccumulate)
{
    LShiftState s;
    s.Include(ssLeft);
    s.Include(ssCtrl);
    // Including a member a second time has no further effect, and the later equality with t shows
    // that the set holds just these two.
    s.Include(ssLeft);
    EXPECT_TRUE(s.Contains(ssLeft));
    EXPECT_TRUE(s.Contains(ssCtrl));
    EXPECT_FALSE(s.Contains(ssShift));
    LShiftState t;
    t.Include(ssCtrl);
    EXPECT_FALSE(s == t);
    t.Include(ssLeft);
    EXPECT_TRUE(s == t);
}

}  // namespace
