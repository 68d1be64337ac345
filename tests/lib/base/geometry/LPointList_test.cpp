#include "lib/base/geometry/LPointList.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Indexed access checks its bounds, which the point-list algorithms rely on
// for their out-of-range errors (their own tests live with them).
TEST(LPointListTest, IndexAtOrBeyondTheEndThrows)
{
    LPointList list;
    EXPECT_THROW(list[0], std::out_of_range);
    list.Add(LPoint(1, 2));
    const LPointList& constList = list;
    EXPECT_EQ(constList[0], LPoint(1, 2));
    EXPECT_THROW(constList[1], std::out_of_range);
    EXPECT_THROW(list[static_cast<std::size_t>(-1)], std::out_of_range);
}

}  // namespace
