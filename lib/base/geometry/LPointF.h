// A sub-pixel position in single precision.
#pragma once

#include <cmath>

struct LPointF {
    float x = 0.0f;
    float y = 0.0f;

    constexpr LPointF() = default;
    constexpr LPointF(float px, float py) : x(px), y(py) {}
    constexpr LPointF(int px, int py) : x(static_cast<float>(px)), y(static_cast<float>(py)) {}
    constexpr LPointF(const LPointF&) = default;

    // Returns the new value rather than a reference to this point.
    LPointF operator=(const LPointF& other)
    {
        if (this != &other) {
            x = other.x;
            y = other.y;
        }
        return *this;
    }

    // True when both coordinates lie within 1e-6 of zero.
    bool IsZero() const
    {
        return std::fabs(static_cast<double>(x)) <= 1e-6 && std::fabs(static_cast<double>(y)) <= 1e-6;
    }
};
