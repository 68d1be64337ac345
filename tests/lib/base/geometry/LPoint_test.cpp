#include "lib/base/geometry/LPoint.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct PackedCase {
    uint32_t packed;
    int x;
    int y;
};

TEST(LPointTest, PackedValueSignExtendsEachHalf)
{
    const PackedCase cases[] = {
        {0xFFFF0001u, 1, -1},
        {0xFFFF8000u, -32768, -1},
        {0x00010002u, 2, 1},
        {0x7FFF7FFFu, 32767, 32767},
        {0x80000000u, 0, -32768},
        {0x0000FFFFu, -1, 0},
        {0u, 0, 0},
    };
    for (const PackedCase& c : cases) {
        const LPoint p(c.packed);
        EXPECT_EQ(p.x, c.x) << std::hex << c.packed;
        EXPECT_EQ(p.y, c.y) << std::hex << c.packed;
    }
}

TEST(LPointTest, PackedValueFromMessageParameterUsesLow32Bits)
{
    // A 64-bit message parameter: only its low 32 bits carry the coordinates.
    const LPARAM lParam = static_cast<LPARAM>(0x12345678FFFF0001ll);
    const LPoint p(static_cast<uint32_t>(lParam));
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, -1);
}

TEST(LPointTest, ConstructorsAndLayout)
{
    EXPECT_TRUE(LPoint().IsZero());
    EXPECT_FALSE(LPoint(0, 1).IsZero());
    EXPECT_FALSE(LPoint(-1, 0).IsZero());

    const POINT pt{7, -8};
    const LPoint fromPoint(pt);
    EXPECT_EQ(fromPoint, LPoint(7, -8));
    const SIZE sz{3, 4};
    EXPECT_EQ(LPoint(sz), LPoint(3, 4));

    // An LPoint is a POINT: writing through a POINT pointer changes the point.
    LPoint p(1, 2);
    POINT* raw = &p;
    raw->y = 9;
    EXPECT_EQ(p, LPoint(1, 9));
}

TEST(LPointTest, OrdersByXThenY)
{
    struct Case {
        LPoint a;
        LPoint b;
        bool less;
    };
    const Case cases[] = {
        {{1, 9}, {2, 0}, true},  // x decides even when y is larger
        {{2, 0}, {1, 9}, false},
        {{1, 1}, {1, 2}, true},  // equal x: y decides
        {{1, 2}, {1, 1}, false},
        {{3, 3}, {3, 3}, false},  // equal points are not less
        {{-5, 0}, {0, -5}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.a.x << "," << c.a.y << " < " << c.b.x << "," << c.b.y;
    }
}

}  // namespace
