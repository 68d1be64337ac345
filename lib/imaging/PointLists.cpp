// Point-list measures, tests and reorderings: lengths, the angle of three
// points, hit tests, the bounding box, ordering a point set around its
// centre, rotated rectangles and the polygon between two parallel lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "lib/imaging/GeometryNumerics.h"
#include "lib/imaging/LPlane.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"

using geometry::ClampToInt;
using geometry::RoundToInt;
using geometry::TruncToInt;

namespace {

// Turns the arc cosine's 0..π into 0..2π for points with a smaller y than the centroid.
constexpr double kTwoPi = 6.283185307179586;
// The radius under which a point sits on the centroid, and the normal component under which
// SlabPolygon snaps to an axis.
constexpr float kSnap = 0.017f;

// Differences are taken in 64 bits so opposite-signed extreme coordinates don't overflow before
// the float conversion; (0,0) to (3,4) gives 5.
float Distance(const LPoint& a, const LPoint& b)
{
    const float dx = std::fabs(static_cast<float>(static_cast<int64_t>(b.x) - a.x));
    const float dy = std::fabs(static_cast<float>(static_cast<int64_t>(b.y) - a.y));
    return std::sqrt(dx * dx + dy * dy);
}

// Marks unused slots; OrderAroundCentroid drops every point equal to it, placeholder or not.
const LPoint kPlaceholder(-1, -1);

}  // namespace

bool operator==(const LPointList& a, const LPointList& b) { return a.m_points == b.m_points; }

void LPointList::Offset(int dx, int dy)
{
    for (LPoint& p : m_points) {
        p.x = ClampToInt(static_cast<int64_t>(p.x) + dx);
        p.y = ClampToInt(static_cast<int64_t>(p.y) + dy);
    }
}

void LPointList::Offset(const LPoint& by) { Offset(by.x, by.y); }

void LPointList::Scale(float f)
{
    for (LPoint& p : m_points) {
        p.x = RoundToInt(static_cast<float>(p.x) * f);
        p.y = RoundToInt(static_cast<float>(p.y) * f);
    }
}

void LPointList::InverseScale(float f)
{
    if (f != 0.0f) {
        Scale(1.0f / f);
    }
}

float LPointList::Length() const
{
    float sum = 0.0f;
    for (std::size_t i = 1; i < m_points.size(); ++i) {
        sum += Distance(m_points[i - 1], m_points[i]);
    }
    return sum;
}

float LPointList::Perimeter() const
{
    if (m_points.empty()) {
        throw std::out_of_range("LPointList::Perimeter of an empty list");
    }
    // Adds the closing edge from last to first; a single point gives 0.
    return Distance(m_points.back(), m_points.front()) + Length();
}

int LPointList::ThreePointAngle() const
{
    if (m_points.size() != 3) {
        return 0;
    }
    const float a = Distance(m_points[0], m_points[1]);
    const float b = Distance(m_points[1], m_points[2]);
    if (a == 0.0f || b == 0.0f) {
        return 0;
    }
    // The side opposite the middle point, kept squared for the law of cosines.
    const float cx = static_cast<float>(static_cast<int64_t>(m_points[2].x) - m_points[0].x);
    const float cy = static_cast<float>(static_cast<int64_t>(m_points[2].y) - m_points[0].y);
    const float c2 = cx * cx + cy * cy;
    // Rounding can put the cosine of a straight angle just below -1, where
    // the arc cosine has no value.
    const double cosine = std::clamp(static_cast<double>((b * b + a * a - c2) / (2.0f * a * b)), -1.0, 1.0);
    const float angle = static_cast<float>(std::acos(cosine));
    // Degrees rounded half up, 0.3183... being 1/π: for (1,0), (0,0), (0,1) the cosine is 0, the
    // angle π/2, and 90 + 0.5 truncates to 90.
    return TruncToInt(static_cast<double>(angle * 180.0f) * 0.3183098861837907 + 0.5);
}

bool LPointList::HitTest(const LPoint& point, int t) const
{
    if (m_points.empty()) {
        throw std::out_of_range("LPointList::HitTest of an empty list");
    }
    // Only the open path is tested, not the closing edge; a single point has no segment and never
    // hits.
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i) {
        const L2DLine segment(m_points[i].x, m_points[i].y, m_points[i + 1].x, m_points[i + 1].y);
        if (segment.HitTest(point, t)) {
            return true;
        }
    }
    return false;
}

