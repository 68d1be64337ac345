#include <gtest/gtest.h>

#include <cmath>

#include "lib/base/geometry/L2DLine.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

L2DLine Normalized(L2DLine s)
{
    s.Normalize();
    return s;
}

TEST(ImageExtentLinesTest, SetLineAtAngleAxisCases)
{
    const LSize extent(100, 50);
    struct Case {
        int angle;
        L2DLine expected;
    };
    const Case cases[] = {
        {0, {100, 20, 0, 20}},
        {90, {10, 50, 10, 0}},
        {180, {0, 20, 100, 20}},
        {270, {10, 0, 10, 50}},
        // Angles naming the same direction give the same line.
        {360, {100, 20, 0, 20}},
        {-180, {0, 20, 100, 20}},
        {540, {0, 20, 100, 20}},
        {-90, {10, 0, 10, 50}},
        {450, {10, 50, 10, 0}},
    };
    for (const Case& c : cases) {
        L2DLine s;  // an all-zero segment is not re-oriented
        ASSERT_TRUE(s.SetLineAtAngle(extent, LPoint(10, 20), c.angle)) << c.angle;
        EXPECT_EQ(s, c.expected) << c.angle;
    }
}

TEST(ImageExtentLinesTest, SetLineAtAngleKeepsTheOldDirection)
{
    const LSize extent(100, 50);
    L2DLine s(90, 5, 10, 5);  // pointing left
    ASSERT_TRUE(s.SetLineAtAngle(extent, LPoint(10, 20), 0));
    EXPECT_EQ(s, L2DLine(100, 20, 0, 20));
    s = L2DLine(10, 5, 90, 5);  // pointing right
    ASSERT_TRUE(s.SetLineAtAngle(extent, LPoint(10, 20), 180));
    EXPECT_EQ(s, L2DLine(0, 20, 100, 20));
    s = L2DLine(10, 5, 90, 5);
    ASSERT_TRUE(s.SetLineAtAngle(extent, LPoint(10, 20), 0));
    EXPECT_EQ(s, L2DLine(0, 20, 100, 20));
}

TEST(ImageExtentLinesTest, PreconditionsLeaveTheSegmentUnchanged)
{
    const LSize extent(100, 50);
    const L2DLine outside(0, 0, 101, 10);
    L2DLine s = outside;
    EXPECT_FALSE(s.SetLineAtAngle(extent, LPoint(10, 20), 30));
    EXPECT_FALSE(s.MoveThroughPoint(extent, LPoint(10, 20)));
    EXPECT_EQ(s, outside);
    const L2DLine inside(0, 0, 10, 10);
    s = inside;
    EXPECT_FALSE(s.SetLineAtAngle(extent, LPoint(10, 51), 30));
    EXPECT_FALSE(s.SetLineAtAngle(extent, LPoint(-1, 20), 30));
    EXPECT_FALSE(s.MoveThroughPoint(extent, LPoint(101, 0)));
    EXPECT_FALSE(s.SetLineAtAngle(LSize(0, 0), LPoint(0, 0), 30));
    EXPECT_FALSE(s.ExtendToExtent(extent, L2DLine(-1, 0, 5, 5)));
    EXPECT_FALSE(s.ExtendToExtent(LSize(0, 0), L2DLine(0, 0, 0, 0)));
    EXPECT_EQ(s, inside);
}

// Chords of the line through p inside a 200 x 120 extent, against exact
// line-and-box crossings of the same single-precision slope (rational
// arithmetic), truncated. Compared after normalising.
TEST(ImageExtentLinesTest, SetLineAtAngleMatchesExactCrossings)
{
    const LSize extent(200, 120);
    struct Case {
        int angle;
        LPoint p;
        L2DLine expected;
    };
    const Case cases[] = {
        {45, {30, 40}, {0, 10, 110, 120}},
        {45, {190, 5}, {185, 0, 200, 15}},
        {135, {30, 40}, {70, 0, 0, 70}},
        {135, {5, 110}, {115, 0, 0, 115}},
        {30, {100, 60}, {0, 2, 200, 117}},
        {30, {2, 118}, {0, 116, 5, 120}},
        {100, {100, 60}, {110, 0, 89, 120}},
        {100, {3, 3}, {3, 0, 0, 20}},
        {135, {198, 2}, {200, 0, 80, 120}},
    };
    for (const Case& c : cases) {
        L2DLine s;
        ASSERT_TRUE(s.SetLineAtAngle(extent, c.p, c.angle));
        EXPECT_EQ(Normalized(s), Normalized(c.expected)) << c.angle << " through " << c.p.x << ", " << c.p.y;
    }
}

