/*
 * Tests L3DPoint's ordering, equality, zero check, normalisation and cross product, using NaN
 * fields to show how the comparisons behave when a value is unordered.
 */
#include "lib/base/geometry/L3DPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A quiet NaN compares unequal and unordered with every float, itself included, and the ordering
// and equality cases below rely on that.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(L3DPointTest, OrdersByZThenYThenX)
{
    struct Case {
        L3DPoint a;
        L3DPoint b;
        bool less;
    };
    // The order goes from z down to x: z is compared first and only a tie passes to y and then to
    // x, so a point with the smaller z is less even when its x and y are larger.
    const Case cases[] = {
        {{0, 0, 1}, {5, 5, 2}, true},  // z decides
        {{5, 5, 2}, {0, 0, 1}, false},
        {{9, 1, 1}, {0, 2, 1}, true},  // y decides
        {{0, 2, 1}, {9, 1, 1}, false},
        {{1, 2, 3}, {2, 2, 3}, true},  // x decides
        {{2, 2, 3}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2, 3}, false},  // all equal
        // A NaN field differs from everything and is never less, so it
        // decides the comparison as false in both directions.
        {{0, 0, kNaN}, {0, 5, 0}, false},
        {{0, 5, 0}, {0, 0, kNaN}, false},
        {{0, kNaN, 1}, {-5, 0, 1}, false},
        {{-5, 0, 1}, {0, kNaN, 1}, false},
        // Earlier equal fields pass the decision on to x.
        {{kNaN, 1, 1}, {0, 1, 1}, false},
        {{0, 1, 1}, {kNaN, 1, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << "(" << c.a.x << "," << c.a.y << "," << c.a.z << ") < (" << c.b.x << "," << c.b.y
                                     << "," << c.b.z << ")";
    }
}

TEST(L3DPointTest, EqualityAndNaN)
{
    EXPECT_TRUE(L3DPoint(1, 2, 3) == L3DPoint(1, 2, 3));
    EXPECT_FALSE(L3DPoint(1, 2, 3) != L3DPoint(1, 2, 3));
    EXPECT_TRUE(L3DPoint(1, 2, 3) != L3DPoint(1, 2, 4));
    // Positive and negative zero are equal as floats, so these two points compare equal.
    EXPECT_TRUE(L3DPoint(0.0f, 0, 0) == L3DPoint(-0.0f, 0, 0));

    const L3DPoint withNaN(kNaN, 0, 0);
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_TRUE(withNaN != withNaN);
}

TEST(L3DPointTest, IsZeroAndClear)
{
    EXPECT_TRUE(L3DPoint().IsZero());
    // Even a component as tiny as 1e-30 makes IsZero false, so no tolerance is expected here.
    EXPECT_FALSE(L3DPoint(0, 0, 1e-30f).IsZero());
    EXPECT_FALSE(L3DPoint(kNaN, 0, 0).IsZero());
    L3DPoint p(1, 2, 3);
    p.Clear();
    EXPECT_TRUE(p.IsZero());
}

TEST(L3DPointTest, Normalize)
{
    struct Case {
        L3DPoint in;
        L3DPoint out;
    };
    // For (3,0,4) the length is 5, which gives (0.6,0,0.8); (0,-2,0) keeps its sign and becomes
    // (0,-1,0).
    const Case cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{1e-7f, 0, 0}, {1e-7f, 0, 0}},  // too short: unchanged
        {{0, 0, 0}, {0, 0, 0}},
        {{1e-6f, 0, 0}, {1e-6f, 0, 0}},  // length not above 1e-6: unchanged
    };
    for (const Case& c : cases) {
        L3DPoint p = c.in;
        p.Normalize();
        EXPECT_FLOAT_EQ(p.x, c.out.x);
        EXPECT_FLOAT_EQ(p.y, c.out.y);
        EXPECT_FLOAT_EQ(p.z, c.out.z);
    }
}

TEST(L3DPointTest, CrossProduct)
{
    L3DPoint p;
    p.Cross(L3DPoint(1, 0, 0), L3DPoint(0, 1, 0));
    EXPECT_EQ(p, L3DPoint(0, 0, 1));
    p.Cross(L3DPoint(0, 1, 0), L3DPoint(1, 0, 0));
    EXPECT_EQ(p, L3DPoint(0, 0, -1));
    p.Cross(L3DPoint(1, 2, 3), L3DPoint(4, 5, 6));
    // Component by component, (2*6-3*5, 3*4-1*6, 1*5-2*4) gives (-3,6,-3).
    EXPECT_EQ(p, L3DPoint(-3, 6, -3));

    // The arguments may be the point itself.
    L3DPoint a(1, 2, 3);
    // The result must match the unaliased case above, which would not happen if a field already
    // written were read again as input.
    a.Cross(a, L3DPoint(4, 5, 6));
    EXPECT_EQ(a, L3DPoint(-3, 6, -3));
    L3DPoint b(4, 5, 6);
    b.Cross(L3DPoint(1, 2, 3), b);
    EXPECT_EQ(b, L3DPoint(-3, 6, -3));
}

}  // namespace
