// How a viewer's display area is divided into image cells: a standard grid
// of a x b cells, or a custom list of regions each with a grid of its own,
// with a one-line text form for configuration and persistence.
//
// Text form: standard "a,b"; custom "count|" followed by
// "left,top,right,bottom,a,b|" per region, the edges with one decimal.
// Numbers are written and read in the C locale whatever the process locale.
// An edge beyond the float range reads as the largest float of its sign. The
// text's last character always ends a cell's last number, so a custom count
// needs a cell after it: "5|" alone reads as count 0 and no cell.
#pragma once

#include <vector>

#include "lib/base/text/LString.h"

struct LLayoutCell {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    int a = 0;
    int b = 0;

    LLayoutCell() = default;
    // The horizontal pair first.
    LLayoutCell(float l, float r, float t, float bt, int first, int second)
        : left(l), top(t), right(r), bottom(bt), a(first), b(second)
    {}

    friend bool operator==(const LLayoutCell&, const LLayoutCell&) = default;
};

class LViewLayout {
public:
    LViewLayout() = default;

    const LStringA& GetKind() const { return m_kind; }
    int GetCount() const { return m_count; }
    const std::vector<LLayoutCell>& GetCells() const { return m_cells; }

    void Clear();
    bool IsEmpty() const { return m_cells.empty(); }
    // Standard when the kind contains "STANDARD", else custom when it
    // contains "CUSTOM" (case-sensitive); any other kind has no text form.
    bool IsStandard() const;
    bool IsCustom() const;

    LStringA ToString() const;
    // Sets the kind and replaces the layout by the one the text describes.
    // False for a kind that is neither standard nor custom, which leaves an
    // empty layout of that kind.
    bool FromString(const LStringA& kind, const LStringA& text);

    // Count and cells; the kind is not compared.
    friend bool operator==(const LViewLayout& x, const LViewLayout& y)
    {
        return x.m_count == y.m_count && x.m_cells == y.m_cells;
    }
    friend bool operator!=(const LViewLayout& x, const LViewLayout& y) { return !(x == y); }

private:
    LStringA m_kind;
    int m_count = 0;
    std::vector<LLayoutCell> m_cells;
};
