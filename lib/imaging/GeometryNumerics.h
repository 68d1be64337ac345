// Numeric rules shared by the geometry operations.
//
// Float results become integer coordinates by truncation toward zero. Unlike
// the core's TruncToInt32 (which reproduces the processor's "integer
// indefinite" value for NaN and out-of-range input, as texts and variants
// must), geometry saturates: a NaN coordinate becomes 0 and a value beyond
// the int range clamps to its nearest end, so a degenerate shape stays
// inside the plane instead of jumping to the most negative coordinate.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

namespace geometry {

inline int TruncToInt(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v <= -2147483648.0) {
        return INT_MIN;
    }
    if (v >= 2147483647.0) {
        return INT_MAX;
    }
    return static_cast<int>(v);
}

inline unsigned TruncToUInt(double v)
{
    if (std::isnan(v) || v <= 0.0) {
        return 0;
    }
    if (v >= 4294967295.0) {
        return UINT_MAX;
    }
    return static_cast<unsigned>(v);
}

// Rounds half up: floor(v + 0.5). Unlike trunc(v + 0.5) it treats negative
// coordinates like positive ones, so shapes keep their pixels when moved.
inline int RoundToInt(double v) { return TruncToInt(std::floor(v + 0.5)); }

// A 64-bit intermediate stored as an int, clamped to the int range.
inline int ClampToInt(int64_t v)
{
    if (v < INT_MIN) {
        return INT_MIN;
    }
    if (v > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(v);
}

// The sum of two integer squares, formed in double. A coordinate difference
// reaches 2^32 - 1, whose square alone fills 64 bits, so no integer type of
// that width can hold the sum; in double it only rounds (to 53 bits).
inline double SquareSum(int64_t dx, int64_t dy)
{
    const double fx = static_cast<double>(dx);
    const double fy = static_cast<double>(dy);
    return fx * fx + fy * fy;
}

// The "square root in float" of the geometry formulas: the sum is rounded to
// float and its root taken and kept in double. Rounding the root to single
// precision would move directions that lie exactly on a whole degree, such
// as 45 degrees, to the degree below.
inline double FloatSumRoot(double sum) { return std::sqrt(static_cast<double>(static_cast<float>(sum))); }

}  // namespace geometry
