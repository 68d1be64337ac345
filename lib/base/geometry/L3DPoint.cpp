#include "lib/base/geometry/L3DPoint.h"

#include <cmath>

void L3DPoint::Cross(const L3DPoint& a, const L3DPoint& b)
{
    // Computed into locals first, so that p.Cross(p, q) reads p unchanged.
    const float cx = a.y * b.z - a.z * b.y;
    const float cy = a.z * b.x - a.x * b.z;
    const float cz = a.x * b.y - a.y * b.x;
    x = cx;
    y = cy;
    z = cz;
}

void L3DPoint::Normalize()
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (static_cast<double>(length) > 1e-6) {
        const float scale = 1.0f / length;
        x *= scale;
        y *= scale;
        z *= scale;
    }
}
