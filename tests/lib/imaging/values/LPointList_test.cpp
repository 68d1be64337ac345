/*
 * Tests LPointList as an ordered, index-checked sequence of LPoint values. Adding keeps order and
 * duplicates. Indexing at or past the count throws std::out_of_range through both the const and
 * the non-const operator[]. Resize pads with zero points or cuts from the end, and copies and
 * assignments keep separate storage.
 */
#include "lib/imaging/values/LPointList.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(LPointListTest, KeepsInsertionOrderAndDuplicates)
{
    LPointList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetCount(), 0u);

    list.Add(LPoint(3, 3));
    list.Add(LPoint(-1, -1));
    list.Add(LPoint(3, 3));
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list[0], LPoint(3, 3));
    EXPECT_EQ(list[1], LPoint(-1, -1));
    EXPECT_EQ(list[2], LPoint(3, 3));

    // The non-const operator[] returns a writable reference, so assigning through it replaces the
    // stored point.
    list[1] = LPoint(7, 8);
    EXPECT_EQ(list[1], LPoint(7, 8));

    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(LPointListTest, IndexAtOrBeyondTheEndThrows)
{
    LPointList list;
    EXPECT_THROW(list[0], std::out_of_range);
    list.Add(LPoint(1, 2));
    const LPointList& constList = list;
    EXPECT_EQ(constList[0], LPoint(1, 2));
    EXPECT_THROW(constList[1], std::out_of_range);
    // Casting -1 gives the largest size_t, and the test expects it to be rejected like any other
    // index at or past the count.
    EXPECT_THROW(list[static_cast<std::size_t>(-1)], std::out_of_range);
}

TEST(LPointListTest, ResizeGrowsWithZeroPointsAndShrinksFromTheEnd)
{
    LPointList list;
    list.Add(LPoint(1, 1));
    list.Add(LPoint(2, 2));
    list.Resize(4);
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list[1], LPoint(2, 2));
    EXPECT_TRUE(list[2].IsZero());
    EXPECT_TRUE(list[3].IsZero());
    list.Resize(1);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0], LPoint(1, 1));
}

TEST(LPointListTest, CopiesAreIndependent)
{
    LPointList a;
    a.Add(LPoint(1, 2));
    LPointList b = a;
    b[0] = LPoint(5, 5);
    b.Add(LPoint(6, 6));
    EXPECT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(a[0], LPoint(1, 2));

    // b was changed and grown before this assignment and is cleared after it, so a still holding
    // both points shows it has its own copy.
    a = b;
    b.Clear();
    ASSERT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(a[1], LPoint(6, 6));
}

}  // namespace
