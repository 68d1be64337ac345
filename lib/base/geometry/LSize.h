// An integer width and height. It has exactly the layout of the platform's
// SIZE (it is one), so it can be passed wherever a SIZE is expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lib/base/geometry/PackedCoordinates.h"
#include "platform/win32/types/Types.h"

struct LSize : SIZE {
    constexpr LSize() : SIZE{0, 0} {}
    constexpr LSize(int width, int height) : SIZE{width, height} {}
    constexpr LSize(const SIZE& s) : SIZE{s} {}
    constexpr explicit LSize(const POINT& p) : SIZE{p.x, p.y} {}
    // A packed pair: cx is the low 16 bits and cy the high 16 bits, each
    // sign-extended.
    constexpr explicit LSize(uint32_t packed) : SIZE{PackedLow(packed), PackedHigh(packed)} {}

    constexpr bool IsZero() const { return cx == 0 && cy == 0; }
};

static_assert(sizeof(LSize) == 8 && sizeof(LSize) == sizeof(SIZE));
static_assert(std::is_standard_layout_v<LSize> && std::is_trivially_copyable_v<LSize>);
static_assert(offsetof(LSize, cx) == 0 && offsetof(LSize, cy) == 4);
