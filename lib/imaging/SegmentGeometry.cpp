// Segment geometry: lengths, directions, orientation, hit tests,
// projections, crossings with a rectangle and the conversion of a segment
// into pixels, samples and perpendicular ticks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "lib/core/logging/GeneralLogger.h"
#include "lib/imaging/GeometryNumerics.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"

using geometry::FloatSumRoot;
using geometry::SquareSum;
using geometry::TruncToInt;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

// The differences are taken in 64 bits so ends at opposite int extremes cannot overflow.
int64_t DeltaX(const L2DLine& s) { return static_cast<int64_t>(s.x2) - s.x1; }

int64_t DeltaY(const L2DLine& s) { return static_cast<int64_t>(s.y2) - s.y1; }

bool IsPoint(const L2DLine& s) { return s.x1 == s.x2 && s.y1 == s.y2; }

// Returns -1, 0 or 1, the step direction that BresenhamLine uses.
int Sign(int64_t v) { return (v > 0) - (v < 0); }

// The arc cosine of a ratio that rounding may push just beyond [-1, 1].
double ClampedAcos(double ratio) { return std::acos(std::clamp(ratio, -1.0, 1.0)); }

}  // namespace

void L2DLine::Reverse()
{
    std::swap(x1, x2);
    std::swap(y1, y2);
}

void L2DLine::Offset(int dx, int dy)
{
    // Each coordinate saturates at the int limits instead of wrapping.
    x1 = geometry::ClampToInt(static_cast<int64_t>(x1) + dx);
    x2 = geometry::ClampToInt(static_cast<int64_t>(x2) + dx);
    y1 = geometry::ClampToInt(static_cast<int64_t>(y1) + dy);
    y2 = geometry::ClampToInt(static_cast<int64_t>(y2) + dy);
}

void L2DLine::Offset(const LPoint& by) { Offset(by.x, by.y); }

void L2DLine::Offset(const LSize& by) { Offset(by.cx, by.cy); }

void L2DLine::Scale(float f)
{
    // Each end is scaled separately in float and converted with TruncToInt, so large coordinates
    // lose precision.
    x1 = TruncToInt(static_cast<float>(x1) * f);
    y1 = TruncToInt(static_cast<float>(y1) * f);
    x2 = TruncToInt(static_cast<float>(x2) * f);
    y2 = TruncToInt(static_cast<float>(y2) * f);
}

void L2DLine::InverseScale(float f)
{
    // A zero factor leaves the segment unchanged.
    if (f != 0.0f) {
        Scale(1.0f / f);
    }
}

double L2DLine::Length() const { return std::sqrt(SquareSum(DeltaX(*this), DeltaY(*this))); }

// Computed in float and converted with TruncToUInt. NearestCornerLine ranks candidates by this
// value, so lengths that differ by less than the conversion keeps count as equal.
unsigned L2DLine::IntLength() const
{
    const float dx = static_cast<float>(DeltaX(*this));
    const float dy = static_cast<float>(DeltaY(*this));
    return geometry::TruncToUInt(FloatSumRoot(dx * dx + dy * dy));
}

