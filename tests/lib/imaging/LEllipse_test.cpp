#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/imaging/LEllipse.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

using geometry_test::Points;

constexpr double kPi = 3.141592653589793;

TEST(LEllipseTest, EllipsePerimeter)
{
    EXPECT_NEAR(EllipsePerimeter(10, 10), 2 * kPi * 5, 1e-4);
    EXPECT_FLOAT_EQ(EllipsePerimeter(10, 0), 20.0f);
    EXPECT_FLOAT_EQ(EllipsePerimeter(0, 10), 20.0f);
    EXPECT_FLOAT_EQ(EllipsePerimeter(30, 70), EllipsePerimeter(70, 30));
    EXPECT_EQ(EllipsePerimeter(0, 0), 0.0f);
    // The formula's constants pinned: values from data/geometry_reference.py.
    EXPECT_FLOAT_EQ(EllipsePerimeter(100, 46), 236.2419891357422f);
    EXPECT_FLOAT_EQ(EllipsePerimeter(200, 20), 407.4919128417969f);
    EXPECT_FLOAT_EQ(EllipsePerimeter(7, 60), 122.77981567382812f);
    // Within 0.5 % of the exact perimeter 4 a E(e), integrated numerically
    // (semi-axes a, b).
    struct Case {
        float a, b;
        double exact;
    };
    const Case cases[] = {{50, 23, 237.2489702083398},
                          {100, 46, 474.4979404166796},
                          {100, 10, 406.3974180100907},
                          {100, 80, 567.2333577794866},
                          {30, 1, 120.2859357453978},
                          {7, 5, 37.9613689347645}};
    for (const Case& c : cases) {
        const double p = EllipsePerimeter(2 * c.a, 2 * c.b);
        EXPECT_LT(std::fabs(p - c.exact) / c.exact, 0.005) << c.a << " x " << c.b << ": " << p;
    }
}

TEST(LEllipseTest, OutlineOfTheExampleEllipse)
{
    LEllipse e(L2DLine(0, 0, 20, 0), 5);
    LPointList outline;
    outline.Add(LPoint(7, 7));
    e.Outline(outline, 1);
    const std::vector<LPoint> points = Points(outline);
    ASSERT_GT(points.size(), 8u);
    EXPECT_EQ(points.front(), LPoint(10, 4));
    EXPECT_EQ(points.back(), points.front());
    // The first quarter ends at the end of the major axis; its reflection
    // through the centre, one pixel up and left, ends the third quarter.
    const auto end = std::find(points.begin(), points.end(), LPoint(20, 0));
    ASSERT_NE(end, points.end());
    const auto reflected = std::find(points.begin(), points.end(), LPoint(-1, -1));
    ASSERT_NE(reflected, points.end());
    EXPECT_LT(end, reflected);
    // The reflection's -1 makes the outline span x -1 .. 20 and y -5 .. 4.
    const auto [minX, maxX] =
        std::minmax_element(points.begin(), points.end(), [](const LPoint& a, const LPoint& b) { return a.x < b.x; });
    const auto [minY, maxY] =
        std::minmax_element(points.begin(), points.end(), [](const LPoint& a, const LPoint& b) { return a.y < b.y; });
    EXPECT_EQ(minX->x, -1);
    EXPECT_EQ(maxX->x, 20);
    EXPECT_EQ(minY->y, -5);
    EXPECT_EQ(maxY->y, 4);

    // The whole outline, and the outline thinned to every third point, whose
    // second quarter takes every third recorded angle: (19, 0) .. (14, -4).
    // Both from data/geometry_reference.py.
    EXPECT_EQ(
        points,
        (std::vector<LPoint>{{10, 4},  {11, 4},  {12, 4},  {13, 4},  {14, 4},  {15, 4},  {16, 3},  {17, 3},  {18, 2},
                             {19, 2},  {19, 1},  {19, 0},  {20, 0},  {19, 0},  {19, 0},  {19, -1}, {19, -1}, {19, -2},
                             {18, -2}, {17, -3}, {17, -3}, {15, -4}, {14, -4}, {13, -4}, {11, -4}, {9, -5},  {8, -5},
                             {7, -5},  {6, -5},  {5, -5},  {4, -5},  {3, -4},  {2, -4},  {1, -3},  {0, -3},  {0, -2},
                             {0, -1},  {-1, -1}, {0, -1},  {0, -1},  {0, 0},   {0, 0},   {0, 1},   {1, 1},   {2, 2},
                             {2, 2},   {4, 3},   {5, 3},   {6, 3},   {8, 3},   {10, 4}}));
    LPointList thinned;
    e.Outline(thinned, 3);
    EXPECT_EQ(Points(thinned),
              (std::vector<LPoint>{{10, 4},
                                   {13, 4},
                                   {16, 3},
                                   {19, 2},
                                   {20, 0},
                                   {19, 0},
                                   {19, -1},
                                   {17, -3},
                                   {14, -4},
                                   {9, -5},
                                   {6, -5},
                                   {3, -4},
                                   {0, -3},
                                   {-1, -1},
                                   {0, -1},
                                   {0, 0},
                                   {2, 2},
                                   {5, 3},
                                   {10, 4}}));
    // A step below 1 counts as 1.
    LPointList zeroStep;
    e.Outline(zeroStep, 0);
    EXPECT_TRUE(zeroStep == outline);
}

