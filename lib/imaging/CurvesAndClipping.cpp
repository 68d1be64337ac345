// Curves through point lists (a cardinal spline and a natural cubic spline
// y(x)) and the part of a polygon inside a rectangle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "lib/core/logging/GeneralLogger.h"
#include "lib/imaging/GeometryNumerics.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"

using geometry::ClampToInt;
using geometry::TruncToInt;

void LPointList::Smooth(LPointList& curve) const
{
    const std::size_t n = m_points.size();
    if (n < 3) {
        throw std::out_of_range("LPointList::Smooth needs at least three points");
    }
    // A phantom point beyond the end extends the last segment.
    const LPoint& last = m_points[n - 1];
    const LPoint& beforeLast = m_points[n - 2];
    const LPoint phantom(ClampToInt(2 * static_cast<int64_t>(last.x) - beforeLast.x),
                         ClampToInt(2 * static_cast<int64_t>(last.y) - beforeLast.y));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const LPoint& a = m_points[i == 0 ? 0 : i - 1];
        const LPoint& b = m_points[i];
        const LPoint& c = m_points[i + 1];
        const LPoint& d = i == n - 2 ? phantom : m_points[i + 2];
        for (int k = 1; k <= 100; ++k) {
            const float t = static_cast<float>(k) * 0.01f;
            const float t2 = t * t;
            const float t3 = t2 * t;
            const float b0 = 0.75f * (2.0f * t2 - t3) - 0.75f * t;
            const float b1 = 1.25f * t3 - 2.25f * t2 + 1.0f;
            const float b2 = 1.5f * t2 - 1.25f * t3 + 0.75f * t;
            const float b3 = 0.75f * t3 - 0.75f * t2;
            const auto blend = [&](int pa, int pb, int pc, int pd) {
                return TruncToInt(b0 * static_cast<float>(pa) + b1 * static_cast<float>(pb) +
                                  b2 * static_cast<float>(pc) + b3 * static_cast<float>(pd));
            };
            curve.Add(LPoint(blend(a.x, b.x, c.x, d.x), blend(a.y, b.y, c.y, d.y)));
        }
    }
}

void LPointList::NaturalCubicSpline(LPointList& curve) const
{
    curve.Clear();
    // Points whose x repeats the x before them would make an interval of no
    // width; the first of them is kept.
    std::vector<LPoint> p;
    for (const LPoint& q : m_points) {
        if (p.empty() || q.x != p.back().x) {
            p.push_back(q);
        }
    }
    if (p.empty()) {
        return;
    }
    // One point per whole x between the ends: bounded like the scan
    // conversion, since the x range, not the input, decides the work.
    int64_t count = 1;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        count += std::llabs(static_cast<int64_t>(p[i + 1].x) - p[i].x);
    }
    if (count > kMaxPixelsPerCall) {
        Log(2, u"LPointList::NaturalCubicSpline", u"The curve has too many points for one call");
        return;
    }
    const std::size_t f = p.size() - 1;
    std::vector<float> x(p.size());
    std::vector<float> y(p.size());
    for (std::size_t i = 0; i <= f; ++i) {
        x[i] = static_cast<float>(p[i].x);
        y[i] = static_cast<float>(p[i].y);
    }
    std::vector<float> mu(p.size(), 0.0f);
    std::vector<float> lambda(p.size(), 0.0f);
    std::vector<float> rhs(p.size(), 0.0f);
    for (std::size_t i = 1; i < f; ++i) {
        const float hBefore = static_cast<float>(static_cast<int64_t>(p[i].x) - p[i - 1].x);
        const float hAfter = static_cast<float>(static_cast<int64_t>(p[i + 1].x) - p[i].x);
        mu[i] = hBefore / (hBefore + hAfter);
        lambda[i] = 1.0f - mu[i];
        const float sBefore = (y[i] - y[i - 1]) / hBefore;
        const float sAfter = (y[i + 1] - y[i]) / hAfter;
        rhs[i] = 6.0f * (sAfter - sBefore) / (x[i + 1] - x[i - 1]);
    }
    // Forward elimination and back substitution of the tridiagonal system
    // with natural ends (M0 = Mf = 0).
    std::vector<float> beta(p.size(), 0.0f);
    std::vector<float> reduced(p.size(), 0.0f);
    std::vector<float> moment(p.size(), 0.0f);
    beta[0] = lambda[0] / 2.0f;
    reduced[0] = rhs[0] / 2.0f;
    for (std::size_t i = 1; i <= f; ++i) {
        const float pivot = 2.0f - mu[i] * beta[i - 1];
        if (i < f) {
            beta[i] = lambda[i] / pivot;
        }
        reduced[i] = (rhs[i] - mu[i] * reduced[i - 1]) / pivot;
    }
    moment[f] = reduced[f];
    for (std::size_t i = f; i-- > 0;) {
        moment[i] = reduced[i] - beta[i] * moment[i + 1];
    }
    for (std::size_t l = 0; l < f; ++l) {
        const std::size_t u = l + 1;
        const int64_t width = static_cast<int64_t>(p[u].x) - p[l].x;
        const float h = static_cast<float>(width);
        const int64_t direction = width > 0 ? 1 : -1;
        const int64_t steps = width > 0 ? width : -width;
        for (int64_t j = 0; j < steps; ++j) {
            const int64_t xi = p[l].x + j * direction;
            const float X = static_cast<float>(xi);
            const float toUpper = x[u] - X;
            const float fromLower = X - x[l];
            // Evaluated left to right as written, in float: the order decides
            // the truncated result where the curve meets a whole y.
            const float s = moment[l] * (toUpper * toUpper * toUpper) / (6.0f * h) +
                            moment[u] * (fromLower * fromLower * fromLower) / (6.0f * h) +
                            (y[l] - moment[l] * (h * h) / 6.0f) * toUpper / h +
                            (y[u] - moment[u] * (h * h) / 6.0f) * fromLower / h;
            // Non-monotonic x can still divide by zero; such values are no
            // point of the curve.
            if (std::isfinite(s)) {
                curve.Add(LPoint(static_cast<int>(xi), TruncToInt(s)));
            }
        }
    }
    curve.Add(p[f]);
}

void LPointList::ClipToRect(const LRect& rect, LPointList& inside) const
{
    std::vector<LPoint> p;
    for (const LPoint& q : m_points) {
        if (std::find(p.begin(), p.end(), q) == p.end()) {
            p.push_back(q);
        }
    }
    inside.Clear();
    if (p.size() < 2) {
        return;
    }
    const auto isInside = [&rect](const LPoint& q) {
        return rect.left <= q.x && q.x < rect.right && rect.top <= q.y && q.y < rect.bottom;
    };
    std::vector<LPoint> work;
    LPointList crossings;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const LPoint& a = p[i];
        const LPoint& b = p[(i + 1) % p.size()];
        const bool aInside = isInside(a);
        if (aInside) {
            work.push_back(a);
            if (isInside(b)) {
                continue;
            }
        }
        if (L2DLine(a.x, a.y, b.x, b.y).IntersectRect(rect, crossings)) {
            work.insert(work.end(), crossings.begin(), crossings.end());
        }
    }
    for (const LPoint& q : work) {
        if (std::find(inside.begin(), inside.end(), q) == inside.end()) {
            inside.Add(q);
        }
    }
}
