// Image transform (flip and clockwise rotation), its point, position and
// side mappings, the orientation labels and the texts of flips and
// rotations.
#include <utility>

#include "lib/imaging/GeometryNumerics.h"
#include "lib/imaging/LImageTransform.h"
#include "lib/imaging/LOrientationLabels.h"

using geometry::TruncToInt;

namespace {

// The degree sign of code page 936.
constexpr const char* kDegreeSign = "\xA1\xE3";

// 90, 180 and 270 act; every other stored rotation acts as 0.
int EffectiveRotation(int rotation) { return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0; }

// Only 90 and 270 count as quarter turns. At a quarter turn width and height trade places, so the
// flip codes below are swapped between image and display terms.
bool IsQuarterTurn(int rotation) { return rotation == 90 || rotation == 270; }

// Swaps the flip codes 1 and 2; 0 and any other value come back unchanged.
int OtherFlip(int flip) { return flip == 1 ? 2 : flip == 2 ? 1 : flip; }

// Whether two transforms show every image alike: they map three points of a
// non-square image to the same places.
bool Equivalent(const LImageTransform& a, const LImageTransform& b)
{
    // The mapping is a flip followed by a turn, so three points that do not lie on one line fix
    // it. The size 7 x 3 is not square, so transforms that agree only because w equals h still
    // differ.
    for (const LPoint& p : {LPoint(0, 0), LPoint(1, 0), LPoint(0, 1)}) {
        // Integer points on a whole-number size map to whole floats, so truncating in MapPoint
        // loses nothing in this comparison.
        if (!(a.MapPoint(7, 3, p) == b.MapPoint(7, 3, p))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Only 1 and 2 have names; 0 and every other value give "NULL".
LStringA FlipName(int flip) { return flip == 1 ? LStringA("L/R") : flip == 2 ? LStringA("T/B") : LStringA("NULL"); }

int FlipFromName(const LStringA& name)
{
    const std::string& bytes = name;
    // Any text but the two flip names, including "NULL", gives 0 (no flip).
    return bytes == "L/R" ? 1 : bytes == "T/B" ? 2 : 0;
}

// Codes 0 to 2 pass unchanged; anything larger becomes 0. For example, 5 gives 0.
int ValidFlip(unsigned flip) { return flip < 3 ? static_cast<int>(flip) : 0; }

// Any int is accepted, not only multiples of 90; the number's text is followed by the degree sign.
LStringA RotationName(int rotation) { return LStringA(rotation) + kDegreeSign; }

int RotationFromName(const LStringA& name)
{
    const std::string& bytes = name;
    // Matching is exact against the names built by RotationName, so only 90, 180 and 270 are
    // found. The 0 name and unknown texts give 0, which callers treat as no rotation.
    for (const int rotation : {90, 180, 270}) {
        if (bytes == static_cast<const std::string&>(RotationName(rotation))) {
            return rotation;
        }
    }
    return 0;
}

// Index 1 to 3 gives 90, 180 or 270 (2 gives 180); 0 and larger indexes give 0.
int RotationFromIndex(unsigned index) { return index >= 1 && index <= 3 ? static_cast<int>(index) * 90 : 0; }

const LStringList& FlipNameList()
{
    // Built once, on the first call. Entries are in flip order 0, 1, 2, so an entry's index equals
    // its flip code.
    static const LStringList list = [] {
        LStringList names;
        for (int flip = 0; flip < 3; ++flip) {
            names.Add(LStringW(static_cast<const std::string&>(FlipName(flip))));
        }
        return names;
    }();
    return list;
}

const LStringList& RotationNameList()
{
    static const LStringList list = [] {
        LStringList names;
        // Four entries, 0 to 270, so entry i names i * 90, matching RotationFromIndex.
        for (int rotation = 0; rotation < 360; rotation += 90) {
            names.Add(LStringW(static_cast<const std::string&>(RotationName(rotation))));
        }
        return names;
    }();
    return list;
}

void LImageTransform::ApplyFlip(int flip)
{
    if (flip != 1 && flip != 2) {
        return;
    }
    // The flip is given in display terms; at a quarter turn it acts on the image's other axis.
    if (IsQuarterTurn(m_rotation)) {
        flip = OtherFlip(flip);
    }
    if (m_flip == 0) {
        m_flip = flip;
        return;
    }
    // A second flip clears the stored one. The same flip twice cancels out. Two different flips
    // make a half turn: for example, flip 1 then flip 2 at rotation 0 gives no flip and rotation
    // 180.
    const int old = m_flip;
    m_flip = 0;
    if (flip != old) {
        m_rotation = (m_rotation + 180) % 360;
    }
}

// Unknown names become 0, which ApplyFlip ignores.
void LImageTransform::ApplyFlip(const LStringA& name) { ApplyFlip(FlipFromName(name)); }

void LImageTransform::Rotate(int degrees)
{
    if (degrees != 0) {
        // Keeps a rotation in 0..359 within 0..359, clockwise. For example, 0 with -90 gives r =
        // -90 and then 270; 90 with -450 gives 0. Values that are not multiples of 90 are stored,
        // but the mappings treat them as 0.
        const int r = (m_rotation + degrees % 360) % 360;
        m_rotation = r < 0 ? r + 360 : r;
    }
}

void LImageTransform::Rotate(const LStringA& name)
{
    const int degrees = RotationFromName(name);
    if (degrees != 0) {
        Rotate(degrees);
    }
}

void LImageTransform::Combine(const LImageTransform& other)
{
    // The flip goes first because ApplyFlip reads m_rotation to choose the axis. With the calls
    // swapped, results differ at quarter turns.
    ApplyFlip(other.m_flip);
    Rotate(other.m_rotation);
}

void LImageTransform::Combine(const LImageTransform& other, LImageTransform& result) const
{
    // The copy is made first, so Combine works on result and this object stays unchanged.
    result = *this;
    result.Combine(other);
}

LImageTransform LImageTransform::Difference(const LImageTransform& other) const
{
    LImageTransform d;
    d.m_rotation = m_rotation - other.m_rotation;
    if (d.m_rotation < 0) {
        d.m_rotation += 360;
    }
    // Different flips on both sides amount to a half turn. This guess drops it, and the check
    // below repairs any mismatch.
    if (m_flip == other.m_flip) {  // NOLINT(bugprone-branch-clone): two cases, one result
        d.m_flip = 0;
    } else if (other.m_flip == 0) {
        d.m_flip = m_flip;
    } else if (m_flip == 0) {
        d.m_flip = other.m_flip;
    } else {
        d.m_flip = 0;
    }
    // With no rotation left, the flip is turned into display terms when this transform stands at a
    // quarter turn, as ApplyFlip does.
    if (d.m_rotation == 0) {
        if (IsQuarterTurn(m_rotation)) {
            d.m_flip = OtherFlip(d.m_flip);
        }
    } else if (d.m_flip != 0) {
        // Starting upright, a flip with a half turn looks like the other flip alone: flip 1 plus
        // 180 shows as flip 2 at 0.
        if (d.m_rotation == 180 && (m_rotation == 0 || m_rotation == 180)) {
            d = LImageTransform(OtherFlip(d.m_flip), 0);
        } else if (!IsQuarterTurn(d.m_rotation)) {
            d.m_rotation = 0;
        }
    }
    // The rule above misses some pairs; then the first step that does show
    // the image as this transform does is taken.
    const auto reaches = [&](const LImageTransform& step) {
        LImageTransform combined;
        other.Combine(step, combined);
        return Equivalent(combined, *this);
    };
    // The guessed step is returned only when other combined with it maps the test points as this
    // transform does.
    if (reaches(d)) {
        return d;
    }
    // The search tries flip 0 before 1 and 2, and lower rotations first, so the simplest matching
    // step is chosen.
    for (int flip = 0; flip < 3; ++flip) {
        for (int rotation = 0; rotation < 360; rotation += 90) {
            if (reaches(LImageTransform(flip, rotation))) {
                return LImageTransform(flip, rotation);
            }
        }
    }
    // Returned unchecked only when none of the twelve candidates matches.
    return d;
}

void LImageTransform::MapPoint(int w, int h, LPointF& point) const
{
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const int rotation = EffectiveRotation(m_rotation);
    float x = point.x;
    float y = point.y;
    // At a quarter turn a flip of the display is the other flip of the image.
    const int flip = IsQuarterTurn(rotation) ? OtherFlip(m_flip) : m_flip;
    if (flip == 1) {
        x = fw - x;
    } else if (flip == 2) {
        y = fh - y;
    }
    switch (rotation) {
    case 90:
        // Clockwise quarter turn: the new x counts from the image's height, so results fall inside
        // an h x w display.
        point = LPointF(fh - y, x);
        break;
    case 180:
        point = LPointF(fw - x, fh - y);
        break;
    case 270:
        point = LPointF(y, fw - x);
        break;
    default:
        point = LPointF(x, y);
        break;
    }
}

// Takes the image's size, as MapPoint does. It undoes the turn first, then the flip. For example,
// with 7 x 3 at rotation 90, (3, 1) returns to (1, 0).
void LImageTransform::UnmapPoint(int w, int h, LPointF& point) const
{
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    const int rotation = EffectiveRotation(m_rotation);
    float x = point.x;
    float y = point.y;
    switch (rotation) {
    case 90:
        // Both new values are computed from the old x and y before either is stored. Assigning one
        // at a time would read the new x.
        std::tie(x, y) = std::pair(y, fh - x);
        break;
    case 180:
        std::tie(x, y) = std::pair(fw - x, fh - y);
        break;
    case 270:
        std::tie(x, y) = std::pair(fw - y, x);
        break;
    default:
        break;
    }
    const int flip = IsQuarterTurn(rotation) ? OtherFlip(m_flip) : m_flip;
    if (flip == 1) {
        x = fw - x;
    } else if (flip == 2) {
        y = fh - y;
    }
    point = LPointF(x, y);
}

void LImageTransform::InverseMapPoint(int w, int h, LPointF& point) const
{
    // A quarter turn shows a w x h display of an h x w image.
    if (IsQuarterTurn(EffectiveRotation(m_rotation))) {
        // Takes the display's size. A 3 x 7 display at a quarter turn comes from a 7 x 3 image, so
        // the sides are swapped before UnmapPoint.
        UnmapPoint(h, w, point);
    } else {
        UnmapPoint(w, h, point);
    }
}

LPointF LImageTransform::MapPoint(int w, int h, float x, float y) const
{
    LPointF p(x, y);
    MapPoint(w, h, p);
    return p;
}

LPoint LImageTransform::MapPoint(int w, int h, const LPoint& point) const
{
    LPointF p(point.x, point.y);
    MapPoint(w, h, p);
    // Truncation saturates, so a NaN becomes 0 and values beyond int clamp to the nearest end.
    return LPoint(TruncToInt(p.x), TruncToInt(p.y));
}

LPointF LImageTransform::UnmapPoint(int w, int h, float x, float y) const
{
    LPointF p(x, y);
    UnmapPoint(w, h, p);
    return p;
}

LPoint LImageTransform::UnmapPoint(int w, int h, const LPoint& point) const
{
    LPointF p(point.x, point.y);
    UnmapPoint(w, h, p);
    return LPoint(TruncToInt(p.x), TruncToInt(p.y));
}

LPointF LImageTransform::InverseMapPoint(int w, int h, float x, float y) const
{
    LPointF p(x, y);
    InverseMapPoint(w, h, p);
    return p;
}

LPoint LImageTransform::InverseMapPoint(int w, int h, const LPoint& point) const
{
    LPointF p(point.x, point.y);
    InverseMapPoint(w, h, p);
    return LPoint(TruncToInt(p.x), TruncToInt(p.y));
}

LPoint LImageTransform::MapPosition(int areaW, int areaH, int boxW, int boxH, const LPoint& position) const
{
    const int rotation = EffectiveRotation(m_rotation);
    const int flip = IsQuarterTurn(rotation) ? OtherFlip(m_flip) : m_flip;
    // The sums are done in 64 bits, so extreme coordinates cannot overflow before ClampToInt. The
    // result is the top-left of a box that keeps its size boxW x boxH and sits centered on the
    // turned box. For example, area 100 x 50, box 10 x 4 at (0, 0) and rotation 90 give d = 3 and
    // (43, 3). The turned 4 x 10 box would have center (48, 5), which is also the center of a 10 x
    // 4 box at (43, 3).
    const int64_t d = (static_cast<int64_t>(boxW) - boxH) / 2;
    // Mirroring a box moves its far edge onto the opposite border. For example, areaW 100, boxW 10
    // and x 0 give 90.
    const int64_t fx = flip == 1 ? static_cast<int64_t>(areaW) - boxW - position.x : position.x;
    const int64_t fy = flip == 2 ? static_cast<int64_t>(areaH) - boxH - position.y : position.y;
    switch (rotation) {
    case 90:
        return LPoint(geometry::ClampToInt(areaH - boxH - fy - d), geometry::ClampToInt(fx + d));
    case 180:
        return LPoint(geometry::ClampToInt(areaW - boxW - fx), geometry::ClampToInt(areaH - boxH - fy));
    case 270:
        return LPoint(geometry::ClampToInt(fy - d), geometry::ClampToInt(areaW - boxW - fx + d));
    default:
        return LPoint(geometry::ClampToInt(fx), geometry::ClampToInt(fy));
    }
}

LPoint LImageTransform::UnmapPosition(int areaW, int areaH, int boxW, int boxH, const LPoint& position) const
{
    // The exact inverse of MapPosition: undo the rotation in the image's own
    // area (a quarter turn shows a w x h area as h x w), then the flip with
    // the same axis rule. With an odd difference of the box's sides the
    // halved difference d is truncated, so the rotation is undone with the
    // same d rather than by the mirrored formula.
    const int rotation = EffectiveRotation(m_rotation);
    const bool quarter = IsQuarterTurn(rotation);
    const int64_t w = quarter ? areaH : areaW;
    const int64_t h = quarter ? areaW : areaH;
    const int64_t d = (static_cast<int64_t>(boxW) - boxH) / 2;
    const int64_t x = position.x;
    const int64_t y = position.y;
    int64_t fx = x;
    int64_t fy = y;
    // Continuing MapPosition's example, the display 50 x 100 gives w = 100 and h = 50. Position
    // (43, 3) then yields fx = 0 and fy = 50 - 4 - 43 - 3 = 0.
    switch (rotation) {
    case 90:
        fx = y - d;
        fy = h - boxH - x - d;
        break;
    case 180:
        fx = w - boxW - x;
        fy = h - boxH - y;
        break;
    case 270:
        fx = w - boxW - y + d;
        fy = x + d;
        break;
    default:
        break;
    }
    const int flip = quarter ? OtherFlip(m_flip) : m_flip;
    if (flip == 1) {
        fx = w - boxW - fx;
    } else if (flip == 2) {
        fy = h - boxH - fy;
    }
    return LPoint(geometry::ClampToInt(fx), geometry::ClampToInt(fy));
}

int LImageTransform::MapSide(int side) const
{
    const int f = m_flip;
    // Sides are codes 1 to 4, and any other value passes through. With no rotation, flip 1 swaps 1
    // and 2 and flip 2 swaps 3 and 4. At 90 with no flip, 1 goes to 3 and 3 goes to 2.
    switch (EffectiveRotation(m_rotation)) {
    case 90:
        switch (side) {
        case 1:
            return f == 2 ? 4 : 3;
        case 2:
            return f == 2 ? 3 : 4;
        case 3:
            return f == 1 ? 1 : 2;
        case 4:
            return f == 1 ? 2 : 1;
        default:
            return side;
        }
    case 180:
        switch (side) {
        case 1:
            return f == 1 ? 1 : 2;
        case 2:
            return f == 1 ? 2 : 1;
        case 3:
            return f == 2 ? 3 : 4;
        case 4:
            return f == 2 ? 4 : 3;
        default:
            return side;
        }
    case 270:
        switch (side) {
        case 1:
            return f == 2 ? 3 : 4;
        case 2:
            return f == 2 ? 4 : 3;
        case 3:
            return f == 1 ? 2 : 1;
        case 4:
            return f == 1 ? 1 : 2;
        default:
            return side;
        }
    default:
        switch (side) {
        case 1:
            return f == 1 ? 2 : 1;
        case 2:
            return f == 1 ? 1 : 2;
        case 3:
            return f == 2 ? 4 : 3;
        case 4:
            return f == 2 ? 3 : 4;
        default:
            return side;
        }
    }
}

int LImageTransform::UnmapSide(int side) const
{
    const int f = m_flip;
    // Undoes MapSide for the same transform. At 90 with flip 2, MapSide(1) is 4 and UnmapSide(4)
    // is 1.
    switch (EffectiveRotation(m_rotation)) {
    case 90:
        switch (side) {
        case 1:
            return f == 1 ? 3 : 4;
        case 2:
            return f == 1 ? 4 : 3;
        case 3:
            return f == 2 ? 2 : 1;
        case 4:
            return f == 2 ? 1 : 2;
        default:
            return side;
        }
    case 180:
        switch (side) {
        case 1:
            return f == 1 ? 1 : 2;
        case 2:
            return f == 1 ? 2 : 1;
        case 3:
            return f == 2 ? 3 : 4;
        case 4:
            return f == 2 ? 4 : 3;
        default:
            return side;
        }
    case 270:
        switch (side) {
        case 1:
            return f == 1 ? 4 : 3;
        case 2:
            return f == 1 ? 3 : 4;
        case 3:
            return f == 2 ? 1 : 2;
        case 4:
            return f == 2 ? 2 : 1;
        default:
            return side;
        }
    default:
        switch (side) {
        case 1:
            return f == 1 ? 2 : 1;
        case 2:
            return f == 1 ? 1 : 2;
        case 3:
            return f == 2 ? 4 : 3;
        case 4:
            return f == 2 ? 3 : 4;
        default:
            return side;
        }
    }
}

void LOrientationLabels::Rotate(int degrees)
{
    // Each side reads the others' old values, so a copy is kept. Assigning in place would read
    // sides that were already overwritten.
    LOrientationLabels old = *this;
    // Only exactly 90, 180 and 270 act (at 90 the old left becomes the top). Negative values and
    // 360 leave the labels as they are, unlike LImageTransform::Rotate.
    switch (degrees) {
    case 90:
        top = old.left;
        bottom = old.right;
        left = old.bottom;
        right = old.top;
        break;
    case 180:
        top = old.bottom;
        bottom = old.top;
        left = old.right;
        right = old.left;
        break;
    case 270:
        top = old.right;
        bottom = old.left;
        left = old.top;
        right = old.bottom;
        break;
    default:
        break;
    }
}

void LOrientationLabels::Flip(int flip)
{
    // Uses the transform's flip codes; values other than 1 and 2 change nothing.
    if (flip == 2) {
        std::swap(top, bottom);
    } else if (flip == 1) {
        std::swap(left, right);
    }
}
