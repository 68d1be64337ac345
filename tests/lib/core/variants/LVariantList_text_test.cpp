/*
 * Checks the text form of variant lists in both directions. VariantListToText writes NAME=fields;
 * entries, and VariantListFromText parses them back. The tests compare the type codes read and the
 * text written again. The writer's output already holds text, and the reader's list already holds
 * a value, so every expectation also shows that both calls replace what was there rather than
 * append to it. The round trip writes one value of each written type, reads it back, and expects
 * the same text again.
 */
#include "lib/core/variants/LVariantList.h"

#include "lvariant_test_support.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using testsupport::Exact;

using lvariant_test::Decimal;
using lvariant_test::Raw;
using lvariant_test::Types;

// The output is filled in advance. Without the replace, the empty-list row would expect "left
// over" instead of an empty text.
std::u16string ToText(const LVariantList& list)
{
    std::u16string out = u"left over";
    VariantListToText(list, out);
    return out;
}

TEST(LVariantListTextTest, WritesOneEntryPerValueWithAnEntry)
{
    struct Row {
        const char* what;
        LVariantList list;
        std::u16string text;
    };
    // The rows show which values get an entry. VT_BOOL writes as INTEGER=1, while MakeInt and CY
    // write nothing. A date writes as a STRING with a formatted time, and the zero date as an
    // empty STRING. A double keeps 32 significant digits, while a float keeps its short form.
    // Separators inside a text are written as they are, unescaped.
    const Row rows[] = {
        {"mixed",
         {LVariant(5), LVariant(u"ab"), LVariant(LRect(1, 2, 3, 4)), LVariant(L2DLine(5, 6, 7, 8))},
         u"INTEGER=5;STRING=ab;RECT=1|2|3|4;2DLINE=5|6|7|8;"},
        {"VT_INT and currency have no entry", {LVariant(true), LVariant::MakeInt(7), LVariant(CY{1})}, u"INTEGER=1;"},
        {"3-D point and identifier",
         {LVariant(L3DPoint(1.5f, 2, 0)), LVariant(LImageUID("a", "b", "c"))},
         u"3DPOINT=1.5|2|0;IMAGEUID=a|b|c;"},
        {"date", {LVariant(LDateTime(2016, 1, 28, 0, 0, 0))}, u"STRING=2016-01-28 00:00:00;"},
        {"date 0.0", {LVariant(LDateTime(0.0))}, u"STRING=;"},
        {"char", {LVariant::MakeChar('A')}, u"CHAR=A;"},
        {"double with 32 digits", {LVariant(0.1)}, u"FLOAT=0.10000000000000000555111512312578;"},
        {"float", {LVariant(0.1f)}, u"FLOAT=0.1;"},
        {"decimal", {Decimal(15, 0, 1, true)}, u"FLOAT=-1.5;"},
        {"wide integers",
         {LVariant(4294967295u), LVariant(-5LL), LVariant(~0ULL), LVariant::MakeUInt(4294967295u)},
         u"INTEGER=4294967295;INTEGER=-5;INTEGER=18446744073709551615;INTEGER=4294967295;"},
        {"small integers",
         {LVariant(short{-3}), LVariant(WORD{65535}), LVariant(BYTE{200})},
         u"SHORT=-3;WORD=65535;BYTE=200;"},
        {"point and size", {LVariant(LPoint(3, 4)), LVariant(LSize(5, -6))}, u"POINT=3|4;SIZE=5|-6;"},
        {"nothing is escaped", {LVariant(u"a;b|c=d")}, u"STRING=a;b|c=d;"},
        {"VT_LPSTR", {Raw(VT_LPSTR, 0)}, u"STRING=;"},
        {"identifier in GB18030", {LVariant(LImageUID("\xD6\xD0", "", "x"))}, u"IMAGEUID=\u4E2D||x;"},
        {"values without an entry",
         {LVariant(),
          Raw(VT_NULL, 0),
          Raw(VT_ERROR, 5),
          Raw(VT_VARIANT, 0),
          Raw(VT_DISPATCH, 0),
          LVariant(std::vector<BYTE>{1})},
         u""},
        {"empty list", {}, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ToText(row.list), row.text);
    }
}

