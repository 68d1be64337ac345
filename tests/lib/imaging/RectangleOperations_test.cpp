/*
 * Checks LRect's geometry: point and rectangle containment, intersection, the Combine modes,
 * normalizing, centre-based setters, scaling, border hit bands, aspect fitting, the inscribed
 * ellipse, the nearest-corner link, grid layout and FreeRects. Fixed cases compare exact edges
 * through Edges(). A random test paints pixels to show that FreeRects splits the container's
 * uncovered area into disjoint pieces. PtInRect counts the right and bottom edges as inside, while
 * the painting check reads rectangles as half-open.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"
#include "lib/base/geometry/LRect.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

using geometry_test::Edges;
using geometry_test::List;
using Box = std::array<int, 4>;

TEST(RectangleOperationsTest, PointAndRectangleTests)
{
    const LRect r(0, 0, 10, 10);
    // The right and bottom edges are inside: (10, 10) is in the 0..10 rectangle.
    EXPECT_TRUE(r.PtInRect(LPoint(10, 10)));
    EXPECT_TRUE(r.PtInRect(LPoint(0, 0)));
    EXPECT_FALSE(r.PtInRect(LPoint(11, 5)));
    // A default rectangle contains no point, not even (0, 0).
    EXPECT_FALSE(LRect().PtInRect(LPoint(0, 0)));

    EXPECT_TRUE(r.ContainsRect(LRect(0, 0, 10, 10)));
    EXPECT_TRUE(r.ContainsRect(LRect(2, 3, 4, 5)));
    EXPECT_FALSE(r.ContainsRect(LRect(2, 3, 11, 5)));
    // An empty rectangle is never contained, even by another empty one.
    EXPECT_FALSE(r.ContainsRect(LRect()));
    EXPECT_FALSE(LRect().ContainsRect(LRect()));

    // Sharing only the corner (10, 10) counts as intersecting, and the test holds in both
    // directions.
    EXPECT_TRUE(r.Intersects(LRect(10, 10, 20, 20)));  // touching counts
    EXPECT_TRUE(r.Intersects(LRect(-5, 3, 1, 4)));
    EXPECT_TRUE(LRect(-5, 3, 1, 4).Intersects(r));
    EXPECT_FALSE(r.Intersects(LRect(11, 0, 20, 10)));
    EXPECT_FALSE(r.Intersects(LRect(0, 11, 10, 20)));
    EXPECT_FALSE(r.Intersects(LRect()));
}

TEST(RectangleOperationsTest, CombineNormalizeAndConstructors)
{
    LRect a(0, 0, 10, 10);
    // Mode 1 intersects: 0..10 with 5..20 across and -5..5 down leaves 5..10 by 0..5. Combine
    // changes a, so a is reset before each call.
    EXPECT_EQ(Edges(a.Combine(LRect(5, -5, 20, 5), 1)), (Box{5, 0, 10, 5}));
    a = LRect(0, 0, 10, 10);
    EXPECT_EQ(Edges(a.Combine(LRect(10, 0, 20, 10), 1)), (Box{10, 0, 10, 10}));  // touching: zero width
    a = LRect(0, 0, 10, 10);
    // Disjoint rectangles intersect to all-zero edges.
    EXPECT_EQ(Edges(a.Combine(LRect(20, 20, 30, 30), 1)), (Box{0, 0, 0, 0}));
    a = LRect(0, 0, 10, 10);
    // Mode 2 takes the union's bounds; the next call starts from that result and mode 3 with a
    // rectangle inside it leaves a unchanged.
    EXPECT_EQ(Edges(a.Combine(LRect(20, -20, 30, 5), 2)), (Box{0, -20, 30, 10}));
    EXPECT_EQ(Edges(a.Combine(LRect(1, 1, 2, 2), 3)), (Box{0, -20, 30, 10}));

    LRect n(9, 8, 1, 2);
    // Swaps edges so left <= right and top <= bottom.
    n.Normalize();
    EXPECT_EQ(Edges(n), (Box{1, 2, 9, 8}));
    n.SetNormalized(LPoint(5, -1), LPoint(-3, 7));
    EXPECT_EQ(Edges(n), (Box{-3, -1, 5, 7}));
    n.SetNormalized(4, 4, 2, 9);
    EXPECT_EQ(Edges(n), (Box{2, 4, 4, 9}));
    // One half-size for both axes: 3 around (10, 20) gives 7..13 by 17..23.
    n.FromCenter(LPoint(10, 20), 3);
    EXPECT_EQ(Edges(n), (Box{7, 17, 13, 23}));
    n.FromCenter(0, 0, 2);
    EXPECT_EQ(Edges(n), (Box{-2, -2, 2, 2}));
    // Separate half-width 3 and half-height 5.
    n.FromCenter(LPoint(10, 20), 3, 5);
    EXPECT_EQ(Edges(n), (Box{7, 15, 13, 25}));
    n.Inflate(-1);
    EXPECT_EQ(Edges(n), (Box{8, 16, 12, 24}));
    // Scale multiplies each edge; InverseScale divides, 4 / 0.25 = 16, and a factor of 0 leaves
    // the edges as they were.
    n.Scale(0.5f);
    EXPECT_EQ(Edges(n), (Box{4, 8, 6, 12}));
    n.InverseScale(0.25f);
    EXPECT_EQ(Edges(n), (Box{16, 32, 24, 48}));
    n.InverseScale(0.0f);
    EXPECT_EQ(Edges(n), (Box{16, 32, 24, 48}));
    LRect negative(-7, -7, 7, 7);
    negative.Scale(0.5f);
    // Halves fall toward zero on both sides: -3.5 gives -3 and 3.5 gives 3, so the rectangle stays
    // centred on the origin.
    EXPECT_EQ(Edges(negative), (Box{-3, -3, 3, 3}));
}

TEST(RectangleOperationsTest, HitBorderBandsAreHalfOpen)
{
    const LRect r(0, 0, 100, 100);
    struct Case {
        LPoint p;
        bool hit;
    };
    // Points at distances 1 and 2 either side of each edge with width 2 fix which ends of each
    // band count, including the corner (100, 100) that misses while (99, 99) hits.
    const Case cases[] = {{{1, 50}, true},
                          {{98, 50}, true},
                          {{102, 50}, false},
                          {{-2, 50}, true},
                          {{50, -2}, true},
                          {{50, 101}, true},
                          {{50, 102}, false},
                          {{50, 50}, false},
                          {{102, 102}, false},
                          {{100, 100}, false},
                          {{99, 99}, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(r.HitBorder(c.p, 2), c.hit) << c.p.x << ", " << c.p.y;
    }
}

TEST(RectangleOperationsTest, CenterAndAspectFits)
{
    LRect r;
    // Centring 5 in 10 gives left (10 - 5) / 2 = 2; a width of 15 gives -2.5, stored as -2, so the
    // rectangle spills past both sides.
    r.CenterIn(LRect(0, 0, 10, 10), 5, 5);
    EXPECT_EQ(Edges(r), (Box{2, 2, 7, 7}));
    r.CenterIn(LRect(0, 0, 10, 10), 15, 4);
    EXPECT_EQ(Edges(r), (Box{-2, 3, 13, 7}));

    struct Case {
        LRect container;
        int a, b;
        Box fit;
        float fitScale;
        Box expand;
    };
    // The scale is the fitted width over a, 100 / 1 and 50 / 1 here. ExpandToAspect returns the
    // same scale and sets the rectangle to 0, 0 and the container's width and height over it: 200
    // / 100 and 100 / 100 give 2 and 1.
    const Case cases[] = {
        {{0, 0, 200, 100}, 1, 1, {50, 0, 150, 100}, 100.0f, {0, 0, 2, 1}},
        {{10, 10, 110, 210}, 1, 1, {10, 60, 110, 160}, 100.0f, {0, 0, 1, 2}},
        {{0, 0, 100, 100}, 1, 2, {25, 0, 75, 100}, 50.0f, {0, 0, 2, 2}},  // 1 : 2 in float, not 0
        {{0, 0, 300, 200}, 3, 2, {0, 0, 300, 200}, 100.0f, {0, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        LRect fit;
        EXPECT_FLOAT_EQ(fit.FitAspect(c.container, c.a, c.b), c.fitScale);
        EXPECT_EQ(Edges(fit), c.fit);
        LRect expand;
        EXPECT_FLOAT_EQ(expand.ExpandToAspect(c.container, c.a, c.b), c.fitScale);
        EXPECT_EQ(Edges(expand), c.expand);
    }
    // Degenerate containers and aspects give the zero rectangle and scale 0.
    const LRect degenerate[] = {LRect(0, 0, 0, 100), LRect(0, 0, 100, 0), LRect(10, 10, 0, 0)};
    for (const LRect& container : degenerate) {
        LRect out(1, 1, 1, 1);
        EXPECT_EQ(out.FitAspect(container, 4, 3), 0.0f);
        EXPECT_EQ(Edges(out), (Box{0, 0, 0, 0}));
        out = LRect(1, 1, 1, 1);
        EXPECT_EQ(out.ExpandToAspect(container, 4, 3), 0.0f);
        EXPECT_EQ(Edges(out), (Box{0, 0, 0, 0}));
    }
    // A zero or negative aspect term also gives scale 0 and a cleared rectangle.
    for (const auto& [a, b] : {std::pair{0, 3}, {4, 0}, {-4, 3}}) {
        LRect out(1, 1, 1, 1);
        EXPECT_EQ(out.FitAspect(LRect(0, 0, 100, 100), a, b), 0.0f);
        EXPECT_EQ(out.ExpandToAspect(LRect(0, 0, 100, 100), a, b), 0.0f);
        EXPECT_EQ(Edges(out), (Box{0, 0, 0, 0}));
    }
}

TEST(RectangleOperationsTest, InscribedEllipse)
{
    const LRect r(0, 0, 20, 10);  // centre (10, 5), half-axes 10 and 5
    EXPECT_TRUE(r.EllipseContains(LPoint(10, 5)));
    EXPECT_TRUE(r.EllipseContains(LPoint(20, 5)));
    EXPECT_TRUE(r.EllipseContains(LPoint(10, 0)));
    // (19, 1) is outside: (9/10)^2 + (4/5)^2 = 1.45 > 1, though it is inside the rectangle.
    EXPECT_FALSE(r.EllipseContains(LPoint(19, 1)));
    EXPECT_TRUE(r.EllipseBandHit(LPoint(20, 5), 1));
    // The band reaches one pixel beyond the ellipse at (21, 5) but not at (22, 5), and the centre
    // is not on it.
    EXPECT_TRUE(r.EllipseBandHit(LPoint(21, 5), 1));
    EXPECT_FALSE(r.EllipseBandHit(LPoint(22, 5), 1));
    EXPECT_FALSE(r.EllipseBandHit(LPoint(10, 5), 1));
    // No ellipse in a rectangle without width or height.
    for (const LRect& flat : {LRect(0, 0, 20, 0), LRect(5, 0, 5, 10), LRect(0, 0, 1, 10)}) {
        EXPECT_FALSE(flat.EllipseContains(LPoint(flat.left, flat.top)));
        EXPECT_FALSE(flat.EllipseBandHit(LPoint(flat.left, flat.top), 2));
    }
}

TEST(RectangleOperationsTest, NearestCornerLine)
{
    const LRect r(0, 0, 10, 10);
    L2DLine link(1, 2, 3, 4);
    // No candidates clear the line.
    r.NearestCornerLine(link, LPointList());
    EXPECT_TRUE(link.IsEmpty());
    // The candidate (12, -3) lies about 3.6 from corner (10, 0), closer than (-4, 12) to (0, 10)
    // or (30, 30) to (10, 10), so the link runs from that corner to that candidate.
    r.NearestCornerLine(link, List({{30, 30}, {12, -3}, {-4, 12}}));
    EXPECT_EQ(link, L2DLine(10, 0, 12, -3));
    // Ties keep the earlier candidate: (5, 5) is equally far from all four
    // corners.
    r.NearestCornerLine(link, List({{5, 5}}));
    EXPECT_EQ(link, L2DLine(0, 0, 5, 5));
}

TEST(RectangleOperationsTest, GridCells)
{
    std::vector<LRect> cells;
    LRect(0, 0, 100, 100).GridCells(cells, 2, 1, 0, 0);
    EXPECT_EQ(Edges(cells), (std::vector<Box>{{0, 0, 50, 100}, {50, 0, 100, 100}}));
    cells.clear();
    // An empty rectangle gives no cells; the output is cleared beforehand because GridCells
    // appends.
    LRect().GridCells(cells, 2, 2, 0, 0);
    EXPECT_TRUE(cells.empty());
    // Column and row counts below one act as one, giving the whole rectangle.
    LRect(0, 0, 10, 10).GridCells(cells, 0, -1, 0, 0);
    EXPECT_EQ(Edges(cells), (std::vector<Box>{{0, 0, 10, 10}}));

    // Widths that the counts do not divide: cells of 81 x 79, the last
    // column stretched by 2 and the last row by 1 to the far edges. From
    // data/geometry_reference.py.
    cells.clear();
    // Width 303 less 2 x (10 + 3) at the ends and 2 x 16 between cells leaves 245, giving 81 with
    // 2 left over; height 201 less 26 and 16 leaves 159, giving 79 with 1 left over. Cells start
    // at 5 + 13 = 18 and step by 81 + 16 = 97.
    LRect(5, 7, 308, 208).GridCells(cells, 3, 2, 10, 3);
    EXPECT_EQ(Edges(cells),
              (std::vector<Box>{{18, 20, 99, 99},
                                {115, 20, 196, 99},
                                {212, 20, 295, 99},
                                {18, 115, 99, 195},
                                {115, 115, 196, 195},
                                {212, 115, 295, 195}}));

    // 3 columns, 2 rows, gap 10, margin 3: the gaps between cells.
    cells.clear();
    const LRect area(5, 7, 306, 207);
    const int gap = 10;
    const int margin = 3;
    area.GridCells(cells, 3, 2, gap, margin);
    ASSERT_EQ(cells.size(), 6u);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Cells come row by row, three to a row.
        const int column = static_cast<int>(i % 3);
        const int row = static_cast<int>(i / 3);
        const LRect& c = cells[i];
        EXPECT_LT(c.left, c.right);
        EXPECT_LT(c.top, c.bottom);
        if (column > 0) {
            // Neighbouring cells are 2 x margin + gap apart, one margin on each side of the gap.
            EXPECT_EQ(c.left - cells[i - 1].right, 2 * margin + gap) << i;
        } else {
            EXPECT_EQ(c.left, area.left + gap + margin) << i;
        }
        if (row > 0) {
            EXPECT_EQ(c.top - cells[i - 3].bottom, 2 * margin + gap) << i;
        } else {
            EXPECT_EQ(c.top, area.top + gap + margin) << i;
        }
        if (column == 2) {
            EXPECT_EQ(c.right, area.right - gap - margin) << i;
        }
        if (row == 1) {
            EXPECT_EQ(c.bottom, area.bottom - gap - margin) << i;
        }
    }
}

TEST(RectangleOperationsTest, FreeRectsExamples)
{
    std::vector<LRect> free;
    // FreeRects appends, so the output is cleared before each later example.
    LRect(0, 0, 100, 100).FreeRects({LRect(0, 0, 50, 100)}, free);
    EXPECT_EQ(Edges(free), (std::vector<Box>{{50, 0, 100, 100}}));
    // Nothing overlaps: the whole container is free.
    free.clear();
    LRect(0, 0, 100, 100).FreeRects({}, free);
    EXPECT_EQ(Edges(free), (std::vector<Box>{{0, 0, 100, 100}}));
    free.clear();
    // Rectangles that miss the container, or are empty, leave it whole.
    LRect(0, 0, 100, 100).FreeRects({LRect(200, 200, 300, 300), LRect()}, free);
    EXPECT_EQ(Edges(free), (std::vector<Box>{{0, 0, 100, 100}}));
    // ... unless the container itself has no area.
    free.clear();
    LRect(0, 0, 0, 100).FreeRects({LRect(200, 200, 300, 300)}, free);
    // The empty container adds nothing either, so free is still empty when the hole example
    // appends to it.
    LRect().FreeRects({}, free);
    EXPECT_TRUE(free.empty());
    // A hole in the middle leaves runs above, beside and below it.
    LRect(0, 0, 30, 30).FreeRects({LRect(10, 10, 20, 20)}, free);
    // The runs come top band first, then the left and right pieces of the hole's rows, then the
    // bottom band.
    EXPECT_EQ(Edges(free), (std::vector<Box>{{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}));
}

// Random containers with 0 to 4 occupied rectangles, checked by painting
// pixels: the free rectangles are pairwise disjoint, miss every occupied
// area, and with the occupied areas cover the container exactly.
TEST(RectangleOperationsTest, FreeRectsPartitionTheUncoveredArea)
{
    // The fixed seed keeps each round reproducible.
    std::mt19937 random(2024);
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 400; ++round) {
        // Left and top of 0..5 with right and bottom of 6..24 always give a container with area.
        const LRect container(uniform(0, 5), uniform(0, 5), uniform(6, 24), uniform(6, 24));
        std::vector<LRect> occupied;
        const int count = uniform(0, 4);
        for (int i = 0; i < count; ++i) {
            const int l = uniform(-4, 26);
            const int t = uniform(-4, 26);
            // Sizes from 0 make some occupied rectangles empty, and offsets from -4 to 26 let them
            // overhang the container or miss it.
            occupied.emplace_back(l, t, l + uniform(0, 12), t + uniform(0, 12));
        }
        std::vector<LRect> free;
        container.FreeRects(occupied, free);

        std::string input = "container " + std::to_string(container.left) + "," + std::to_string(container.top) + "," +
                            std::to_string(container.right) + "," + std::to_string(container.bottom) + " occupied";
        for (const LRect& o : occupied) {
            char text[64];
            // Each occupied rectangle goes into the failure text as four fixed-width hex words.
            std::snprintf(text,
                          sizeof text,
                          " %08x%08x%08x%08x",
                          static_cast<unsigned>(o.left),
                          static_cast<unsigned>(o.top),
                          static_cast<unsigned>(o.right),
                          static_cast<unsigned>(o.bottom));
            input += text;
        }
        const auto inside = [](const LRect& r, int x, int y) {
            return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
        };
        bool ok = true;
        // The box -6..39 covers every container and occupied rectangle, whose edges stay below 39.
        for (int y = -6; y < 40 && ok; ++y) {
            for (int x = -6; x < 40 && ok; ++x) {
                int freeCount = 0;
                for (const LRect& f : free) {
                    freeCount += inside(f, x, y);
                }
                bool covered = false;
                for (const LRect& o : occupied) {
                    covered = covered || inside(o, x, y);
                }
                const bool inContainer = inside(container, x, y);
                // A pixel must lie in exactly one free rectangle when it is in the container and
                // not occupied, and in none otherwise. This checks disjointness, avoidance and
                // coverage at once.
                const int expected = inContainer && !covered ? 1 : 0;
                if (freeCount != expected) {
                    ADD_FAILURE() << input << ": pixel " << x << ", " << y << " is in " << freeCount
                                  << " free rectangles";
                    ok = false;
                }
            }
        }
        if (!ok) {
            // Stops after the first failing round, whose input is already reported.
            return;
        }
    }
}

}  // namespace
