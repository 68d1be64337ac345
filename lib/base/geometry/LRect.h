// An integer rectangle. It has exactly the layout of the platform's RECT (it
// is one), so it can be passed wherever a RECT is expected. Nothing keeps it
// normalised: left may exceed right and top may exceed bottom.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "lib/base/geometry/LPoint.h"
#include "lib/base/geometry/LSize.h"
#include "platform/win32/types/Types.h"

struct L2DLine;
class LPointList;

struct LRect : RECT {
    constexpr LRect() : RECT{0, 0, 0, 0} {}
    constexpr LRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr LRect(const RECT& r) : RECT{r} {}
    // A null pointer gives the zero rectangle.
    constexpr explicit LRect(const RECT* r) : RECT{r != nullptr ? *r : RECT{0, 0, 0, 0}} {}
    // A position and an extent: right = x + width, bottom = y + height.
    constexpr LRect(const LPoint& position, const LSize& extent)
        : RECT{position.x, position.y, position.x + extent.cx, position.y + extent.cy}
    {}

    constexpr LRect& Set(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
        return *this;
    }

    // ---- Rectangle operations (lib/imaging) ---------------------------------
    // Edges belong to the rectangle unless said otherwise. The zero rectangle
    // (all four fields 0) stands for no rectangle: it contains nothing and
    // meets nothing.

    bool PtInRect(const LPoint& point) const;
    bool ContainsRect(const LRect& other) const;
    // Touching rectangles intersect.
    bool Intersects(const LRect& other) const;
    // Mode 1: the intersection, or the zero rectangle when the two do not
    // intersect; mode 2: the union; any other mode changes nothing.
    LRect& Combine(const LRect& other, int mode);
    // Swaps left and right, and top and bottom, where they are reversed.
    void Normalize();
    void SetNormalized(const LPoint& a, const LPoint& b);
    void SetNormalized(int x1, int y1, int x2, int y2);
    void FromCenter(const LPoint& center, int r);
    void FromCenter(int x, int y, int r);
    void FromCenter(const LPoint& center, int rx, int ry);
    void Inflate(int a);
    // Every field becomes field * f, truncated toward zero.
    void Scale(float f);
    // Scale by 1 / f; a factor of 0 leaves the rectangle unchanged.
    void InverseScale(float f);
    // Whether the point lies within t of an edge: four half-open bands, so
    // the far corner (right + t, bottom + t) is outside.
    bool HitBorder(const LPoint& point, int t) const;
    // A w x h rectangle centred in the container.
    void CenterIn(const LRect& container, int w, int h);
    // The largest rectangle of aspect a : b centred in the container; returns
    // the scale from a x b to it. A container or aspect that is not positive
    // gives the zero rectangle and scale 0.
    float FitAspect(const LRect& container, int a, int b);
    // The a x b extent grown to the container's aspect, at the origin;
    // returns the same scale as FitAspect, with the same degenerate rule.
    float ExpandToAspect(const LRect& container, int a, int b);
    // Whether the point lies in the ellipse inscribed in the rectangle; false
    // when a half-axis is 0.
    bool EllipseContains(const LPoint& point) const;
    // Whether the point lies within t of that ellipse's outline; false when a
    // half-axis is 0.
    bool EllipseBandHit(const LPoint& point, int t) const;
    // The shortest segment from a corner to a point of the list (the first
    // such when several are equally short); the zero segment for an empty
    // list.
    void NearestCornerLine(L2DLine& link, const LPointList& points) const;
    // Appends columns x rows cells, row by row, each left to right, with a
    // gap between and a margin around each cell.
    void GridCells(std::vector<LRect>& cells, int columns, int rows, int gap, int margin) const;
    // Appends the parts of this rectangle that no occupied rectangle covers,
    // as horizontal runs of grid cells.
    void FreeRects(const std::vector<LRect>& occupied, std::vector<LRect>& free) const;
};

static_assert(sizeof(LRect) == 16 && sizeof(LRect) == sizeof(RECT));
static_assert(std::is_standard_layout_v<LRect> && std::is_trivially_copyable_v<LRect>);
static_assert(offsetof(LRect, left) == 0 && offsetof(LRect, top) == 4 && offsetof(LRect, right) == 8 &&
              offsetof(LRect, bottom) == 12);