LRect L2DLine::BoundingRect() const
{
    return LRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// Returns 0 for horizontal and vertical segments alike, so callers cannot tell them apart by the
// result; otherwise it is dy / dx, for example 0.5 for (0, 0) to (2, 1).
double L2DLine::Slope() const
{
    const int64_t dx = DeltaX(*this);
    const int64_t dy = DeltaY(*this);
    if (dx == 0 || dy == 0) {
        return 0.0;
    }
    return static_cast<double>(dy) / static_cast<double>(dx);
}

// The arc cosine of dx / length gives 0 to 180 degrees, and a negative dy mirrors it to 360 minus
// that, so the result lies in [0, 360). For example, (0, 0) to (0, -5) gives 90 and then 270; a
// point segment gives 0.
int L2DLine::AngleDegrees() const
{
    if (IsPoint(*this)) {
        return 0;
    }
    const int64_t dx = DeltaX(*this);
    const int64_t dy = DeltaY(*this);
    const double length = FloatSumRoot(SquareSum(dx, dy));
    const float a = static_cast<float>(ClampedAcos(static_cast<double>(dx) / length));
    int degrees = TruncToInt(static_cast<double>(a * 180.0f) * 0.3183098861837907);
    if (dy < 0) {
        degrees = 360 - degrees;
    }
    // A slightly negative dy can truncate to 0 degrees and become 360, which wraps to 0 here.
    if (degrees >= 360) {
        degrees -= 360;
    }
    return degrees;
}

// The same mirroring as AngleDegrees, in double and without truncation.
double L2DLine::AngleRadians() const
{
    if (IsPoint(*this)) {
        return 0.0;
    }
    const int64_t dx = DeltaX(*this);
    const int64_t dy = DeltaY(*this);
    double a = ClampedAcos(static_cast<double>(dx) / std::sqrt(SquareSum(dx, dy)));
    if (dy < 0) {
        a = kTwoPi - a;
    }
    if (a > kTwoPi) {
        a -= kTwoPi;
    }
    return a;
}

// After this, (x1, y1) is the upper end, or the left end when both ends share a y.
void L2DLine::Normalize()
{
    if (y2 < y1 || (y1 == y2 && x2 < x1)) {
        Reverse();
    }
}

// Keeps the direction when it is within 60 degrees of the reference's direction, and reverses it
// otherwise. The ±360 terms handle wrap-around: 350 against 10 gives d 340, and d - 360 = -20
// keeps it.
void L2DLine::AlignWith(const L2DLine& reference)
{
    if (IsPoint(*this)) {
        return;
    }
    const int d = AngleDegrees() - reference.AngleDegrees();
    if (std::abs(d + 360) < 60 || std::abs(d - 360) < 60 || std::abs(d) < 60) {
        return;
    }
    Reverse();
}

// The bounding box grown by t on every side, inclusive, compared in float.
bool L2DLine::HitTestBox(const LPoint& point, int t) const
{
    const float ft = static_cast<float>(t);
    const float x = static_cast<float>(point.x);
    const float y = static_cast<float>(point.y);
    return static_cast<float>(std::min(x1, x2)) - ft <= x && x <= static_cast<float>(std::max(x1, x2)) + ft &&
           static_cast<float>(std::min(y1, y2)) - ft <= y && y <= static_cast<float>(std::max(y1, y2)) + ft;
}

// For a sloped segment, it finds the segment's coordinate at the point's position along the longer
// axis, rounds it up, and accepts within ±t across. For (0, 0) to (10, 5), (4, 2) and t 0, v = 4 /
// 10 * 5 = 2, so it hits.
bool L2DLine::HitTest(const LPoint& point, int t) const
{
    const float xmin = static_cast<float>(std::min(x1, x2));
    const float xmax = static_cast<float>(std::max(x1, x2));
    const float ymin = static_cast<float>(std::min(y1, y2));
    const float ymax = static_cast<float>(std::max(y1, y2));
    const float w = xmax - xmin;
    const float h = ymax - ymin;
    if (w == 0.0f || h == 0.0f) {
        // An axis-aligned segment is its own bounding box, so the box test is exact there.
        return HitTestBox(point, t);
    }
    // The segment rises with x when its left end is also its upper end.
    const bool rises =
        (std::min(x1, x2) == x1 && std::min(y1, y2) == y1) || (std::min(x1, x2) == x2 && std::min(y1, y2) == y2);
    const float ft = static_cast<float>(t);
    const float x = static_cast<float>(point.x);
    const float y = static_cast<float>(point.y);
    if (h < w) {
        if (x < xmin - ft || x > xmax + ft) {
            return false;
        }
        float v = (x - xmin) / w * h;
        if (!rises) {
            v = h - v;
        }
        const float lineY = static_cast<float>(TruncToInt(std::ceil(v + ymin)));
        return y >= lineY - ft && y <= lineY + ft;
    }
    if (y < ymin - ft || y > ymax + ft) {
        return false;
    }
    float v = (y - ymin) / h * w;
    if (!rises) {
        v = w - v;
    }
    const float lineX = static_cast<float>(TruncToInt(std::ceil(v + xmin)));
    return x >= lineX - ft && x <= lineX + ft;
}

bool L2DLine::ProjectPoint(int x, int y, LPoint& foot) const
{
    const float ex = static_cast<float>(DeltaX(*this));
    const float ey = static_cast<float>(DeltaY(*this));
    const float e = ex * ex + ey * ey;
    // Integer ends make e exactly 0 for a point segment and at least 1
    // otherwise, so the point case needs no tolerance.
    if (e == 0.0f) {
        foot = LPoint(x1, y1);
        return true;
    }
    const float f =
        static_cast<float>(static_cast<int64_t>(x) - x1) * ex + static_cast<float>(static_cast<int64_t>(y) - y1) * ey;
    const float u = f / e;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    foot = LPoint(TruncToInt(std::floor(u * ex + static_cast<float>(x1) + 0.5f)),
                  TruncToInt(std::floor(u * ey + static_cast<float>(y1) + 0.5f)));
    return true;
}

// This is the distance to the infinite line through the ends, not to the segment. For (0, 0) to
// (4, 3), (4, 0) gives |0 + 3 * 4| / 5 = 2.4; a point segment takes the vertical-segment branch.
float L2DLine::DistanceToPoint(int x, int y) const
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fx1 = static_cast<float>(x1);
    const float fy1 = static_cast<float>(y1);
    if (x1 == x2) {
        return std::fabs(fx - fx1);
    }
    if (y1 == y2) {
        return std::fabs(fy - fy1);
    }
    const float a = fx1 - static_cast<float>(x2);
    const float b = static_cast<float>(y2) - fy1;
    return std::fabs(a * (fy - fy1) + b * (fx - fx1)) / std::sqrt(a * a + b * b);
}

