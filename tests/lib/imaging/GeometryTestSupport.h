// Helpers of the geometry tests: plain views of the value types that
// GoogleTest can compare and print.
#pragma once

#include <array>
#include <ostream>
#include <vector>

#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"
#include "lib/base/geometry/LRect.h"

inline void PrintTo(const LPoint& p, std::ostream* os) { *os << '(' << p.x << ", " << p.y << ')'; }

inline void PrintTo(const L2DLine& s, std::ostream* os)
{
    *os << '(' << s.x1 << ", " << s.y1 << ", " << s.x2 << ", " << s.y2 << ')';
}

namespace geometry_test {

inline std::vector<LPoint> Points(const LPointList& list) { return std::vector<LPoint>(list.begin(), list.end()); }

inline LPointList List(const std::vector<LPoint>& points)
{
    LPointList list;
    for (const LPoint& p : points) {
        list.Add(p);
    }
    return list;
}

// left, top, right, bottom
inline std::array<int, 4> Edges(const LRect& r) { return {r.left, r.top, r.right, r.bottom}; }

inline std::vector<std::array<int, 4>> Edges(const std::vector<LRect>& rects)
{
    std::vector<std::array<int, 4>> edges;
    for (const LRect& r : rects) {
        edges.push_back(Edges(r));
    }
    return edges;
}

}  // namespace geometry_test