// One read expectation: the input text, the type code of each value read in order, and what
// writing that list back gives. The written form shows which fields each value kept.
struct ReadCase {
    const char16_t* text;
    std::vector<uint16_t> types;
    std::u16string written;  // the text form of what was read
};

TEST(LVariantListTextTest, ReadsEntriesByTheirNames)
{
    // Names match in any case. Extra fields start further values: nine RECT fields make two
    // rectangles, and the ninth is dropped. Missing fields read as 0. A field list with no fields
    // gives nothing, except that STRING gives an empty text. Narrow types wrap, so BYTE=300 gives
    // 300-256=44, SHORT=70000 gives 70000-65536=4464, and CHAR=200 gives the VT_I4 200-256=-56. An
    // out-of-range FLOAT reads as the float maximum. A space before or after a name, or an empty
    // name, drops the entry. Only the first '=' splits a name from its fields.
    const ReadCase cases[] = {
        {u"integer=1|2|3;", {VT_I4, VT_I4, VT_I4}, u"INTEGER=1;INTEGER=2;INTEGER=3;"},
        {u"STRING=;", {VT_BSTR}, u"STRING=;"},
        {u"STRING;", {VT_BSTR}, u"STRING=;"},
        {u"string", {VT_BSTR}, u"STRING=;"},
        {u"INTEGER=;", {}, u""},
        {u"RECT=;", {}, u""},
        {u"RECT=|;", {vkRect}, u"RECT=0|0|0|0;"},
        {u"RECT=1|2;", {vkRect}, u"RECT=1|2|0|0;"},
        {u"RECT=1|2|3|4|5|6|7|8|9;", {vkRect, vkRect}, u"RECT=1|2|3|4;RECT=5|6|7|8;"},
        {u"POINT=1|2|3;", {vkPoint}, u"POINT=1|2;"},
        {u"POINT=7;", {vkPoint}, u"POINT=7|0;"},
        {u"SIZE=1|2|3|4;", {vkSize, vkSize}, u"SIZE=1|2;SIZE=3|4;"},
        {u"2DLINE=5|6|7|8;", {vk2DLine}, u"2DLINE=5|6|7|8;"},
        {u"3DPOINT=1.5|2;", {vk3DPoint}, u"3DPOINT=1.5|2|0;"},
        {u"3dpoint=1|2|3|4|5|6|7;", {vk3DPoint, vk3DPoint}, u"3DPOINT=1|2|3;3DPOINT=4|5|6;"},
        {u"IMAGEUID=a|b;", {vkImageUID}, u"IMAGEUID=a|b|;"},
        {u"IMAGEUID=;", {}, u""},
        {u"FOO=1;BYTE=300;", {VT_UI1}, u"BYTE=44;"},
        {u"CHAR=200;", {VT_I4}, u"INTEGER=-56;"},
        {u"CHAR=A;", {VT_I4}, u"INTEGER=0;"},
        {u"SHORT=70000;", {VT_I2}, u"SHORT=4464;"},
        {u"WORD=-1;", {VT_UI2}, u"WORD=65535;"},
        {u"FLOAT=0.10000000000000000555111512312578;", {VT_R4}, u"FLOAT=0.1;"},
        {u"FLOAT=1e300;", {VT_R4}, u"FLOAT=3.40282e+38;"},
        {u"STRING=a=b;", {VT_BSTR}, u"STRING=a=b;"},
        {u"STRING=a=b=c;", {VT_BSTR}, u"STRING=a=b=c;"},
        {u"STRING=a|b;", {VT_BSTR, VT_BSTR}, u"STRING=a;STRING=b;"},
        {u"STRING=2016-01-28 00:00:00;", {VT_BSTR}, u"STRING=2016-01-28 00:00:00;"},
        {u" INTEGER=1;", {}, u""},
        {u"INTEGER =1;", {}, u""},
        {u"=5;", {}, u""},
        {u";;INTEGER=1;;", {VT_I4}, u"INTEGER=1;"},
        {u"INTEGER=1;STRING=x", {VT_I4, VT_BSTR}, u"INTEGER=1;STRING=x;"},
        {u"", {}, u""},
    };
    // Each case starts from a list that holds a stale text. A case that expects no types therefore
    // shows that the read clears the list before it adds to it.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(LStringW(c.text).ToUTF8()));
        LVariantList list = {LVariant(u"stale")};
        VariantListFromText(c.text, list);
        EXPECT_EQ(Types(list), c.types);
        EXPECT_EQ(ToText(list), c.written);
    }
}

