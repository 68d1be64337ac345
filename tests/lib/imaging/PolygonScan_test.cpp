/*
 * Checks the scan conversion in LPointList (pixel area, filled pixels, edge pixel records,
 * scan-line spans, outline pixels and row spans) against exact lattice counts, against random
 * star-shaped polygons judged by a separate crossing test, and against the per-call pixel limit.
 * Shapes() supplies fixed polygons, two of them built by Comb and Zigzag to give scan lines with
 * many runs. Each test builds its own lists, so no state carries from one test to the next. The
 * last test shares one log capture across all its cases and takes its entries after each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"
#include "tests/support/log_capture.h"
#include "tests/lib/imaging/GeometryTestSupport.h"

namespace {

using geometry_test::List;
using geometry_test::Points;

// A comb: a bar along y = 6 .. 10 with 120 teeth up to y = 0. Each scan
// line through the teeth has more than a hundred runs and spans.
LPointList Comb()
{
    LPointList comb = List({{0, 10}, {0, 0}});
    // Each pass adds a gap cut down to y = 6 between x = 5i + 2 and 5i + 5, leaving a tooth at x =
    // 5i .. 5i + 2 before it; 119 passes give 119 teeth.
    for (int i = 0; i < 119; ++i) {
        for (const LPoint& p :
             {LPoint(5 * i + 2, 0), LPoint(5 * i + 2, 6), LPoint(5 * i + 5, 6), LPoint(5 * i + 5, 0)}) {
            comb.Add(p);
        }
    }
    // These two points close the 120th tooth at x = 595 .. 597 and run down the bar's right end.
    comb.Add(LPoint(597, 0));
    comb.Add(LPoint(597, 10));
    return comb;
}

// A free-hand top edge of 150 one-pixel steps: one run of 150 edges.
LPointList Zigzag()
{
    LPointList zigzag = List({{0, 10}, {0, 0}});
    // The top edge alternates y = 1 at odd x and y = 0 at even x, so odd columns hold rows 1..10
    // and even columns rows 0..10.
    for (int i = 1; i <= 150; ++i) {
        zigzag.Add(LPoint(i, i % 2));
    }
    zigzag.Add(LPoint(150, 10));
    return zigzag;
}

// Lattice points inside or on the border of each shape, counted exactly
// with rational point-in-polygon and on-segment tests.
struct Shape {
    // Printed with each failure to tell the shapes apart.
    const char* name;
    LPointList polygon;
    // Expected PixelArea: border pixels count too, so the 10 x 10 square holds 11 x 11 = 121.
    float area;
};

std::vector<Shape> Shapes()
{
    // Comb: 598 columns of bar rows 6..10 give 2990, plus 120 teeth of 3 x 6 pixels give 2160, so
    // 5150. Zigzag: 76 even columns of 11 and 75 odd columns of 10 give 1586.
    return {
        {"square", List({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), 121},
        {"L", List({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}), 85},
        {"U", List({{0, 0}, {3, 0}, {3, 6}, {7, 6}, {7, 0}, {10, 0}, {10, 10}, {0, 10}}), 103},
        {"slot", List({{0, 0}, {20, 0}, {20, 10}, {11, 10}, {11, 3}, {9, 3}, {9, 10}, {0, 10}}), 224},
        {"diamond", List({{5, 0}, {10, 5}, {5, 10}, {0, 5}}), 61},
        // The notch's vertex (10, 10) only touches its scan line.
        {"notch", List({{0, 0}, {20, 0}, {20, 20}, {10, 10}, {0, 20}}), 341},
        {"octagon", List({{4, 0}, {12, 0}, {16, 4}, {16, 12}, {12, 16}, {4, 16}, {0, 12}, {0, 4}}), 249},
        {"comb", Comb(), 5150},
        {"zigzag", Zigzag(), 1586},
    };
}

TEST(PolygonScanTest, PixelAreaMatchesExactLatticeCounts)
{
    for (const Shape& shape : Shapes()) {
        EXPECT_EQ(shape.polygon.PixelArea(), shape.area) << shape.name;
        // Moving a shape into negative coordinates keeps its pixel count.
        LPointList moved = shape.polygon;
        // A negative offset tests that rounding and row stepping do not shift when coordinates
        // drop below zero.
        moved.Offset(-53, -47);
        EXPECT_EQ(moved.PixelArea(), shape.area) << shape.name << " moved";
        // The points in the other direction give the same pixels.
        LPointList reversed;
        // Counts down from GetCount() - 1 to 0; testing i-- > 0 stops before the unsigned index
        // wraps.
        for (std::size_t i = shape.polygon.GetCount(); i-- > 0;) {
            reversed.Add(shape.polygon[i]);
        }
        EXPECT_EQ(reversed.PixelArea(), shape.area) << shape.name << " reversed";
    }
}

// One row of the comb crosses all 120 teeth, so this fails if ScanLineSpans caps the runs on a
// line.
TEST(PolygonScanTest, LongScanLinesHaveNoLimit)
{
    const LPointList comb = Comb();
    std::vector<LEdgePixel> records;
    comb.EdgePixels(records);
    std::vector<LEdgePixel> line;
    // ScanLineSpans takes the records of a single row, sorted by x, so the test selects row 3 and
    // sorts it first.
    std::copy_if(
        records.begin(), records.end(), std::back_inserter(line), [](const LEdgePixel& r) { return r.y == 3; });
    std::sort(line.begin(), line.end(), [](const LEdgePixel& a, const LEdgePixel& b) { return a.x < b.x; });
    std::vector<LPixelSpan> spans;
    // The range is given by inclusive first and last indices, hence size() - 1; row 3 always has
    // records here.
    comb.ScanLineSpans(line, 0, line.size() - 1, spans);
    EXPECT_EQ(spans.size(), 120u);
    // The first tooth spans x 0..2 and the last x 595..597, matching the points built in Comb.
    EXPECT_EQ(spans.front().first, 0);
    EXPECT_EQ(spans.front().last, 2);
    EXPECT_EQ(spans.back().first, 595);
    EXPECT_EQ(spans.back().last, 597);
}

TEST(PolygonScanTest, FillPixelsAppendsRowByRow)
{
    const LPointList square = List({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // FillPixels appends, so the point already held stays at index 0.
    LPointList pixels = List({{-5, -5}});
    square.FillPixels(pixels);
    ASSERT_EQ(pixels.GetCount(), 122u);
    EXPECT_EQ(pixels[0], LPoint(-5, -5));
    // Rows come in rising y and x rises within a row: row 0 fills indices 1..11, so (0, 1) is at
    // index 12 and (10, 10) is the 121st pixel.
    EXPECT_EQ(pixels[1], LPoint(0, 0));
    EXPECT_EQ(pixels[2], LPoint(1, 0));
    EXPECT_EQ(pixels[12], LPoint(0, 1));
    EXPECT_EQ(pixels[121], LPoint(10, 10));
    LPointList none;
    // An empty list and a single point both add nothing and have no area.
    LPointList().FillPixels(none);
    List({{3, 3}}).FillPixels(none);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(List({{3, 3}}).PixelArea(), 0.0f);
}

// Random star-shaped polygons against an independent inside test: every
// lattice point inside and more than a pixel from the outline is filled,
// every filled pixel is inside or within a pixel of it, none twice.
TEST(PolygonScanTest, FillPixelsOfStarShapedPolygons)
{
    // The fixed seed makes every round reproducible from the logged vertices.
    std::mt19937 random(110);
    for (int round = 0; round < 300; ++round) {
        const int n = std::uniform_int_distribution<int>(3, 42)(random);
        std::vector<LPoint> vertices;
        for (int i = 0; i < n; ++i) {
            // Vertex i gets an angle inside its own sector of the circle, at 0 to 0.8 of the way
            // across it, so vertices go around the origin in order and the polygon is star-shaped
            // about it.
            const double angle =
                2 * 3.141592653589793 * (i + std::uniform_real_distribution<double>(0, 0.8)(random)) / n;
            // Radii of at most 40 keep every vertex within the -41..41 box that the check below
            // scans.
            const double radius = std::uniform_real_distribution<double>(15, 40)(random);
            vertices.emplace_back(static_cast<int>(std::lround(radius * std::cos(angle))),
                                  static_cast<int>(std::lround(radius * std::sin(angle))));
        }
        const LPointList polygon = List(vertices);
        std::string input;
        for (const LPoint& v : vertices) {
            char text[24];
            // Writes each vertex as two fixed-width hex words; the unsigned cast keeps negative
            // coordinates at eight digits.
            std::snprintf(text, sizeof text, "%08x%08x ", static_cast<unsigned>(v.x), static_cast<unsigned>(v.y));
            input += text;
        }
        // Smallest distance from (x, y) to any edge of the closed outline, projecting onto each
        // segment and clamping the parameter to the segment's ends.
        const auto distanceToOutline = [&vertices](double x, double y) {
            double best = 1e9;
            for (std::size_t i = 0; i < vertices.size(); ++i) {
                const LPoint& a = vertices[i];
                const LPoint& b = vertices[(i + 1) % vertices.size()];
                const double dx = b.x - a.x;
                const double dy = b.y - a.y;
                const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                best = std::min(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
            }
            return best;
        };
        // Even-odd ray crossing; the half-open test on y counts a vertex lying on the ray for one
        // of its two edges only.
        const auto inside = [&vertices](double x, double y) {
            bool in = false;
            for (std::size_t i = 0; i < vertices.size(); ++i) {
                const LPoint& a = vertices[i];
                const LPoint& b = vertices[(i + 1) % vertices.size()];
                if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / double(b.y - a.y) + a.x) {
                    in = !in;
                }
            }
            return in;
        };
        LPointList pixels;
        polygon.FillPixels(pixels);
        std::set<std::pair<int, int>> filled;
        bool ok = true;
        for (const LPoint& p : pixels) {
            // insert returns false for a pixel seen before, so duplicates fail, and each pixel
            // must be inside or within one pixel of the outline, with 1e-9 allowed for rounding.
            ok = ok && filled.insert({p.x, p.y}).second;
            ok = ok && (inside(p.x, p.y) || distanceToOutline(p.x, p.y) <= 1.0 + 1e-9);
        }
        for (int y = -41; y <= 41 && ok; ++y) {
            for (int x = -41; x <= 41 && ok; ++x) {
                // Points within a pixel of the outline may go either way; only points deeper
                // inside must be filled.
                if (inside(x, y) && distanceToOutline(x, y) > 1.0 && filled.count({x, y}) == 0) {
                    ok = false;
                }
            }
        }
        // PixelArea must agree with the number of pixels that FillPixels produces for the same
        // polygon.
        EXPECT_EQ(polygon.PixelArea(), static_cast<float>(pixels.GetCount())) << input;
        if (!ok) {
            // Stops at the first bad polygon so that one fault does not repeat over the remaining
            // rounds.
            ADD_FAILURE() << "polygon " << input;
            return;
        }
    }
}

TEST(PolygonScanTest, EdgePixelsNumberTheEdges)
{
    // Three records are there before the call, yet the result holds eight, not eleven: EdgePixels
    // replaces the vector's contents.
    std::vector<LEdgePixel> records(3);
    List({{0, 0}, {2, 0}, {2, 1}}).EdgePixels(records);
    // Edge 0 runs from point 0 to the last point, edge 1 from 0 to 1, edge 2
    // from 1 to 2.
    std::vector<std::array<int, 3>> flat;
    for (const LEdgePixel& r : records) {
        flat.push_back({r.x, r.y, r.edge});
    }
    EXPECT_EQ(flat,
              (std::vector<std::array<int, 3>>{
                  {0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {2, 0, 2}, {2, 1, 2}}));
}

TEST(PolygonScanTest, RasterizeOutline)
{
    // The output starts with (9, 9), which must be gone afterwards: RasterizeOutline replaces the
    // list.
    LPointList pixels = List({{9, 9}});
    List({{0, 0}, {3, 0}, {3, 2}}).RasterizeOutline(pixels);
    // Only edges between consecutive points are drawn, with no pixels for the way back from (3, 2)
    // to (0, 0), and each shared vertex appears once.
    EXPECT_EQ(Points(pixels), (std::vector<LPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}));
    // Repeated points (a double click) add nothing.
    List({{0, 0}, {0, 0}, {3, 0}, {3, 0}, {3, 2}, {3, 2}}).RasterizeOutline(pixels);
    EXPECT_EQ(Points(pixels), (std::vector<LPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}));
    List({{4, 4}, {4, 4}}).RasterizeOutline(pixels);
    // Two equal points give a single pixel.
    EXPECT_EQ(Points(pixels), (std::vector<LPoint>{{4, 4}}));
    LPointList().RasterizeOutline(pixels);
    EXPECT_TRUE(pixels.IsEmpty());
}

TEST(PolygonScanTest, RowSpans)
{
    const LPointList square = List({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    int minY = -1;
    int maxY = -1;
    LPointList spans;
    // minY and maxY start at -1 to show that RowSpans sets them. Each span is stored as an LPoint
    // whose x is the first and y the last column of one row.
    square.RowSpans(minY, maxY, spans);
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 10);
    EXPECT_EQ(Points(spans), std::vector<LPoint>(11, LPoint(0, 10)));

    // A second call on the same output starts afresh.
    List({{5, 20}, {7, 21}, {6, 23}}).RowSpans(minY, maxY, spans);
    EXPECT_EQ(minY, 20);
    EXPECT_EQ(maxY, 23);
    // The triangle covers rows 20..23, one span per row in order.
    EXPECT_EQ(Points(spans), (std::vector<LPoint>{{5, 6}, {5, 7}, {6, 7}, {6, 6}}));

    // Repeated points add no edge of their own.
    List({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}}).RowSpans(minY, maxY, spans);
    EXPECT_EQ(Points(spans), std::vector<LPoint>(11, LPoint(0, 10)));
    List({{2, 3}, {6, 3}}).RowSpans(minY, maxY, spans);
    // Two points on one row give the single span from 2 to 6.
    EXPECT_EQ(Points(spans), (std::vector<LPoint>{{2, 6}}));
    List({{2, 3}}).RowSpans(minY, maxY, spans);
    EXPECT_EQ(Points(spans), (std::vector<LPoint>{{2, 3}}));

    // An empty list has no extent and throws.
    EXPECT_THROW(LPointList().RowSpans(minY, maxY, spans), std::out_of_range);
}

// Work that grows with the coordinates stops at kMaxPixelsPerCall pixels a
// call: beyond it each operation gives its empty result and logs a kind-2
// entry under its name, at once and without holding the pixels.
TEST(PolygonScanTest, ShapesBeyondThePixelLimit)
{
    // 2^24 is both the width that overflows the limit below and the line length that fits it
    // exactly.
    const int wide = 1 << 24;
    // A triangle 2^24 wide but only 3 rows high, a tall thin one, and a
    // square of 5000 x 5000 whose outline is small but whose inside is not.
    const LPointList triangle = List({{0, 0}, {wide, 1}, {0, 2}});
    // Four billion rows are far more than the limit, though the outline has only three points.
    const LPointList tall = List({{0, -2000000000}, {1, 2000000000}, {2, 0}});
    // About 25 million inside pixels exceed the limit while the outline stays near 20000 pixels.
    const LPointList square = List({{0, 0}, {4999, 0}, {4999, 4999}, {0, 4999}});
    struct Case {
        const char* what;
        std::u16string source;
        std::function<std::size_t()> run;  // the size of the result
    };
    const Case cases[] = {
        {"EdgePixels",
         u"LPointList::EdgePixels",
         [&] {
             std::vector<LEdgePixel> records(3);
             triangle.EdgePixels(records);
             return records.size();
         }},
        {"PixelArea", u"LPointList::PixelArea", [&] { return static_cast<std::size_t>(triangle.PixelArea()); }},
        {"FillPixels of a wide outline",
         u"LPointList::FillPixels",
         [&] {
             LPointList pixels;
             triangle.FillPixels(pixels);
             return pixels.GetCount();
         }},
        {"FillPixels of a large inside",
         u"LPointList::FillPixels",
         [&] {
             LPointList pixels = List({{7, 7}});
             square.FillPixels(pixels);
             // Subtracts the point that was already held, since FillPixels appends.
             return pixels.GetCount() - 1;  // the point it held stays
         }},
        {"RasterizeOutline",
         u"LPointList::RasterizeOutline",
         [&] {
             LPointList pixels = List({{7, 7}});
             triangle.RasterizeOutline(pixels);
             return pixels.GetCount();
         }},
        {"RowSpans of a wide outline",
         u"LPointList::RowSpans",
         [&] {
             int minY = 0;
             int maxY = 0;
             LPointList spans = List({{7, 7}});
             triangle.RowSpans(minY, maxY, spans);
             // Adds 1 unless minY and maxY still report the triangle's true rows 0..2, so the case
             // needs empty spans and a correct extent. Starting from (7, 7) also checks that the
             // old span is dropped.
             return spans.GetCount() + static_cast<std::size_t>(minY != 0 || maxY != 2);
         }},
        {"RowSpans of many rows",
         u"LPointList::RowSpans",
         [&] {
             int minY = 0;
             int maxY = 0;
             LPointList spans;
             tall.RowSpans(minY, maxY, spans);
             return spans.GetCount() + static_cast<std::size_t>(minY != -2000000000 || maxY != 2000000000);
         }},
        {"BresenhamLine",
         u"BresenhamLine",
         [&] {
             LPointList pixels = List({{7, 7}});
             // Reaching x = 2^24 gives one pixel more than the line that passes at the end.
             BresenhamLine(L2DLine(0, 0, wide, -3), pixels);
             return pixels.GetCount();
         }},
        {"SampleLine",
         u"SampleLine",
         [&] {
             LPointList samples = List({{7, 7}});
             SampleLine(L2DLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 1, samples);
             return samples.GetCount();
         }},
        {"PerpendicularLines",
         u"SampleLine",
         [&] {
             std::vector<L2DLine> ticks;
             // These ticks are reported under SampleLine's name, as the source below expects.
             L2DLine(INT_MIN, 0, INT_MAX, 0).PerpendicularLines(ticks, 0.5f, 10);
             return ticks.size();
         }},
        {"NaturalCubicSpline",
         u"LPointList::NaturalCubicSpline",
         [&] {
             LPointList curve = List({{7, 7}});
             List({{INT_MIN, 0}, {0, 5}, {INT_MAX, 0}}).NaturalCubicSpline(curve);
             return curve.GetCount();
         }},
    };
    // Captures every log record written during the loop; Take hands over the records gathered
    // since the previous Take.
    testsupport::ScopedLogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), 0u) << c.what;
        const std::vector<LLogRecord> entries = log.Take();
        // Exactly one entry per case, so no operation logs twice or stays silent.
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].kind, 2) << c.what;
        EXPECT_EQ(entries[0].source, c.source) << c.what;
    }

    // At the limit itself the pixels are all there.
    LPointList pixels;
    // A line from x = 0 to 2^24 - 1 holds exactly 2^24 pixels, keeps all of them and logs nothing.
    BresenhamLine(L2DLine(0, 0, wide - 1, 0), pixels);
    EXPECT_EQ(pixels.GetCount(), static_cast<std::size_t>(wide));
    EXPECT_EQ(pixels[pixels.GetCount() - 1], LPoint(wide - 1, 0));
    EXPECT_TRUE(log.Take().empty());
}

}  // namespace