TEST(ImageExtentLinesTest, SetLineWithSlopeMatchesExactCrossings)
{
    const LSize extent(200, 120);
    struct Case {
        float slope;
        LPoint p;
        L2DLine expected;
    };
    const Case cases[] = {
        {0.5f, {3, 4}, {0, 2, 200, 102}},
        {0.5f, {196, 117}, {0, 19, 200, 119}},
        {-0.5f, {4, 116}, {200, 18, 0, 118}},
        {-0.5f, {197, 3}, {200, 1, 0, 101}},
        {3.0f, {2, 5}, {0, 0, 40, 120}},
        {3.0f, {198, 114}, {160, 0, 200, 120}},
        {-3.0f, {3, 115}, {41, 0, 1, 120}},
        {-3.0f, {197, 6}, {199, 0, 159, 120}},
        {0.5f, {150, 10}, {130, 0, 200, 35}},
        {-3.0f, {60, 60}, {80, 0, 40, 120}},
    };
    for (const Case& c : cases) {
        L2DLine s(1, 2, 3, 4);
        ASSERT_TRUE(s.SetLineWithSlope(extent, c.p, c.slope)) << c.slope;
        EXPECT_EQ(s, Normalized(c.expected)) << c.slope << " through " << c.p.x << ", " << c.p.y;
    }
}

TEST(ImageExtentLinesTest, SetLineWithSlopeFailures)
{
    const LSize extent(100, 50);
    L2DLine s(1, 2, 3, 4);
    EXPECT_FALSE(s.SetLineWithSlope(extent, LPoint(10, 10), 0.000005f));
    EXPECT_FALSE(s.SetLineWithSlope(extent, LPoint(10, 10), NAN));
    // The threshold 0.00001 compares in double: the float nearest to it lies
    // below it and is refused, the next float above it is a line.
    EXPECT_FALSE(s.SetLineWithSlope(extent, LPoint(10, 10), 0.00001f));
    EXPECT_EQ(s, L2DLine(1, 2, 3, 4));
    L2DLine shallow;
    EXPECT_TRUE(shallow.SetLineWithSlope(extent, LPoint(10, 10), std::nextafter(0.00001f, 1.0f)));
    EXPECT_EQ(shallow, L2DLine(0, 9, 100, 10));
    EXPECT_EQ(s, L2DLine(1, 2, 3, 4));
    // A line that passes beside the extent leaves the segment all zero.
    EXPECT_FALSE(s.SetLineWithSlope(extent, LPoint(150, 0), 1.0f));
    EXPECT_TRUE(s.IsEmpty());
    s = L2DLine(1, 2, 3, 4);
    EXPECT_FALSE(s.SetLineWithSlope(extent, LPoint(-10, 0), -1.0f));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ImageExtentLinesTest, MoveThroughPointAndExtend)
{
    const LSize extent(100, 50);
    L2DLine s(0, 0, 10, 5);
    ASSERT_TRUE(s.MoveThroughPoint(extent, LPoint(50, 10)));
    EXPECT_EQ(s, L2DLine(30, 0, 100, 35));
    s = L2DLine(20, 40, 20, 10);  // vertical, pointing up
    ASSERT_TRUE(s.MoveThroughPoint(extent, LPoint(70, 10)));
    EXPECT_EQ(s, L2DLine(70, 50, 70, 0));
    s = L2DLine(40, 10, 20, 10);  // horizontal, pointing left
    ASSERT_TRUE(s.MoveThroughPoint(extent, LPoint(70, 30)));
    EXPECT_EQ(s, L2DLine(100, 30, 0, 30));

    ASSERT_TRUE(s.ExtendToExtent(extent, L2DLine(7, 8, 7, 8)));
    EXPECT_EQ(s, L2DLine(7, 8, 7, 8));
    ASSERT_TRUE(s.ExtendToExtent(extent, L2DLine(60, 30, 40, 20)));
    EXPECT_EQ(s, L2DLine(100, 50, 0, 0));
    ASSERT_TRUE(s.ExtendThroughPoints(extent, LPoint(5, 40), LPoint(5, 10)));
    EXPECT_EQ(s, L2DLine(5, 50, 5, 0));
    ASSERT_TRUE(s.ExtendThroughPoints(extent, LPoint(5, 40), LPoint(25, 40)));
    EXPECT_EQ(s, L2DLine(0, 40, 100, 40));
    // A nearly horizontal segment has crossings with y = 0 far outside the
    // int range; they clip to the sides.
    ASSERT_TRUE(s.ExtendToExtent(LSize(2000000, 50), L2DLine(0, 10, 1999999, 11)));
    EXPECT_EQ(s, L2DLine(0, 10, 2000000, 11));
}

