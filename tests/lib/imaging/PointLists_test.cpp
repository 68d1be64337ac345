#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "lib/imaging/LPlane.h"
#include "lib/base/geometry/LPointList.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

using geometry_test::Edges;
using geometry_test::List;
using geometry_test::Points;

TEST(PointListsTest, EqualityOffsetAndScale)
{
    LPointList a = List({{-3, 5}, {7, -8}});
    EXPECT_TRUE(a == List({{-3, 5}, {7, -8}}));
    EXPECT_TRUE(a != List({{7, -8}, {-3, 5}}));
    EXPECT_TRUE(a != List({{-3, 5}}));
    EXPECT_TRUE(LPointList() == LPointList());

    a.Offset(10, -10);
    EXPECT_EQ(Points(a), (std::vector<LPoint>{{7, -5}, {17, -18}}));
    a.Offset(LPoint(-10, 10));
    // Scale rounds half up, so 1.0 is the identity for negative coordinates
    // too.
    a.Scale(1.0f);
    EXPECT_EQ(Points(a), (std::vector<LPoint>{{-3, 5}, {7, -8}}));
    a.Scale(0.5f);
    EXPECT_EQ(Points(a), (std::vector<LPoint>{{-1, 3}, {4, -4}}));
    a.InverseScale(0.5f);
    EXPECT_EQ(Points(a), (std::vector<LPoint>{{-2, 6}, {8, -8}}));
    a.InverseScale(0.0f);
    EXPECT_EQ(Points(a), (std::vector<LPoint>{{-2, 6}, {8, -8}}));
}

TEST(PointListsTest, LengthAndPerimeter)
{
    EXPECT_FLOAT_EQ(List({{0, 0}, {3, 4}}).Perimeter(), 10.0f);
    EXPECT_FLOAT_EQ(List({{0, 0}, {3, 4}}).Length(), 5.0f);
    EXPECT_FLOAT_EQ(List({{2, 2}}).Perimeter(), 0.0f);
    EXPECT_FLOAT_EQ(List({{0, 0}, {0, 10}, {10, 10}}).Length(), 20.0f);
    EXPECT_FLOAT_EQ(LPointList().Length(), 0.0f);
    EXPECT_THROW(LPointList().Perimeter(), std::out_of_range);
}

// Expected degrees: the angle at the middle point, rounded half up.
TEST(PointListsTest, ThreePointAngle)
{
    struct Case {
        std::vector<LPoint> points;
        int degrees;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, 90},
        {{{0, 0}, {10, 0}, {20, 10}}, 135},
        {{{0, 0}, {1, 1}, {2, 2}}, 180},  // straight: the cosine rounds below -1
        {{{0, 0}, {1, 4}, {2, 8}}, 180},
        {{{0, 0}, {10, 0}, {0, 1}}, 6},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0},
        {{{0, 0}, {0, 0}, {5, 5}}, 0},
        {{{0, 0}, {10, 0}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(List(c.points).ThreePointAngle(), c.degrees) << testing::PrintToString(c.points);
    }
    // Every straight angle through the origin within a small box.
    for (int x = -12; x <= 12; ++x) {
        for (int y = -12; y <= 12; ++y) {
            if (x != 0 || y != 0) {
                EXPECT_EQ(List({{-x, -y}, {0, 0}, {2 * x, 2 * y}}).ThreePointAngle(), 180) << x << ", " << y;
            }
        }
    }
}

TEST(PointListsTest, HitTestAndBoundingRect)
{
    const LPointList polyline = List({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_TRUE(polyline.HitTest(LPoint(5, 1), 1));
    EXPECT_TRUE(polyline.HitTest(LPoint(11, 7), 1));
    EXPECT_FALSE(polyline.HitTest(LPoint(5, 5), 1));  // the closing edge is not tested
    EXPECT_FALSE(List({{3, 3}}).HitTest(LPoint(3, 3), 5));
    EXPECT_THROW(LPointList().HitTest(LPoint(0, 0), 1), std::out_of_range);

    LRect box(1, 2, 3, 4);
    LPointList().BoundingRect(box);
    EXPECT_EQ(Edges(box), (std::array<int, 4>{1, 2, 3, 4}));
    List({{5, -2}, {-7, 9}, {0, 0}}).BoundingRect(box);
    EXPECT_EQ(Edges(box), (std::array<int, 4>{-7, -2, 5, 9}));
}

TEST(PointListsTest, OrderAroundCentroid)
{
    LPointList list = List({{0, 0}, {-1, -1}, {10, 10}, {0, 0}, {10, 0}, {0, 10}});
    list.OrderAroundCentroid();
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{10, 10}, {0, 10}, {0, 0}, {10, 0}}));

    // Two points on one ray from the centre (0, 0) have equal angles; the
    // exchange sort leaves them in the order its swaps give: keys 240, 90,
    // 90', 23 end as 23, 90', 90, 240.
    list = List({{-7, -12}, {0, 3}, {0, 6}, {7, 3}});
    list.OrderAroundCentroid();
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{7, 3}, {0, 6}, {0, 3}, {-7, -12}}));

    // Fewer than three distinct points keep their order.
    list = List({{5, 5}, {-1, -1}, {1, 1}, {5, 5}});
    list.OrderAroundCentroid();
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{5, 5}, {1, 1}}));
    list = List({{-1, -1}});
    list.OrderAroundCentroid();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(PointListsTest, SetRotatedRect)
{
    LPointList list = List({{9, 9}});
    list.SetRotatedRect(10, 20, 30, 10, 0.0f);
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{10, 20}, {40, 20}, {40, 30}, {10, 30}}));
    list.SetRotatedRect(10, 20, 30, 10, 1.5707964f);
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{10, 20}, {10, 50}, {0, 50}, {0, 20}}));
    list.SetRotatedRect(-10, -10, 10, 10, 3.1415927f);
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{-10, -10}, {-20, -10}, {-20, -20}, {-10, -20}}));
}

TEST(PointListsTest, SlabPolygon)
{
    LPointList list;
    ASSERT_TRUE(list.SlabPolygon(LSize(100, 50), LPlane(1, 0, 0, -20), LPlane(1, 0, 0, -40)));
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{40, 50}, {20, 50}, {20, 0}, {40, 0}}));
    // Horizontal lines y = 10 and y = 30.
    ASSERT_TRUE(list.SlabPolygon(LSize(100, 50), LPlane(0, 2, 0, -20), LPlane(0, 0, 0, -60)));
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{100, 30}, {0, 30}, {0, 10}, {100, 10}}));
    // Both lines left of the extent, or no line at all.
    EXPECT_FALSE(list.SlabPolygon(LSize(100, 50), LPlane(1, 0, 0, 10), LPlane(1, 0, 0, 20)));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.SlabPolygon(LSize(100, 50), LPlane(0, 0, 1, 10), LPlane(0, 0, 1, 20)));

    // The oblique strip 30.5 <= x + y <= 60.5 with the corner (0, 50)
    // between the lines: the exact vertices of the strip clipped to the
    // extent are (30.5, 0), (60.5, 0), (10.5, 50), (0, 50), (0, 30.5),
    // truncated, ordered by angle around their centre.
    ASSERT_TRUE(list.SlabPolygon(LSize(100, 50), LPlane(1, 1, 0, -30.5f), LPlane(0, 0, 0, -60.5f)));
    EXPECT_EQ(Points(list), (std::vector<LPoint>{{10, 50}, {0, 50}, {0, 30}, {30, 0}, {60, 0}}));
}

}  // namespace