// Returns false when the segment's bounding box misses the rectangle or lies strictly inside it;
// otherwise it returns true, even if no crossing is found.
bool L2DLine::IntersectRect(const LRect& rect, LPointList& crossings) const
{
    crossings.Clear();
    const int xmin = std::min(x1, x2);
    const int xmax = std::max(x1, x2);
    const int ymin = std::min(y1, y2);
    const int ymax = std::max(y1, y2);
    if (xmax < rect.left || rect.right < xmin || ymax < rect.top || rect.bottom < ymin) {
        return false;
    }
    if (xmax < rect.right && rect.left < xmin && ymax < rect.bottom && rect.top < ymin) {
        return false;
    }
    if (x1 == x2) {
        // The rejection test above already puts x1 within the rectangle's columns and rect.top at
        // or below ymax, so only the other bound needs checking; the same holds for the horizontal
        // case.
        if (rect.top >= ymin) {
            crossings.Add(LPoint(x1, rect.top));
        }
        if (ymax >= rect.bottom) {
            crossings.Add(LPoint(x1, rect.bottom));
        }
    } else if (y1 == y2) {
        if (rect.left >= xmin) {
            crossings.Add(LPoint(rect.left, y1));
        }
        if (xmax >= rect.right) {
            crossings.Add(LPoint(rect.right, y1));
        }
    } else {
        // The infinite line is met with each border line, and withinX and withinY keep a meeting
        // only when it lies on both the border and the segment's extent.
        const float s =
            static_cast<float>(static_cast<int64_t>(y1) - y2) / static_cast<float>(static_cast<int64_t>(x1) - x2);
        const float fx1 = static_cast<float>(x1);
        const float fy1 = static_cast<float>(y1);
        const float left = static_cast<float>(rect.left);
        const float top = static_cast<float>(rect.top);
        const float right = static_cast<float>(rect.right);
        const float bottom = static_cast<float>(rect.bottom);
        const float xt = (top - fy1) / s + fx1;
        const float xb = (bottom - fy1) / s + fx1;
        const float yl = (left - fx1) * s + fy1;
        const float yr = (right - fx1) * s + fy1;
        const auto withinX = [&](float v) {
            return left <= v && v <= right && static_cast<float>(xmin) <= v && v <= static_cast<float>(xmax);
        };
        const auto withinY = [&](float v) {
            return top <= v && v <= bottom && static_cast<float>(ymin) <= v && v <= static_cast<float>(ymax);
        };
        if (withinX(xt)) {
            crossings.Add(LPoint(TruncToInt(xt), rect.top));
        }
        if (withinX(xb)) {
            crossings.Add(LPoint(TruncToInt(xb), rect.bottom));
        }
        if (withinY(yl)) {
            crossings.Add(LPoint(rect.left, TruncToInt(yl)));
        }
        if (withinY(yr)) {
            crossings.Add(LPoint(rect.right, TruncToInt(yr)));
        }
    }
    // Two crossings are turned to run the same way as the segment, so the first lies toward (x1,
    // y1).
    if (crossings.GetCount() == 2) {
        L2DLine ordered(crossings[0].x, crossings[0].y, crossings[1].x, crossings[1].y);
        ordered.AlignWith(*this);
        crossings.Clear();
        crossings.Add(LPoint(ordered.x1, ordered.y1));
        crossings.Add(LPoint(ordered.x2, ordered.y2));
    }
    return true;
}

