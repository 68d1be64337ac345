#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "lib/base/geometry/LPointList.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

using geometry_test::List;
using geometry_test::Points;

// Expected curves: the same tridiagonal system solved in rational
// arithmetic, evaluated exactly at every whole x and truncated toward zero.
// Where the exact value is itself whole (at the control points) single
// precision may land just below it, so there the result may be one less.
TEST(CurvesAndClippingTest, NaturalCubicSplineMatchesExactReference)
{
    struct Case {
        std::vector<LPoint> points;
        std::vector<LPoint> curve;
        std::vector<int> wholeAt = {};
    };
    const Case cases[] = {
        {{{0, 0}, {10, 10}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
        {{{0, 0}, {5, 10}, {10, 0}},
         {{0, 0}, {1, 2}, {2, 5}, {3, 7}, {4, 9}, {5, 10}, {6, 9}, {7, 7}, {8, 5}, {9, 2}, {10, 0}}},
        {{{10, 0}, {5, 10}, {0, 0}},
         {{10, 0}, {9, 2}, {8, 5}, {7, 7}, {6, 9}, {5, 10}, {4, 9}, {3, 7}, {2, 5}, {1, 2}, {0, 0}}},
        {{{0, 0}, {7, 13}, {15, 4}, {22, -9}, {30, 5}},
         {{0, 0},   {1, 2},   {2, 4},   {3, 7},   {4, 9},   {5, 10},  {6, 12}, {7, 13},  {8, 13},  {9, 13},  {10, 12},
          {11, 11}, {12, 9},  {13, 8},  {14, 6},  {15, 4},  {16, 1},  {17, 0}, {18, -3}, {19, -5}, {20, -7}, {21, -8},
          {22, -9}, {23, -8}, {24, -8}, {25, -6}, {26, -5}, {27, -2}, {28, 0}, {29, 2},  {30, 5}},
         {7, 15, 22}},
        // A repeated x is left out: the curve is that of the other points.
        {{{0, 0}, {5, 10}, {5, 40}, {10, 0}},
         {{0, 0}, {1, 2}, {2, 5}, {3, 7}, {4, 9}, {5, 10}, {6, 9}, {7, 7}, {8, 5}, {9, 2}, {10, 0}}},
        {{{4, 7}}, {{4, 7}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        LPointList curve = List({{99, 99}});
        List(c.points).NaturalCubicSpline(curve);
        ASSERT_EQ(curve.GetCount(), c.curve.size()) << testing::PrintToString(c.points);
        for (std::size_t i = 0; i < c.curve.size(); ++i) {
            const LPoint& expected = c.curve[i];
            const bool whole = std::find(c.wholeAt.begin(), c.wholeAt.end(), expected.x) != c.wholeAt.end();
            EXPECT_EQ(curve[i].x, expected.x) << i;
            if (whole) {
                EXPECT_TRUE(curve[i].y == expected.y || curve[i].y == expected.y + (expected.y > 0 ? -1 : 1))
                    << "x " << expected.x << ": " << curve[i].y;
            } else {
                EXPECT_EQ(curve[i].y, expected.y) << "x " << expected.x;
            }
        }
    }
    // x going back to an earlier value divides by zero; such values are no
    // points of the curve, and nothing else goes wrong.
    LPointList curve;
    List({{0, 0}, {5, 10}, {0, 3}, {8, 8}}).NaturalCubicSpline(curve);
    ASSERT_FALSE(curve.IsEmpty());
    EXPECT_EQ(curve[curve.GetCount() - 1], LPoint(8, 8));
}

TEST(CurvesAndClippingTest, Smooth)
{
    LPointList curve = List({{-1, -1}});
    List({{0, 0}, {100, 50}, {200, 0}}).Smooth(curve);
    ASSERT_EQ(curve.GetCount(), 201u);
    EXPECT_EQ(curve[0], LPoint(-1, -1));  // appended, not cleared
    EXPECT_EQ(curve[100], LPoint(100, 50));
    EXPECT_EQ(curve[200], LPoint(200, 0));

    curve.Clear();
    const LPointList four = List({{0, 0}, {30, 40}, {70, 40}, {90, -10}});
    four.Smooth(curve);
    ASSERT_EQ(curve.GetCount(), 300u);
    for (std::size_t segment = 0; segment < 3; ++segment) {
        EXPECT_EQ(curve[segment * 100 + 99], four[segment + 1]) << segment;
    }
    // Points inside the segments, where each weight counts: the first
    // segment (A = B), a middle one and the last (D the phantom point).
    // Values from data/geometry_reference.py.
    curve.Clear();
    List({{0, 0}, {40, 10}, {50, 60}, {10, 90}}).Smooth(curve);
    ASSERT_EQ(curve.GetCount(), 300u);
    const std::pair<std::size_t, LPoint> inner[] = {
        {0, {0, 0}}, {36, {13, 0}}, {49, {19, 0}}, {149, {52, 33}}, {262, {29, 79}}, {299, {10, 90}}};
    for (const auto& [index, point] : inner) {
        EXPECT_EQ(curve[index], point) << index;
    }
    // A straight polyline stays on its line.
    curve.Clear();
    List({{0, 0}, {10, 0}, {20, 0}, {30, 0}}).Smooth(curve);
    for (const LPoint& p : curve) {
        EXPECT_EQ(p.y, 0);
    }

    LPointList untouched = List({{5, 5}});
    EXPECT_THROW(List({{0, 0}, {10, 10}}).Smooth(untouched), std::out_of_range);
    EXPECT_THROW(LPointList().Smooth(untouched), std::out_of_range);
    EXPECT_EQ(Points(untouched), (std::vector<LPoint>{{5, 5}}));
}

TEST(CurvesAndClippingTest, ClipToRect)
{
    const LRect rect(0, 0, 100, 100);
    struct Case {
        const char* what;
        std::vector<LPoint> polygon;
        std::vector<LPoint> clipped;
    };
    const Case cases[] = {
        {"inside", {{10, 10}, {50, 10}, {30, 40}, {10, 10}}, {{10, 10}, {50, 10}, {30, 40}}},
        {"outside", {{200, 10}, {250, 10}, {230, 40}}, {}},
        // Inside points and the two crossings of the right side, in polygon
        // order; the enclosed corner is not added.
        {"crossing one side", {{50, 20}, {150, 20}, {50, 80}}, {{50, 20}, {100, 20}, {100, 50}, {50, 80}}},
        {"fewer than two points", {{5, 5}, {5, 5}}, {}},
    };
    for (const Case& c : cases) {
        LPointList clipped = List({{1, 1}});
        List(c.polygon).ClipToRect(rect, clipped);
        EXPECT_EQ(Points(clipped), c.clipped) << c.what;
    }
}

}  // namespace
