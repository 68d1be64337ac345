// An axis-aligned box from min to max, with the slab test of a line.
#pragma once

#include "lib/base/geometry/L3DPoint.h"

struct L3DBox {
    L3DPoint min;
    L3DPoint max;

    constexpr L3DBox() = default;
    constexpr L3DBox(const L3DPoint& low, const L3DPoint& high) : min(low), max(high) {}

    constexpr void Clear()
    {
        min.Clear();
        max.Clear();
    }

    // Whether the infinite line origin + t * direction meets the box. When it
    // does, tNear and tFar are the parameters where it enters and leaves, and
    // nearAxis and farAxis the axes (0 x, 1 y, 2 z) of the faces it crosses
    // there; -1 for both ends of a line parallel to every face it could
    // cross on x.
    bool LineBoxTest(const L3DPoint& origin, const L3DPoint& direction, float& tNear, int& nearAxis, float& tFar,
                     int& farAxis) const;
};
