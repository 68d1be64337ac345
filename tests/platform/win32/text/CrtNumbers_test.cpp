#include "platform/win32/text/CrtNumbers.h"
#include "tests/support/wide_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <string>

namespace {

// Each case's text read by the narrow parser and, widened, by the wide one.
template <typename Case, size_t N, typename Narrow, typename Wide>
void expectBothWidths(const Case (&cases)[N], Narrow narrow, Wide wide)
{
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(c.text), c.value) << c.text;
        EXPECT_EQ(wide(testsupport::Wide(c.text).c_str()), c.value) << c.text;
    }
}

struct DoubleCase {
    const char* text;
    double value;
};

const DoubleCase kDoubles[] = {
    {"1.5", 1.5},
    {"  -2e3", -2000.0},
    {"\t\n\v\f\r+7", 7.0},
    {"2E-2", 0.02},
    {"1.5E+3", 1500.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"-.25x", -0.25},
    {"1d2", 100.0},  // the exponent letter may be d
    {"1D-1", 0.1},
    {"1.5e", 1.5},  // an exponent without digits is not part of the number
    {"1.5e+", 1.5},
    {"1.5e+x", 1.5},
    {"1,5", 1.0},  // the C locale's point only
    {"45%", 45.0},
    {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
    {"0x10", 0.0},  // decimal forms only
    {"0x1p3", 0.0},
    {"inf", 0.0},
    {"-infinity", 0.0},
    {"nan", 0.0},
    {"", 0.0},
    {".", 0.0},
    {"-", 0.0},
    {"e5", 0.0},
    {"+-1", 0.0},
    {"1e400", HUGE_VAL},  // out of range gives HUGE_VAL, as strtod does
    {"-1e400", -HUGE_VAL},
    {"1e-400", 0.0},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},
};

TEST(CrtNumbersTest, Atof)
{
    expectBothWidths(kDoubles, crt::atof, crt::wtof);
    EXPECT_TRUE(std::signbit(crt::atof("-0")));
    EXPECT_EQ(crt::atof(nullptr), 0.0);
    EXPECT_EQ(crt::wtof(nullptr), 0.0);
}

TEST(CrtNumbersTest, AtofLeavesErrnoAlone)
{
    errno = 0;
    EXPECT_EQ(crt::atof("1e400"), HUGE_VAL);
    EXPECT_EQ(errno, 0);
}

struct IntCase {
    const char* text;
    int value;
};

const IntCase kInts[] = {
    {"42", 42},
    {" +12abc", 12},
    {"  \t-0012", -12},
    {"2147483647", INT_MAX},
    {"2147483648", INT_MAX},
    {"3000000000", INT_MAX},  // glibc's atoi would give -1294967296
    {"-2147483648", INT_MIN},
    {"-2147483649", INT_MIN},
    {"-3000000000", INT_MIN},
    {"99999999999999999999999999", INT_MAX},
    {"-99999999999999999999999999", INT_MIN},
    {"1e3", 1},
    {"1.9", 1},
    {"0x1F", 0},
    {"", 0},
    {"-", 0},
    {"+-1", 0},
    {"- 1", 0},
    {"abc", 0},
};

TEST(CrtNumbersTest, AtoiSaturates)
{
    expectBothWidths(kInts, crt::atoi, crt::wtoi);
    EXPECT_EQ(crt::atoi(nullptr), 0);
    EXPECT_EQ(crt::wtoi(nullptr), 0);
}

struct Int64Case {
    const char* text;
    long long value;
};

const Int64Case kInt64s[] = {
    {"4886718345", 4886718345LL},
    {"-123abc", -123},
    {"9223372036854775807", LLONG_MAX},
    {"9223372036854775808", LLONG_MAX},
    {"-9223372036854775808", LLONG_MIN},
    {"-9223372036854775809", LLONG_MIN},
    {"18446744073709551616", LLONG_MAX},
    {"999999999999999999999999999999", LLONG_MAX},
    {"-999999999999999999999999999999", LLONG_MIN},
    {" 0010", 10},
    {"x1", 0},
};

TEST(CrtNumbersTest, Atoi64Saturates) { expectBothWidths(kInt64s, crt::atoi64, crt::wtoi64); }

struct UInt64Case {
    const char* text;
    int base;
    unsigned long long value;
    int stop;  // offset of the stop position
};