// Appends to ticks without clearing. Each tick is 2000 long, centred on a sample taken every step
// from (x1, y1).
void L2DLine::PerpendicularLines(std::vector<L2DLine>& ticks, int step) const
{
    if (IsPoint(*this) || step <= 0) {
        return;
    }
    LPointList samples;
    SampleLine(*this, step, samples);
    const double length = FloatSumRoot(SquareSum(DeltaX(*this), DeltaY(*this)));
    const float g = static_cast<float>(ClampedAcos(static_cast<double>(DeltaX(*this)) / length));
    // The normal is the direction angle plus a quarter turn. For dy < 0, the direction is 2π - g,
    // which is why π/2 - g is used there.
    const double normal = DeltaY(*this) >= 0 ? g + kHalfPi : kHalfPi - g;
    const double vx = static_cast<float>(std::cos(normal)) * 1000.0f;
    const double vy = static_cast<float>(std::sin(normal)) * 1000.0f;
    for (const LPoint& p : samples) {
        ticks.emplace_back(TruncToInt(p.x - vx), TruncToInt(p.y - vy), TruncToInt(p.x + vx), TruncToInt(p.y + vy));
    }
}

// The ticks are centred like those of the other overload. The integer half drops a pixel from odd
// lengths: length 7 gives 3 to each side.
void L2DLine::PerpendicularLines(std::vector<L2DLine>& ticks, float step, int length) const
{
    if (IsPoint(*this) || !(step > 0.0f)) {
        return;
    }
    LPointList samples;
    SampleLine(*this, step, samples);
    const double segmentLength = FloatSumRoot(SquareSum(DeltaX(*this), DeltaY(*this)));
    const float g = static_cast<float>(ClampedAcos(static_cast<double>(DeltaX(*this)) / segmentLength));
    const double normal = DeltaY(*this) >= 0 ? g + kHalfPi : kHalfPi - g;
    const int halfLength = length / 2;  // whole pixels to each side
    const float half = static_cast<float>(halfLength);
    const double vx = static_cast<float>(std::cos(normal)) * half;
    const double vy = static_cast<float>(std::sin(normal)) * half;
    for (const LPoint& p : samples) {
        ticks.emplace_back(TruncToInt(p.x - vx), TruncToInt(p.y - vy), TruncToInt(p.x + vx), TruncToInt(p.y + vy));
    }
}

