// Polygon scan conversion: edge pixels, the inside spans of each scan line,
// the pixel area and fill of a polygon, the outline of a polyline and the
// horizontal extent of an outline per row.
//
// The inside test works on scan lines of edge pixels: adjacent pixels form
// runs, and a run counts as a crossing when the polygon's edges through it
// continue to both sides of the line (min(up, down) is odd); a vertex that
// only touches the line has both edges on one side and crosses nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lib/core/logging/GeneralLogger.h"
#include "lib/imaging/GeometryNumerics.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"

using geometry::RoundToInt;

namespace {

struct Run {
    int first;
    int last;
    int crossings;
};

// Buffers of one scan line, cleared per line and reused, so that after the
// first lines nothing is allocated however many runs a line has.
struct ScanLineBuffers {
    std::vector<Run> runs;
    std::vector<int> runEdges;
    std::vector<LPixelSpan> spans;
};

// The ends of edge k: point k - 1 and point k, or point 0 and the last point
// for edge 0.
void EdgeEnds(const LPointList& polygon, std::size_t k, LPoint& a, LPoint& b)
{
    const std::size_t n = polygon.GetCount();
    a = polygon[k == 0 ? 0 : k - 1];
    b = polygon[k == 0 ? n - 1 : k];
}

// The pixels of a segment from a to b, both ends included: one per step
// along its major axis, as BresenhamLine and the edge walk make them.
int64_t SegmentPixels(const LPoint& a, const LPoint& b)
{
    const int64_t dx = std::llabs(static_cast<int64_t>(b.x) - a.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(b.y) - a.y);
    return std::max(dx, dy) + 1;
}

// Whether count pixels fit the limit of one call; a larger count is logged
// as refused under the operation's name.
bool WithinPixelLimit(int64_t count, const char16_t* source)
{
    if (count <= LPointList::kMaxPixelsPerCall) {
        return true;
    }
    Log(2, source, u"The shape has too many pixels for one call");
    return false;
}

int64_t EdgePixelCount(const LPointList& polygon)
{
    int64_t count = 0;
    for (std::size_t k = 0; k < polygon.GetCount(); ++k) {
        LPoint a;
        LPoint b;
        EdgeEnds(polygon, k, a, b);
        count += SegmentPixels(a, b);
    }
    return count;
}

void CollectEdgePixels(const LPointList& polygon, std::vector<LEdgePixel>& records);

void ScanLine(const LPointList& polygon, const std::vector<LEdgePixel>& records, std::size_t first, std::size_t last,
              ScanLineBuffers& buffers)
{
    buffers.runs.clear();
    buffers.spans.clear();
    if (first >= last || last >= records.size()) {
        return;
    }
    const int y = records[first].y;
    int up = 0;
    int down = 0;
    const auto addEdge = [&](int edge) {
        if (std::find(buffers.runEdges.begin(), buffers.runEdges.end(), edge) != buffers.runEdges.end()) {
            return;
        }
        buffers.runEdges.push_back(edge);
        LPoint a;
        LPoint b;
        EdgeEnds(polygon, static_cast<std::size_t>(edge), a, b);
        for (const LPoint& end : {a, b}) {
            down += end.y > y;
            up += end.y < y;
        }
    };
    const auto openRun = [&](std::size_t i) {
        buffers.runEdges.clear();
        up = 0;
        down = 0;
        addEdge(records[i].edge);
        return records[i].x;
    };
    int runFirst = openRun(first);
    for (std::size_t i = first + 1; i <= last; ++i) {
        if (static_cast<int64_t>(records[i].x) < static_cast<int64_t>(records[i - 1].x) + 2) {
            addEdge(records[i].edge);
        } else {
            buffers.runs.push_back({runFirst, records[i - 1].x, std::min(up, down)});
            runFirst = openRun(i);
        }
        if (i == last) {
            buffers.runs.push_back({runFirst, records[i].x, std::min(up, down)});
        }
    }
    bool inside = false;
    int spanFirst = 0;
    for (const Run& run : buffers.runs) {
        if (run.crossings % 2 == 0) {
            if (!inside) {
                buffers.spans.push_back({run.first, run.last});
            }
        } else if (!inside) {
            spanFirst = run.first;
            inside = true;
        } else {
            buffers.spans.push_back({spanFirst, run.last});
            inside = false;
        }
    }
}

// Calls visit(y, span) for every inside span of the polygon, line by line
// from the top, each line left to right.
// Nothing is visited, with a log entry under source, for a polygon of more
// edge pixels than one call may list.
template <typename Visit>
void ForEachSpan(const LPointList& polygon, const char16_t* source, Visit visit)
{
    if (!WithinPixelLimit(EdgePixelCount(polygon), source)) {
        return;
    }
    std::vector<LEdgePixel> records;
    CollectEdgePixels(polygon, records);
    if (records.size() < 2) {
        return;
    }
    std::sort(records.begin(), records.end(), [](const LEdgePixel& a, const LEdgePixel& b) {
        return a.y != b.y ? a.y < b.y : a.x != b.x ? a.x < b.x : a.edge < b.edge;
    });
    ScanLineBuffers buffers;
    std::size_t first = 0;
    while (first < records.size()) {
        std::size_t last = first;
        while (last + 1 < records.size() && records[last + 1].y == records[first].y) {
            ++last;
        }
        ScanLine(polygon, records, first, last, buffers);
        for (const LPixelSpan& span : buffers.spans) {
            visit(records[first].y, span);
        }
        first = last + 1;
    }
}

// Appends the pixels of the segment from a to b without its last pixel; a
// segment of no length appends nothing. Returns whether it had a length.
bool AppendAllButLast(const LPoint& a, const LPoint& b, LPointList& pixels, LPointList& scratch)
{
    BresenhamLine(L2DLine(a.x, a.y, b.x, b.y), scratch);
    if (scratch.IsEmpty()) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < scratch.GetCount(); ++i) {
        pixels.Add(scratch[i]);
    }
    return true;
}

