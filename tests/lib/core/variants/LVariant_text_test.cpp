/*
 * Checks the narrow (ToString) and wide (ToWString) text that LVariant produces for each stored
 * type code, including empty values, text, errors, booleans, characters and decimals. Each table
 * row pairs one value with both expected texts, and one loop compares both forms under
 * SCOPED_TRACE. Several types format differently in the two forms, so each row states both
 * separately.
 */
#include "lib/core/variants/LVariant.h"

#include "lvariant_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lvariant_test::Decimal;
using lvariant_test::Raw;

// One row: a label for SCOPED_TRACE, the value, and its expected narrow and wide texts.
struct TextCase {
    const char* value;
    LVariant v;
    std::string narrow;
    std::u16string wide;
};

// The narrow texts of the number types follow the C runtime's formats for
// 32-bit values ("%ld" of a 32-bit long), which must not widen on this
// platform: -1 stays "-1", not "18446744073709551615".
TEST(LVariantTextTest, TextFormsByTypeCode)
{
    const char16_t* nullText = nullptr;
    // Wide R8 prints 32 significant digits, which exposes the binary value of 0.1, while narrow
    // uses six decimals. CY 12345 is 12345 / 10000 = 1.2345. Day 0.0 prints nothing. VT_ERROR
    // prints the code as signed. An I1 byte 0xC8 sign-extends to U+FFC8 in wide form. An I1 zero
    // stays one NUL byte in narrow form but gives empty wide text. Text stops at an embedded NUL.
    const TextCase cases[] = {
        {"VT_EMPTY", LVariant(), "", u""},
        {"VT_NULL", Raw(VT_NULL, 0), "", u""},
        {"VT_I2 -3", LVariant(short{-3}), "-3", u"-3"},
        {"VT_I4 -1", LVariant(-1), "-1", u"-1"},
        {"VT_R4 0.1f", LVariant(0.1f), "0.100000", u"0.1"},
        {"VT_R8 0.1", LVariant(0.1), "0.100000", u"0.10000000000000000555111512312578"},
        {"VT_R8 0.5", LVariant(0.5), "0.500000", u"0.5"},
        {"VT_CY 12345", LVariant(CY{12345}), "1.2345", u"1.2345"},
        {"VT_CY -5", LVariant(CY{-5}), "-0.0005", u"-0.0005"},
        {"VT_DATE", LVariant(LDateTime(42397.5)), "2016-01-28 12:00:00", u"2016-01-28 12:00:00"},
        {"VT_DATE 0.0", LVariant(LDateTime(0.0)), "", u""},
        {"VT_BSTR Chinese", LVariant(u"\u4E2D"), "\xD6\xD0", u"\u4E2D"},
        {"VT_BSTR cut at NUL", LVariant(std::u16string(u"a\0b", 3)), "a", u"a"},
        {"VT_BSTR without text", LVariant(nullText), "", u""},
        {"VT_ERROR 5", Raw(VT_ERROR, 5), "Error Code:5", u"Error Code:5"},
        {"VT_ERROR negative", Raw(VT_ERROR, 0x80004005u), "Error Code:-2147467259", u"Error Code:-2147467259"},
        {"VT_BOOL true", LVariant(true), "1", u"1"},
        {"VT_BOOL 0x0100 has a zero low byte", Raw(VT_BOOL, 0x0100), "0", u"0"},
        {"library kind", LVariant(LRect(1, 2, 3, 4)), "0x0", u"0x0"},
        {"VT_VARIANT bits", Raw(VT_VARIANT, 0xABCDEF01), "0xABCDEF01", u"0xABCDEF01"},
        {"VT_I1 65", LVariant::MakeChar('A'), "A", u"A"},
        {"VT_I1 0xC8", LVariant::MakeChar('\xC8'), "\xC8", u"\uFFC8"},
        {"VT_I1 0", LVariant::MakeChar('\0'), std::string(1, '\0'), u""},
        {"VT_UI1", LVariant(BYTE{200}), "200", u"200"},
        {"VT_UI2", LVariant(WORD{65535}), "65535", u"65535"},
        {"VT_UI4 max", LVariant(4294967295u), "4294967295", u"4294967295"},
        {"VT_I8", LVariant(-9223372036854775807LL - 1), "-9223372036854775808", u"-9223372036854775808"},
        {"VT_UI8", LVariant(18446744073709551615ULL), "18446744073709551615", u"18446744073709551615"},
        {"VT_INT", LVariant::MakeInt(-7), "-7", u"-7"},
        {"VT_UINT max", LVariant::MakeUInt(4294967295u), "4294967295", u"4294967295"},
        {"VT_DISPATCH", Raw(VT_DISPATCH, 0), "", u""},
        {"VT_LPSTR", Raw(VT_LPSTR, 0), "", u""},
        {"byte array", LVariant(std::vector<BYTE>{1}), "", u""},
    };
    // The casts let EXPECT_EQ compare the results as standard strings.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(static_cast<const std::string&>(c.v.ToString()), c.narrow);
        EXPECT_EQ(static_cast<const std::u16string&>(c.v.ToWString()), c.wide);
    }
}

// Decimals are exact: whole values print their integer digits, others the
// correctly rounded double ("%f" narrow, "%.32g" wide). Expected texts from
// an exact decimal reference.
TEST(LVariantTextTest, DecimalsPrintExactly)
{
    // Lo64 5 with Hi32 1 is 2^64 + 5 = 18446744073709551621. 10^14 at scale 14 is exactly 1, so it
    // prints as a whole number. 1 at scale 28 shows as 0.000000 under six-decimal narrow
    // formatting. Negative zero prints "0", not "-0".
    const TextCase cases[] = {
        {"15 scale 1", Decimal(15, 0, 1, false), "1.500000", u"1.5"},
        {"15 scale 0 negative", Decimal(15, 0, 0, true), "-15", u"-15"},
        {"10^14 scale 14 is whole", Decimal(100000000000000ull, 0, 14, false), "1", u"1"},
        {"2^64 + 5, high bits used", Decimal(5, 1, 0, false), "18446744073709551621", u"18446744073709551621"},
        {"2^64 - 1 negative, no wrap", Decimal(~0ull, 0, 0, true), "-18446744073709551615", u"-18446744073709551615"},
        {"largest magnitude scale 0",
         Decimal(~0ull, 0xFFFFFFFF, 0, false),
         "79228162514264337593543950335",
         u"79228162514264337593543950335"},
        {"1 scale 28", Decimal(1, 0, 28, false), "0.000000", u"9.9999999999999997123254346160062e-29"},
        {"largest magnitude scale 28",
         Decimal(~0ull, 0xFFFFFFFF, 28, false),
         "7.922816",
         u"7.9228162514264335314351228589658"},
        {"negative zero", Decimal(0, 0, 3, true), "0", u"0"},
        {"0.1234", Decimal(1234, 0, 4, false), "0.123400", u"0.12339999999999999580335696691691"},
    };
    // The same two comparisons as the type-code table, applied to decimal rows only.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(static_cast<const std::string&>(c.v.ToString()), c.narrow);
        EXPECT_EQ(static_cast<const std::u16string&>(c.v.ToWString()), c.wide);
    }
}

}  // namespace
