/*
 * Tests the integer 3-D point and box types, plane construction and normalisation, the
 * line-against-box slab test, the infinite-line rectangle test of L2DLine, and
 * LPointList::BoxPlaneSection. BoxPlaneSection writes a box's eight projected corners and then the
 * polygon where a plane cuts the box. Expected values come from hand arithmetic or from the
 * independent computations the comments name. The Section helper runs BoxPlaneSection on a fixed
 * 100 x 80 x 40 box and checks the corners against kCorners, so the section tests compare only the
 * appended polygon.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <cmath>
#include <vector>

#include "lib/imaging/L3DBox.h"
#include "lib/imaging/L3DIntBox.h"
#include "lib/imaging/L3DIntPoint.h"
#include "lib/imaging/LPlane.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

using geometry_test::Points;

// Checks each component separately, so a failure points at the one that differs.
void ExpectPoint(const L3DIntPoint& p, int x, int y, int z)
{
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

TEST(VolumeGeometryTest, IntPointArithmetic)
{
    const L3DIntPoint a(7, -9, 12);
    const L3DIntPoint b(2, 4, -5);
    // Operators work component by component: a * b is (7 * 2, -9 * 4, 12 * -5) = (14, -36, -60).
    ExpectPoint(a + b, 9, -5, 7);
    ExpectPoint(a - b, 5, -13, 17);
    ExpectPoint(a * b, 14, -36, -60);
    ExpectPoint(a * 3, 21, -27, 36);
    // 7 / 2 = 3, -9 / 4 = -2 rather than -3, and 12 / -5 = -2.
    ExpectPoint(a / b, 3, -2, -2);  // toward zero
    ExpectPoint(a / 2, 3, -4, 6);
    // A point on the right gives each component its own shift count: x by 1, y by 2, z by 0.
    ExpectPoint(a << L3DIntPoint(1, 2, 0), 14, -36, 12);
    ExpectPoint(a << 4, 112, -144, 192);
    ExpectPoint(a >> L3DIntPoint(1, 1, 2), 3, -5, 3);  // arithmetic: -9 >> 1 is -5
    ExpectPoint(a >> 1, 3, -5, 6);
    // Sums and shifts wrap like 32-bit registers instead of overflowing.
    ExpectPoint(L3DIntPoint(INT_MAX, INT_MIN, -1) + L3DIntPoint(1, -1, 0), INT_MIN, INT_MAX, -1);
    // -1 << 31 and 1 << 31 both give INT_MIN, and 0x40000000 << 31 keeps no bits within 32 and
    // gives 0.
    ExpectPoint(L3DIntPoint(-1, 0x40000000, 1) << 31, INT_MIN, 0, INT_MIN);

    // A default-constructed point is zero.
    L3DIntPoint p;
    EXPECT_TRUE(p.IsZero());
    p.Set(0, 0, 1);
    EXPECT_FALSE(p.IsZero());
    EXPECT_TRUE(p == L3DIntPoint(0, 0, 1));
    EXPECT_TRUE(p != L3DIntPoint(0, 1, 1));
    p.Clear();
    EXPECT_TRUE(p.IsZero());

    // Box equality compares both corners, so changing one coordinate of the second corner breaks
    // it.
    L3DIntBox box(L3DIntPoint(1, 2, 3), L3DIntPoint(4, 5, 6));
    EXPECT_FALSE(box.IsZero());
    EXPECT_TRUE(box == L3DIntBox(L3DIntPoint(1, 2, 3), L3DIntPoint(4, 5, 6)));
    EXPECT_TRUE(box != L3DIntBox(L3DIntPoint(1, 2, 3), L3DIntPoint(4, 5, 7)));
    box.Clear();
    EXPECT_TRUE(box.IsZero());
}

// Expected coefficients: the cross product w x u, the snapping of components
// below 0.017 and the renormalisation, evaluated independently in single
// precision.
TEST(VolumeGeometryTest, PlaneFromPoints)
{
    struct Case {
        L3DIntPoint p1, p2, p3;
        float a, b, c, d;
    };
    // In the second case, u = p2 - p1 = (10, 0, 3) and w = p3 - p1 = (0, 10, 5), so w x u = (30,
    // 50, -100), of length about 115.76. That gives (0.2592, 0.4319, -0.8639), and d = -(3a + 4b +
    // 5c), about 1.8141, puts p1 on the plane. In the third case, w x u = (100, 0, -10000); its a
    // of about 0.01 snaps to 0, leaving (0, 0, -1). The fifth case gives (50, 50, 0) and d = -3a.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0f, 0.0f, -1.0f, 0.0f},
        {{3, 4, 5}, {13, 4, 8}, {3, 14, 10}, 0.259160519f, 0.431934208f, -0.863868415f, 1.81412363f},
        {{0, 0, 0}, {100, 0, 1}, {0, 100, 0}, 0.0f, 0.0f, -1.0f, 0.0f},  // a = 0.01 snaps
        {{5, 5, 5}, {105, 5, 6}, {5, 7, 105}, 0.0f, 0.999800086f, -0.0199960005f, -4.89902067f},
        {{1, 2, 3}, {7, -4, 11}, {-6, 9, 2}, 0.707106769f, 0.707106769f, 0.0f, -2.12132025f},
        // No plane: equal, partly equal and collinear points.
        {{4, 5, 6}, {4, 5, 6}, {4, 5, 6}, 0.0f, 0.0f, 0.0f, 0.0f},
        {{4, 5, 6}, {4, 5, 6}, {9, 0, 0}, 0.0f, 0.0f, 0.0f, 0.0f},
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0.0f, 0.0f, 0.0f, 0.0f},
        {{0, 0, 0}, {3, -6, 9}, {-1, 2, -3}, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The plane is seeded with 9s, so the degenerate cases show that FromPoints writes zeros
        // rather than leaving the plane as it was.
        LPlane plane(9.0f, 9.0f, 9.0f, 9.0f);
        plane.FromPoints(c.p1, c.p2, c.p3);
        EXPECT_NEAR(plane.a, c.a, 1e-6) << c.p2.x << ", " << c.p2.y << ", " << c.p2.z;
        EXPECT_NEAR(plane.b, c.b, 1e-6) << c.p2.x << ", " << c.p2.y << ", " << c.p2.z;
        EXPECT_NEAR(plane.c, c.c, 1e-6) << c.p2.x << ", " << c.p2.y << ", " << c.p2.z;
        EXPECT_NEAR(plane.d, c.d, 1e-5) << c.p2.x << ", " << c.p2.y << ", " << c.p2.z;
    }
}

TEST(VolumeGeometryTest, PlaneNormalize)
{
    // (3, 4) has length 5, so every coefficient is divided by 5: b = 0.6, c = 0.8 and d = 10 / 5 =
    // 2.
    LPlane plane(0.0f, 3.0f, 4.0f, 10.0f);
    plane.Normalize();
    EXPECT_FLOAT_EQ(plane.b, 0.6f);
    EXPECT_FLOAT_EQ(plane.c, 0.8f);
    EXPECT_FLOAT_EQ(plane.d, 2.0f);
    // A normal only 1e-7 long is left untouched, d included.
    LPlane tiny(1e-7f, 0.0f, 0.0f, 5.0f);
    tiny.Normalize();
    EXPECT_EQ(tiny.a, 1e-7f);
    EXPECT_EQ(tiny.d, 5.0f);
}

// Lines against the box (-2, -1, 0) .. (3, 4, 5): a random sample with exact
// slab-test results computed independently in rational arithmetic, plus
// lines parallel to the axes inside and outside the slabs.
TEST(VolumeGeometryTest, LineBoxTestMatchesSlabReference)
{
    struct Case {
        L3DPoint origin, direction;
        bool result;
        float tNear;
        int nearAxis;
        float tFar;
        int farAxis;
    };
    // tNear and tFar are the parameters t at which origin + t * direction enters and leaves the
    // box; the axes (0 x, 1 y, 2 z) name the slab that sets each. In the first case y = 6.5 + t
    // meets the y slab over -7.5 to -2.5, and z = 6.75 + 2t meets the z slab over -3.375 to
    // -0.875. The near end is the largest entry (-3.375 on z) and the far end the smallest exit
    // (-2.5 on y). Negative t is accepted, so this tests a whole line, not a ray.
    const Case cases[] = {
        {{-1.5, 6.5, 6.75}, {0, 1, 2}, true, -3.375f, 2, -2.5f, 1},
        {{-4, 3, 3.25}, {0, 0, 5}, false, 0, 0, 0, 0},
        {{-1.5, 3.75, 3}, {2, -3, 0}, true, -0.0833333333f, 1, 1.58333333f, 1},
        {{6.75, 0, 5.75}, {1, -2, 2}, false, 0, 0, 0, 0},
        {{-3, 4.5, 6.25}, {-2, 0, -1}, false, 0, 0, 0, 0},
        {{1, 1.25, -3}, {2, 0, -1}, false, 0, 0, 0, 0},
        {{6.5, 5.5, -1.75}, {-3, 2, 2}, false, 0, 0, 0, 0},
        {{4.75, 0.25, -1}, {0, -3, 1}, false, 0, 0, 0, 0},
        {{6.25, -1.75, 1}, {-3, -1, 1}, false, 0, 0, 0, 0},
        {{-0.25, -2.75, 6}, {1, 2, -2}, true, 0.875f, 1, 3.0f, 2},
        {{6.25, 4.5, 6.25}, {-1, 3, -1}, false, 0, 0, 0, 0},
        {{0.75, 2.25, -3}, {-3, -2, -2}, false, 0, 0, 0, 0},
        {{0, -1.25, 5}, {3, -2, -1}, false, 0, 0, 0, 0},
        {{1.75, -3.5, -3.25}, {-3, -2, -3}, false, 0, 0, 0, 0},
        {{3, -2.75, -3.5}, {0, -2, 3}, false, 0, 0, 0, 0},
        {{2, 4.5, 3.75}, {5, 3, 3}, true, -0.8f, 0, -0.166666667f, 1},
        {{1.25, -3, 5.25}, {0, 2, 5}, false, 0, 0, 0, 0},
        {{-4, 7, 6.25}, {3, 3, 3}, false, 0, 0, 0, 0},
        {{0.5, 0.25, 3}, {3, -2, -2}, true, -0.833333333f, 0, 0.625f, 1},
        {{-4, 2.25, -3.75}, {-3, -3, 0}, false, 0, 0, 0, 0},
        {{-1.5, -0.5, -2}, {5, -1, -3}, false, 0, 0, 0, 0},
        {{-0.25, -3.75, 4.75}, {-3, 0, 1}, false, 0, 0, 0, 0},
        {{1.25, 0.75, -2.5}, {1, 0, 1}, false, 0, 0, 0, 0},
        {{4, -2.75, 5.5}, {5, -3, 5}, true, -1.1f, 2, -0.583333333f, 1},
        {{0.75, 0, 6.75}, {-3, -3, 3}, true, -0.75f, 0, -0.583333333f, 2},
        {{2.5, 6.5, -1.75}, {-2, 0, -1}, false, 0, 0, 0, 0},
        {{4.25, -1.75, -1.25}, {1, -3, -2}, true, -1.91666667f, 1, -1.25f, 0},
        {{0.5, -0.5, 6.25}, {1, -1, 0}, false, 0, 0, 0, 0},
        {{0.75, 6, 5.5}, {-1, 2, -3}, false, 0, 0, 0, 0},
        {{-3, -1, -0.75}, {3, -3, -2}, false, 0, 0, 0, 0},
        {{3.25, 7, -1.75}, {0, 1, 1}, false, 0, 0, 0, 0},
        {{-1, -0.5, -4}, {-1, 2, 2}, false, 0, 0, 0, 0},
        {{3.5, 6.75, 5.75}, {-1, -2, 2}, false, 0, 0, 0, 0},
        {{-0.25, 0.5, 3.5}, {5, 2, 0}, true, -0.35f, 0, 0.65f, 0},
        {{-0.25, 1.5, 6}, {2, -1, -2}, true, 0.5f, 2, 1.625f, 0},
        {{-0.5, 4, 2.25}, {-2, 0, 0}, true, -1.75f, 0, 0.75f, 0},
        // Parallel to x and y, inside both slabs: only z limits the line.
        {{0, 1, 2}, {0, 0, 1}, true, -2.0f, 2, 3.0f, 2},
        // Parallel to x and z inside: y limits it.
        {{0, 1, 2}, {0, 1, 0}, true, -2.0f, 1, 3.0f, 1},
        // Parallel to every axis but x.
        {{9, 1, 2}, {-1, 0, 0}, true, 6.0f, 0, 11.0f, 0},
        // Parallel to x outside its slab, and parallel to z outside its slab.
        {{5, 1, 2}, {0, 1, 0}, false, 0, 0, 0, 0},
        {{0, 1, 7}, {1, 1, 0}, false, 0, 0, 0, 0},
    };
    const L3DBox box(L3DPoint(-2, -1, 0), L3DPoint(3, 4, 5));
    for (const Case& c : cases) {
        // The outputs are seeded so that a success leaving them unwritten shows up as a mismatch.
        float tNear = 0;
        float tFar = 0;
        int nearAxis = 9;
        int farAxis = 9;
        const bool result = box.LineBoxTest(c.origin, c.direction, tNear, nearAxis, tFar, farAxis);
        const auto where = [&c] {
            char text[160];
            std::snprintf(text,
                          sizeof text,
                          "origin (%g, %g, %g) direction (%g, %g, %g)",
                          c.origin.x,
                          c.origin.y,
                          c.origin.z,
                          c.direction.x,
                          c.direction.y,
                          c.direction.z);
            return std::string(text);
        };
        ASSERT_EQ(result, c.result) << where();
        if (c.result) {
            EXPECT_NEAR(tNear, c.tNear, 1e-5) << where();
            EXPECT_NEAR(tFar, c.tFar, 1e-5) << where();
            EXPECT_EQ(nearAxis, c.nearAxis) << where();
            EXPECT_EQ(farAxis, c.farAxis) << where();
        }
    }
    // A line parallel to x and to every other axis keeps the unbounded ends.
    float tNear = 0;
    float tFar = 0;
    int nearAxis = 9;
    int farAxis = 9;
    // A zero direction is parallel to every slab and the origin lies inside all three. The result
    // is therefore true, with tNear and tFar at minus and plus the largest float and both axes -1.
    ASSERT_TRUE(box.LineBoxTest(L3DPoint(0, 0, 1), L3DPoint(0, 0, 0), tNear, nearAxis, tFar, farAxis));
    EXPECT_EQ(tNear, -3.4028235e38f);
    EXPECT_EQ(tFar, 3.4028235e38f);
    EXPECT_EQ(nearAxis, -1);
    EXPECT_EQ(farAxis, -1);
}

TEST(VolumeGeometryTest, CrossesRectTestsTheInfiniteLine)
{
    // LRect(10, 10, 20, 20) spans 10 to 20 in both axes. The last check shows that edges given in
    // reverse order work the same.
    const LRect rect(10, 10, 20, 20);
    EXPECT_TRUE(L2DLine(0, 0, 1, 1).CrossesRect(rect));                   // far short of it, but its line crosses
    EXPECT_TRUE(L2DLine(0, 15, -5, 15).CrossesRect(rect));                // pointing away
    EXPECT_FALSE(L2DLine(0, 0, 1, 0).CrossesRect(rect));                  // parallel beside it
    // The line from (0, 30) to (30, 25) falls 1 in y for every 6 in x. Across x = 10 to 20 it
    // stays between about 28.3 and 26.7, never reaching the rectangle's 20.
    EXPECT_FALSE(L2DLine(0, 30, 30, 25).CrossesRect(rect));               // passes below
    EXPECT_TRUE(L2DLine(15, 15, 15, 15).CrossesRect(rect));               // a point inside
    EXPECT_FALSE(L2DLine(5, 5, 5, 5).CrossesRect(rect));                  // a point outside
    EXPECT_TRUE(L2DLine(0, 0, 1, 1).CrossesRect(LRect(20, 20, 10, 10)));  // reversed edges
}

// The projected corners of a 100 x 80 x 40 box: first the z = 0 face as it stands, then the z = 40
// face shifted by (28, -28). The z = 20 case below shifts by (14, -14), half as far.
const std::vector<LPoint> kCorners = {{0, 0}, {0, 80}, {100, 80}, {100, 0}, {28, -28}, {28, 52}, {128, 52}, {128, -28}};

std::vector<LPoint> Section(const LPlane& plane)
{
    LPointList list;
    // The seeded (5, 5) must not appear, since the corners are expected first: BoxPlaneSection
    // replaces the list's contents.
    list.Add(LPoint(5, 5));
    list.BoxPlaneSection(L3DIntPoint(100, 80, 40), plane);
    std::vector<LPoint> points = Points(list);
    EXPECT_GE(points.size(), kCorners.size());
    EXPECT_EQ(std::vector<LPoint>(points.begin(), points.begin() + 8), kCorners);
    // Returns only what follows the eight corners, in the order BoxPlaneSection produced it.
    return std::vector<LPoint>(points.begin() + 8, points.end());
}

TEST(VolumeGeometryTest, BoxPlaneSectionBranches)
{
    struct Case {
        const char* what;
        LPlane plane;
        std::vector<LPoint> section;
    };
    // Planes beside or behind the box, and the default plane, leave only the corners. x = 50 cuts
    // a rectangle whose back pair is its front pair shifted by (28, -28), for example (50, 80) to
    // (78, 52). x + y + z = 110 crosses six faces and yields a hexagon.
    const Case cases[] = {
        {"zero plane", {}, {}},
        {"x = 50", {1, 0, 0, -50}, {{50, 0}, {50, 80}, {78, 52}, {78, -28}}},
        {"x = 150, beside the box", {1, 0, 0, -150}, {}},
        {"y = 30", {0, 1, 0, -30}, {{0, 30}, {100, 30}, {128, 2}, {28, 2}}},
        {"z = 20", {0, 0, 1, -20}, {{14, -14}, {14, 66}, {114, 66}, {114, -14}}},
        {"z = 50, behind the box", {0, 0, 1, -50}, {}},
        {"x + y = 60", {1, 1, 0, -60}, {{60, 0}, {0, 60}, {28, 32}, {88, -28}}},
        {"x + z = 60 (b = 0)", {1, 0, 1, -60}, {{60, 0}, {60, 80}, {48, 52}, {48, -28}}},
        {"y + z = 50 (a = 0)", {0, 1, 1, -50}, {{0, 50}, {100, 50}, {128, -18}, {28, -18}}},
        {"x + y + z = 110", {1, 1, 1, -110}, {{30, 80}, {21, 59}, {28, 42}, {98, -28}, {107, -7}, {100, 10}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Section(c.plane), c.section) << c.what;
    }
}

// The centre of the section is the mean of the first four crossings, with
// missing ones counted as (0, 0), and equal angles keep the order of the
// exchange sort: a stable sort, or the mean of all crossings, order these
// differently. From data/geometry_reference.py.
TEST(VolumeGeometryTest, BoxPlaneSectionCentreAndOrder)
{
    EXPECT_EQ(Section(LPlane(-3.0f, -0.5f, -1.5f, 5.0f)), (std::vector<LPoint>{{0, 10}, {1, 0}, {2, -2}}));
    EXPECT_EQ(Section(LPlane(-2.75f, 1.25f, -2.5f, 10.0f)),
              (std::vector<LPoint>{{28, 44}, {31, 52}, {40, 80}, {3, 0}, {2, -2}}));
}

// Degenerate and extreme planes clamp their crossings instead of
// overflowing: the corners come first, and nothing else goes wrong.
TEST(VolumeGeometryTest, BoxPlaneSectionOfExtremePlanes)
{
    // Coefficients of 1e30 and 3e38 push the crossings far outside int, NaN makes every comparison
    // false, and 1e-30 is a near-zero coefficient.
    const LPlane planes[] = {{1, 1, 1, 1e30f},
                             {1, 1, 1, -1e30f},
                             {0.5f, 0, 0.02f, 3e38f},
                             {NAN, NAN, NAN, NAN},
                             {0, 1e-30f, 1, -20},
                             {1, 0, 0, NAN}};
    for (const LPlane& plane : planes) {
        LPointList list;
        list.BoxPlaneSection(L3DIntPoint(100, 80, 40), plane);
        ASSERT_GE(list.GetCount(), 8u);
        EXPECT_EQ(std::vector<LPoint>(list.begin(), list.begin() + 8), kCorners);
    }
    LPointList huge;
    // Every side is INT_MAX long, so corners and crossings sit at the edge of int; only the count
    // is checked.
    huge.BoxPlaneSection(L3DIntPoint(INT_MAX, INT_MAX, INT_MAX), LPlane(1, 1, 1, -1e9f));
    EXPECT_GE(huge.GetCount(), 8u);

    // The points differ by 2^32 - 1 along two axes, so the cross product's components exceed the
    // signed 64-bit range; the plane must still come out finite.
    LPlane far;
    far.FromPoints(L3DIntPoint(INT_MIN, INT_MIN, INT_MIN),
                   L3DIntPoint(INT_MAX, INT_MIN, INT_MAX),
                   L3DIntPoint(INT_MIN, INT_MAX, INT_MAX));
    EXPECT_TRUE(std::isfinite(far.a) && std::isfinite(far.b) && std::isfinite(far.c) && std::isfinite(far.d));
}

// A unit normal (1, 1, 1) through the box's centre cuts a hexagon: the
// appended polygon is simple and convex, all turns in one direction.
TEST(VolumeGeometryTest, BoxPlaneSectionHexagonIsConvex)
{
    LPlane plane;
    // u = (10, -10, 0) and w = (0, -10, 10) give w x u = (100, 100, 100), and the first point,
    // (50, 40, 20), is the box's centre.
    plane.FromPoints(L3DIntPoint(50, 40, 20), L3DIntPoint(60, 30, 20), L3DIntPoint(50, 30, 30));
    const std::vector<LPoint> hexagon = Section(plane);
    ASSERT_EQ(hexagon.size(), 6u);
    int positive = 0;
    int negative = 0;
    // For each three consecutive vertices, wrapping at the end, the sign of the cross product of
    // the two edges gives the turn: positive one way, negative the other, zero when collinear.
    // long long keeps the products of differences from overflowing.
    for (std::size_t i = 0; i < hexagon.size(); ++i) {
        const LPoint& a = hexagon[i];
        const LPoint& b = hexagon[(i + 1) % hexagon.size()];
        const LPoint& c = hexagon[(i + 2) % hexagon.size()];
        const long long cross =
            static_cast<long long>(b.x - a.x) * (c.y - b.y) - static_cast<long long>(b.y - a.y) * (c.x - b.x);
        positive += cross > 0;
        negative += cross < 0;
    }
    EXPECT_TRUE((positive == 6 && negative == 0) || (negative == 6 && positive == 0))
        << positive << " left turns, " << negative << " right turns";
}

}  // namespace
