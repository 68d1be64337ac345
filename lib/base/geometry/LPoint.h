// An integer point. It has exactly the layout of the platform's POINT (it is
// one), so it can be passed wherever a POINT is expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lib/base/geometry/PackedCoordinates.h"
#include "platform/win32/types/Types.h"

struct LPoint : POINT {
    constexpr LPoint() : POINT{0, 0} {}
    constexpr LPoint(int px, int py) : POINT{px, py} {}
    constexpr LPoint(const POINT& p) : POINT{p} {}
    constexpr explicit LPoint(const SIZE& s) : POINT{s.cx, s.cy} {}
    // A packed coordinate pair as mouse messages carry it: x is the low 16
    // bits and y the high 16 bits, each sign-extended.
    constexpr explicit LPoint(uint32_t packed) : POINT{PackedLow(packed), PackedHigh(packed)} {}

    constexpr bool IsZero() const { return x == 0 && y == 0; }

    friend constexpr bool operator==(const LPoint& a, const LPoint& b) { return a.x == b.x && a.y == b.y; }
    // Orders by x, then by y.
    friend constexpr bool operator<(const LPoint& a, const LPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

static_assert(sizeof(LPoint) == 8 && sizeof(LPoint) == sizeof(POINT));
static_assert(std::is_standard_layout_v<LPoint> && std::is_trivially_copyable_v<LPoint>);
static_assert(offsetof(LPoint, x) == 0 && offsetof(LPoint, y) == 4);