TEST(LVariantListTextTest, ReadFieldsKeepTheirValues)
{
    LVariantList list;
    // The GB18030 identifier field comes back as the bytes D6 D0. The z value 1e40 is beyond the
    // float range and reads as FLT_MAX. The text field keeps its surrounding blanks.
    VariantListFromText(std::u16string(u"IMAGEUID=\u4E2D|x|y;3DPOINT=0.1|-2|1e40;STRING= a ;"), list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].GetImageUID(), LImageUID("\xD6\xD0", "x", "y"));
    EXPECT_EQ(list[1].Get3DPoint(), L3DPoint(0.1f, -2.0f, FLT_MAX));
    EXPECT_EQ(Exact(list[2].ToWString()), u" a ") << "fields are not trimmed";

    // A null text pointer is accepted. It leaves the list empty rather than keeping the three
    // values it held.
    const char16_t* none = nullptr;
    VariantListFromText(none, list);
    EXPECT_TRUE(list.empty());
}

// Every value with an entry comes back with the same text form, with the
// type changes the form implies: wide integers and booleans become VT_I4,
// doubles and decimals VT_R4, dates VT_BSTR.
TEST(LVariantListTextTest, RoundTripOfEveryWrittenType)
{
    const LVariantList values = {
        LVariant(-5),
        LVariant(true),
        LVariant(70000u),
        LVariant(-6LL),
        LVariant(7ULL),
        LVariant::MakeUInt(8),
        LVariant(short{-9}),
        LVariant(WORD{10}),
        LVariant(BYTE{11}),
        LVariant(0.5f),
        LVariant(0.25),
        Decimal(15, 0, 1, false),
        LVariant(u"text with spaces "),
        LVariant(LDateTime(42397.5)),
        LVariant(LRect(1, -2, 3, -4)),
        LVariant(LPoint(5, -6)),
        LVariant(LSize(7, 8)),
        LVariant(LImageUID("1.2.3", "\xD6\xD0", "")),
        LVariant(L3DPoint(1.5f, -2.25f, 1e-3f)),
        LVariant(L2DLine(9, 10, -11, 12)),
    };
    // These are the expected read types in the same order as the values. The unsigned 70000 and
    // MakeUInt(8) also come back as VT_I4.
    const std::vector<uint16_t> readTypes = {
        VT_I4, VT_I4, VT_I4,   VT_I4,   VT_I4,  VT_I4,   VT_I2,  VT_UI2,     VT_UI1,    VT_R4,
        VT_R4, VT_R4, VT_BSTR, VT_BSTR, vkRect, vkPoint, vkSize, vkImageUID, vk3DPoint, vk2DLine,
    };
    const std::u16string text = ToText(values);
    LVariantList back;
    VariantListFromText(text, back);
    EXPECT_EQ(Types(back), readTypes);
    EXPECT_EQ(ToText(back), text);
    // The ASSERT stops the test before indexes 17 and 18 are used on a list that is too short.
    ASSERT_EQ(back.size(), values.size());
    // The identifier and the 3-D point are also compared as values, not only through their text,
    // so a field that comes back different is caught directly.
    EXPECT_EQ(back[17].GetImageUID(), values[17].GetImageUID());
    EXPECT_EQ(back[18].Get3DPoint(), values[18].Get3DPoint());
}

}  // namespace
