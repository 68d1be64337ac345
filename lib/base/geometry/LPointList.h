// An ordered, growable list of integer points: the polyline and polygon value
// of the geometry library and the output of its rasterising operations.
// Points keep their insertion order and may repeat; (-1, -1) serves some
// operations as an empty placeholder.
#pragma once

#include <cstddef>
#include <vector>

#include "lib/base/geometry/LPoint.h"
#include "lib/base/geometry/LRect.h"
#include "lib/base/geometry/LSize.h"

struct L3DIntPoint;
struct LPlane;

// One pixel of a polygon edge: its position and the number of the edge.
struct LEdgePixel {
    int x = 0;
    int y = 0;
    int edge = 0;
};

// A horizontal run of pixels on one scan line, first x to last x inclusive.
struct LPixelSpan {
    int first = 0;
    int last = 0;
};

class LPointList {
public:
    using const_iterator = std::vector<LPoint>::const_iterator;
    using iterator = std::vector<LPoint>::iterator;

    LPointList() = default;

    std::size_t GetCount() const { return m_points.size(); }
    bool IsEmpty() const { return m_points.empty(); }

    void Add(const LPoint& point) { m_points.push_back(point); }
    void Clear() { m_points.clear(); }
    // Grows with (0, 0) points or drops points from the end.
    void Resize(std::size_t count) { m_points.resize(count); }

    // Both throw std::out_of_range for an index at or beyond the end.
    LPoint& operator[](std::size_t index) { return m_points.at(index); }
    const LPoint& operator[](std::size_t index) const { return m_points.at(index); }

    iterator begin() { return m_points.begin(); }
    iterator end() { return m_points.end(); }
    const_iterator begin() const { return m_points.begin(); }
    const_iterator end() const { return m_points.end(); }

    // ---- Point lists (lib/imaging) ------------------------------------------
    // Distances are sqrt(|dx|^2 + |dy|^2) in float, summed in float.

    // Same count and equal points in the same order.
    friend bool operator==(const LPointList& a, const LPointList& b);
    friend bool operator!=(const LPointList& a, const LPointList& b) { return !(a == b); }

    void Offset(int dx, int dy);
    void Offset(const LPoint& by);
    // Every coordinate becomes coordinate * f, rounded half up.
    void Scale(float f);
    // Scale by 1 / f; a factor of 0 leaves the list unchanged.
    void InverseScale(float f);
    // The summed distances between consecutive points.
    float Length() const;
    // The closing distance from the last point to the first plus Length.
    // Throws std::out_of_range for an empty list.
    float Perimeter() const;
    // The angle in whole degrees (rounded) at the middle of exactly three
    // points; 0 for any other count or when a neighbour equals the middle.
    int ThreePointAngle() const;
    // Whether some segment from point i to point i + 1 is hit within t; false
    // for one point. Throws std::out_of_range for an empty list.
    bool HitTest(const LPoint& point, int t) const;
    // The box of the points; an empty list leaves the rectangle unchanged.
    void BoundingRect(LRect& box) const;
    // Drops (-1, -1) placeholders and repeated points and orders the rest by
    // angle around their centre.
    void OrderAroundCentroid();
    // The four corners of a w x h rectangle at (x, y) turned by angle
    // radians about (x, y).
    void SetRotatedRect(int x, int y, int w, int h, float angle);
    // The polygon of the area of a w x h extent that lies between the two
    // parallel lines a*x + b*y + d = 0 of the planes (a, b and d from the
    // first plane, only d from the second). False when the lines do not
    // meet the extent.
    bool SlabPolygon(const LSize& extent, const LPlane& first, const LPlane& second);

    // ---- Polygon scan conversion (lib/imaging) ------------------------------
    // The polygon's last point joins its first. Edge 0 runs from point 0 to
    // the last point, edge k from point k - 1 to point k.
    //
    // Work grows with the coordinates, not with the number of points, so
    // each call lists at most kMaxPixelsPerCall pixels (edge pixels, outline
    // pixels, filled pixels, rows): a shape that needs more gives the empty
    // result (0 for PixelArea) and a log entry of kind 2 naming the
    // operation. BresenhamLine, SampleLine and NaturalCubicSpline keep the
    // same limit.
    static constexpr long long kMaxPixelsPerCall = 1LL << 24;

    // Clears records and fills it with the pixels of every edge, edge after
    // edge, one per step along the edge's major axis.
    void EdgePixels(std::vector<LEdgePixel>& records) const;
    // Clears spans and fills it with the inside spans of one scan line, given
    // its edge pixels records[first..last] sorted by x.
    void ScanLineSpans(const std::vector<LEdgePixel>& records, std::size_t first, std::size_t last,
                       std::vector<LPixelSpan>& spans) const;
    // The number of pixels inside the polygon, its border included.
    float PixelArea() const;
    // Appends every pixel inside the polygon, row by row, left to right.
    void FillPixels(LPointList& pixels) const;
    // Clears pixels and fills it with the pixels of the open polyline, each
    // shared vertex once. Segments of no length are skipped.
    void RasterizeOutline(LPointList& pixels) const;
    // Clears spans and fills it with one entry per row from minY to maxY of
    // the closed outline: (leftmost x, rightmost x). Throws
    // std::out_of_range for an empty list; more rows or outline pixels than
    // kMaxPixelsPerCall leave spans empty (minY and maxY are still set).
    void RowSpans(int& minY, int& maxY, LPointList& spans) const;

    // ---- Curves and clipping (lib/imaging) ----------------------------------

    // Appends a cardinal spline through the points, 100 points per segment.
    // Throws std::out_of_range, appending nothing, for fewer than 3 points.
    void Smooth(LPointList& curve) const;
    // Clears curve and fills it with the natural cubic spline y(x) through
    // the points, one point per whole x, then the last point. Points whose x
    // repeats the x before them are left out. A curve of more than
    // kMaxPixelsPerCall points stays empty, with a log entry.
    void NaturalCubicSpline(LPointList& curve) const;
    // Clears inside and fills it with the polygon's points that lie inside
    // the rectangle and its border crossings, in polygon order.
    void ClipToRect(const LRect& rect, LPointList& inside) const;

    // ---- 3-D values (lib/imaging) -------------------------------------------
    // Clears the list and fills it with the oblique picture of a box of the
    // given extent (depth z drawn as the offset (+q, -q), q = z * 0.707): its
    // eight corners, then the outline where the plane cuts it.
    void BoxPlaneSection(const L3DIntPoint& extent, const LPlane& plane);

private:
    std::vector<LPoint> m_points;
};
