/*
 * Tests LPointF's tolerance-based zero check, its int constructor and its assignment.
 */
#include "lib/base/geometry/LPointF.h"

#include <gtest/gtest.h>

namespace {

TEST(LPointFTest, IsZeroWithinOneMillionth)
{
    struct Case {
        float x;
        float y;
        bool zero;
    };
    // Each coordinate counts as zero when its size is within one millionth, so 0.0000005 and
    // -0.0000009 qualify, while 0.00001 on either axis does not.
    const Case cases[] = {
        {0.0f, 0.0f, true},
        {0.0000005f, -0.0000009f, true},
        {0.00001f, 0.0f, false},
        {0.0f, -0.00001f, false},
        {-0.0f, 0.0f, true},
        {1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LPointF(c.x, c.y).IsZero(), c.zero) << c.x << "," << c.y;
    }
}

TEST(LPointFTest, ConstructorsAndAssignment)
{
    const LPointF fromInts(3, -4);
    EXPECT_EQ(fromInts.x, 3.0f);
    EXPECT_EQ(fromInts.y, -4.0f);

    LPointF p;
    EXPECT_TRUE(p.IsZero());
    // Assignment returns the assigned point, so a copy taken from its result holds the new values.
    const LPointF copy = (p = LPointF(1.5f, 2.5f));
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, 2.5f);
    EXPECT_EQ(copy.x, 1.5f);
    EXPECT_EQ(copy.y, 2.5f);
}

}  // namespace
