// Doubles to integers as the processor's truncating conversion gives them:
// toward zero, with NaN, infinities and values out of range giving the
// "integer indefinite" value (the most negative integer) instead of undefined
// behaviour. The text classes, variants and JSON numbers all convert this way.
#pragma once

#include <cstdint>

// Both bounds are exact doubles; NaN fails the comparisons.
inline int32_t TruncToInt32(double v)
{
    if (v >= -2147483648.0 && v < 2147483648.0)
        return static_cast<int32_t>(v);
    return INT32_MIN;
}

inline int64_t TruncToInt64(double v)
{
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        return static_cast<int64_t>(v);
    return INT64_MIN;
}
