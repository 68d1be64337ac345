/*
 * Checks the byte-only safe array functions: creation from a lower bound and an element count,
 * bound queries by one-based dimension, the lock that SafeArrayAccessData takes and
 * SafeArrayUnaccessData releases, deep copies and null arguments. An array is destroyed only after
 * its data is unaccessed, because a locked array refuses destruction.
 */
#include "platform/ole/SafeArray.h"

#include "platform/ole/Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(SafeArrayTest, ByteVectorBoundsAndData)
{
    // Five elements from lower bound 0 give upper bound 0 + 5 - 1 = 4. Dimensions are numbered
    // from 1, so 0 and 2 are out of range for this one-dimensional array.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(1u, SafeArrayGetDim(array));
    LONG lower = -1, upper = -1;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(array, 1, &lower));
    EXPECT_EQ(S_OK, SafeArrayGetUBound(array, 1, &upper));
    EXPECT_EQ(0, lower);
    EXPECT_EQ(4, upper);
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetLBound(array, 2, &lower));
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetUBound(array, 0, &upper));

    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(array, &data));
    const BYTE zeros[5] = {};
    EXPECT_EQ(0, std::memcmp(zeros, data, 5));  // made zeroed
    std::memcpy(data, "\x01\x02\x03\x04\x05", 5);
    // Accessed data locks the array against destruction.
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(array));
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(array));
    // A second unaccess has no lock left to release, so it fails instead of driving the lock count
    // negative.
    EXPECT_EQ(E_UNEXPECTED, SafeArrayUnaccessData(array));

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(S_OK, SafeArrayCopy(array, &copy));
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(array->pvData, copy->pvData);
    // Writing through the source after copying shows that the copy owns separate storage. The copy
    // also starts with no locks.
    static_cast<BYTE*>(array->pvData)[0] = 99;  // the copy is independent
    EXPECT_EQ(0, std::memcmp("\x01\x02\x03\x04\x05", copy->pvData, 5));
    EXPECT_EQ(0u, copy->cLocks);
    EXPECT_EQ(S_OK, SafeArrayDestroy(array));
    EXPECT_EQ(S_OK, SafeArrayDestroy(copy));
}

TEST(SafeArrayTest, BoundsAndShapes)
{
    // Three elements from -2 give upper bound -2 + 3 - 1 = 0, and the copy keeps the lower bound
    // -2.
    SAFEARRAYBOUND bound{3, -2};
    SAFEARRAY* shifted = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(nullptr, shifted);
    LONG upper = 0;
    EXPECT_EQ(S_OK, SafeArrayGetUBound(shifted, 1, &upper));
    EXPECT_EQ(0, upper);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(S_OK, SafeArrayCopy(shifted, &copy));
    LONG lower = 0;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(copy, 1, &lower));
    EXPECT_EQ(-2, lower);
    SafeArrayDestroy(shifted);
    SafeArrayDestroy(copy);

    // No elements: upper bound below the lower one, data still addressable.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(S_OK, SafeArrayGetUBound(empty, 1, &upper));
    EXPECT_EQ(-1, upper);
    void* data = nullptr;
    EXPECT_EQ(S_OK, SafeArrayAccessData(empty, &data));
    EXPECT_NE(nullptr, data);
    SafeArrayUnaccessData(empty);
    SafeArrayDestroy(empty);

    // Only one-dimensional byte arrays whose upper bound fits a LONG.
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_I4, 0, 5));
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_I1, 0, 5));
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_VARIANT, 0, 5));
    const SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_UI1, 2, two));
    EXPECT_EQ(nullptr, SafeArrayCreate(VT_UI1, 1, nullptr));
    // INT_MAX + 2 - 1 and INT_MIN + 0 - 1 both leave the LONG range, so both are refused. INT_MAX
    // + 1 - 1 is exactly INT_MAX and is accepted.
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_UI1, INT_MAX, 2));
    EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_UI1, INT_MIN, 0));
    SAFEARRAY* top = SafeArrayCreateVector(VT_UI1, INT_MAX, 1);
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(S_OK, SafeArrayGetUBound(top, 1, &upper));
    EXPECT_EQ(INT_MAX, upper);
    SafeArrayDestroy(top);
}

TEST(SafeArrayTest, NullArguments)
{
    EXPECT_EQ(S_OK, SafeArrayDestroy(nullptr));
    EXPECT_EQ(0u, SafeArrayGetDim(nullptr));
    // The output is preset to non-null to show that copying a null array writes null rather than
    // leaving the output alone.
    SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(S_OK, SafeArrayCopy(nullptr, &copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(E_INVALIDARG, SafeArrayCopy(nullptr, nullptr));
    void* data = nullptr;
    EXPECT_EQ(E_INVALIDARG, SafeArrayAccessData(nullptr, &data));
    EXPECT_EQ(E_INVALIDARG, SafeArrayUnaccessData(nullptr));
    LONG bound = 0;
    EXPECT_EQ(E_INVALIDARG, SafeArrayGetLBound(nullptr, 1, &bound));
}

}  // namespace
