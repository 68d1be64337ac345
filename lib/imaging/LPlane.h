// The plane a*x + b*y + c*z + d = 0; (a, b, c) is its normal. The zero plane
// (all four 0) stands for no plane.
#pragma once

#include "lib/imaging/L3DIntPoint.h"

struct LPlane {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    constexpr LPlane() = default;
    constexpr LPlane(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}

    constexpr void Clear() { a = b = c = d = 0.0f; }

    // The plane through three points, with a unit normal whose components
    // below 0.017 are snapped to 0 (a normal left with one component becomes
    // exactly +-1). Points that span no plane (equal or collinear) give the
    // zero plane.
    void FromPoints(const L3DIntPoint& p1, const L3DIntPoint& p2, const L3DIntPoint& p3);
    // Scales all four coefficients so that the normal has length 1; a normal
    // of length 1e-6 or less is left as it is.
    void Normalize();
};
