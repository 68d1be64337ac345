// Rectangle operations: tests, intersection and union, normalising
// constructors, scaling, centring and aspect fits, the inscribed ellipse, the
// leader line to a shape, grid cells and the free areas of a rectangle.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "lib/imaging/GeometryNumerics.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"
#include "lib/base/geometry/LRect.h"

using geometry::ClampToInt;
using geometry::TruncToInt;

namespace {

// An all-zero rectangle stands for "no rectangle": the tests below return false for it, even for a
// point at the origin, and Combine produces it when an intersection is empty.
bool IsZeroRect(const LRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The platform's emptiness test: no area when right <= left or bottom <= top.
bool IsEmptyArea(const LRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The platform's half-open point test, in 64 bits so that bands grown by a
// tolerance cannot overflow.
bool InHalfOpen(int64_t left, int64_t top, int64_t right, int64_t bottom, const LPoint& p)
{
    return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
}

// Takes per-side extremes without looking for zero or inverted inputs, so FreeRects replaces an
// all-zero run instead of uniting with it, which would stretch the run to the origin.
LRect Union(const LRect& a, const LRect& b)
{
    return LRect(
        std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

// The distinct values, ascending.
std::vector<int> SortedDistinct(std::vector<int> values)
{
    // std::unique only drops adjacent repeats, so the sort must come first; for example {3, 1, 3}
    // becomes {1, 3}.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// The centre and half-axes of the ellipse inscribed in a rectangle.
struct InscribedEllipse {
    // Centre and half-axes use 64-bit sums so int coordinates cannot overflow, and they truncate
    // toward zero: left 0, right 5 gives cx 2 and rx 2.
    int64_t cx;
    int64_t cy;
    int64_t rx;
    int64_t ry;

    // std::llabs makes the half-axes the same for an inverted rectangle as for its normalised
    // form.
    explicit InscribedEllipse(const LRect& r)
        : cx((static_cast<int64_t>(r.left) + r.right) / 2),
          cy((static_cast<int64_t>(r.top) + r.bottom) / 2),
          rx(std::llabs(static_cast<int64_t>(r.left) - r.right) / 2),
          ry(std::llabs(static_cast<int64_t>(r.top) - r.bottom) / 2)
    {}

    // (y - cy)^2 / (ry + grow)^2 + (x - cx)^2 / (rx + grow)^2, in float.
    float Measure(const LPoint& p, int64_t grow) const
    {
        // grow is added to both half-axes, so a negative grow measures against a smaller ellipse;
        // a point on the chosen ellipse measures 1.
        const float dy = static_cast<float>(p.y - cy);
        const float dx = static_cast<float>(p.x - cx);
        const float ay = static_cast<float>(ry + grow);
        const float ax = static_cast<float>(rx + grow);
        return dy * dy / (ay * ay) + dx * dx / (ax * ax);
    }
};

}  // namespace

// Closed on all four sides, unlike the half-open bands of HitBorder: (0, 0, 10, 10) contains (10,
// 10).
bool LRect::PtInRect(const LPoint& point) const
{
    if (IsZeroRect(*this)) {
        return false;
    }
    return left <= point.x && point.x <= right && top <= point.y && point.y <= bottom;
}

// Inclusive, so a rectangle contains itself; it is false when either side is the all-zero
// rectangle.
bool LRect::ContainsRect(const LRect& other) const
{
    if (IsZeroRect(*this) || IsZeroRect(other)) {
        return false;
    }
    return other.left >= left && other.top >= top && other.right <= right && other.bottom <= bottom;
}

// Compares closed intervals, so rectangles that only share an edge count as intersecting: (0, 0,
// 5, 5) and (5, 0, 9, 5) give other.left 5 > 0 and right 5 >= 5, so x overlaps.
bool LRect::Intersects(const LRect& other) const
{
    if (IsZeroRect(*this) || IsZeroRect(other)) {
        return false;
    }
    bool xOverlap = false;
    if (other.left < left) {
        xOverlap = other.right >= left;
    } else if (other.left > left) {
        xOverlap = right >= other.left;
    } else {
        xOverlap = other.right >= left || right >= other.left;
    }
    bool yOverlap = false;
    if (other.top < top) {
        yOverlap = other.bottom >= top;
    } else if (other.top > top) {
        yOverlap = bottom >= other.top;
    } else {
        yOverlap = other.bottom >= top || bottom >= other.top;
    }
    return xOverlap && yOverlap;
}

// Mode 1 intersects, mode 2 unites, and any other mode leaves the rectangle unchanged; it returns
// *this so calls can be chained.
LRect& LRect::Combine(const LRect& other, int mode)
{
    if (mode == 1) {
        if (Intersects(other)) {
            Set(std::max(left, other.left),
                std::max(top, other.top),
                std::min(right, other.right),
                std::min(bottom, other.bottom));
        } else {
            // Disjoint rectangles become the all-zero rectangle, which FreeRects and the tests
            // above read as empty.
            Set(0, 0, 0, 0);
        }
    } else if (mode == 2) {
        *this = Union(*this, other);
    }
    return *this;
}

void LRect::Normalize()
{
    if (right < left) {
        std::swap(left, right);
    }
    if (bottom < top) {
        std::swap(top, bottom);
    }
}

void LRect::SetNormalized(const LPoint& a, const LPoint& b) { SetNormalized(a.x, a.y, b.x, b.y); }

void LRect::SetNormalized(int x1, int y1, int x2, int y2)
{
    // Either pair of opposite corners, in any order, gives the same rectangle.
    Set(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

void LRect::FromCenter(const LPoint& center, int r) { FromCenter(center, r, r); }

void LRect::FromCenter(int x, int y, int r) { FromCenter(LPoint(x, y), r, r); }

void LRect::FromCenter(const LPoint& center, int rx, int ry)
{
    // The 64-bit sums are clamped, so a huge radius saturates at the int limits instead of
    // wrapping.
    Set(ClampToInt(static_cast<int64_t>(center.x) - rx),
        ClampToInt(static_cast<int64_t>(center.y) - ry),
        ClampToInt(static_cast<int64_t>(center.x) + rx),
        ClampToInt(static_cast<int64_t>(center.y) + ry));
}

void LRect::Inflate(int a)
{
    // A negative a shrinks the rectangle; each side saturates like FromCenter.
    Set(ClampToInt(static_cast<int64_t>(left) - a),
        ClampToInt(static_cast<int64_t>(top) - a),
        ClampToInt(static_cast<int64_t>(right) + a),
        ClampToInt(static_cast<int64_t>(bottom) + a));
}

void LRect::Scale(float f)
{
    // Each side is scaled on its own in float and converted with TruncToInt, so very large
    // coordinates lose precision in the float step.
    Set(TruncToInt(static_cast<float>(left) * f),
        TruncToInt(static_cast<float>(top) * f),
        TruncToInt(static_cast<float>(right) * f),
        TruncToInt(static_cast<float>(bottom) * f));
}

void LRect::InverseScale(float f)
{
    // A zero factor leaves the rectangle unchanged.
    if (f != 0.0f) {
        Scale(1.0f / f);
    }
}

bool LRect::HitBorder(const LPoint& point, int t) const
{
    // The bands run across the min..max range of the other axis, so an inverted rectangle is
    // tested like its normalised form.
    const int64_t minY = std::min(top, bottom);
    const int64_t maxY = std::max(top, bottom);
    const int64_t minX = std::min(left, right);
    const int64_t maxX = std::max(left, right);
    // Each edge owns a band of width 2t that is half-open: with left 10 and t 3, x from 7 to 12
    // hits and 13 misses, and a point on the maximum y of the side bands also misses.
    return InHalfOpen(static_cast<int64_t>(left) - t, minY, static_cast<int64_t>(left) + t, maxY, point) ||
           InHalfOpen(static_cast<int64_t>(right) - t, minY, static_cast<int64_t>(right) + t, maxY, point) ||
           InHalfOpen(minX, static_cast<int64_t>(top) - t, maxX, static_cast<int64_t>(top) + t, point) ||
           InHalfOpen(minX, static_cast<int64_t>(bottom) - t, maxX, static_cast<int64_t>(bottom) + t, point);
}

void LRect::CenterIn(const LRect& container, int w, int h)
{
    // The leftover is halved with truncation: a container from 0 to 10 and w 3 gives left 3 and
    // right 6; a box wider than the container overhangs it on both sides.
    const int64_t l = container.left + (static_cast<int64_t>(container.right) - container.left - w) / 2;
    const int64_t t = container.top + (static_cast<int64_t>(container.bottom) - container.top - h) / 2;
    Set(ClampToInt(l), ClampToInt(t), ClampToInt(l + w), ClampToInt(t + h));
}

// Returns the pixels per a:b unit. Example: a 200 by 100 container with a 1:1 ratio has q 2 > r 1,
// so width is 100, scale 100 and the result is (50, 0, 150, 100).
float LRect::FitAspect(const LRect& container, int a, int b)
{
    const int64_t cw = static_cast<int64_t>(container.right) - container.left;
    const int64_t ch = static_cast<int64_t>(container.bottom) - container.top;
    // A container without area, or a non-positive ratio, yields the zero rectangle and scale 0.
    if (cw <= 0 || ch <= 0 || a <= 0 || b <= 0) {
        Set(0, 0, 0, 0);
        return 0.0f;
    }
    const float r = static_cast<float>(a) / static_cast<float>(b);
    const float q = static_cast<float>(cw) / static_cast<float>(ch);
    int64_t width = cw;
    int64_t height = ch;
    float scale = 0.0f;
    if (q > r) {
        width = TruncToInt(static_cast<float>(ch) * r);
        scale = static_cast<float>(ch) / static_cast<float>(b);
    } else {
        scale = static_cast<float>(cw) / static_cast<float>(a);
        // When q equals r, neither dimension is cut and the container is returned whole.
        if (q < r) {
            height = TruncToInt(static_cast<float>(cw) / r);
        }
    }
    const int64_t l = (cw - width) / 2 + container.left;
    const int64_t t = (ch - height) / 2 + container.top;
    Set(ClampToInt(l), ClampToInt(t), ClampToInt(l + width), ClampToInt(t + height));
    return scale;
}

// Unlike FitAspect, the result sits at the origin in a:b units, widened or heightened to the
// container's shape. For a 200 by 100 container at 1:1, it gives (0, 0, 2, 1) with scale 100.
float LRect::ExpandToAspect(const LRect& container, int a, int b)
{
    const int64_t cw = static_cast<int64_t>(container.right) - container.left;
    const int64_t ch = static_cast<int64_t>(container.bottom) - container.top;
    if (cw <= 0 || ch <= 0 || a <= 0 || b <= 0) {
        Set(0, 0, 0, 0);
        return 0.0f;
    }
    const float q = static_cast<float>(cw) / static_cast<float>(ch);
    const float r = static_cast<float>(a) / static_cast<float>(b);
    int width = a;
    int height = b;
    float scale = 0.0f;
    if (q > r) {
        width = TruncToInt(static_cast<float>(b) * q);
        scale = static_cast<float>(ch) / static_cast<float>(b);
    } else {
        scale = static_cast<float>(cw) / static_cast<float>(a);
        if (q < r) {
            height = TruncToInt(static_cast<float>(a) / q);
        }
    }
    Set(0, 0, width, height);
    return scale;
}

bool LRect::EllipseContains(const LPoint& point) const
{
    const InscribedEllipse e(*this);
    // A width or height under 2 truncates a half-axis to 0, and such a rectangle contains nothing.
    if (e.rx == 0 || e.ry == 0) {
        return false;
    }
    // The boundary is inclusive. For (0, 0, 10, 6), the centre is (5, 3) with rx 5 and ry 3, and
    // (10, 3) measures exactly 1, so it is inside.
    return e.Measure(point, 0) <= 1.0f;
}

bool LRect::EllipseBandHit(const LPoint& point, int t) const
{
    const InscribedEllipse e(*this);
    if (e.rx == 0 || e.ry == 0) {
        return false;
    }
    // The point must be inside the ellipse grown by t and not strictly inside the one shrunk by t.
    // For the rectangle above with t 1, (10, 3) measures 25/36 and then 25/16, so it hits.
    return e.Measure(point, t) <= 1.0f && e.Measure(point, -static_cast<int64_t>(t)) >= 1.0f;
}

// Ties keep the first pair found, since the test is strict, scanning points in order and corners
// left-top, left-bottom, right-top, right-bottom. An empty list leaves link cleared. The line runs
// from the corner to the point.
void LRect::NearestCornerLine(L2DLine& link, const LPointList& points) const
{
    link.Clear();
    unsigned best = UINT_MAX;
    const LPoint corners[] = {LPoint(left, top), LPoint(left, bottom), LPoint(right, top), LPoint(right, bottom)};
    for (const LPoint& p : points) {
        for (const LPoint& corner : corners) {
            const L2DLine candidate(corner.x, corner.y, p.x, p.y);
            const unsigned length = candidate.IntLength();
            if (length < best) {
                best = length;
                link = candidate;
            }
        }
    }
}

// Appends to cells without clearing them. Counts below 1 act as 1, and each cell has gap g before
// it and margin k on each side.
void LRect::GridCells(std::vector<LRect>& cells, int columns, int rows, int gap, int margin) const
{
    if (IsZeroRect(*this)) {
        return;
    }
    const int64_t n = std::max(columns, 1);
    const int64_t m = std::max(rows, 1);
    const int64_t g = gap;
    const int64_t k = margin;
    // For example, left 0, right 100, 3 columns, gap 4 and margin 0 give a width of (100 - 16) / 3
    // = 28, with lefts 4, 36 and 68.
    const int64_t cellWidth = (right - 2 * k * n - g * (n + 1) - left) / n;
    const int64_t cellHeight = (bottom - 2 * k * m - g * (m + 1) - top) / m;
    for (int64_t i = 0; i < m; ++i) {
        for (int64_t j = 0; j < n; ++j) {
            const int64_t l = left + j * (2 * k + cellWidth + g) + g + k;
            const int64_t t = top + i * (cellHeight + 2 * k + g) + g + k;
            // The last column and row reach right - g - k (96 in the example), taking the
            // remainder of the division.
            const int64_t r = j == n - 1 ? right - g - k : l + cellWidth;
            const int64_t b = i == m - 1 ? bottom - g - k : t + cellHeight;
            cells.emplace_back(ClampToInt(l), ClampToInt(t), ClampToInt(r), ClampToInt(b));
        }
    }
}

// Appends to free without clearing it. The occupied edges, clipped to this rectangle, cut it into
// a grid. Uncovered cells are merged only along a row, so one free area may come out as several
// stacked rectangles.
void LRect::FreeRects(const std::vector<LRect>& occupied, std::vector<LRect>& free) const
{
    std::vector<int> ys;
    std::vector<int> xs;
    for (const LRect& o : occupied) {
        LRect clipped = o;
        // Clipping keeps only edges inside the container; a rectangle outside it clips to zero and
        // adds no breakpoints.
        clipped.Combine(*this, 1);
        if (!IsZeroRect(clipped)) {
            ys.push_back(clipped.top);
            ys.push_back(clipped.bottom);
            xs.push_back(clipped.left);
            xs.push_back(clipped.right);
        }
    }
    if (ys.empty()) {
        // Nothing covers any of the container: it is free as a whole.
        if (!IsEmptyArea(*this)) {
            free.push_back(*this);
        }
        return;
    }
    ys = SortedDistinct(std::move(ys));
    xs = SortedDistinct(std::move(xs));
    // The container's own edges are added when no occupied edge lies on them, so the margins
    // become cells too.
    if (top < ys.front()) {
        ys.insert(ys.begin(), top);
    }
    if (bottom > ys.back()) {
        ys.push_back(bottom);
    }
    if (left < xs.front()) {
        xs.insert(xs.begin(), left);
    }
    if (right > xs.back()) {
        xs.push_back(right);
    }
    // Tested against the unclipped rectangles: a cell is covered only when one rectangle wholly
    // contains it.
    const auto covered = [&occupied](const LRect& cell) {
        if (IsZeroRect(cell)) {
            return false;
        }
        for (const LRect& o : occupied) {
            if (!IsZeroRect(o) && cell.left >= o.left && cell.top >= o.top && o.right >= cell.right &&
                o.bottom >= cell.bottom) {
                return true;
            }
        }
        return false;
    };
    // Example: container (0, 0, 10, 10) with (3, 3, 6, 6) occupied gives free (0, 0, 10, 3), (0,
    // 3, 3, 6), (6, 3, 10, 6) and (0, 6, 10, 10).
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        LRect run;
        for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
            const LRect cell(xs[j], ys[i], xs[j + 1], ys[i + 1]);
            if (covered(cell)) {
                if (!IsEmptyArea(run)) {
                    free.push_back(run);
                }
                run = LRect();
            } else {
                run = IsZeroRect(run) ? cell : Union(run, cell);
            }
        }
        if (!IsEmptyArea(run)) {
            free.push_back(run);
        }
    }
}
