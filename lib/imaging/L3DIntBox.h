// A pair of integer 3-D points: two corners of a box.
#pragma once

#include "lib/imaging/L3DIntPoint.h"

struct L3DIntBox {
    L3DIntPoint first;
    L3DIntPoint second;

    constexpr L3DIntBox() = default;
    constexpr L3DIntBox(const L3DIntPoint& a, const L3DIntPoint& b) : first(a), second(b) {}

    constexpr void Clear()
    {
        first.Clear();
        second.Clear();
    }
    constexpr bool IsZero() const { return first.IsZero() && second.IsZero(); }

    friend constexpr bool operator==(const L3DIntBox&, const L3DIntBox&) = default;
};
