// Lines laid across an image extent [0, w] x [0, h]: a segment is replaced by
// the part of an infinite line that lies inside the extent.
//
// All side and branch tests compare the float crossing values; only what is
// stored is truncated. A nearly horizontal line has crossings with y = 0 far
// outside the int range, and those must still clip to the correct side.
#include <cmath>
#include <cstdint>

#include "lib/imaging/GeometryNumerics.h"
#include "lib/base/geometry/L2DLine.h"

using geometry::TruncToInt;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Where the line through p with slope s meets the four border lines.
struct Crossings {
    float x0;  // at y = 0
    float xh;  // at y = h
    float y0;  // at x = 0
    float yw;  // at x = w

    Crossings(const LSize& extent, const LPoint& p, float s)
    {
        const float px = static_cast<float>(p.x);
        const float py = static_cast<float>(p.y);
        const float w = static_cast<float>(extent.cx);
        const float h = static_cast<float>(extent.cy);
        x0 = px - py / s;
        xh = (h - py) / s + px;
        y0 = py - px * s;
        yw = (w - px) * s + py;
    }
};

// An end point on y = 0 or y = h at x, replaced by the crossing with the side
// it passes when x lies beyond one.
LPoint ClipToSides(const LSize& extent, const Crossings& c, float x, int y)
{
    if (x > static_cast<float>(extent.cx)) {
        return LPoint(extent.cx, TruncToInt(c.yw));
    }
    if (x < 0.0f) {
        return LPoint(0, TruncToInt(c.y0));
    }
    return LPoint(TruncToInt(x), y);
}

bool InExtent(const LSize& extent, int x, int y) { return x >= 0 && x <= extent.cx && y >= 0 && y <= extent.cy; }

bool EndsInExtent(const LSize& extent, const L2DLine& s)
{
    return InExtent(extent, s.x1, s.y1) && InExtent(extent, s.x2, s.y2);
}

void SetEnds(L2DLine& line, const LPoint& start, const LPoint& end) { line = L2DLine(start.x, start.y, end.x, end.y); }

// Start on y = 0 and end on y = h, each clipped to the sides.
void SetAcross(L2DLine& line, const LSize& extent, const LPoint& p, float s)
{
    const Crossings c(extent, p, s);
    SetEnds(line, ClipToSides(extent, c, c.x0, 0), ClipToSides(extent, c, c.xh, extent.cy));
}

// The angle in 0..359: whole-degree angles that name the same direction give
// the same line, including the axis-parallel special cases.
int ReduceDegrees(int angle)
{
    const int r = angle % 360;
    return r < 0 ? r + 360 : r;
}

}  // namespace

bool L2DLine::SetLineAtAngle(const LSize& extent, const LPoint& p, int angle)
{
    if (extent.IsZero() || !EndsInExtent(extent, *this) || !LRect(0, 0, extent.cx, extent.cy).PtInRect(p)) {
        return false;
    }
    const L2DLine old = *this;
    const int w = extent.cx;
    const int h = extent.cy;
    switch (ReduceDegrees(angle)) {
    case 0:
        *this = L2DLine(w, p.y, 0, p.y);
        break;
    case 90:
        *this = L2DLine(p.x, h, p.x, 0);
        break;
    case 180:
        *this = L2DLine(0, p.y, w, p.y);
        break;
    case 270:
        *this = L2DLine(p.x, 0, p.x, h);
        break;
    default: {
        const float radians = static_cast<float>(ReduceDegrees(angle) * kRadiansPerDegree);
        SetAcross(*this, extent, p, static_cast<float>(std::tan(radians)));
        break;
    }
    }
    if (!old.IsEmpty()) {
        Normalize();
        AlignWith(old);
    }
    return true;
}

bool L2DLine::MoveThroughPoint(const LSize& extent, const LPoint& p)
{
    if (extent.IsZero() || !EndsInExtent(extent, *this) || !LRect(0, 0, extent.cx, extent.cy).PtInRect(p)) {
        return false;
    }
    const L2DLine old = *this;
    const double s = Slope();
    if (std::fabs(s) < 1e-6) {
        if (x1 == x2) {
            *this = L2DLine(p.x, 0, p.x, extent.cy);
        } else {
            *this = L2DLine(0, p.y, extent.cx, p.y);
        }
    } else {
        SetAcross(*this, extent, p, static_cast<float>(s));
    }
    Normalize();
    AlignWith(old);
    return true;
}