TEST(LEllipseTest, CentreOfNegativeCoordinates)
{
    // The centre of (-20, -10) .. (-2, -10) is (-11, -10), not one pixel
    // toward zero. The first point lies about half a pixel right of the
    // centre, 3 below it, and truncates toward zero: (-10, -7).
    LEllipse left(L2DLine(-20, -10, -2, -10), 3);
    LPointList outline;
    left.Outline(outline, 1);
    EXPECT_EQ(outline[0], LPoint(-10, -7));
    // An odd negative sum, -23, halves down to -12: the first point lies
    // just right of x = -12 and truncates to -11 (halving towards zero would
    // give -10). From data/geometry_reference.py.
    LEllipse odd(L2DLine(-21, -10, -2, -10), 3);
    odd.Outline(outline, 1);
    ASSERT_EQ(outline.GetCount(), 51u);
    EXPECT_EQ(Points(outline).front(), LPoint(-11, -7));
    EXPECT_EQ(outline[1], LPoint(-10, -7));
    EXPECT_EQ(outline[3], LPoint(-8, -7));
    // The same shape on the positive side, centre (11, 10): 11.5 and 12.99
    // truncate to (11, 12).
    LEllipse right(L2DLine(2, 10, 20, 10), 3);
    right.Outline(outline, 1);
    EXPECT_EQ(outline[0], LPoint(11, 12));
}

TEST(LEllipseTest, CacheRules)
{
    LEllipse e(L2DLine(0, 0, 20, 0), 5);
    EXPECT_NEAR(e.Area(), 50 * kPi, 1e-3);
    const float uncachedPerimeter = e.Perimeter();
    LPointList outline;
    e.Outline(outline, 1);
    EXPECT_NEAR(e.Area(), 50 * kPi, 1e-3);
    EXPECT_EQ(e.Perimeter(), uncachedPerimeter);

    // An odd axis length gives the same area before and after the cache.
    LEllipse odd(L2DLine(0, 0, 21, 0), 4);
    const float before = odd.Area();
    odd.Outline(outline, 1);
    EXPECT_EQ(odd.Area(), before);

    // A changed semi-minor axis computes afresh; moving keeps the cache.
    e.semiMinor = 8;
    EXPECT_FLOAT_EQ(e.Perimeter(), EllipsePerimeter(20, 16));
    e.Outline(outline, 1);
    const float cached = e.Perimeter();
    e.Offset(100, -50);
    EXPECT_EQ(e.Perimeter(), cached);
    e.Offset(LPoint(-100, 50));
    EXPECT_EQ(e.axis, L2DLine(0, 0, 20, 0));

    LEllipse copy = e;
    EXPECT_TRUE(copy == e);
    copy.semiMinor = 9;
    EXPECT_TRUE(copy != e);
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.semiMinor, 0);
}

TEST(LEllipseTest, ZeroLengthAxis)
{
    LEllipse e(L2DLine(3, 3, 3, 3), 4);
    EXPECT_NEAR(e.Area(), 0.4 * kPi, 1e-5);
    EXPECT_FLOAT_EQ(e.Perimeter(), EllipsePerimeter(0, 8));
    LEllipse flat(L2DLine(3, 3, 3, 3), 0);
    LPointList outline;
    outline.Add(LPoint(1, 1));
    flat.Outline(outline, 1);
    EXPECT_TRUE(outline.IsEmpty());
    EXPECT_FLOAT_EQ(flat.Perimeter(), 0.4f);  // the cached 4 a with a = 0.1
}

TEST(LEllipseTest, HugeEllipseGivesAnEmptyOutline)
{
    LEllipse e(L2DLine(0, 0, 2000000000, 0), 1000000000);
    LPointList outline;
    outline.Add(LPoint(1, 1));
    e.Outline(outline, 1);
    EXPECT_TRUE(outline.IsEmpty());
}

}  // namespace