void CollectEdgePixels(const LPointList& polygon, std::vector<LEdgePixel>& records)
{
    records.clear();
    const std::size_t n = polygon.GetCount();
    records.reserve(static_cast<std::size_t>(EdgePixelCount(polygon)));
    for (std::size_t k = 0; k < n; ++k) {
        LPoint a;
        LPoint b;
        EdgeEnds(polygon, k, a, b);
        const int ixmin = std::min(a.x, b.x);
        const int iymin = std::min(a.y, b.y);
        const int ixmax = std::max(a.x, b.x);
        const int iymax = std::max(a.y, b.y);
        const float xmin = static_cast<float>(ixmin);
        const float ymin = static_cast<float>(iymin);
        const float dx = static_cast<float>(static_cast<int64_t>(ixmax) - ixmin);
        const float dy = static_cast<float>(static_cast<int64_t>(iymax) - iymin);
        const bool rises = (ixmin == a.x && iymin == a.y) || (ixmin == b.x && iymin == b.y);
        const int edge = static_cast<int>(k);
        if (dy > dx) {
            const int64_t steps = static_cast<int64_t>(iymax) - iymin;
            for (int64_t s = 0; s <= steps; ++s) {
                const int y = static_cast<int>(a.y == iymin ? iymin + s : iymax - s);
                int x = ixmin;
                if (dx != 0.0f) {
                    const float along = (static_cast<float>(y) - ymin) / dy * dx;
                    x = rises ? RoundToInt(along + xmin) : RoundToInt((dx - along) + xmin);
                }
                records.push_back({x, y, edge});
            }
        } else {
            const int64_t steps = static_cast<int64_t>(ixmax) - ixmin;
            for (int64_t s = 0; s <= steps; ++s) {
                const int x = static_cast<int>(a.x == ixmin ? ixmin + s : ixmax - s);
                int y = iymin;
                if (dy != 0.0f) {
                    const float along = (static_cast<float>(x) - xmin) / dx * dy;
                    y = rises ? RoundToInt(along + ymin) : RoundToInt((dy - along) + ymin);
                }
                records.push_back({x, y, edge});
            }
        }
    }
}

}  // namespace

