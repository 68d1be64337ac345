// 3-D values: planes through three points, the slab test of a line against a
// box, its 2-D use on a segment, and the oblique picture of a volume box with
// the outline where a plane cuts it.
#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/imaging/GeometryNumerics.h"
#include "lib/imaging/L3DBox.h"
#include "lib/imaging/L3DIntPoint.h"
#include "lib/imaging/LPlane.h"
#include "lib/base/geometry/L2DLine.h"
#include "lib/base/geometry/LPointList.h"

using geometry::ClampToInt;
using geometry::TruncToInt;

namespace {

// Any normal component with a magnitude below this counts as zero. This applies both when
// FromPoints builds a plane and when BoxPlaneSection sorts a plane into its cases.
constexpr float kSnap = 0.017f;
// Converts a depth into the equal x and y offset of the oblique picture. A depth of 100 draws 70
// right and 70 up.
constexpr double kDepthFactor = 0.707;
constexpr double kTwoPi = 6.283185307179586;

// The oblique offset of a depth: int(z * 0.707).
int DepthOffset(double z) { return TruncToInt(z * kDepthFactor); }

// Coordinates stay 64-bit through sums such as W + h and are narrowed with ClampToInt only when
// the point is made.
LPoint At(int64_t x, int64_t y) { return LPoint(ClampToInt(x), ClampToInt(y)); }

// A point where the plane meets one box edge, in box coordinates before the oblique projection.
struct Crossing {
    int64_t x;
    int64_t y;
    int64_t z;
};

// The sign code of a direction component: -1, 0 (parallel) or 1.
int SignCode(float v)
{
    // Values within 1e-13 of zero count as parallel; values below that band are negative and
    // values above it are positive.
    if (v < -1e-13f) {
        return -1;
    }
    if (std::fabs(v) < 1e-13f) {
        return 0;
    }
    return 1;
}

}  // namespace

void LPlane::FromPoints(const L3DIntPoint& p1, const L3DIntPoint& p2, const L3DIntPoint& p3)
{
    // Coordinates are subtracted in 64 bits before conversion to float, so extreme int coordinates
    // do not overflow.
    const auto diff = [](int from, int to) { return static_cast<float>(static_cast<int64_t>(to) - from); };
    const float ux = diff(p1.x, p2.x);
    const float uy = diff(p1.y, p2.y);
    const float uz = diff(p1.z, p2.z);
    const float wx = diff(p1.x, p3.x);
    const float wy = diff(p1.y, p3.y);
    const float wz = diff(p1.z, p3.z);
    // n is the cross product w × u, with u = p2 - p1 and w = p3 - p1. Its direction therefore
    // depends on the order of p2 and p3.
    const float nx = uz * wy - uy * wz;
    const float ny = ux * wz - uz * wx;
    const float nz = uy * wx - ux * wy;
    const double length =
        std::sqrt(static_cast<double>(nx) * nx + static_cast<double>(ny) * ny + static_cast<double>(nz) * nz);
    // Equal or collinear points span no plane: their normal has no length.
    if (!(length > 0.0) || !std::isfinite(length)) {
        Clear();
        return;
    }
    const double inverse = 1.0 / length;
    a = static_cast<float>(nx * inverse);
    b = static_cast<float>(ny * inverse);
    c = static_cast<float>(nz * inverse);
    int snapped = 0;
    // Near-axis components are zeroed, and the count of zeroed components picks how the normal is
    // finished.
    for (float* component : {&a, &b, &c}) {
        if (std::fabs(*component) < kSnap) {
            *component = 0.0f;
            ++snapped;
        }
    }
    // With two components zeroed, the third is forced to ±1 so the plane is exactly axis-aligned.
    // For example, (0.01, 0.005, 0.9999) becomes (0, 0, 1).
    if (snapped == 2) {
        for (float* component : {&a, &b, &c}) {
            if (*component != 0.0f) {
                *component = *component > kSnap ? 1.0f : -1.0f;
            }
        }
    } else {
        // With fewer components zeroed, the survivors are rescaled to restore unit length.
        const double again =
            1.0 / std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b + static_cast<double>(c) * c);
        a = static_cast<float>(a * again);
        b = static_cast<float>(b * again);
        c = static_cast<float>(c * again);
    }
    // d is chosen so that a·x + b·y + c·z + d = 0 holds at p1.
    d = -(static_cast<float>(p1.y) * b + static_cast<float>(p1.x) * a + static_cast<float>(p1.z) * c);
}

