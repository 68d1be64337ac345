// An integer segment from (x1, y1) to (x2, y2). The direction matters: the
// angle operations measure from the start point towards the end point.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "lib/base/geometry/LPoint.h"
#include "lib/base/geometry/LRect.h"
#include "lib/base/geometry/LSize.h"

class LPointList;

struct L2DLine {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;

    constexpr L2DLine() = default;
    constexpr L2DLine(int startX, int startY, int endX, int endY) : x1(startX), y1(startY), x2(endX), y2(endY) {}

    constexpr void Clear() { x1 = y1 = x2 = y2 = 0; }
    constexpr bool IsEmpty() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }

    friend constexpr bool operator==(const L2DLine&, const L2DLine&) = default;

    // ---- Segment geometry (lib/imaging) -------------------------------------
    // dx = x2 - x1 and dy = y2 - y1 throughout; a segment whose two ends are
    // equal is "a point".

    // Swaps the start and the end point.
    void Reverse();
    void Offset(int dx, int dy);
    void Offset(const LPoint& by);
    void Offset(const LSize& by);
    // Every coordinate becomes coordinate * f, truncated toward zero.
    void Scale(float f);
    // Scale by 1 / f; a factor of 0 leaves the segment unchanged.
    void InverseScale(float f);

    double Length() const;
    // The length with the squares in float, truncated.
    unsigned IntLength() const;
    LRect BoundingRect() const;
    // dy / dx; 0 for vertical and for horizontal segments.
    double Slope() const;

    // The direction in whole degrees 0..359 (0 along +x, 90 along +y, y
    // growing downwards); 0 for a point.
    int AngleDegrees() const;
    // The direction in radians 0..2 pi; 0 for a point.
    double AngleRadians() const;

    // Orders the ends so that y1 <= y2, and x1 <= x2 when the two y are equal.
    void Normalize();
    // Reverses the segment unless it points within less than 60 degrees of
    // the reference's direction. A point is left as it is; a reference that
    // is a point has the direction 0.
    void AlignWith(const L2DLine& reference);

    // Whether the point lies in the bounding box grown by t on every side.
    bool HitTestBox(const LPoint& point, int t) const;
    // Whether the point lies within t pixels of the segment, measured along
    // the minor axis.
    bool HitTest(const LPoint& point, int t) const;
    // The foot of the perpendicular from (x, y), rounded to a pixel, when it
    // falls on the segment; a point segment gives its start and true.
    bool ProjectPoint(int x, int y, LPoint& foot) const;
    // Distance from (x, y) to the infinite line through the segment.
    float DistanceToPoint(int x, int y) const;
    // Clears the list and fills it with the points where the segment crosses
    // the rectangle's border (two points in the segment's direction). False
    // when the segment misses the rectangle or lies strictly inside it.
    bool IntersectRect(const LRect& rect, LPointList& crossings) const;
    // Appends a tick across the segment at every sample point step apart:
    // 2000 pixels long, or length pixels long for the second form. A point
    // or a step that is not positive appends nothing.
    void PerpendicularLines(std::vector<L2DLine>& ticks, int step) const;
    void PerpendicularLines(std::vector<L2DLine>& ticks, float step, int length) const;

    // ---- Lines across an image extent [0, w] x [0, h] (lib/imaging) ---------
    // The operations replace the segment by the part of an infinite line that
    // lies inside the extent; all but SetLineWithSlope keep the direction of
    // the segment as it was.

    // The line through p at a whole-degree angle. False, with the segment
    // unchanged, for a (0, 0) extent, an end point outside the extent or p
    // outside it.
    bool SetLineAtAngle(const LSize& extent, const LPoint& p, int angle);
    // The line with this segment's slope through p; false as above.
    bool MoveThroughPoint(const LSize& extent, const LPoint& p);
    // The segment g extended to the borders; false for a (0, 0) extent or an
    // end of g outside the extent.
    bool ExtendToExtent(const LSize& extent, const L2DLine& g);
    bool ExtendThroughPoints(const LSize& extent, const LPoint& p, const LPoint& q);
    // The line through p with slope s. False with the segment unchanged for
    // |s| < 0.00001; false with the segment all zero when the line misses
    // the extent.
    bool SetLineWithSlope(const LSize& extent, const LPoint& p, float s);
    // Moves the segment sideways by tan(angle) * distance. Nothing happens
    // for a point and for angles of 0, 90 and -90 modulo 360; 180 shifts by
    // tan(180 degrees) in float, which the rounding of the new start away
    // from zero can turn into one pixel.
    void OffsetParallel(const LSize& extent, int angle, float distance);

    // ---- 3-D values (lib/imaging) -------------------------------------------
    // Whether the infinite line through the segment crosses the rectangle.
    bool CrossesRect(const LRect& rect) const;
};

// Clears the list and fills it with the pixels of the segment from its start
// to its end, both included, 8-connected; a point gives an empty list. A
// segment of more than LPointList::kMaxPixelsPerCall pixels gives an empty
// list and a log entry of kind 2.
void BresenhamLine(const L2DLine& segment, LPointList& pixels);
// Clears the list and fills it with points step apart along the segment,
// starting at its start; a point, or a step that is not positive, gives an
// empty list, and so do more than LPointList::kMaxPixelsPerCall points (with
// a log entry of kind 2). PerpendicularLines samples the same way.
void SampleLine(const L2DLine& segment, int step, LPointList& samples);
void SampleLine(const L2DLine& segment, float step, LPointList& samples);

static_assert(sizeof(L2DLine) == 16);
static_assert(std::is_standard_layout_v<L2DLine> && std::is_trivially_copyable_v<L2DLine>);
static_assert(offsetof(L2DLine, x1) == 0 && offsetof(L2DLine, y1) == 4 && offsetof(L2DLine, x2) == 8 &&
              offsetof(L2DLine, y2) == 12);
