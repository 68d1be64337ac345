/*
 * Tests VariantInit, VariantCopy, VariantCopyInd and VariantClear at the level of raw bytes.
 * Initialisation zeroes all 16 bytes, copies of texts and byte arrays are deep, plain values copy
 * bit for bit, and unknown types are refused without touching either side. VariantCopy keeps
 * references, while VariantCopyInd follows them. Text and Bytes build owning values that each test
 * clears, and AllZero checks what clearing leaves behind.
 */
#include "platform/ole/Variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Compares byte by byte against a value-initialised VARIANT, so the reserved words and unused
// value bytes must be zero too.
bool AllZero(const VARIANT& v)
{
    const VARIANT zero{};
    return std::memcmp(&v, &zero, sizeof v) == 0;
}

// Takes an explicit length, so a text with embedded NULs is allocated whole.
VARIANT Text(const char16_t* text, UINT length)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text, length);
    return v;
}

// count must be a size SafeArrayCreateVector accepts, because the bytes are written straight into
// the new array's data.
VARIANT Bytes(const char* bytes, ULONG count)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, count);
    std::memcpy(v.parray->pvData, bytes, count);
    return v;
}

TEST(VariantTest, LayoutOfTheSixteenBytes)
{
    VARIANT v;
    // Filling with 0xAB first shows that VariantInit clears every byte, not just vt.
    std::memset(&v, 0xAB, sizeof v);
    VariantInit(&v);
    EXPECT_TRUE(AllZero(v));
    EXPECT_EQ(VT_EMPTY, v.vt);

    // The decimal covers all 16 bytes, its unused first word being the type.
    v.decVal.scale = 1;
    v.decVal.sign = DECIMAL_NEG;
    v.decVal.Hi32 = 0x11223344;
    v.decVal.Lo64 = 0x0102030405060708;
    v.vt = VT_DECIMAL;
    unsigned char bytes[16];
    std::memcpy(bytes, &v, 16);
    const unsigned char expected[16] = {
        0x0E, 0x00, 0x01, 0x80, 0x44, 0x33, 0x22, 0x11, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 16));
    EXPECT_EQ(0x0102030405060708u, v.ullVal);  // the value field is the decimal's low 64 bits
}

TEST(VariantTest, CopiesAreDeepAndIndependent)
{
    // A text with an embedded NUL survives; the copy outlives its source.
    VARIANT source = Text(u"a\0b\u4E2D", 4);
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(S_OK, VariantCopy(&copy, &source));
    EXPECT_NE(source.bstrVal, copy.bstrVal);
    EXPECT_EQ(S_OK, VariantClear(&source));
    EXPECT_TRUE(AllZero(source));
    EXPECT_EQ(VT_BSTR, copy.vt);
    // The comparison uses SysStringLen, so the NUL and the characters after it are checked as
    // well.
    EXPECT_EQ(std::u16string(u"a\0b\u4E2D", 4), std::u16string(copy.bstrVal, SysStringLen(copy.bstrVal)));

    // Copying over a value frees what it held (the leak checker sees it).
    VARIANT bytes = Bytes("\x01\x02\x03", 3);
    // copy still holds its text copy here, and VariantCopy must release that text before taking
    // the array.
    ASSERT_EQ(S_OK, VariantCopy(&copy, &bytes));
    EXPECT_EQ(VT_ARRAY | VT_UI1, copy.vt);
    EXPECT_NE(bytes.parray, copy.parray);
    static_cast<BYTE*>(bytes.parray->pvData)[0] = 9;
    EXPECT_EQ(0, std::memcmp("\x01\x02\x03", copy.parray->pvData, 3));
    VariantClear(&bytes);

    // A value onto itself: nothing changes, nothing is freed.
    BSTR before = nullptr;
    VARIANT self = Text(u"self", 4);
    before = self.bstrVal;
    EXPECT_EQ(S_OK, VariantCopy(&self, &self));
    EXPECT_EQ(before, self.bstrVal);
    VariantClear(&self);
    VariantClear(&copy);
}

