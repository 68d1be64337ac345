// The variant made from an item identifier list: a byte array of the whole
// list, terminator included.
#include "lib/core/variants/LVariant.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<BYTE> ArrayBytes(const LVariant& v)
{
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    LONG lower = -1;
    LONG upper = -2;
    EXPECT_EQ(SafeArrayGetDim(v.parray), 1u);
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    if (upper < lower)
        return {};
    const auto* data = static_cast<const BYTE*>(v.parray->pvData);
    return std::vector<BYTE>(data, data + (upper - lower + 1));
}

TEST(LVariantIdListTest, HoldsTheListsBytesWithItsTerminator)
{
    const struct {
        const char* name;
        std::vector<BYTE> list;
    } cases[] = {
        // cb 6: the count and four data bytes, then the terminator.
        {"one item", {6, 0, 'a', 0, 'b', 0, 0, 0}},
        {"two items", {4, 0, 'x', 0, 6, 0, 1, 2, 3, 4, 0, 0}},
        {"terminator only", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> withTail = c.list;
        // Bytes after the terminator are not the list's.
        withTail.insert(withTail.end(), {0xEE, 0xEE});
        const LVariant v(reinterpret_cast<LPCITEMIDLIST>(withTail.data()));
        EXPECT_EQ(ArrayBytes(v), c.list);
    }
}

TEST(LVariantIdListTest, NoListGivesAnEmptyByteArray)
{
    const LVariant v(static_cast<LPCITEMIDLIST>(nullptr));
    EXPECT_EQ(ArrayBytes(v), std::vector<BYTE>{});
}

}  // namespace