// Clears pixels and lists both ends, max(|dx|, |dy|) + 1 of them. A point segment, or one over the
// limit (logged), leaves the list empty. For example, (0, 0) to (4, 2) gives (0, 0), (1, 0), (2,
// 1), (3, 1), (4, 2).
void BresenhamLine(const L2DLine& segment, LPointList& pixels)
{
    pixels.Clear();
    if (IsPoint(segment)) {
        return;
    }
    const int64_t dx = DeltaX(segment);
    const int64_t dy = DeltaY(segment);
    if (std::max(std::llabs(dx), std::llabs(dy)) + 1 > LPointList::kMaxPixelsPerCall) {
        Log(2, u"BresenhamLine", u"The segment has too many pixels for one call");
        return;
    }
    const int sx = Sign(dx);
    const int sy = Sign(dy);
    if (dy == 0) {
        for (int64_t k = 0; k <= std::llabs(dx); ++k) {
            pixels.Add(LPoint(static_cast<int>(segment.x1 + k * sx), segment.y1));
        }
        return;
    }
    if (dx == 0) {
        for (int64_t k = 0; k <= std::llabs(dy); ++k) {
            pixels.Add(LPoint(segment.x1, static_cast<int>(segment.y1 + k * sy)));
        }
        return;
    }
    const bool majorIsY = std::llabs(dx) < std::llabs(dy);
    const int64_t major = majorIsY ? std::llabs(dy) : std::llabs(dx);
    const int64_t minor = majorIsY ? std::llabs(dx) : std::llabs(dy);
    // The cursor runs in 64 bits: after the end point it takes one more
    // step, which may lie beyond the int range.
    int64_t x = segment.x1;
    int64_t y = segment.y1;
    // The error starts at 2 * minor - major, and a positive error moves the cursor one step along
    // the minor axis before the major step.
    int64_t error = 2 * minor - major;
    for (int64_t step = 0; step <= major; ++step) {
        pixels.Add(LPoint(static_cast<int>(x), static_cast<int>(y)));
        while (error > 0) {
            if (majorIsY) {
                x += sx;
            } else {
                y += sy;
            }
            error -= 2 * major;
        }
        if (majorIsY) {
            y += sy;
        } else {
            x += sx;
        }
        error += 2 * minor;
    }
}

void SampleLine(const L2DLine& segment, int step, LPointList& samples)
{
    SampleLine(segment, static_cast<float>(step), samples);
}

// Clears samples, then adds trunc(length / step) + 1 points from (x1, y1), so the end is reached
// only when the length is a multiple of step. For example, (0, 0) to (10, 0) with step 3 gives x
// 0, 3, 6 and 9.
void SampleLine(const L2DLine& segment, float step, LPointList& samples)
{
    samples.Clear();
    if (IsPoint(segment) || !(step > 0.0f)) {
        return;
    }
    const int64_t dx = DeltaX(segment);
    const int64_t dy = DeltaY(segment);
    const double length = FloatSumRoot(SquareSum(dx, dy));
    const float stepX = static_cast<float>(static_cast<double>(dx) / length) * step;
    const float stepY = static_cast<float>(static_cast<double>(dy) / length) * step;
    const double intervals = std::trunc(std::fabs(length / step));
    // The negated test also refuses an infinite or NaN count, which a tiny step can produce.
    if (!(intervals < static_cast<double>(LPointList::kMaxPixelsPerCall))) {
        Log(2, u"SampleLine", u"The segment has too many samples for one call");
        return;
    }
    const int n = static_cast<int>(intervals);
    float sumX = 0.0f;
    float sumY = 0.0f;
    // The offsets accumulate in float, so rounding drift can grow along long segments.
    for (int k = 0; k <= n; ++k) {
        samples.Add(LPoint(TruncToInt(static_cast<float>(segment.x1) + sumX),
                           TruncToInt(static_cast<float>(segment.y1) + sumY)));
        sumX += stepX;
        sumY += stepY;
    }
}