// All four coefficients are scaled together, so the plane stays the same while its normal becomes
// unit length. A normal of length 1e-6 or less leaves the plane unchanged.
void LPlane::Normalize()
{
    const float length = std::sqrt(a * a + b * b + c * c);
    if (static_cast<double>(length) > 1e-6) {
        const float scale = 1.0f / length;
        a *= scale;
        b *= scale;
        c *= scale;
        d *= scale;
    }
}

// Uses slab intersection. The out-parameters give the parameter interval [tNear, tFar] of the line
// inside the box and the axis whose face sets each end, or -1 for an unbounded end. t is not
// limited to values of zero or more, so the whole line is tested.
bool L3DBox::LineBoxTest(const L3DPoint& origin, const L3DPoint& direction, float& tNear, int& nearAxis, float& tFar,
                         int& farAxis) const
{
    const float o[3] = {origin.x, origin.y, origin.z};
    const float r[3] = {direction.x, direction.y, direction.z};
    const float low[3] = {min.x, min.y, min.z};
    const float high[3] = {max.x, max.y, max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int code = SignCode(r[axis]);
        if (code == 0) {
            // Parallel to this pair of faces: inside the slab or never in it.
            if (o[axis] < low[axis] || o[axis] > high[axis]) {
                return false;
            }
            // Axis 0 seeds the interval. When that axis is parallel, the interval starts unbounded
            // so that later axes narrow it.
            if (axis == 0) {
                tNear = -3.4028235e38f;
                tFar = 3.4028235e38f;
                nearAxis = -1;
                farAxis = -1;
            }
            continue;
        }
        const float inverse = 1.0f / r[axis];
        // A positive direction enters through the low face and leaves through the high face; a
        // negative direction does the reverse.
        const float entry = ((code > 0 ? low[axis] : high[axis]) - o[axis]) * inverse;
        const float exit = ((code > 0 ? high[axis] : low[axis]) - o[axis]) * inverse;
        if (axis == 0) {
            tNear = entry;
            tFar = exit;
            nearAxis = 0;
            farAxis = 0;
            continue;
        }
        // Each later axis can only narrow the interval, and it records its axis when it does.
        if (entry > tNear) {
            tNear = entry;
            nearAxis = axis;
        }
        if (exit < tFar) {
            tFar = exit;
            farAxis = axis;
        }
    }
    // A line that only touches, so that tNear equals tFar, still counts as crossing.
    return !(tNear > tFar);
}

// Tests the rectangle as a box of z from -1 to 1 with the line at z = 0, so the z axis is always
// parallel and inside. Because LineBoxTest does not bound t, the result covers the whole line
// through (x1, y1) and (x2, y2). A segment of zero length has no direction and reports whether its
// start lies in the rectangle.
bool L2DLine::CrossesRect(const LRect& rect) const
{
    L3DPoint direction(
        static_cast<float>(static_cast<int64_t>(x2) - x1), static_cast<float>(static_cast<int64_t>(y2) - y1), 0.0f);
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    // Dividing by the length gives unit t steps. A segment of zero length keeps its zero
    // direction.
    if (static_cast<double>(length) > 1e-6) {
        direction.x /= length;
        direction.y /= length;
    }
    // min and max let an unnormalised rectangle work.
    const L3DBox box(L3DPoint(static_cast<float>(std::min(rect.left, rect.right)),
                              static_cast<float>(std::min(rect.top, rect.bottom)),
                              -1.0f),
                     L3DPoint(static_cast<float>(std::max(rect.left, rect.right)),
                              static_cast<float>(std::max(rect.top, rect.bottom)),
                              1.0f));
    float tNear = 0.0f;
    float tFar = 0.0f;
    int nearAxis = 0;
    int farAxis = 0;
    return box.LineBoxTest(
        L3DPoint(static_cast<float>(x1), static_cast<float>(y1), 0.0f), direction, tNear, nearAxis, tFar, farAxis);
}

