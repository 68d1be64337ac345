/*
 * Checks how LVariant is built, assigned and copied. The tests cover the type code and 8-byte
 * value field that each constructor argument gives. They check how texts become UTF-16 BSTRs and
 * byte sequences become one-dimensional byte arrays. They check that assignment matches
 * construction, and what copies do with texts, arrays, kind payloads and a type code that cannot
 * be copied. The tests read the automation members vt, ullVal, bstrVal and parray directly, next
 * to GetType and the typed getters. Each expectation therefore pins down both the stored VARIANT
 * and the library kind on top of it. Where a test sets vt by hand, it sets vt back to VT_EMPTY
 * before the value goes out of scope.
 */
#include "lib/core/variants/LVariant.h"

#include "lvariant_test_support.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using testsupport::Exact;

using lvariant_test::Edges;
using lvariant_test::Extent;
using lvariant_test::Raw;
using lvariant_test::ThrownCode;

// Pointers that are no texts do not become booleans, in construction or in
// assignment; text pointers, const or not, are texts.
static_assert(!std::is_constructible_v<LVariant, int*>);
static_assert(!std::is_constructible_v<LVariant, void*>);
static_assert(!std::is_constructible_v<LVariant, const LVariant*>);
static_assert(!std::is_constructible_v<LVariant, BYTE*>);
// Assignment is checked apart from construction because it has its own overload set. A const
// double* must be rejected there too.
static_assert(!std::is_assignable_v<LVariant&, const double*>);
static_assert(std::is_constructible_v<LVariant, char16_t*>);
static_assert(std::is_constructible_v<LVariant, char*>);
static_assert(std::is_assignable_v<LVariant&, const char16_t*>);

// One expected construction: the vt stored, the type GetType reports, and the whole 64-bit ullVal.
// ullVal shows exactly how many bytes of the value field the argument fills.
struct ConstructorCase {
    const char* argument;
    LVariant value;
    VARTYPE vt;
    uint16_t type;
    uint64_t bits;  // the 8-byte value field
};

TEST(LVariantConstructTest, EachArgumentTypeGivesItsTypeCodeAndValue)
{
    // The library kinds store vt as VT_VARIANT, report their vk code through GetType, and leave
    // ullVal at 0, so their data is not in the value field. A true bool is stored as 0xFFFF. An
    // int -1 fills only the low 4 bytes. A char becomes VT_I4, while MakeChar gives VT_I1. The
    // long rows expect VT_I8 with all 64 bits filled, as for a 64-bit long.
    const ConstructorCase cases[] = {
        {"none", LVariant(), VT_EMPTY, VT_EMPTY, 0},
        {"int", LVariant(7), VT_I4, VT_I4, 7},
        {"int -1 fills only 32 bits", LVariant(-1), VT_I4, VT_I4, 0xFFFFFFFFull},
        {"long", LVariant(-2L), VT_I8, VT_I8, 0xFFFFFFFFFFFFFFFEull},
        {"long long", LVariant(1LL << 40), VT_I8, VT_I8, 1ull << 40},
        {"unsigned (DWORD, UINT)", LVariant(4000000000u), VT_UI4, VT_UI4, 4000000000ull},
        {"DWORD", LVariant(DWORD{0xFFFFFFFF}), VT_UI4, VT_UI4, 0xFFFFFFFFull},
        {"unsigned long", LVariant(1UL << 40), VT_UI8, VT_UI8, 1ull << 40},
        {"unsigned long long", LVariant(~0ULL), VT_UI8, VT_UI8, ~0ull},
        {"uint16_t", LVariant(uint16_t{65535}), VT_UI2, VT_UI2, 0xFFFF},
        {"int16_t", LVariant(int16_t{-2}), VT_I2, VT_I2, 0xFFFE},
        {"uint8_t", LVariant(uint8_t{200}), VT_UI1, VT_UI1, 200},
        {"char is a number", LVariant('A'), VT_I4, VT_I4, 65},
        {"bool true", LVariant(true), VT_BOOL, VT_BOOL, 0xFFFF},
        {"bool false", LVariant(false), VT_BOOL, VT_BOOL, 0},
        {"float", LVariant(1.5f), VT_R4, VT_R4, 0x3FC00000},
        {"double", LVariant(0.1), VT_R8, VT_R8, 0x3FB999999999999Aull},
        {"LDateTime", LVariant(LDateTime(42397.5)), VT_DATE, VT_DATE, 0x40E4B3B000000000ull},
        {"CY", LVariant(CY{12345}), VT_CY, VT_CY, 12345},
        {"LRect", LVariant(LRect(1, 2, 3, 4)), VT_VARIANT, vkRect, 0},
        {"RECT", LVariant(RECT{1, 2, 3, 4}), VT_VARIANT, vkRect, 0},
        {"LPoint", LVariant(LPoint(1, -1)), VT_VARIANT, vkPoint, 0},
        {"POINT", LVariant(POINT{1, -1}), VT_VARIANT, vkPoint, 0},
        {"LSize", LVariant(LSize(3, 4)), VT_VARIANT, vkSize, 0},
        {"SIZE", LVariant(SIZE{3, 4}), VT_VARIANT, vkSize, 0},
        {"LImageUID", LVariant(LImageUID("a", "b", "c")), VT_VARIANT, vkImageUID, 0},
        {"L3DPoint", LVariant(L3DPoint(1.5f, 2, 0)), VT_VARIANT, vk3DPoint, 0},
        {"L2DLine", LVariant(L2DLine(1, 2, 3, 4)), VT_VARIANT, vk2DLine, 0},
        {"MakeUInt", LVariant::MakeUInt(4294967295u), VT_UINT, VT_UINT, 0xFFFFFFFFull},
        {"MakeInt", LVariant::MakeInt(-5), VT_INT, VT_INT, 0xFFFFFFFBull},
        {"MakeChar", LVariant::MakeChar('\xC8'), VT_I1, VT_I1, 0xC8},
        {"VARIANT", Raw(VT_ERROR, 5), VT_ERROR, VT_ERROR, 5},
    };
    for (const ConstructorCase& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(c.value.vt, c.vt);
        EXPECT_EQ(c.value.GetType(), c.type);
        EXPECT_EQ(c.value.ullVal, c.bits);
    }
}

