// An integer segment from (x1, y1) to (x2, y2). The direction matters: the
// angle operations measure from the start point towards the end point.
#pragma once

#include <cstddef>
#include <type_traits>

struct L2DLine {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;

    constexpr L2DLine() = default;
    constexpr L2DLine(int startX, int startY, int endX, int endY) : x1(startX), y1(startY), x2(endX), y2(endY) {}

    constexpr void Clear() { x1 = y1 = x2 = y2 = 0; }
    constexpr bool IsEmpty() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }

    friend constexpr bool operator==(const L2DLine&, const L2DLine&) = default;
};

static_assert(sizeof(L2DLine) == 16);
static_assert(std::is_standard_layout_v<L2DLine> && std::is_trivially_copyable_v<L2DLine>);
static_assert(offsetof(L2DLine, x1) == 0 && offsetof(L2DLine, y1) == 4 && offsetof(L2DLine, x2) == 8 &&
              offsetof(L2DLine, y2) == 12);
