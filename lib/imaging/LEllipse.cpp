// The ellipse annotation: perimeter, area and the pixel outline.
#include "lib/imaging/LEllipse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/core/logging/GeneralLogger.h"
#include "lib/imaging/GeometryNumerics.h"

using geometry::ClampToInt;
using geometry::TruncToInt;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Floor division by 2, so that negative sums halve like positive ones.
int64_t HalveDown(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

float EllipsePerimeter(float d1, float d2)
{
    const float a = std::max(d1, d2) * 0.5f;
    const float b = std::min(d1, d2) * 0.5f;
    if (a == b) {
        return static_cast<float>(a * 6.283185307179586);
    }
    if (b == 0.0f) {
        return 4.0f * a;
    }
    const long double la = a;
    const long double lb = b;
    return static_cast<float>(std::sqrt(3.739208802178716L * (la * lb - lb * lb * lb / la) + 16.0L * la * la +
                                        23.478417604357432L * lb * lb));
}

void LEllipse::Offset(int dx, int dy)
{
    axis.Offset(dx, dy);
    m_cachedAxis.Offset(dx, dy);
}

void LEllipse::Offset(const LPoint& by) { Offset(by.x, by.y); }

float LEllipse::Perimeter() const
{
    if (CacheValid()) {
        return m_perimeter;
    }
    return EllipsePerimeter(static_cast<float>(axis.IntLength()), 2.0f * static_cast<float>(semiMinor));
}

float LEllipse::Area() const
{
    if (CacheValid()) {
        return m_area;
    }
    // Halved in float like Outline does, so that an odd axis length gives
    // the same area before and after the cache is filled.
    float h = static_cast<float>(axis.IntLength()) * 0.5f;
    if (h == 0.0f) {
        h = 0.1f;
    }
    return static_cast<float>(h * static_cast<float>(semiMinor) * kPi);
}

void LEllipse::Outline(LPointList& outline, int step)
{
    const std::size_t k = static_cast<std::size_t>(std::max(step, 1));
    m_cachedAxis = axis;
    m_cachedSemiMinor = semiMinor;
    float a = static_cast<float>(axis.IntLength()) * 0.5f;
    if (a == 0.0f) {
        a = 0.1f;
    }
    const float b = static_cast<float>(semiMinor);
    const int64_t cx = HalveDown(static_cast<int64_t>(axis.x1) + axis.x2);
    const int64_t cy = HalveDown(static_cast<int64_t>(axis.y1) + axis.y2);
    const float cosPhi = static_cast<float>((static_cast<double>(axis.x2) - axis.x1) / (2.0 * a));
    const float sinPhi = static_cast<float>((static_cast<double>(axis.y2) - axis.y1) / (2.0 * a));
    m_perimeter = EllipsePerimeter(2.0f * a, 2.0f * b);
    m_area = static_cast<float>(b * a * kPi);

    outline.Clear();
    // One parameter step moves about one pixel along the outline.
    const float s = 0.25f / (m_perimeter * 0.25f);
    const double quarterSteps = std::trunc(static_cast<double>(1.0f / s) * kHalfPi);
    if (!(quarterSteps <= static_cast<double>(kMaxOutlineSteps))) {
        Log(2, u"LEllipse::Outline", u"The ellipse is too large to outline");
        return;
    }
    const int64_t n = static_cast<int64_t>(quarterSteps);
    const float fcx = static_cast<float>(cx);
    const float fcy = static_cast<float>(cy);
    const auto pointAt = [&](float theta) {
        const float x = static_cast<float>(std::cos(theta)) * a;
        const float y = b * static_cast<float>(std::sin(theta));
        return LPoint(TruncToInt(x * cosPhi + fcx - y * sinPhi), TruncToInt(x * sinPhi + y * cosPhi + fcy));
    };
    const auto reflect = [&](const LPoint& p) {
        return LPoint(ClampToInt(2 * cx - p.x - 1), ClampToInt(2 * cy - p.y - 1));
    };

    // The first quarter, from the end of the minor axis to the end of the
    // major axis, without repeated points; every k-th angle is recorded.
    std::vector<LPoint> work{LPoint(ClampToInt(cx), ClampToInt(cy))};
    std::vector<float> angles;
    std::size_t counter = 0;
    for (int64_t i = n; i >= 0; --i) {
        const float theta = static_cast<float>(i) * s;
        const LPoint p = pointAt(theta);
        if (!(p == work.back())) {
            if (counter % k == 0) {
                angles.push_back(theta);
            }
            work.push_back(p);
            ++counter;
        }
    }
    const std::size_t m = work.size();
    const std::size_t e = angles.size();
    // The second quarter from the recorded angles, a right angle further on.
    for (std::size_t j = 0; j + 1 < e; ++j) {
        const float theta = static_cast<float>(angles[j] - kHalfPi);
        angles.push_back(theta);
        work.push_back(pointAt(theta));
    }
    // Quarters three and four: the first two reflected through the centre.
    for (std::size_t j = 1; j < m; j += k) {
        work.push_back(reflect(work[j]));
    }
    for (std::size_t j = m; j < m + e && j < work.size(); ++j) {
        const LPoint p = work[j];
        work.push_back(reflect(p));
    }
    for (std::size_t j = 1; j < m; j += k) {
        outline.Add(work[j]);
    }
    for (std::size_t j = m; j < work.size(); ++j) {
        outline.Add(work[j]);
    }
}