// hasText says whether bstrVal should be non-null. When it is, the text is compared over
// SysStringLen units, so embedded NULs count.
struct TextCase {
    const char* argument;
    LVariant value;
    bool hasText;
    std::u16string text;
};

TEST(LVariantConstructTest, TextArgumentsBecomeUtf16Texts)
{
    const char16_t* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    char16_t mutableText[] = u"mut";
    // The two null pointers differ: a null wide pointer gives VT_BSTR with a null bstrVal, while a
    // null narrow pointer gives an allocated empty text. Narrow texts are read as GB18030, so the
    // bytes D6 D0 become U+4E2D.
    const TextCase cases[] = {
        {"u\"x\"", LVariant(u"x"), true, u"x"},
        {"null const char16_t*", LVariant(nullWide), false, u""},
        {"char16_t*", LVariant(mutableText), true, u"mut"},
        {"GB18030 bytes", LVariant("\xD6\xD0"), true, u"\u4E2D"},
        {"null const char*", LVariant(nullNarrow), true, u""},
        {"std::string", LVariant(std::string("ab")), true, u"ab"},
        {"LStringA", LVariant(LStringA("\xD6\xD0x")), true, u"\u4E2Dx"},
        {"std::u16string keeps NULs", LVariant(std::u16string(u"a\0b", 3)), true, std::u16string(u"a\0b", 3)},
        {"LStringW", LVariant(LStringW(u"w")), true, u"w"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(c.value.vt, VT_BSTR);
        EXPECT_EQ(c.value.bstrVal != nullptr, c.hasText);
        if (c.value.bstrVal != nullptr) {
            EXPECT_EQ(std::u16string(c.value.bstrVal, SysStringLen(c.value.bstrVal)), c.text);
        }
    }
}

// Returns the elements of a one-dimensional byte array after checking its type and that its lower
// bound is 0. The count is upper - lower + 1, so bounds 0..3 give 4 bytes.
std::vector<BYTE> ArrayBytes(const LVariant& v)
{
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    LONG lower = -1;
    LONG upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    const auto* data = static_cast<const BYTE*>(v.parray->pvData);
    return std::vector<BYTE>(data, data + (upper - lower + 1));
}

TEST(LVariantConstructTest, ByteArraysAndMemoryBlocksBecomeOneDimensionalByteArrays)
{
    const std::vector<BYTE> bytes = {1, 2, 0, 255};
    const LVariant fromVector(bytes);
    EXPECT_EQ(fromVector.GetType(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(ArrayBytes(fromVector), bytes);

    const BYTE block[] = {9, 8, 7};
    const LVariant fromBlock(std::span<const BYTE>(block, 3));
    EXPECT_EQ(ArrayBytes(fromBlock), (std::vector<BYTE>{9, 8, 7}));

    const LVariant empty(std::vector<BYTE>{});
    EXPECT_EQ(empty.vt, VT_ARRAY | VT_UI1);
    EXPECT_FALSE(empty.IsArray()) << "only vt == VT_ARRAY exactly counts";
}

// Assignment gives what construction gives, also for arguments that a fixed
// set of assignment overloads would convert silently (a wide C string to a
// boolean, a byte to an int).
TEST(LVariantConstructTest, AssignmentGivesWhatConstructionGives)
{
    // Each row holds two captureless lambdas stored as function pointers. One assigns the argument
    // into an existing value; the other constructs a value from the same argument.
    struct Row {
        const char* argument;
        void (*assign)(LVariant&);
        LVariant (*construct)();
    };
    const Row rows[] = {
        {"wide C string", [](LVariant& v) { v = u"abc"; }, [] { return LVariant(u"abc"); }},
        {"BYTE", [](LVariant& v) { v = BYTE{7}; }, [] { return LVariant(BYTE{7}); }},
        {"long", [](LVariant& v) { v = 5L; }, [] { return LVariant(5L); }},
        {"unsigned", [](LVariant& v) { v = 5u; }, [] { return LVariant(5u); }},
        {"short", [](LVariant& v) { v = short{-3}; }, [] { return LVariant(short{-3}); }},
        {"WORD", [](LVariant& v) { v = WORD{3}; }, [] { return LVariant(WORD{3}); }},
        {"bool", [](LVariant& v) { v = true; }, [] { return LVariant(true); }},
        {"float", [](LVariant& v) { v = 2.5f; }, [] { return LVariant(2.5f); }},
        {"narrow C string", [](LVariant& v) { v = "\xD6\xD0"; }, [] { return LVariant("\xD6\xD0"); }},
        {"std::string", [](LVariant& v) { v = std::string("s"); }, [] { return LVariant(std::string("s")); }},
        {"LDateTime", [](LVariant& v) { v = LDateTime(2.0); }, [] { return LVariant(LDateTime(2.0)); }},
        {"LRect", [](LVariant& v) { v = LRect(1, 2, 3, 4); }, [] { return LVariant(LRect(1, 2, 3, 4)); }},
        {"LImageUID",
         [](LVariant& v) { v = LImageUID("a", "", "c"); },
         [] { return LVariant(LImageUID("a", "", "c")); }},
        {"L3DPoint", [](LVariant& v) { v = L3DPoint(1, 2, 3); }, [] { return LVariant(L3DPoint(1, 2, 3)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        // The target starts as a rectangle, so every assignment must replace a kind payload.
        // Comparing GetRect, GetImageUID and Get3DPoint on both sides catches a rectangle,
        // identifier or point left behind.
        LVariant assigned(LRect(9, 9, 9, 9));
        row.assign(assigned);
        const LVariant constructed = row.construct();
        EXPECT_EQ(assigned.GetType(), constructed.GetType());
        EXPECT_EQ(Exact(assigned.ToWString()), Exact(constructed.ToWString()));
        EXPECT_EQ(Edges(assigned.GetRect()), Edges(constructed.GetRect()));
        EXPECT_EQ(assigned.GetImageUID(), constructed.GetImageUID());
        EXPECT_EQ(assigned.Get3DPoint(), constructed.Get3DPoint());
    }
}

TEST(LVariantConstructTest, CopiedTextOutlivesItsSource)
{
    // The source is on the heap so it can be deleted while the copies live. The different bstrVal
    // pointers show that the copy allocated its own text instead of sharing the source's.
    auto* source = new LVariant(u"survives");
    const LVariant copy(*source);
    LVariant assigned;
    assigned = *source;
    EXPECT_NE(copy.bstrVal, source->bstrVal);
    delete source;
    EXPECT_EQ(Exact(copy.ToWString()), u"survives");
    EXPECT_EQ(Exact(assigned.ToWString()), u"survives");
}

TEST(LVariantConstructTest, SelfAssignmentKeepsTheValue)
{
    LVariant text(u"self");
    LVariant& alias = text;
    // Assigning through a reference makes the source and the target the same object. The text, and
    // below the identifier, must survive this.
    text = alias;
    EXPECT_EQ(Exact(text.ToWString()), u"self");

    LVariant uid(LImageUID("1", "2", "3"));
    LVariant& uidAlias = uid;
    uid = uidAlias;
    EXPECT_EQ(uid.GetImageUID(), LImageUID("1", "2", "3"));
}

TEST(LVariantConstructTest, CopyCarriesTheKindPayloadOnly)
{
    const LVariant line(L2DLine(1, 2, 3, 4));
    const LVariant copy(line);
    EXPECT_EQ(copy.GetType(), vk2DLine);
    EXPECT_EQ(copy.Get2DLine(), L2DLine(1, 2, 3, 4));
    // A copied 2-D line carries no rectangle, so GetRect gives the empty LRect rather than the
    // line's four numbers.
    EXPECT_EQ(Edges(copy.GetRect()), Edges(LRect()));

    const LVariant uid(LImageUID("a", "b", "c"));
    EXPECT_EQ(LVariant(uid).GetImageUID(), LImageUID("a", "b", "c"));
    // Wrapping in a second LVariant constructs from a temporary, so that path must also keep the
    // kind payload.
    EXPECT_EQ(LVariant(LVariant(L3DPoint(1, 2, 3))).Get3DPoint(), L3DPoint(1, 2, 3));
    EXPECT_EQ(Extent(LVariant(LVariant(LSize(5, 6))).GetSize()), Extent(LSize(5, 6)));
}

// Copy construction of a kind-0 value copies the automation value alone,
// while assignment copies every member.
TEST(LVariantConstructTest, IdentifierOfAPlainValueIsAssignedButNotCopied)
{
    LVariant plain(5);
    // The identifier storage is written even though the kind is 0. This shows whether copy and
    // assignment carry a payload that no getter exposes.
    plain.ImageUIDPayload().first = "kept";
    const LVariant copied(plain);
    EXPECT_TRUE(copied.ImageUIDPayload().IsEmpty());
    LVariant assigned;
    assigned = plain;
    EXPECT_EQ(Exact(assigned.ImageUIDPayload().first), "kept");
    EXPECT_EQ(assigned.GetImageUID(), LImageUID()) << "the kind is still 0";
}

TEST(LVariantConstructTest, ByteArrayCopyIsIndependentOfItsSource)
{
    LVariant source(std::vector<BYTE>{1, 2, 3});
    const LVariant copy(source);
    LVariant assigned;
    assigned = source;
    // The source's array is changed only after both copies exist. The unchanged copies show that
    // neither shares its storage.
    static_cast<BYTE*>(source.parray->pvData)[0] = 99;
    EXPECT_EQ(ArrayBytes(copy), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(ArrayBytes(assigned), (std::vector<BYTE>{1, 2, 3}));
}

TEST(LVariantConstructTest, FailedCopyThrowsAndLeavesTheTargetUnchanged)
{
    VARIANT bad;
    VariantInit(&bad);
    // Type code 15 is set on a raw VARIANT. The constructor must reject it with DISP_E_BADVARTYPE,
    // which ThrownCode returns from the exception.
    bad.vt = 15;
    EXPECT_EQ(ThrownCode([&] { LVariant v(bad); }), DISP_E_BADVARTYPE);

    LVariant source;
    source.vt = 15;  // as a value changed in place by its holder
    LVariant target(LRect(1, 2, 3, 4));
    EXPECT_EQ(ThrownCode([&] { target = source; }), DISP_E_BADVARTYPE);
    // The target still holds its rectangle after the throw, so a failed assignment leaves no
    // partial change.
    EXPECT_EQ(target.GetType(), vkRect);
    EXPECT_EQ(Edges(target.GetRect()), Edges(LRect(1, 2, 3, 4)));
    // vt goes back to VT_EMPTY so that source leaves scope as an empty value.
    source.vt = VT_EMPTY;
}

TEST(LVariantConstructTest, IsEmptyIsNullIsArray)
{
    const char16_t* nullText = nullptr;
    struct Row {
        const char* value;
        LVariant v;
        bool empty;
    };
    // IsEmpty is true for VT_EMPTY and for a text of length zero, null or not. It is false for a
    // blank, a zero number, VT_NULL, and kinds whose fields are all zero.
    const Row rows[] = {
        {"VT_EMPTY", LVariant(), true},
        {"null wide text", LVariant(nullText), true},
        {"''", LVariant(u""), true},
        {"' '", LVariant(u" "), false},
        {"int 0", LVariant(0), false},
        {"VT_NULL", Raw(VT_NULL, 0), false},
        {"empty LRect", LVariant(LRect()), false},
        {"zero L2DLine", LVariant(L2DLine()), false},
        {"empty LImageUID", LVariant(LImageUID()), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(row.v.IsEmpty(), row.empty);
    }
    EXPECT_TRUE(Raw(VT_NULL, 0).IsNull());
    EXPECT_FALSE(LVariant().IsNull());

    LVariant array;
    array.vt = VT_ARRAY;
    EXPECT_TRUE(array.IsArray());
    array.vt = VT_EMPTY;
}

TEST(LVariantConstructTest, PayloadOfAnotherKindReadsAsZero)
{
    // Each getter returns its kind's zero value unless GetType is that kind, so a rectangle's
    // numbers are never read back as a point, size, line or 3-D point.
    const LVariant rect(LRect(1, 2, 3, 4));
    EXPECT_EQ(Edges(rect.GetRect()), Edges(LRect(1, 2, 3, 4)));
    EXPECT_EQ(rect.GetPoint(), LPoint());
    EXPECT_TRUE(rect.GetSize().IsZero());
    EXPECT_TRUE(rect.Get2DLine().IsEmpty());
    EXPECT_TRUE(rect.Get3DPoint().IsZero());
    EXPECT_TRUE(rect.GetImageUID().IsEmpty());

    const LVariant point(LPoint(5, -6));
    EXPECT_EQ(point.GetPoint(), LPoint(5, -6));
    EXPECT_EQ(Edges(point.GetRect()), Edges(LRect())) << "a point is not a rectangle";
    EXPECT_EQ(LVariant(5).GetPoint(), LPoint());
}

TEST(LVariantConstructTest, RawReadersReinterpretTheValueField)
{
    // GetRawInt reads the low 32 bits of ullVal whatever the type. The double 2.0 has the bits
    // 0x4000000000000000, whose low half is 0.
    EXPECT_EQ(LVariant(-7).GetRawInt(), -7);
    EXPECT_EQ(LVariant(2.0).GetRawInt(), 0) << "low half of the double 2.0";
    // GetDateTime takes the double from the value field of a VT_R8 too, and gives a date with a
    // valid status.
    const LDateTime date = LVariant(0.5).GetDateTime();
    EXPECT_EQ(date.m_dt, 0.5);
    EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(LVariant(LDateTime(42397.5)).GetDateTime().m_dt, 42397.5);
}

TEST(LImageUIDTest, ComparesFieldByFieldBytewise)
{
    // The ordering compares the three fields in turn, and the first difference decides. A field
    // that is a prefix of the other sorts first, so (a, b, "") < (a, b, c).
    const LImageUID abc("a", "b", "c");
    EXPECT_TRUE(abc < LImageUID("a", "c", "")) << "the second fields decide";
    EXPECT_FALSE(LImageUID("a", "c", "") < abc);
    EXPECT_FALSE(abc < abc);
    EXPECT_TRUE(LImageUID("a", "b", "") < abc);
    EXPECT_TRUE(LImageUID("z", "", "") < LImageUID("\x80", "", "")) << "bytes compare unsigned";
    EXPECT_EQ(abc, LImageUID("a", "b", "c"));
    EXPECT_NE(abc, LImageUID("a", "b", "C"));

    // Clear empties all three fields, so the result equals a default-constructed identifier.
    LImageUID cleared = abc;
    EXPECT_FALSE(cleared.IsEmpty());
    cleared.Clear();
    EXPECT_TRUE(cleared.IsEmpty());
    EXPECT_EQ(cleared, LImageUID());
}

}  // namespace