void LPointList::BoxPlaneSection(const L3DIntPoint& extent, const LPlane& plane)
{
    // The eight corners come first: the front face (0,0), (0,H), (W,H), (W,0), then the same
    // corners shifted back by (h, -h).
    Clear();
    const int64_t W = extent.x;
    const int64_t H = extent.y;
    const int64_t Dp = extent.z;
    const int64_t h = DepthOffset(static_cast<double>(Dp));
    for (const LPoint& corner :
         {At(0, 0), At(0, H), At(W, H), At(W, 0), At(h, -h), At(h, H - h), At(W + h, H - h), At(W + h, -h)}) {
        Add(corner);
    }
    const float a = plane.a;
    const float b = plane.b;
    const float c = plane.c;
    const float d = plane.d;
    // The plane's case is picked from which normal components are near zero.
    const bool aSmall = std::fabs(a) < kSnap;
    const bool bSmall = std::fabs(b) < kSnap;
    const bool cSmall = std::fabs(c) < kSnap;

    if (cSmall) {
        // Parallel to the depth axis: the cut is a line on the front face
        // repeated on the back face.
        if (aSmall && bSmall) {
            return;
        }
        if (bSmall) {
            // Solves a·x + d = 0. For example, a = 1 and d = -40 give x = 40, drawn as a front
            // edge and a back edge. Only an x inside 0..W adds points.
            const int64_t x = TruncToInt(-1.0f / a * d);
            if (x >= 0 && x <= W) {
                for (const LPoint& p : {At(x, 0), At(x, H), At(x + h, H - h), At(x + h, -h)}) {
                    Add(p);
                }
            }
            return;
        }
        if (aSmall) {
            const int64_t y = TruncToInt(-1.0f / b * d);
            if (y >= 0 && y <= H) {
                for (const LPoint& p : {At(0, y), At(W, y), At(W + h, y - h), At(h, y - h)}) {
                    Add(p);
                }
            }
            return;
        }
        L2DLine front;
        // From a·x + b·y + d = 0, the front-face line has intercept -d/b at x = 0 and slope -a/b.
        // An empty result adds nothing.
        front.SetLineWithSlope(LSize(extent.x, extent.y), LPoint(0, TruncToInt(-d / b)), -a / b);
        if (!front.IsEmpty()) {
            for (const LPoint& p : {At(front.x1, front.y1),
                                    At(front.x2, front.y2),
                                    At(front.x2 + h, front.y2 - h),
                                    At(front.x1 + h, front.y1 - h)}) {
                Add(p);
            }
        }
        return;
    }

    std::vector<Crossing> crossings;
    // Solves for z along each of the four depth edges at the front corners and keeps the crossings
    // within 0..Dp.
    for (const auto& [x, y] : {std::pair<int64_t, int64_t>{0, 0}, {W, 0}, {W, H}, {0, H}}) {
        const float z = -(a * static_cast<float>(x) + b * static_cast<float>(y) + d) / c;
        const int64_t iz = TruncToInt(z);
        if (iz >= 0 && iz <= Dp) {
            crossings.push_back({x, y, iz});
        }
    }
    // The crossings gathered above are not used in this branch or the next two.
    if (bSmall && !aSmall) {
        // The cut runs across the top face, read as (x, z) pairs.
        L2DLine top;
        top.SetLineWithSlope(LSize(extent.x, extent.z), LPoint(0, TruncToInt(-d / c)), -a / c);
        // The top line's y values are depths, so each end is shifted by its own depth offset and
        // spans the full height H.
        const int64_t g1 = DepthOffset(top.y1);
        const int64_t g2 = DepthOffset(top.y2);
        for (const LPoint& p :
             {At(top.x1 + g1, -g1), At(top.x1 + g1, H - g1), At(top.x2 + g2, H - g2), At(top.x2 + g2, -g2)}) {
            Add(p);
        }
        return;
    }
    if (bSmall && aSmall) {
        // Parallel to the front face: a rectangle at one depth.
        const int64_t z = TruncToInt(-d / c);
        if (z >= 0 && z <= Dp) {
            const int64_t g = DepthOffset(static_cast<double>(z));
            for (const LPoint& p : {At(g, -g), At(g, H - g), At(W + g, H - g), At(W + g, -g)}) {
                Add(p);
            }
        }
        return;
    }
    if (aSmall) {
        // The cut runs across the side face, read as (y, z) pairs.
        L2DLine side;
        // Uses the same method as the top face, but the line's x fields hold y values.
        side.SetLineWithSlope(LSize(extent.y, extent.z), LPoint(0, TruncToInt(-d / c)), -b / c);
        const int64_t g1 = DepthOffset(side.y1);
        const int64_t g2 = DepthOffset(side.y2);
        for (const LPoint& p :
             {At(g1, side.x1 - g1), At(W + g1, side.x1 - g1), At(W + g2, side.x2 - g2), At(g2, side.x2 - g2)}) {
            Add(p);
        }
        return;
    }
    // Solves for x along the four edges that run in x, at the (y, z) corners.
    for (const auto& [y, z] : {std::pair<int64_t, int64_t>{0, 0}, {0, Dp}, {H, Dp}, {H, 0}}) {
        const int64_t x = TruncToInt(-(b * static_cast<float>(y) + c * static_cast<float>(z) + d) / a);
        if (x >= 0 && x <= W) {
            crossings.push_back({x, y, z});
        }
    }
    // Solves for y along the four edges that run in y, at the (x, z) corners.
    for (const auto& [x, z] : {std::pair<int64_t, int64_t>{0, 0}, {0, Dp}, {W, Dp}, {W, 0}}) {
        const int64_t y = TruncToInt(-(a * static_cast<float>(x) + c * static_cast<float>(z) + d) / b);
        if (y >= 0 && y <= H) {
            crossings.push_back({x, y, z});
        }
    }

    std::vector<LPoint> projected;
    for (const Crossing& k : crossings) {
        // Uses the same oblique shift as the corners, so the cut lines up with the drawn box.
        const int64_t q = DepthOffset(static_cast<double>(k.z));
        projected.push_back(At(k.x + q, k.y - q));
    }
    // The centre is the mean of the first four slots; slots without a
    // crossing count as (0, 0).
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (std::size_t i = 0; i < projected.size() && i < 4; ++i) {
        sumX += projected[i].x;
        sumY += projected[i].y;
    }
    const int64_t centreX = sumX / 4;
    const int64_t centreY = sumY / 4;
    std::vector<double> angles;
    for (const LPoint& p : projected) {
        const float dx = static_cast<float>(p.x - centreX);
        const float dy = static_cast<float>(p.y - centreY);
        // The normalised dx gives an angle in 0..π, and negative dy mirrors it to reach 0..2π. A
        // point exactly at the centre gets π/2.
        double angle = dx == 0.0f && dy == 0.0f ? std::acos(0.0) : std::acos(dx / std::sqrt(dx * dx + dy * dy));
        if (dy < 0.0f) {
            angle = kTwoPi - angle;
        }
        angles.push_back(angle);
    }
    // An exchange sort: equal angles keep the order this swapping gives them.
    for (std::size_t i = 0; i < projected.size(); ++i) {
        for (std::size_t j = i + 1; j < projected.size(); ++j) {
            // Sorting by angle around the centre puts the crossings in order around the outline.
            if (angles[j] < angles[i]) {
                std::swap(angles[i], angles[j]);
                std::swap(projected[i], projected[j]);
            }
        }
    }
    // The cut points follow the eight corners; up to twelve can be added.
    for (const LPoint& p : projected) {
        Add(p);
    }
}
