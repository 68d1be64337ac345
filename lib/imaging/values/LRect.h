// An integer rectangle. It has exactly the layout of the platform's RECT (it
// is one), so it can be passed wherever a RECT is expected. Nothing keeps it
// normalised: left may exceed right and top may exceed bottom.
#pragma once

#include <cstddef>
#include <type_traits>

#include "lib/imaging/values/LPoint.h"
#include "lib/imaging/values/LSize.h"
#include "platform/win32/Types.h"

struct LRect : RECT {
    constexpr LRect() : RECT{0, 0, 0, 0} {}
    constexpr LRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr LRect(const RECT& r) : RECT{r} {}
    // A null pointer gives the zero rectangle.
    constexpr explicit LRect(const RECT* r) : RECT{r != nullptr ? *r : RECT{0, 0, 0, 0}} {}
    // A position and an extent: right = x + width, bottom = y + height.
    constexpr LRect(const LPoint& position, const LSize& extent)
        : RECT{position.x, position.y, position.x + extent.cx, position.y + extent.cy}
    {
    }

    constexpr LRect& Set(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
        return *this;
    }
};

static_assert(sizeof(LRect) == 16 && sizeof(LRect) == sizeof(RECT));
static_assert(std::is_standard_layout_v<LRect> && std::is_trivially_copyable_v<LRect>);
static_assert(offsetof(LRect, left) == 0 && offsetof(LRect, top) == 4 && offsetof(LRect, right) == 8 &&
              offsetof(LRect, bottom) == 12);