TEST(ImageExtentLinesTest, OffsetParallel)
{
    const LSize extent(100, 50);
    L2DLine vertical(30, 10, 30, 40);
    vertical.OffsetParallel(extent, 45, 10.0f);
    EXPECT_EQ(vertical, L2DLine(20, 10, 20, 40));
    L2DLine horizontal(80, 25, 10, 25);
    horizontal.OffsetParallel(extent, 45, -5.0f);
    EXPECT_EQ(horizontal, L2DLine(10, 30, 80, 30));  // normalised, not re-aligned

    // No shift at 0, 90 and -90 (modulo 360), where the tangent is 0 or has
    // no value.
    for (const int angle : {0, 90, -90, 270, 450, -270, 360}) {
        L2DLine s(30, 10, 30, 40);
        s.OffsetParallel(extent, angle, 100.0f);
        EXPECT_EQ(s, L2DLine(30, 10, 30, 40)) << angle;
    }
    // 180 degrees is shifted like any other angle: its tangent in float is
    // 8.7e-8, and the rounding away from zero moves a slanted line by a
    // pixel. From data/geometry_reference.py.
    struct Case {
        L2DLine segment;
        int angle;
        float distance;
        L2DLine moved;
    };
    const Case cases[] = {
        {{30, 10, 30, 40}, 180, 1e9f, {-57, 10, -57, 40}},
        {{60, 40, 20, 0}, 180, 10.0f, {69, 50, 19, 0}},
        {{20, 40, 60, 0}, 180, 10.0f, {9, 50, 59, 0}},
        // (20, 0) + (-7.78, 7.78) rounds away from zero to (11, 8), where
        // truncation would give (12, 7) and the line (55, 50, 5, 0).
        {{60, 40, 20, 0}, 45, 11.0f, {53, 50, 3, 0}},
        {{60, 40, 20, 0}, -135, 11.0f, {53, 50, 3, 0}},
    };
    for (const Case& c : cases) {
        L2DLine s = c.segment;
        s.OffsetParallel(extent, c.angle, c.distance);
        EXPECT_EQ(s, c.moved) << c.angle << " by " << c.distance;
    }
    L2DLine point(5, 5, 5, 5);
    point.OffsetParallel(extent, 45, 10.0f);
    EXPECT_EQ(point, L2DLine(5, 5, 5, 5));

    // A slanted segment moves to the parallel line through its shifted
    // start, (20, 0) + (-7.07, 7.07) rounded away from zero = (12, 7), and
    // keeps its direction.
    L2DLine slanted(60, 40, 20, 0);
    slanted.OffsetParallel(extent, 45, 10.0f);
    EXPECT_EQ(slanted, L2DLine(55, 50, 5, 0));
}

}  // namespace
