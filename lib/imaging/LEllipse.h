// The ellipse annotation: a major axis given as a segment (its midpoint is
// the centre) and a semi-minor axis length, with a cache of the perimeter
// and area that only Outline fills.
#pragma once

#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"

class LEllipse {
public:
    L2DLine axis;
    int semiMinor = 0;

    LEllipse() = default;
    LEllipse(const L2DLine& majorAxis, int semiMinorAxis) : axis(majorAxis), semiMinor(semiMinorAxis) {}

    // Every field zero, the cache included.
    void Clear() { *this = LEllipse(); }
    bool IsEmpty() const { return axis.IsEmpty(); }
    // Moves the axis and the cached axis, so a valid cache stays valid.
    void Offset(int dx, int dy);
    void Offset(const LPoint& by);

    // The cached values while the axis and semi-minor axis are those the
    // cache was made for; otherwise computed afresh without updating it.
    float Perimeter() const;
    float Area() const;

    // Clears outline and fills it with the closed pixel outline, traversed
    // with decreasing parameter angle and thinned to every step-th point (a
    // step below 1 counts as 1); the last point repeats the first. Fills the
    // cache. An ellipse too large to trace (more than kMaxOutlineSteps steps
    // a quarter) gives an empty outline.
    void Outline(LPointList& outline, int step);
    static constexpr long long kMaxOutlineSteps = 1LL << 24;

    // Axis and semi-minor axis only; the cache is not compared.
    friend bool operator==(const LEllipse& a, const LEllipse& b)
    {
        return a.axis == b.axis && a.semiMinor == b.semiMinor;
    }
    friend bool operator!=(const LEllipse& a, const LEllipse& b) { return !(a == b); }

private:
    bool CacheValid() const { return m_cachedAxis == axis && m_cachedSemiMinor == semiMinor; }

    L2DLine m_cachedAxis;
    int m_cachedSemiMinor = 0;
    float m_perimeter = 0.0f;
    float m_area = 0.0f;
};

// The perimeter of an ellipse with full axis lengths d1 and d2 (in either
// order), by a closed-form approximation exact for circles and for flat
// ellipses.
float EllipsePerimeter(float d1, float d2);
