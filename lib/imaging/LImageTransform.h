// How an image is shown: a flip (0 none, 1 left/right, 2 top/bottom) and a
// clockwise rotation in steps of 90 degrees on a display whose y axis points
// down, with the mapping of points, box positions and side numbers between
// the image and the display. The texts of flips and rotations are narrow
// texts in code page 936; the degree sign is the two bytes A1 E3.
#pragma once

#include "lib/core/lists/LStringList.h"
#include "lib/base/text/LString.h"
#include "lib/base/geometry/LPoint.h"
#include "lib/base/geometry/LPointF.h"

// 1 "L/R", 2 "T/B", anything else "NULL".
LStringA FlipName(int flip);
// Exactly "L/R" 1, exactly "T/B" 2 (bytes, case-sensitive), else 0.
int FlipFromName(const LStringA& name);
// The flip when it is below 3, else 0.
int ValidFlip(unsigned flip);
// The decimal number followed by the degree sign, for any value.
LStringA RotationName(int rotation);
// Exactly the text of 90, 180 or 270 degrees gives that number, else 0
// ("90" without the degree sign is 0).
int RotationFromName(const LStringA& name);
// 1 90, 2 180, 3 270, else 0.
int RotationFromIndex(unsigned index);
// "NULL", "L/R", "T/B", for selection lists.
const LStringList& FlipNameList();
// The texts of 0, 90, 180 and 270 degrees, for selection lists.
const LStringList& RotationNameList();

class LImageTransform {
public:
    LImageTransform() = default;
    LImageTransform(int flip, int rotation) : m_flip(flip), m_rotation(rotation) {}

    friend bool operator==(const LImageTransform&, const LImageTransform&) = default;

    bool IsIdentity() const { return m_flip == 0 && m_rotation == 0; }
    void Reset() { m_flip = m_rotation = 0; }
    int GetFlip() const { return m_flip; }
    int GetRotation() const { return m_rotation; }
    LStringA FlipName() const { return ::FlipName(m_flip); }
    LStringA RotationName() const { return ::RotationName(m_rotation); }

    // Adds a flip of the displayed picture: at 90 and 270 degrees the two
    // flips exchange roles; the same flip twice cancels, and the two
    // different flips make a half turn. Flips outside 0..2 are ignored.
    void ApplyFlip(int flip);
    void ApplyFlip(const LStringA& name);
    // Adds a clockwise rotation; the result lies in 0..359.
    void Rotate(int degrees);
    void Rotate(const LStringA& name);
    // This transform after other: other's step applies to the image first.
    // In place, or into result.
    void Combine(const LImageTransform& other);
    void Combine(const LImageTransform& other, LImageTransform& result) const;
    // The step D from other to this: other combined with D shows the image
    // as this does.
    LImageTransform Difference(const LImageTransform& other) const;

    // From image to display, for an image of w x h pixels: in place, as a
    // copy, and for an integer point (truncated).
    void MapPoint(int w, int h, LPointF& point) const;
    LPointF MapPoint(int w, int h, float x, float y) const;
    LPoint MapPoint(int w, int h, const LPoint& point) const;
    // From display back to image; w x h is the original image's size.
    void UnmapPoint(int w, int h, LPointF& point) const;
    LPointF UnmapPoint(int w, int h, float x, float y) const;
    LPoint UnmapPoint(int w, int h, const LPoint& point) const;
    // From display back to image; w x h is the displayed size.
    void InverseMapPoint(int w, int h, LPointF& point) const;
    LPointF InverseMapPoint(int w, int h, float x, float y) const;
    LPoint InverseMapPoint(int w, int h, const LPoint& point) const;

    // The displayed position of a box of boxW x boxH at position in an area
    // of areaW x areaH; the box stays upright about its mapped centre.
    LPoint MapPosition(int areaW, int areaH, int boxW, int boxH, const LPoint& position) const;
    // Back from a displayed position; areaW x areaH is the displayed area.
    LPoint UnmapPosition(int areaW, int areaH, int boxW, int boxH, const LPoint& position) const;
    // Side numbers 1 left, 2 right, 3 top, 4 bottom, from image to display
    // and back; other numbers are returned unchanged.
    int MapSide(int side) const;
    int UnmapSide(int side) const;

private:
    int m_flip = 0;
    int m_rotation = 0;
};