// Every byte must arrive unchanged, including wReserved2 and the unused value bits. The null text
// and null array rows show that null pointers copy as null without error. Clearing each copy
// returns it to all zero.
TEST(VariantTest, PlainValuesCopyBitForBit)
{
    const struct {
        VARTYPE vt;
        uint64_t bits;
    } cases[] = {
        {VT_EMPTY, 0},
        {VT_NULL, 0},
        {VT_I4, 0xFFFFFFFF},
        {VT_R8, 0x3FB999999999999A},
        {VT_CY, 12345},
        {VT_ERROR, 5},
        {VT_BOOL, 0xFFFF},
        {VT_VARIANT, 0},  // the library's kinds
        {VT_UI8, ~0ull},
        {VT_LPSTR, 0x1234},
        {VT_DISPATCH, 0},
        {VT_UNKNOWN, 0},
        {VT_BSTR, 0},
        {VT_ARRAY | VT_UI1, 0},  // null text, null array
    };
    for (const auto& c : cases) {
        VARIANT source;
        VariantInit(&source);
        source.vt = c.vt;
        source.ullVal = c.bits;
        source.wReserved2 = 7;
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(S_OK, VariantCopy(&copy, &source)) << c.vt;
        EXPECT_EQ(0, std::memcmp(&source, &copy, sizeof copy)) << c.vt;
        EXPECT_EQ(S_OK, VariantClear(&copy)) << c.vt;
        EXPECT_TRUE(AllZero(copy)) << c.vt;
    }

    // A DECIMAL fills the reserved words as well, so the whole-struct comparison checks all 16 of
    // its bytes.
    VARIANT decimal;
    VariantInit(&decimal);
    decimal.decVal = DECIMAL{0, 2, DECIMAL_NEG, 7, 150};
    decimal.vt = VT_DECIMAL;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(S_OK, VariantCopy(&copy, &decimal));
    EXPECT_EQ(0, std::memcmp(&decimal, &copy, sizeof copy));
}

// VariantCopy, VariantCopyInd and VariantClear each reject every one of these types with
// DISP_E_BADVARTYPE, by value or by reference. They leave the destination's text and the cleared
// value's bytes exactly as they were. Arrays of any element type other than VT_UI1 are among the
// refused types.
TEST(VariantTest, UnknownTypesAreRefusedAndLeftAlone)
{
    const VARTYPE bad[] = {15,
                           24,
                           29,
                           31,
                           0x0FFF,
                           VT_ARRAY,
                           VT_ARRAY | VT_I4,
                           VT_ARRAY | VT_BSTR,
                           VT_BYREF,
                           VT_BYREF | 15,
                           VT_BYREF | VT_LPSTR,
                           VT_BYREF | VT_ARRAY | VT_I4,
                           0x8001};
    for (VARTYPE vt : bad) {
        VARIANT source;
        VariantInit(&source);
        source.vt = vt;
        source.llVal = 0x55;
        VARIANT dest = Text(u"kept", 4);
        EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&dest, &source)) << vt;
        EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopyInd(&dest, &source)) << vt;
        ASSERT_EQ(VT_BSTR, dest.vt) << vt;
        EXPECT_EQ(u"kept", std::u16string(dest.bstrVal));
        // A byte copy of source is cleared, so the comparison afterwards has an untouched original
        // to check against.
        VARIANT cleared = source;
        EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&cleared)) << vt;
        EXPECT_EQ(0, std::memcmp(&source, &cleared, sizeof cleared)) << vt;
        VariantClear(&dest);
    }
    EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(E_INVALIDARG, VariantCopy(nullptr, &v));
    EXPECT_EQ(E_INVALIDARG, VariantCopy(&v, nullptr));
}

TEST(VariantTest, ALockedArrayIsNotCleared)
{
    VARIANT v = Bytes("\x01", 1);
    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(v.parray, &data));
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantClear(&v));
    EXPECT_EQ(VT_ARRAY | VT_UI1, v.vt);
    VARIANT other = Text(u"x", 1);
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantCopy(&v, &other));  // dest cannot be cleared
    VariantClear(&other);
    // The array can be cleared only after its lock is released.
    SafeArrayUnaccessData(v.parray);
    EXPECT_EQ(S_OK, VariantClear(&v));
}