bool L2DLine::ExtendToExtent(const LSize& extent, const L2DLine& g)
{
    if (extent.IsZero() || !EndsInExtent(extent, g)) {
        return false;
    }
    *this = g;
    if (g.x1 == g.x2 && g.y1 == g.y2) {
        return true;
    }
    const float s = static_cast<float>(g.Slope());
    if (s != 0.0f) {
        SetAcross(*this, extent, LPoint(g.x2, g.y2), s);
    } else if (g.x1 == g.x2) {
        *this = L2DLine(g.x2, 0, g.x2, extent.cy);
    } else {
        *this = L2DLine(0, g.y2, extent.cx, g.y2);
    }
    Normalize();
    AlignWith(g);
    return true;
}

bool L2DLine::ExtendThroughPoints(const LSize& extent, const LPoint& p, const LPoint& q)
{
    return ExtendToExtent(extent, L2DLine(p.x, p.y, q.x, q.y));
}

bool L2DLine::SetLineWithSlope(const LSize& extent, const LPoint& p, float s)
{
    // A NaN slope names no line; like a flat one it leaves the segment alone.
    // The threshold compares in double: 0.00001f itself lies below 0.00001.
    if (!(std::fabs(static_cast<double>(s)) >= 0.00001)) {
        return false;
    }
    Clear();
    const Crossings c(extent, p, s);
    const float w = static_cast<float>(extent.cx);
    const float h = static_cast<float>(extent.cy);
    const int iw = extent.cx;
    const int ih = extent.cy;
    const LPoint atTop(TruncToInt(c.x0), 0);
    const LPoint atBottom(TruncToInt(c.xh), ih);
    const LPoint atLeft(0, TruncToInt(c.y0));
    const LPoint atRight(iw, TruncToInt(c.yw));
    if (s > 0.0f) {
        if (c.x0 > w) {
            return false;
        }
        if (c.x0 >= 0.0f) {
            if (c.yw > h) {
                SetEnds(*this, atTop, atBottom);
            } else if (c.yw < 0.0f) {
                return false;
            } else {
                SetEnds(*this, atTop, atRight);
            }
        } else {
            if (c.y0 < 0.0f || c.y0 > h || c.yw < 0.0f) {
                return false;
            }
            SetEnds(*this, atLeft, c.yw >= h ? atBottom : atRight);
        }
    } else {
        if (c.x0 < 0.0f) {
            return false;
        }
        if (c.x0 <= w) {
            if (c.y0 < 1.0f) {
                return false;
            }
            SetEnds(*this, atTop, c.y0 > h ? atBottom : atLeft);
        } else {
            if (c.yw < 0.0f || c.yw > h || c.y0 < 1.0f) {
                return false;
            }
            SetEnds(*this, atRight, c.y0 > h ? atBottom : atLeft);
        }
    }
    Normalize();
    return true;
}

void L2DLine::OffsetParallel(const LSize& extent, int angle, float distance)
{
    const int reduced = ReduceDegrees(angle);
    // No shift for a point, at 0 degrees (no sideways shift) and at 90 and
    // -90 (270), where the tangent has no finite value. 180 degrees shifts
    // by its float tangent, almost 0.
    if ((x1 == x2 && y1 == y2) || reduced == 0 || reduced % 180 == 90) {
        return;
    }
    const L2DLine old = *this;
    Normalize();
    const float d = static_cast<float>(std::tan(static_cast<float>(reduced * kRadiansPerDegree))) * distance;
    if (x1 == x2) {
        const int64_t shift = TruncToInt(d);
        x1 = geometry::ClampToInt(x1 - shift);
        x2 = geometry::ClampToInt(x2 - shift);
        return;
    }
    if (y1 == y2) {
        const int64_t shift = TruncToInt(d);
        y1 = geometry::ClampToInt(y1 - shift);
        y2 = geometry::ClampToInt(y2 - shift);
        return;
    }
    const float s = static_cast<float>(Slope());
    const float k = 1.0f / std::sqrt(s * s + 1.0f);
    float m = k * s * d;
    float n = k * d;
    if (s > 0.0f) {
        m = -m;
    } else {
        n = -n;
    }
    const auto away = [](float v) { return v > 0.0f ? v + 0.5f : v - 0.5f; };
    const LPoint moved(TruncToInt(static_cast<float>(x1) + away(m)), TruncToInt(static_cast<float>(y1) + away(n)));
    if (moved.x != x1 || moved.y != y1) {
        SetLineWithSlope(extent, moved, s);
    }
    Normalize();
    AlignWith(old);
}