void LPointList::EdgePixels(std::vector<LEdgePixel>& records) const
{
    records.clear();
    if (WithinPixelLimit(EdgePixelCount(*this), u"LPointList::EdgePixels")) {
        CollectEdgePixels(*this, records);
    }
}

void LPointList::ScanLineSpans(const std::vector<LEdgePixel>& records, std::size_t first, std::size_t last,
                               std::vector<LPixelSpan>& spans) const
{
    ScanLineBuffers buffers;
    ScanLine(*this, records, first, last, buffers);
    spans = std::move(buffers.spans);
}

float LPointList::PixelArea() const
{
    float area = 0.0f;
    ForEachSpan(*this, u"LPointList::PixelArea", [&area](int, const LPixelSpan& span) {
        area += static_cast<float>(static_cast<int64_t>(span.last) - span.first + 1);
    });
    return area;
}

void LPointList::FillPixels(LPointList& pixels) const
{
    // The spans first: a small outline may enclose more pixels than one call
    // may list, and then none is appended.
    std::vector<std::pair<int, LPixelSpan>> spans;
    int64_t count = 0;
    ForEachSpan(*this, u"LPointList::FillPixels", [&](int y, const LPixelSpan& span) {
        spans.emplace_back(y, span);
        count += static_cast<int64_t>(span.last) - span.first + 1;
    });
    if (!WithinPixelLimit(count, u"LPointList::FillPixels")) {
        return;
    }
    for (const auto& [y, span] : spans) {
        for (int64_t x = span.first; x <= span.last; ++x) {
            pixels.Add(LPoint(static_cast<int>(x), y));
        }
    }
}

void LPointList::RasterizeOutline(LPointList& pixels) const
{
    pixels.Clear();
    if (m_points.empty()) {
        return;
    }
    int64_t count = 1;
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i) {
        count += SegmentPixels(m_points[i], m_points[i + 1]) - 1;
    }
    if (!WithinPixelLimit(count, u"LPointList::RasterizeOutline")) {
        return;
    }
    LPointList scratch;
    LPoint end = m_points[0];
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i) {
        if (AppendAllButLast(m_points[i], m_points[i + 1], pixels, scratch)) {
            end = m_points[i + 1];
        }
    }
    pixels.Add(end);
}

void LPointList::RowSpans(int& minY, int& maxY, LPointList& spans) const
{
    if (m_points.empty()) {
        throw std::out_of_range("LPointList::RowSpans of an empty list");
    }
    int minX = m_points[0].x;
    int maxX = m_points[0].x;
    minY = m_points[0].y;
    maxY = m_points[0].y;
    for (const LPoint& p : m_points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    spans.Clear();
    // The rows to fill and the outline's pixels, each within the limit.
    const int64_t rows = static_cast<int64_t>(maxY) - minY + 1;
    int64_t outlinePixels = 1;
    if (m_points.size() == 2) {
        outlinePixels = SegmentPixels(m_points[0], m_points[1]);
    } else if (m_points.size() > 2) {
        outlinePixels = EdgePixelCount(*this);
    }
    if (!WithinPixelLimit(std::max(rows, outlinePixels), u"LPointList::RowSpans")) {
        return;
    }
    if (m_points.size() == 1) {
        spans.Add(m_points[0]);
        return;
    }
    LPointList outline;
    LPointList scratch;
    if (m_points.size() == 2) {
        BresenhamLine(L2DLine(m_points[0].x, m_points[0].y, m_points[1].x, m_points[1].y), outline);
    } else {
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            AppendAllButLast(m_points[i], m_points[(i + 1) % m_points.size()], outline, scratch);
        }
    }
    spans.Resize(static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < spans.GetCount(); ++i) {
        spans[i] = LPoint(maxX, minX);
    }
    for (const LPoint& p : outline) {
        LPoint& entry = spans[static_cast<std::size_t>(static_cast<int64_t>(p.y) - minY)];
        if (p.x < entry.x) {
            entry.x = p.x;
        }
        if (p.x > entry.y) {
            entry.y = p.x;
        }
    }
}
