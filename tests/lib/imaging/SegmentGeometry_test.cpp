/*
 * Exercises the segment type L2DLine and the free functions that rasterise, sample and tick it.
 * Each TEST builds segments from literal coordinates and checks the results against one of three
 * sources: hand-worked values, a grid file read from the test data directory, or tables that the
 * comments attribute to independent reference computations. Tests share no state; each owns its
 * segments, lists and vectors. Results come back through LPointList or std::vector out-parameters.
 * Several cases seed those lists before the call to show that it replaces their contents rather
 * than appending. Describe formats a segment for failure messages.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

using geometry_test::Edges;
using geometry_test::Points;

// Formats the four coordinates as (x1, y1, x2, y2). Four ints of at most 11 characters plus the
// separators need well under the 96 bytes, so the text always fits.
std::string Describe(const L2DLine& s)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", s.x1, s.y1, s.x2, s.y2);
    return text;
}

TEST(SegmentGeometryTest, SimpleOperations)
{
    L2DLine s(1, 2, 4, 6);
    // A 3-4-5 triangle: dx = 3 and dy = 4, so the length is exactly 5 and IntLength agrees.
    EXPECT_DOUBLE_EQ(s.Length(), 5.0);
    EXPECT_EQ(s.IntLength(), 5u);
    // The unit diagonal, about 1.414, comes out as 1 from IntLength.
    EXPECT_EQ(L2DLine(0, 0, 1, 1).IntLength(), 1u);
    // The ends are (7, -3) and (-2, 5). The expected edges put the smaller x and y first, -2 and
    // -3, then 7 and 5, whichever end holds them.
    const LRect box = L2DLine(7, -3, -2, 5).BoundingRect();
    EXPECT_EQ(Edges(box), (std::array<int, 4>{-2, -3, 7, 5}));

    // Reverse swaps the ends. Offset then moves both ends by (10, -1), and the LPoint and LSize
    // overloads move them back; the zero size changes nothing.
    s.Reverse();
    EXPECT_EQ(s, L2DLine(4, 6, 1, 2));
    s.Offset(10, -1);
    EXPECT_EQ(s, L2DLine(14, 5, 11, 1));
    s.Offset(LPoint(-10, 1));
    s.Offset(LSize(0, 0));
    EXPECT_EQ(s, L2DLine(4, 6, 1, 2));

    // Scaling truncates toward zero on both sides of the origin.
    L2DLine scaled(-5, 5, 7, -7);
    // Halving gives -2.5, 2.5, 3.5 and -3.5, which end up as -2, 2, 3 and -3.
    scaled.Scale(0.5f);
    EXPECT_EQ(scaled, L2DLine(-2, 2, 3, -3));
    // InverseScale divides by the factor, so 0.5 doubles every coordinate: -2 becomes -4 and 3
    // becomes 6.
    scaled.InverseScale(0.5f);
    EXPECT_EQ(scaled, L2DLine(-4, 4, 6, -6));
    // A zero factor leaves the segment unchanged.
    scaled.InverseScale(0.0f);
    EXPECT_EQ(scaled, L2DLine(-4, 4, 6, -6));
    // A huge factor saturates instead of overflowing.
    scaled.Scale(1e30f);
    // Every product lies far outside int, so each negative coordinate lands on INT_MIN and each
    // positive one on INT_MAX.
    EXPECT_EQ(scaled, L2DLine(INT_MIN, INT_MAX, INT_MAX, INT_MIN));
}

TEST(SegmentGeometryTest, SlopeIsZeroForVerticalAndHorizontal)
{
    // Slope is dy / dx, so the third check gives -2 / 4 = -0.5. A vertical segment, with dx = 0,
    // gives 0 like a horizontal one rather than an infinite value.
    EXPECT_EQ(L2DLine(3, 1, 3, 9).Slope(), 0.0);
    EXPECT_EQ(L2DLine(1, 3, 9, 3).Slope(), 0.0);
    EXPECT_DOUBLE_EQ(L2DLine(0, 0, 4, -2).Slope(), -0.5);
}

TEST(SegmentGeometryTest, AngleDegreesCompass)
{
    struct Case {
        int dx, dy, degrees;
    };
    // Angles run from +x toward +y, so (0, 1) is 90 and (0, -1) is 270. For (1, -2), atan2 gives
    // about -63.4 degrees, truncated to -63, and 360 - 63 = 297. A zero-length segment gives 0.
    const Case cases[] = {{1, 0, 0},
                          {1, 1, 45},
                          {0, 1, 90},
                          {-1, 1, 135},
                          {-1, 0, 180},
                          {-1, -1, 225},
                          {0, -1, 270},
                          {1, -1, 315},
                          {0, 0, 0},
                          {1, -2, 297}};
    for (const Case& c : cases) {
        // The start (10, 20) is away from the origin, so only the difference between the ends can
        // decide the angle.
        const L2DLine s(10, 20, 10 + c.dx, 20 + c.dy);
        EXPECT_EQ(s.AngleDegrees(), c.degrees) << c.dx << ", " << c.dy;
    }
}

// Every direction of a 121 x 121 grid against whole degrees computed from
// atan2 in double precision: truncated, and 360 minus that for dy < 0.
TEST(SegmentGeometryTest, AngleDegreesMatchesReferenceGrid)
{
    // The file holds one integer per direction, 121 * 121 = 14641 in all, in the loops' order: dy
    // outer from -60, dx inner from -60.
    std::ifstream file(std::string(LHOST_TEST_DATA_DIR) + "/angle_degrees_grid.txt");
    ASSERT_TRUE(file.is_open());
    int mismatches = 0;
    for (int dy = -60; dy <= 60; ++dy) {
        for (int dx = -60; dx <= 60; ++dx) {
            int expected = -1;
            // A file that runs short stops the test here instead of comparing against the -1
            // placeholder.
            ASSERT_TRUE(file >> expected) << dx << ", " << dy;
            const int actual = L2DLine(0, 0, dx, dy).AngleDegrees();
            // Every mismatch is counted but only the first ten are reported, so a wholesale error
            // does not flood the log. The final check fails on any nonzero count.
            if (actual != expected && ++mismatches <= 10) {
                ADD_FAILURE() << "direction (" << dx << ", " << dy << "): " << actual << " instead of " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(SegmentGeometryTest, AngleRadians)
{
    // Radians cover the same turn as degrees: (0, -1) gives 3 pi / 2 and (1, -1) gives 7 pi / 4,
    // not a negative angle. A point gives 0.
    EXPECT_EQ(L2DLine(5, 5, 5, 5).AngleRadians(), 0.0);
    EXPECT_DOUBLE_EQ(L2DLine(0, 0, 0, 1).AngleRadians(), 1.5707963267948966);
    EXPECT_NEAR(L2DLine(0, 0, 0, -1).AngleRadians(), 4.71238898038469, 1e-12);
    EXPECT_NEAR(L2DLine(0, 0, 1, -1).AngleRadians(), 5.497787143782138, 1e-12);
}

TEST(SegmentGeometryTest, NormalizeAndAlignWith)
{
    // Normalize puts the end with the smaller x first. (5, 9, 1, 2) swaps its ends, and so does
    // (7, 3, 2, 3), whose ends share y = 3.
    L2DLine a(5, 9, 1, 2);
    a.Normalize();
    EXPECT_EQ(a, L2DLine(1, 2, 5, 9));
    L2DLine b(7, 3, 2, 3);
    b.Normalize();
    EXPECT_EQ(b, L2DLine(2, 3, 7, 3));

    // Builds a segment from the origin, about 1000 long, at the given angle, rounding each
    // component to the nearest int. For example, 10 degrees gives (985, 174).
    const auto direction = [](int degrees) {
        const double r = degrees * 3.141592653589793 / 180.0;
        return L2DLine(
            0, 0, static_cast<int>(std::lround(1000 * std::cos(r))), static_cast<int>(std::lround(1000 * std::sin(r))));
    };
    struct Case {
        int segment, reference;
        bool reversed;
    };
    // Each case checks whether AlignWith reverses the segment relative to the reference: kept at
    // 20 and 55 degrees apart, reversed at 70 and 180. The difference is taken around the wrap at
    // 360.
    const Case cases[] = {
        {10, 350, false},  // 20 degrees apart through the wrap
        {100, 30, true},   // 70 degrees apart
        {30, 85, false},   // 55 apart
        {200, 20, true},   // opposite
    };
    for (const Case& c : cases) {
        L2DLine s = direction(c.segment);
        const L2DLine original = s;
        s.AlignWith(direction(c.reference));
        L2DLine reversed = original;
        reversed.Reverse();
        EXPECT_EQ(s, c.reversed ? reversed : original) << c.segment << " against " << c.reference;
    }

    // A reference that is a point counts as direction 0.
    L2DLine towardsRight(0, 0, 10, 1);
    towardsRight.AlignWith(L2DLine(4, 4, 4, 4));
    EXPECT_EQ(towardsRight, L2DLine(0, 0, 10, 1));
    L2DLine towardsLeft(10, 1, 0, 0);
    towardsLeft.AlignWith(L2DLine(4, 4, 4, 4));
    EXPECT_EQ(towardsLeft, L2DLine(0, 0, 10, 1));
    // A point segment stays as it is.
    L2DLine point(3, 3, 3, 3);
    // Reversing a point yields the same ends, so it stays (3, 3, 3, 3) whatever the reference.
    point.AlignWith(L2DLine(0, 0, -5, 0));
    EXPECT_EQ(point, L2DLine(3, 3, 3, 3));
}

TEST(SegmentGeometryTest, HitTest)
{
    // Tolerance 2 also reaches past the ends. (12, 2) is 2 beyond the end and 2 above it, so it
    // hits; (13, 0) is 3 beyond and misses. HitTestBox likewise accepts (-2, -2), 2 off in both
    // axes, and rejects (-3, 0).
    const L2DLine flat(0, 0, 10, 0);
    EXPECT_TRUE(flat.HitTest(LPoint(12, 2), 2));
    EXPECT_FALSE(flat.HitTest(LPoint(13, 0), 2));
    EXPECT_TRUE(flat.HitTestBox(LPoint(-2, -2), 2));
    EXPECT_FALSE(flat.HitTestBox(LPoint(-3, 0), 2));

    // A 30-degree segment: for each column the line's y, ceil(v + ymin),
    // evaluated in single precision independently of this code; a hit is
    // within 2 of it. A column of -1 lies outside the tolerance band.
    const L2DLine slanted(10, 20, 183, 120);
    // Columns run every 9 pixels from x = 5 to 185. x = 5 is 5 before the start at x = 10, so it
    // misses. x = 185 is only 2 past the end at 183, so it still hits. Each column scans y from 10
    // to 130, which checks misses on both sides of the band.
    const int columns[][2] = {{5, -1},   {14, 23},  {23, 28},   {32, 33},   {41, 38},   {50, 44},   {59, 49},
                              {68, 54},  {77, 59},  {86, 64},   {95, 70},   {104, 75},  {113, 80},  {122, 85},
                              {131, 90}, {140, 96}, {149, 101}, {158, 106}, {167, 111}, {176, 116}, {185, 122}};
    for (const auto& [x, lineY] : columns) {
        for (int y = 10; y <= 130; ++y) {
            const bool expected = lineY >= 0 && y >= lineY - 2 && y <= lineY + 2;
            EXPECT_EQ(slanted.HitTest(LPoint(x, y), 2), expected) << x << ", " << y;
        }
    }
    // The same segment reversed, and its mirror image that falls with x.
    EXPECT_TRUE(L2DLine(183, 120, 10, 20).HitTest(LPoint(95, 70), 0));
    // At x = 95 the mirror's line is about 120 - 49.13 = 70.87, so its expected row is the ceiling
    // 71. The original's 69.13 gives 70. y = 74 lies 3 from 71 and misses at tolerance 2.
    EXPECT_TRUE(L2DLine(10, 120, 183, 20).HitTest(LPoint(95, 71), 0));
    EXPECT_FALSE(L2DLine(10, 120, 183, 20).HitTest(LPoint(95, 74), 2));
}

// Segments steeper than 45 degrees exchange the axes: per row the line's x,
// ceil(v + xmin), from data/geometry_reference.py; a hit lies within 2 of it,
// and rows beyond the segment's ends by more than 2 miss.
TEST(SegmentGeometryTest, HitTestOfSteepSegments)
{
    struct Case {
        L2DLine segment;
        std::vector<std::array<int, 2>> rows;  // y, the line's x
    };
    // The two segments rise 173 in y over 100 in x, one toward +x and one toward -x. Rows run
    // every 13 from the start at y = 10 to 179.
    const Case cases[] = {
        {{20, 10, 120, 183},
         {{10, 20},
          {23, 28},
          {36, 36},
          {49, 43},
          {62, 51},
          {75, 58},
          {88, 66},
          {101, 73},
          {114, 81},
          {127, 88},
          {140, 96},
          {153, 103},
          {166, 111},
          {179, 118}}},
        {{120, 10, 20, 183},
         {{10, 120},
          {23, 113},
          {36, 105},
          {49, 98},
          {62, 90},
          {75, 83},
          {88, 75},
          {101, 68},
          {114, 60},
          {127, 53},
          {140, 45},
          {153, 38},
          {166, 30},
          {179, 23}}},
    };
    for (const Case& c : cases) {
        for (const auto& [y, lineX] : c.rows) {
            for (int x = 0; x <= 140; ++x) {
                // In each row the hit band is the five columns lineX - 2 to lineX + 2. x sweeps 0
                // to 140, so misses on both sides are checked.
                const bool expected = std::abs(x - lineX) <= 2;
                EXPECT_EQ(c.segment.HitTest(LPoint(x, y), 2), expected) << Describe(c.segment) << " " << x << ", " << y;
            }
        }
        // Rows 7 and 186 lie 3 beyond the ends at y = 10 and 183, one more than the tolerance, so
        // every column misses.
        for (const int y : {7, 186}) {
            for (int x = 0; x <= 140; ++x) {
                EXPECT_FALSE(c.segment.HitTest(LPoint(x, y), 2)) << Describe(c.segment) << " " << x << ", " << y;
            }
        }
    }
}

TEST(SegmentGeometryTest, ProjectPoint)
{
    struct Case {
        L2DLine segment;
        int x, y;
        bool result;
        LPoint foot;
    };
    // ProjectPoint reports whether the perpendicular foot falls within the segment; the foot is
    // compared only when it does. (10, 0) against (0,0)-(10,10) lands halfway, at (5, 5). (11, 0)
    // lies 1 past the end of (0,0)-(10,0) and fails. The point segment here succeeds with its
    // start as the foot. The last two cases run toward -x.
    const Case cases[] = {
        {{0, 0, 10, 0}, 4, 7, true, {4, 0}},
        {{0, 0, 10, 0}, 11, 0, false, {}},
        {{0, 0, 10, 0}, -1, 3, false, {}},
        {{0, 0, 10, 10}, 10, 0, true, {5, 5}},
        {{0, 0, 10, 10}, -3, -2, false, {}},
        {{5, 5, 5, 5}, 100, -40, true, {5, 5}},  // a point segment: its start
        {{0, 0, 1, 0}, 200000, 0, false, {}},    // far beyond the end
        {{-10, -10, -20, -10}, -15, 0, true, {-15, -10}},
        {{0, 0, -3, 0}, -1, 0, true, {-1, 0}},
    };
    for (const Case& c : cases) {
        // The foot is seeded with (-99, -99), so a success that leaves it unwritten shows up as a
        // mismatch.
        LPoint foot(-99, -99);
        const bool result = c.segment.ProjectPoint(c.x, c.y, foot);
        EXPECT_EQ(result, c.result) << Describe(c.segment) << " " << c.x << ", " << c.y;
        if (c.result) {
            EXPECT_EQ(foot, c.foot) << Describe(c.segment) << " " << foot.x << ", " << foot.y;
        }
    }
}

TEST(SegmentGeometryTest, DistanceToPointMeasuresToTheInfiniteLine)
{
    // Distance is measured to the infinite line through the ends. (50, -3), 40 past the end of
    // (0,0)-(10,0), measures 3, and (30, 40) on the extension of (0,0)-(3,4) measures 0. (4, -3)
    // is perpendicular to (3, 4), so its full length 5 is the distance.
    EXPECT_FLOAT_EQ(L2DLine(0, 0, 10, 0).DistanceToPoint(50, -3), 3.0f);
    EXPECT_FLOAT_EQ(L2DLine(2, 0, 2, 10).DistanceToPoint(-4, 99), 6.0f);
    EXPECT_FLOAT_EQ(L2DLine(0, 0, 3, 4).DistanceToPoint(4, -3), 5.0f);
    EXPECT_FLOAT_EQ(L2DLine(0, 0, 3, 4).DistanceToPoint(30, 40), 0.0f);
}

TEST(SegmentGeometryTest, IntersectRect)
{
    // Judging by the crossings below, the rectangle spans x from 10 to 50 and y from 10 to 40.
    const LRect rect(10, 10, 50, 40);
    struct Case {
        const char* what;
        L2DLine segment;
        bool result;
        std::vector<LPoint> points;
    };
    // In the simple cases the crossings follow the segment's direction, so reversing a segment
    // reverses them. The result can be true with no crossing at all, when only the bounds overlap,
    // and is false for a segment wholly inside. The corner (10, 10) is listed twice, once before
    // and once after (40, 40).
    const Case cases[] = {
        {"wholly inside", {20, 20, 30, 30}, false, {}},
        {"wholly outside", {60, 0, 70, 5}, false, {}},
        {"horizontal across", {0, 20, 60, 20}, true, {{10, 20}, {50, 20}}},
        {"horizontal reversed", {60, 20, 0, 20}, true, {{50, 20}, {10, 20}}},
        {"vertical across", {30, 50, 30, 0}, true, {{30, 40}, {30, 10}}},
        {"one end inside", {20, 20, 20, 0}, true, {{20, 10}}},
        {"slanted across", {0, 0, 60, 30}, true, {{20, 10}, {50, 25}}},
        {"slanted reversed", {60, 30, 0, 0}, true, {{50, 25}, {20, 10}}},
        {"bounds overlap, line misses the border", {0, 35, 15, 50}, true, {}},
        {"through a corner and out at the bottom", {0, 0, 60, 60}, true, {{10, 10}, {40, 40}, {10, 10}}},
    };
    for (const Case& c : cases) {
        LPointList out;
        // The seeded (99, 99) must be gone afterwards, so IntersectRect empties the list before
        // adding crossings.
        out.Add(LPoint(99, 99));
        EXPECT_EQ(c.segment.IntersectRect(rect, out), c.result) << c.what;
        EXPECT_EQ(Points(out), c.points) << c.what;
    }
    // A box diagonal through two opposite corners of a square gives its four
    // unordered crossings, duplicates included.
    LPointList corners;
    EXPECT_TRUE(L2DLine(0, 0, 60, 60).IntersectRect(LRect(10, 10, 50, 50), corners));
    EXPECT_EQ(Points(corners), (std::vector<LPoint>{{10, 10}, {50, 50}, {10, 10}, {50, 50}}));
}

TEST(SegmentGeometryTest, BresenhamLineExamples)
{
    LPointList pixels;
    // From (0, 0) to (3, 1) x is the major axis, giving one pixel per column while y steps up
    // once.
    BresenhamLine(L2DLine(0, 0, 3, 1), pixels);
    EXPECT_EQ(Points(pixels), (std::vector<LPoint>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    pixels.Add(LPoint(1, 1));
    // A zero-length segment yields no pixels, and the (1, 1) added beforehand is gone too.
    BresenhamLine(L2DLine(2, 2, 2, 2), pixels);
    EXPECT_TRUE(pixels.IsEmpty());
    // A run toward -x still starts at its first end, (3, 5).
    BresenhamLine(L2DLine(3, 5, 0, 5), pixels);
    EXPECT_EQ(Points(pixels), (std::vector<LPoint>{{3, 5}, {2, 5}, {1, 5}, {0, 5}}));
}

// Every segment in a 9 x 9 box: max(|dx|, |dy|) + 1 pixels from the start to
// the end, each a king's move from the one before.
TEST(SegmentGeometryTest, BresenhamLineIsEightConnectedFromStartToEnd)
{
    int failures = 0;
    // All 9^4 = 6561 pairs of ends in [-4, 4] squared are tried, less the 81 point segments.
    for (int x1 = -4; x1 <= 4; ++x1) {
        for (int y1 = -4; y1 <= 4; ++y1) {
            for (int x2 = -4; x2 <= 4; ++x2) {
                for (int y2 = -4; y2 <= 4; ++y2) {
                    if (x1 == x2 && y1 == y2) {
                        continue;
                    }
                    const L2DLine s(x1, y1, x2, y2);
                    LPointList pixels;
                    BresenhamLine(s, pixels);
                    // For example, (0, 0) to (3, 1) has a major extent of 3 and so needs 4 pixels.
                    const std::size_t major = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
                    bool ok = pixels.GetCount() == major + 1 && pixels[0] == LPoint(x1, y1) &&
                              pixels[pixels.GetCount() - 1] == LPoint(x2, y2);
                    for (std::size_t i = 1; ok && i < pixels.GetCount(); ++i) {
                        // Neighbours differ by at most one in each axis and are never equal. With
                        // the count and both ends fixed, this forces exactly one step along the
                        // major axis per pixel.
                        ok = std::abs(pixels[i].x - pixels[i - 1].x) <= 1 &&
                             std::abs(pixels[i].y - pixels[i - 1].y) <= 1 && !(pixels[i] == pixels[i - 1]);
                    }
                    if (!ok && ++failures <= 5) {
                        ADD_FAILURE() << Describe(s);
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(SegmentGeometryTest, SampleLine)
{
    LPointList samples;
    // Samples fall every step from the start: 0, 3, 6 and 9 on a length of 10. The end at 10 is
    // not a multiple of 3 and is left out.
    SampleLine(L2DLine(0, 0, 10, 0), 3, samples);
    EXPECT_EQ(Points(samples), (std::vector<LPoint>{{0, 0}, {3, 0}, {6, 0}, {9, 0}}));
    // A length of 10 in steps of 2.5 gives samples at t = 0, 2.5, 5, 7.5 and 10. (-1.5, -2) and
    // (-4.5, -6) become (-1, -2) and (-4, -6). The end is included because 10 is a multiple of the
    // step.
    SampleLine(L2DLine(0, 0, -6, -8), 2.5f, samples);
    EXPECT_EQ(Points(samples), (std::vector<LPoint>{{0, 0}, {-1, -2}, {-3, -4}, {-4, -6}, {-6, -8}}));
    // A zero, negative or NaN step yields nothing and clears the (1, 1) added before each call.
    for (const float step : {0.0f, -3.0f, NAN}) {
        samples.Add(LPoint(1, 1));
        SampleLine(L2DLine(0, 0, 10, 0), step, samples);
        EXPECT_TRUE(samples.IsEmpty()) << step;
    }
    SampleLine(L2DLine(0, 0, 10, 0), 0, samples);
    EXPECT_TRUE(samples.IsEmpty());
    // A zero-length segment yields no samples, not even its start.
    SampleLine(L2DLine(4, 4, 4, 4), 1, samples);
    EXPECT_TRUE(samples.IsEmpty());
}

// Segments across the whole int plane: coordinate differences of 2^32 - 1,
// whose squares no 64-bit integer sum can hold. Reference values from
// data/geometry_reference.py.
TEST(SegmentGeometryTest, FullRangeSegments)
{
    struct Case {
        L2DLine segment;
        double length;
        int degrees;
        double radians;
    };
    // With dx = dy = 2^32 - 1 the length is sqrt(2) * 4294967295, about 6074000998.54.
    const Case cases[] = {
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 6074000998.537886, 45, 0.7853981633974483},
        {{INT_MIN, INT_MAX, INT_MAX, INT_MIN}, 6074000998.537886, 315, 5.497787143782138},
        {{INT_MAX, INT_MAX, INT_MIN, INT_MIN}, 6074000998.537886, 225, 3.9269908169872414},
        {{INT_MIN, 0, INT_MAX, 0}, 4294967295.0, 0, 0.0},
        {{0, INT_MAX, 0, INT_MIN}, 4294967295.0, 270, 4.71238898038469},
        {{INT_MIN, INT_MIN, INT_MAX, 852516352}, 5238964025.942497, 34, 0.6097131203844847},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.segment.Length(), c.length) << Describe(c.segment);
        EXPECT_EQ(c.segment.AngleDegrees(), c.degrees) << Describe(c.segment);
        EXPECT_NEAR(c.segment.AngleRadians(), c.radians, 1e-12) << Describe(c.segment);
    }

    // The rising diagonal points at 45 degrees: kept against a reference at
    // 90, reversed against one at 180.
    const L2DLine diagonal(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    L2DLine kept = diagonal;
    kept.AlignWith(L2DLine(0, 0, 0, 5));
    EXPECT_EQ(kept, diagonal);
    L2DLine reversed = diagonal;
    reversed.AlignWith(L2DLine(0, 0, -5, 0));
    EXPECT_EQ(reversed, L2DLine(INT_MAX, INT_MAX, INT_MIN, INT_MIN));

    LPointList samples;
    // The step 2^30 fits 5 whole times into the length of about 6.07e9 (6 * 2^30 is about 6.44e9),
    // giving six samples. Each sample moves x and y by about 2^30 / sqrt(2), 759250125, before
    // float rounding.
    SampleLine(diagonal, 1073741824.0f, samples);
    EXPECT_EQ(Points(samples),
              (std::vector<LPoint>{{INT_MIN, INT_MIN},
                                   {-1388233472, -1388233472},
                                   {-628983424, -628983424},
                                   {130266624, 130266624},
                                   {889516800, 889516800},
                                   {1648766976, 1648766976}}));
    // Falling: the start's y, INT_MAX, is 2^31 in float and saturates back.
    SampleLine(L2DLine(INT_MIN, INT_MAX, INT_MAX, INT_MIN), 1073741824.0f, samples);
    EXPECT_EQ(Points(samples),
              (std::vector<LPoint>{{INT_MIN, INT_MAX},
                                   {-1388233472, 1388233472},
                                   {-628983424, 628983424},
                                   {130266624, -130266624},
                                   {889516800, -889516800},
                                   {1648766976, -1648766976}}));

    std::vector<L2DLine> ticks;
    // Spacing INT_MAX puts ticks at 0, INT_MAX and 2 * INT_MAX along the length, three in all. The
    // first tick's upper end is INT_MIN + 708 = -2147482940, about 1000 / sqrt(2) along each axis.
    // Its other end would lie below INT_MIN and clamps to it.
    diagonal.PerpendicularLines(ticks, INT_MAX);
    EXPECT_EQ(ticks,
              (std::vector<L2DLine>{{-2147482940, INT_MIN, INT_MIN, -2147482940},
                                    {-628982716, -628984131, -628984131, -628982716},
                                    {889517507, 889516092, 889516092, 889517507}}));
}

TEST(SegmentGeometryTest, PerpendicularLines)
{
    std::vector<L2DLine> ticks;
    // Spacing 5 on a length of 10 places ticks at 0, 5 and 10, including the end.
    L2DLine(0, 0, 10, 0).PerpendicularLines(ticks, 5);
    ASSERT_EQ(ticks.size(), 3u);
    // Half-length 1000 across a horizontal segment at x = 0, 5 and 10.
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const int x = static_cast<int>(i) * 5;
        EXPECT_TRUE(std::abs(ticks[i].x1 - x) <= 1 && std::abs(ticks[i].x2 - x) <= 1) << Describe(ticks[i]);
        EXPECT_EQ(ticks[i].y1, -1000) << Describe(ticks[i]);
        EXPECT_EQ(ticks[i].y2, 1000) << Describe(ticks[i]);
    }
    // Slanted segments, one per normal branch (dy >= 0 and dy < 0); values
    // from data/geometry_reference.py.
    ticks.clear();
    // A length of 50 with spacing 10 gives six ticks. The first is centred on (3, 4) with ends at
    // (3, 4) plus and minus (800, -600), which is 1000 times the unit normal (4, -3) / 5. Each
    // later centre moves by (6, 8).
    L2DLine(3, 4, 33, 44).PerpendicularLines(ticks, 10);
    EXPECT_EQ(ticks,
              (std::vector<L2DLine>{{803, -596, -797, 604},
                                    {809, -588, -791, 612},
                                    {815, -580, -785, 620},
                                    {821, -572, -779, 628},
                                    {827, -564, -773, 636},
                                    {833, -556, -767, 644}}));
    ticks.clear();
    // Spacing 20 on a length of 50 gives ticks at 0, 20 and 40, with none at the end. The first is
    // centred on (50, 0), with offsets of 600 in x and 799 in y to each side.
    L2DLine(50, 0, 10, -30).PerpendicularLines(ticks, 20);
    EXPECT_EQ(ticks, (std::vector<L2DLine>{{-550, 799, 650, -799}, {-566, 787, 634, -811}, {-582, 775, 618, -823}}));
    // The second form: ticks length / 2 = 10 to each side. The normal's
    // rounding residue may move a truncated end by one pixel.
    ticks.clear();
    // Spacing 3 on a length of 9 gives four ticks at y = 0, -3, -6 and -9; ticks[1] is the one at
    // y = -3.
    L2DLine(0, 0, 0, -9).PerpendicularLines(ticks, 3.0f, 21);
    ASSERT_EQ(ticks.size(), 4u);
    const L2DLine expected(-10, -3, 10, -3);
    EXPECT_TRUE(std::abs(ticks[1].x1 - expected.x1) <= 1 && std::abs(ticks[1].y1 - expected.y1) <= 1 &&
                std::abs(ticks[1].x2 - expected.x2) <= 1 && std::abs(ticks[1].y2 - expected.y2) <= 1)
        << Describe(ticks[1]);
    ticks.clear();
    // Zero or negative spacing and a point segment add no ticks.
    L2DLine(0, 0, 10, 0).PerpendicularLines(ticks, 0);
    L2DLine(0, 0, 10, 0).PerpendicularLines(ticks, -1.0f, 10);
    L2DLine(2, 2, 2, 2).PerpendicularLines(ticks, 1);
    EXPECT_TRUE(ticks.empty());
}

}  // namespace
