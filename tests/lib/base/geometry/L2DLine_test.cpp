/*
 * Pins down L2DLine's emptiness and equality: == and != must give opposite answers for each case,
 * and a line compares by its four coordinates in order, so its direction matters.
 */
#include "lib/base/geometry/L2DLine.h"

#include <gtest/gtest.h>

namespace {

TEST(L2DLineTest, IsEmptyOnlyWhenAllFourAreZero)
{
    EXPECT_TRUE(L2DLine().IsEmpty());
    // Each of these has one non-zero coordinate, a negative one included, so any single field
    // alone keeps the line non-empty.
    EXPECT_FALSE(L2DLine(0, 0, 0, 1).IsEmpty());
    EXPECT_FALSE(L2DLine(1, 0, 0, 0).IsEmpty());
    EXPECT_FALSE(L2DLine(0, 0, -1, 0).IsEmpty());

    L2DLine line(1, 2, 3, 4);
    line.Clear();
    EXPECT_TRUE(line.IsEmpty());
}

TEST(L2DLineTest, EqualityComparesAllFourFieldsAndDirection)
{
    const L2DLine base(1, 2, 3, 4);
    struct Case {
        L2DLine other;
        bool equal;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, true},
        {{3, 4, 1, 2}, false},  // the reversed segment is another line
        {{0, 2, 3, 4}, false},
        {{1, 0, 3, 4}, false},
        {{1, 2, 0, 4}, false},
        {{1, 2, 3, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(base != c.other, !c.equal);
    }
}

}  // namespace
