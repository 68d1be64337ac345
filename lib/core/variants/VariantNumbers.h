// Number helpers shared by the variant value and the value lists.
#pragma once

#include <cfloat>
#include <cmath>

// A double as a float. Narrowing a finite value beyond the float range is
// undefined, so such values become the largest float of their sign; NaN and
// infinities stay what they are.
inline float NarrowToFloat(double v)
{
    if (std::isfinite(v) && v > FLT_MAX)
        return FLT_MAX;
    if (std::isfinite(v) && v < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(v);
}