void LPointList::BoundingRect(LRect& box) const
{
    if (m_points.empty()) {
        return;
    }
    // Starts as the degenerate box at the first point, so one point gives zero width and height.
    LRect r(m_points[0].x, m_points[0].y, m_points[0].x, m_points[0].y);
    for (const LPoint& p : m_points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    box = r;
}

void LPointList::OrderAroundCentroid()
{
    // Keeps the first of each repeated point in the original order and drops placeholders; the
    // search is quadratic in the point count.
    std::vector<LPoint> kept;
    for (const LPoint& p : m_points) {
        if (!(p == kPlaceholder) && std::find(kept.begin(), kept.end(), p) == kept.end()) {
            kept.push_back(p);
        }
    }
    m_points.clear();
    // Fewer than three distinct points come back unsorted.
    if (kept.size() < 3) {
        m_points = std::move(kept);
        return;
    }
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (const LPoint& p : kept) {
        sumX += p.x;
        sumY += p.y;
    }
    const float inverse = 1.0f / static_cast<float>(kept.size());
    const float cx = static_cast<float>(sumX) * inverse;
    const float cy = static_cast<float>(sumY) * inverse;
    std::vector<double> angles;
    for (const LPoint& p : kept) {
        const float dx = static_cast<float>(p.x) - cx;
        const float dy = static_cast<float>(p.y) - cy;
        const float r = std::sqrt(dx * dx + dy * dy);
        // The arc cosine of dx/r measures from +x within 0..π; a point within kSnap of the
        // centroid gets 0, and the clamp guards rounding past ±1.
        double angle = std::fabs(r) < kSnap ? 0.0 : std::acos(std::clamp(static_cast<double>(dx / r), -1.0, 1.0));
        // Negative dy maps to 2π minus the angle, so (1,0), (0,1), (-1,0), (0,-1) about the
        // centroid get 0, π/2, π and 3π/2.
        if (dy < 0.0f) {
            angle = kTwoPi - angle;
        }
        angles.push_back(angle);
    }
    // An exchange sort: equal angles keep the order this swapping gives them.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t j = i + 1; j < kept.size(); ++j) {
            if (angles[j] < angles[i]) {
                std::swap(angles[i], angles[j]);
                std::swap(kept[i], kept[j]);
            }
        }
    }
    m_points = std::move(kept);
}

void LPointList::SetRotatedRect(int x, int y, int w, int h, float angle)
{
    m_points.clear();
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    // p1 lies w along the angle from (x,y), p2 lies h further along the perpendicular from the
    // rounded p1, and p3 is (x,y) plus p2 - p1; (0,0), w 4, h 2, angle 0 gives (0,0), (4,0),
    // (4,2), (0,2).
    const LPoint p1(RoundToInt(fw * c + fx), RoundToInt(fw * s + fy));
    const LPoint p2(RoundToInt(static_cast<float>(p1.x) - fh * s), RoundToInt(fh * c + static_cast<float>(p1.y)));
    const LPoint p3(ClampToInt(static_cast<int64_t>(x) + p2.x - p1.x),
                    ClampToInt(static_cast<int64_t>(y) + p2.y - p1.y));
    m_points = {LPoint(x, y), p1, p2, p3};
}