// VariantCopy duplicates a reference's type and pointer. VariantCopyInd writes the referenced
// value as an owned copy.
TEST(VariantTest, ReferencesCopyAsReferencesOrAsTheirValues)
{
    LONG number = 42;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &number;

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(S_OK, VariantCopy(&copy, &ref));
    EXPECT_EQ(VT_I4 | VT_BYREF, copy.vt);
    EXPECT_EQ(&number, copy.plVal);
    ASSERT_EQ(S_OK, VariantCopyInd(&copy, &ref));
    EXPECT_EQ(VT_I4, copy.vt);
    EXPECT_EQ(42, copy.lVal);

    // A variant reference to a text gives a text of its own.
    VARIANT inner = Text(u"inner", 5);
    VARIANT varRef;
    VariantInit(&varRef);
    varRef.vt = VT_VARIANT | VT_BYREF;
    varRef.pvarVal = &inner;
    ASSERT_EQ(S_OK, VariantCopy(&copy, &varRef));
    EXPECT_EQ(&inner, copy.pvarVal);
    EXPECT_EQ(S_OK, VariantClear(&copy));  // a reference owns nothing
    EXPECT_EQ(VT_BSTR, inner.vt);
    ASSERT_EQ(S_OK, VariantCopyInd(&copy, &varRef));
    EXPECT_EQ(VT_BSTR, copy.vt);
    EXPECT_NE(inner.bstrVal, copy.bstrVal);
    EXPECT_EQ(u"inner", std::u16string(copy.bstrVal));
    VariantClear(&copy);

    // Through a variant reference to a value reference: dereferenced twice.
    VARIANT innerRef = ref;
    varRef.pvarVal = &innerRef;
    ASSERT_EQ(S_OK, VariantCopyInd(&copy, &varRef));
    EXPECT_EQ(VT_I4, copy.vt);
    EXPECT_EQ(42, copy.lVal);

    // A reference to a text, a decimal and a byte array.
    BSTR text = SysAllocString(u"byref");
    VARIANT textRef;
    VariantInit(&textRef);
    textRef.vt = VT_BSTR | VT_BYREF;
    textRef.pbstrVal = &text;
    ASSERT_EQ(S_OK, VariantCopyInd(&copy, &textRef));
    EXPECT_EQ(u"byref", std::u16string(copy.bstrVal));
    EXPECT_NE(text, copy.bstrVal);
    SysFreeString(text);
    DECIMAL decimal{0, 1, 0, 0, 15};
    VARIANT decRef;
    VariantInit(&decRef);
    decRef.vt = VT_DECIMAL | VT_BYREF;
    decRef.pdecVal = &decimal;
    ASSERT_EQ(S_OK, VariantCopyInd(&copy, &decRef));
    EXPECT_EQ(VT_DECIMAL, copy.vt);
    EXPECT_EQ(15u, copy.decVal.Lo64);
    EXPECT_EQ(1, copy.decVal.scale);
    VARIANT bytes = Bytes("\x07\x08", 2);
    VARIANT arrayRef;
    VariantInit(&arrayRef);
    arrayRef.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
    // pparray points at bytes' own array pointer, so the array is reached through two levels
    // before being deep-copied.
    arrayRef.pparray = &bytes.parray;
    ASSERT_EQ(S_OK, VariantCopyInd(&copy, &arrayRef));
    EXPECT_EQ(VT_ARRAY | VT_UI1, copy.vt);
    EXPECT_NE(bytes.parray, copy.parray);
    EXPECT_EQ(0, std::memcmp("\x07\x08", copy.parray->pvData, 2));
    VariantClear(&bytes);

    // In place: the reference is replaced by the value it points at.
    varRef.pvarVal = &inner;
    VARIANT inPlace = varRef;
    // Source and destination are the same VARIANT, so the reference must be read before the
    // destination is overwritten. inPlace then owns a text of its own, cleared apart from inner.
    ASSERT_EQ(S_OK, VariantCopyInd(&inPlace, &inPlace));
    EXPECT_EQ(u"inner", std::u16string(inPlace.bstrVal));
    VariantClear(&inPlace);

    // A null reference, or a reference to a variant reference, is refused.
    VARIANT nullRef;
    VariantInit(&nullRef);
    nullRef.vt = VT_I4 | VT_BYREF;
    EXPECT_EQ(E_INVALIDARG, VariantCopyInd(&copy, &nullRef));
    VARIANT loop;
    VariantInit(&loop);
    loop.vt = VT_VARIANT | VT_BYREF;
    // A VARIANT referring to itself is a variant reference to a variant reference, which
    // VariantCopyInd refuses instead of following.
    loop.pvarVal = &loop;
    EXPECT_EQ(E_INVALIDARG, VariantCopyInd(&copy, &loop));
    EXPECT_EQ(VT_ARRAY | VT_UI1, copy.vt);  // unchanged by the failures
    VariantClear(&copy);
    VariantClear(&inner);
}

}  // namespace
