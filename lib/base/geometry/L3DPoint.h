// A 3-D position or vector in single precision.
#pragma once

#include <cstddef>
#include <type_traits>

struct L3DPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr L3DPoint() = default;
    constexpr L3DPoint(float px, float py, float pz) : x(px), y(py), z(pz) {}

    constexpr void Clear() { x = y = z = 0.0f; }
    constexpr bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    // Sets this point to the cross product a x b. Either argument may be this
    // point itself.
    void Cross(const L3DPoint& a, const L3DPoint& b);
    // Scales the point to length 1; a point of length 1e-6 or less is left
    // as it is.
    void Normalize();

    // Equal when all three fields compare equal, so a NaN field makes two
    // points unequal.
    friend constexpr bool operator==(const L3DPoint&, const L3DPoint&) = default;
    // Orders by z, then y, then x: the first field that differs decides, and
    // a NaN field differs from everything but is never less.
    friend constexpr bool operator<(const L3DPoint& a, const L3DPoint& b)
    {
        if (a.z != b.z) {
            return a.z < b.z;
        }
        if (a.y != b.y) {
            return a.y < b.y;
        }
        return a.x < b.x;
    }
};

static_assert(sizeof(L3DPoint) == 12);
static_assert(std::is_standard_layout_v<L3DPoint> && std::is_trivially_copyable_v<L3DPoint>);
static_assert(offsetof(L3DPoint, x) == 0 && offsetof(L3DPoint, y) == 4 && offsetof(L3DPoint, z) == 8);
