// An ordered, growable list of integer points: the polyline and polygon value
// of the geometry library and the output of its rasterising operations.
// Points keep their insertion order and may repeat; (-1, -1) serves some
// operations as an empty placeholder.
#pragma once

#include <cstddef>
#include <vector>

#include "lib/imaging/values/LPoint.h"

struct L3DIntPoint;
struct LPlane;

class LPointList {
public:
    using const_iterator = std::vector<LPoint>::const_iterator;
    using iterator = std::vector<LPoint>::iterator;

    LPointList() = default;

    std::size_t GetCount() const { return m_points.size(); }
    bool IsEmpty() const { return m_points.empty(); }

    void Add(const LPoint& point) { m_points.push_back(point); }
    void Clear() { m_points.clear(); }
    // Grows with (0, 0) points or drops points from the end.
    void Resize(std::size_t count) { m_points.resize(count); }

    // Both throw std::out_of_range for an index at or beyond the end.
    LPoint& operator[](std::size_t index) { return m_points.at(index); }
    const LPoint& operator[](std::size_t index) const { return m_points.at(index); }

    iterator begin() { return m_points.begin(); }
    iterator end() { return m_points.end(); }
    const_iterator begin() const { return m_points.begin(); }
    const_iterator end() const { return m_points.end(); }

    // ---- 3-D values (lib/imaging) -------------------------------------------
    // Clears the list and fills it with the oblique picture of a box of the
    // given extent (depth z drawn as the offset (+q, -q), q = z * 0.707): its
    // eight corners, then the outline where the plane cuts it.
    void BoxPlaneSection(const L3DIntPoint& extent, const LPlane& plane);

private:
    std::vector<LPoint> m_points;
};
