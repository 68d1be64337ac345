/*
 * Tests LRect's constructors and Set: coordinates are stored just as given, and the rectangle can
 * be used through a RECT pointer.
 */
#include "lib/base/geometry/LRect.h"

#include <gtest/gtest.h>

namespace {

void ExpectRect(const LRect& r, int left, int top, int right, int bottom)
{
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

TEST(LRectTest, Constructors)
{
    ExpectRect(LRect(), 0, 0, 0, 0);
    // Never normalised.
    ExpectRect(LRect(9, 8, 1, 2), 9, 8, 1, 2);

    const RECT rc{1, 2, 3, 4};
    ExpectRect(LRect(rc), 1, 2, 3, 4);
    ExpectRect(LRect(&rc), 1, 2, 3, 4);
    // A null RECT pointer gives the empty rectangle instead of failing.
    ExpectRect(LRect(static_cast<const RECT*>(nullptr)), 0, 0, 0, 0);
}

TEST(LRectTest, PositionAndExtent)
{
    ExpectRect(LRect(LPoint(10, 20), LSize(5, 7)), 10, 20, 15, 27);
    // The extent is added to the origin: -10+3 is -7 and 5+(-8) is -3, so a negative size puts the
    // right or bottom edge before the left or top.
    ExpectRect(LRect(LPoint(-10, 5), LSize(3, -8)), -10, 5, -7, -3);
}

TEST(LRectTest, SetReturnsTheRectangleAndPassesAsRect)
{
    LRect r;
    LRect& same = r.Set(4, 3, 2, 1);
    EXPECT_EQ(&same, &r);
    ExpectRect(r, 4, 3, 2, 1);

    RECT* raw = &r;
    raw->right = 40;
    ExpectRect(r, 4, 3, 40, 1);
}

}  // namespace
