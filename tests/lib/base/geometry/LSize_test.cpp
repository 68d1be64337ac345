/*
 * Tests LSize's packed 32-bit constructor and its SIZE and POINT constructors.
 */
#include "lib/base/geometry/LSize.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LSizeTest, PackedValueSignExtendsEachHalf)
{
    struct Case {
        uint32_t packed;
        int cx;
        int cy;
    };
    // The low 16 bits give cx and the high 16 bits give cy, each sign-extended: 65538 is
    // 0x00010002, so cx is 2 and cy is 1, and 0x8000FFFF gives cx -1 and cy -32768.
    const Case cases[] = {
        {65538u, 2, 1},
        {0xFFFF0001u, 1, -1},
        {0x8000FFFFu, -1, -32768},
        {0x00007FFFu, 32767, 0},
    };
    for (const Case& c : cases) {
        const LSize s(c.packed);
        EXPECT_EQ(s.cx, c.cx) << c.packed;
        EXPECT_EQ(s.cy, c.cy) << c.packed;
    }
}

TEST(LSizeTest, ConstructorsAndIsZero)
{
    EXPECT_TRUE(LSize().IsZero());
    EXPECT_FALSE(LSize(0, 1).IsZero());
    EXPECT_FALSE(LSize(1, 0).IsZero());

    const SIZE sz{5, -6};
    const LSize fromSize(sz);
    EXPECT_EQ(fromSize.cx, 5);
    EXPECT_EQ(fromSize.cy, -6);
    const POINT pt{-1, 2};
    const LSize fromPoint(pt);
    EXPECT_EQ(fromPoint.cx, -1);
    EXPECT_EQ(fromPoint.cy, 2);
}

}  // namespace