bool LPointList::SlabPolygon(const LSize& extent, const LPlane& first, const LPlane& second)
{
    m_points.clear();
    // Only first's a and b are used for the normal, and only second's d; the factor 10 cancels,
    // leaving (nx, ny) as first's (a, b) at unit length and e as each plane's d over that length.
    const float a10 = 10.0f * first.a;
    const float b10 = 10.0f * first.b;
    const float length = std::sqrt(b10 * b10 + a10 * a10);
    if (!(length >= 1e-6f)) {
        return false;
    }
    float nx = a10 / length;
    float ny = b10 / length;
    const float e[2] = {10.0f * first.d / length, 10.0f * second.d / length};
    // A normal within kSnap of an axis becomes exactly ±1 on it, which sends the lines down the
    // axis-aligned branches below.
    if (std::fabs(nx) < kSnap) {
        nx = 0.0f;
        ny = ny < 0.0f ? -1.0f : 1.0f;
    } else if (std::fabs(ny) < kSnap) {
        ny = 0.0f;
        nx = nx < 0.0f ? -1.0f : 1.0f;
    }
    const float w = static_cast<float>(extent.cx);
    const float h = static_cast<float>(extent.cy);
    const LPoint corners[4] = {LPoint(0, 0), LPoint(extent.cx, 0), LPoint(0, extent.cy), LPoint(extent.cx, extent.cy)};
    float values[2][4];
    int positive = 0;
    int negative = 0;
    // values are the corners' signed distances from each line; all eight on one side means neither
    // line crosses the image.
    for (size_t line = 0; line < 2; ++line) {
        for (int k = 0; k < 4; ++k) {
            values[line][k] = nx * static_cast<float>(corners[k].x) + ny * static_cast<float>(corners[k].y) + e[line];
            positive += values[line][k] > 0.0f;
            negative += values[line][k] < 0.0f;
        }
    }
    if (positive == 8 || negative == 8) {
        return false;
    }
    // Slots 0..7 take border crossings, 8..11 corners; unused ones stay
    // placeholders that OrderAroundCentroid removes.
    m_points.assign(12, kPlaceholder);
    // Horizontal lines: a line strictly inside the height gives its left and right border points,
    // with y truncated.
    if (nx == 0.0f) {
        if (std::fabs(ny) > 1e-6f) {
            for (size_t line = 0; line < 2; ++line) {
                const float y = -e[line] / ny;
                if (y > 0.0f && y < h) {
                    m_points[2 * line] = LPoint(0, TruncToInt(y));
                    m_points[2 * line + 1] = LPoint(extent.cx, TruncToInt(y));
                }
            }
        }
    } else if (ny == 0.0f) {
        if (std::fabs(nx) > 1e-6f) {
            for (size_t line = 0; line < 2; ++line) {
                const float x = -e[line] / nx;
                if (x > 0.0f && x < w) {
                    m_points[2 * line] = LPoint(TruncToInt(x), 0);
                    m_points[2 * line + 1] = LPoint(TruncToInt(x), extent.cy);
                }
            }
        }
    } else {
        // Each line fills its four slots with its top, bottom, left and right crossings, ends
        // included, so a line through a corner gives that corner twice and OrderAroundCentroid
        // merges them.
        for (size_t line = 0; line < 2; ++line) {
            LPoint* slot = &m_points[4 * line];
            if (std::fabs(nx) > 1e-6f) {
                const float atTop = -e[line] / nx;
                const float atBottom = -(ny * h + e[line]) / nx;
                if (atTop >= 0.0f && atTop <= w) {
                    slot[0] = LPoint(TruncToInt(atTop), 0);
                }
                if (atBottom >= 0.0f && atBottom <= w) {
                    slot[1] = LPoint(TruncToInt(atBottom), extent.cy);
                }
            }
            if (std::fabs(ny) > 1e-6f) {
                const float atLeft = -e[line] / ny;
                const float atRight = -(nx * w + e[line]) / ny;
                if (atLeft >= 0.0f && atLeft <= h) {
                    slot[2] = LPoint(0, TruncToInt(atLeft));
                }
                if (atRight >= 0.0f && atRight <= h) {
                    slot[3] = LPoint(extent.cx, TruncToInt(atRight));
                }
            }
        }
    }
    // Between the parallel lines a corner's two distances sum to their separation, so both stay
    // below it: lines x = -5 and x = 5 give e 5 and -5, and corner (0,0) with 5 and -5 is kept,
    // while (20,0) with 25 and 15 is not.
    const float between = std::fabs(e[0] - e[1]);
    if (between >= 0.00001f) {
        for (int k = 0; k < 4; ++k) {
            if (std::fabs(values[0][k]) < between && std::fabs(values[1][k]) < between) {
                m_points[8 + k] = corners[k];
            }
        }
    }
    // True whenever any point survives, even one or two.
    OrderAroundCentroid();
    return !m_points.empty();
}