const UInt64Case kUInt64s[] = {
    {"-1", 10, ULLONG_MAX, 2},
    {"18446744073709551615", 10, ULLONG_MAX, 20},
    {"18446744073709551616", 10, ULLONG_MAX, 20},  // saturates, reading every digit
    {"99999999999999999999999x", 10, ULLONG_MAX, 23},
    {"-18446744073709551616", 10, ULLONG_MAX, 21},
    {"-18446744073709551615", 10, 1, 21},
    {"0xFFFFFFFFFFFFFFFF", 16, ULLONG_MAX, 18},
    {"0xFFFFFFFFFFFFFFFF", 0, ULLONG_MAX, 18},
    {"0x1FFFFFFFFFFFFFFFF", 16, ULLONG_MAX, 19},
    {"FF", 16, 255, 2},
    {"0X1f", 0, 31, 4},
    {"-0x10", 0, 0ULL - 16, 5},
    {"010", 0, 8, 3},
    {"010", 10, 10, 3},
    {"019", 0, 1, 2},  // 9 is no octal digit
    {"0x", 16, 0, 1},  // the '0' alone; "x" is not part of the number
    {"0x", 0, 0, 1},
    {"0xg", 16, 0, 1},
    {" 0x1F", 10, 0, 2},
    {"  12z", 10, 12, 4},
    {"z", 36, 35, 1},
    {"101", 2, 5, 3},
    {"102", 2, 2, 2},
    {"+7", 10, 7, 2},
    {"abc", 10, 0, 0},  // nothing read: the stop is the text itself
    {"   ", 10, 0, 0},
    {"-", 10, 0, 0},
    {"", 0, 0, 0},
    {"12", 1, 0, 0},  // bases outside 2 to 36 read nothing
    {"12", 37, 0, 0},
    {"12", -1, 0, 0},
};

TEST(CrtNumbersTest, Strtoui64)
{
    for (const UInt64Case& c : kUInt64s) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        char* end = nullptr;
        EXPECT_EQ(crt::strtoui64(c.text, &end, c.base), c.value);
        EXPECT_EQ(end - c.text, c.stop);
        EXPECT_EQ(crt::strtoui64(c.text, nullptr, c.base), c.value);

        const std::u16string wide = testsupport::Wide(c.text);
        char16_t* wideEnd = nullptr;
        EXPECT_EQ(crt::wcstoui64(wide.c_str(), &wideEnd, c.base), c.value);
        EXPECT_EQ(wideEnd - wide.c_str(), c.stop);
    }
    char16_t* end = reinterpret_cast<char16_t*>(1);
    EXPECT_EQ(crt::wcstoui64(nullptr, &end, 10), 0u);
    EXPECT_EQ(end, nullptr);
}

// Units above 0x7F stop the wide parsers; they are never cut to their low
// byte (U+0131 would read as '1', U+0120 as a space, U+FF11 as a digit 1 in
// some code pages).
TEST(CrtNumbersTest, WideUnitsAboveAsciiStopParsing)
{
    struct Case {
        const char16_t* text;
        int value;
        int stop;
    };
    const Case cases[] = {
        {u"\u0131", 0, 0},  // dotless i: low byte '1'
        {u"1\u0131", 1, 1},
        {u"\u0661", 0, 0},  // Arabic-Indic digit one
        {u"12\u0663", 12, 2},
        {u"\uFF11\uFF12", 0, 0},  // full-width digits
        {u"7\uFF18", 7, 1},
        {u"\u01207", 0, 0},       // low byte 0x20 is no white space
        {u"\u002D\u0135", 0, 0},  // '-' then low byte '5'
        {u"\u3000"
         u"5",
         0,
         0},  // ideographic space is not skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(crt::wtoi(c.text), c.value);
        EXPECT_EQ(crt::wtoi64(c.text), c.value);
        EXPECT_EQ(crt::wtof(c.text), c.value);
        char16_t* end = nullptr;
        EXPECT_EQ(crt::wcstoui64(c.text, &end, 0), static_cast<unsigned long long>(c.value));
        EXPECT_EQ(end - c.text, c.stop);
    }
    EXPECT_EQ(crt::wtof(u"1.5\u0661"), 1.5);
    EXPECT_EQ(crt::wtof(u"1e\u00B2"), 1.0);
    EXPECT_EQ(crt::wtof(u"2.\u0665"), 2.0);
}

}  // namespace
