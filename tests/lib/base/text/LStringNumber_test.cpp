// Number texts of the text classes: parsers, number constructors and operands,
// formatting of both widths, digit texts, thousands grouping, SetFloat and
// ToIPv4.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <string>

#include "lib/base/text/LString.h"
#include "tests/support/wide_text.h"

using namespace std::string_literals;

namespace {

// Bytes and Units hand back their argument as the standard string, so each EXPECT_EQ compares
// every element, embedded and trailing NULs included, rather than going through the class's own
// comparison rules.
const std::string& Bytes(const std::string& s) { return s; }
const std::u16string& Units(const std::u16string& s) { return s; }

// ASCII test texts in both widths.
LStringA Narrow(const char* p) { return LStringA(p); }
using testsupport::Wide;

// ---- Parsers --------------------------------------------------------------------------------------
// Reference: Python, float(m) * 10.0**e for the exponent form, int() for the
// truncation, & 0xFFFFFFFF for the low 32 bits.

struct DoubleCase {
    // Parsed once by the narrow class and once by the wide class after Wide converts it, so both
    // widths must agree on every case.
    const char* text;
    double value;
};

TEST(LStringNumberTest, ToDoubleReadsExponentPercentAndDecimalForms)
{
    const DoubleCase cases[] = {
        {"1.5E+3", 1500.0},
        {"1.5e+3", 1500.0},  // lower-case e: read by the decimal parser
        {"2E-2", 0.02},
        {"45%", 0.45},
        {"45%abc", 0.45},
        {"1E+2%", 1.0471285480508996},  // exponent "2%" = 0.02
        {"E+5", 0.0},                   // empty mantissa
        {"0x10", 0.0},                  // decimal forms only
        {"inf", 0.0},
        {"  -12.25xyz", -12.25},
        {"", 0.0},
    };
    for (const auto& c : cases) {
        // Streaming the input into the failure message lets a failing case name itself.
        EXPECT_EQ(Narrow(c.text).ToDouble(), c.value) << c.text;
        EXPECT_EQ(LStringW(Wide(c.text)).ToDouble(), c.value) << c.text;
    }
}

struct IntCase {
    const char* text;
    int value;
};

// ToInt takes the exponent form through a double and truncates it, reads hex only for an unsigned
// "0x" or "0X" prefix, and otherwise reads decimal digits.
TEST(LStringNumberTest, ToIntReadsExponentHexAndDecimalForms)
{
    // Worked examples: "0x123456789" keeps its low 32 bits, 0x23456789 = 591751049; "0xFFFFFFFF"
    // sets all 32 bits, which is -1 as an int; "1e+3" gives 1 because only the leading digit is
    // read.
    const IntCase cases[] = {
        {"1E+3", 1000},
        {"1e+3", 1},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0xZ1", 1},   // foreign characters count as 0
        {"-0x10", 0},  // not the hex form: read as decimal
        {"0x", 0},
        {"0.29E+2", 28},  // 28.999999999999996 truncated
        {"2.3E+2", 229},
        {"-2.9E+0", -2},    // truncation toward zero
        {"5E+9", INT_MIN},  // out of range: integer indefinite
        {"-5E+9", INT_MIN},
        {"1E+400", INT_MIN},      // infinity
        {"3000000000", INT_MAX},  // the decimal parser saturates
        {"-3000000000", INT_MIN},
        {"0x123456789", 591751049},  // higher digits shift out
        {"0xFFFFFFFF", -1},
        {" 42abc", 42},
    };
    for (const auto& c : cases) {
        // The same case table is checked in both widths.
        EXPECT_EQ(Narrow(c.text).ToInt(), c.value) << c.text;
        EXPECT_EQ(LStringW(Wide(c.text)).ToInt(), c.value) << c.text;
    }
}

struct UIntCase {
    const char* text;
    unsigned int value;
};

// Each result is the value reduced to its low 32 bits: "5E+9" is 5000000000 - 4294967296 =
// 705032704, "4294967296" is 2^32 and leaves 0, "-1" wraps to 4294967295, and "0x1FFFFFFFF" drops
// its ninth hex digit.
TEST(LStringNumberTest, ToUIntKeepsTheLow32Bits)
{
    const UIntCase cases[] = {
        {"5E+9", 705032704u},
        {"-1", 4294967295u},
        {"4294967296", 0u},
        {"0x1FFFFFFFF", 0xFFFFFFFFu},
        {"1.5E+1", 15u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(c.text).ToUInt(), c.value) << c.text;
        EXPECT_EQ(LStringW(Wide(c.text)).ToUInt(), c.value) << c.text;
    }
}

struct Int64Case {
    const char* text;
    long long value;
};

// Hex reads all 64 bits, so sixteen F digits give -1. Past LLONG_MAX (about 9.22e18) the exponent
// form gives LLONG_MIN, while the plain digit form saturates at LLONG_MAX.
TEST(LStringNumberTest, ToInt64ReadsSixtyFourBits)
{
    const Int64Case cases[] = {
        {"0x1", 1},
        {"0x123456789", 4886718345LL},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"5E+9", 5000000000LL},
        {"1E+19", LLONG_MIN},  // out of range: integer indefinite
        {"9223372036854775807", LLONG_MAX},
        {"99999999999999999999", LLONG_MAX},
        {"-42", -42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(c.text).ToInt64(), c.value) << c.text;
        EXPECT_EQ(LStringW(Wide(c.text)).ToInt64(), c.value) << c.text;
    }
}

struct UInt64Case {
    const char* text;
    // Separate narrow and wide expectations, because the two widths choose the base differently.
    unsigned long long narrow;
    unsigned long long wide;
};

// The narrow class reads decimal or "0x" hex, while the wide class picks the base from the prefix.
// So "010" is 10 narrow and 8 wide. "2E+19" gives 2^63 in both widths instead of wrapping modulo
// 2^64.
TEST(LStringNumberTest, ToUInt64DecimalNarrowAutomaticBaseWide)
{
    const UInt64Case cases[] = {
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551615ULL, 18446744073709551615ULL},
        {"010", 10, 8},                                               // wide base 0: octal
        {" 0x1F", 0, 31},                                             // not the hex form; wide base 0 reads it
        {"1E+19", 10000000000000000000ULL, 10000000000000000000ULL},  // [2^63, 2^64) as unsigned
        {"2E+19", 0x8000000000000000ULL, 0x8000000000000000ULL},      // past 2^64
        {"-1", 18446744073709551615ULL, 18446744073709551615ULL},
        {"99999999999999999999", 18446744073709551615ULL, 18446744073709551615ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Narrow(c.text).ToUInt64(), c.narrow) << c.text;
        EXPECT_EQ(LStringW(Wide(c.text)).ToUInt64(), c.wide) << c.text;
    }
}

TEST(LStringNumberTest, ParsersLeaveTheTextUnchanged)
{
    // The parsers are callable on a const text; the check after the call shows the bytes are still
    // "0x1f" exactly.
    const LStringA a("0x1f");
    EXPECT_EQ(a.ToInt(), 31);
    EXPECT_EQ(Bytes(a), "0x1f");
    // A unit above 0x7F never reads as an ASCII digit (U+0131 truncated would be '1').
    EXPECT_EQ(LStringW(u"\u0131").ToInt(), 0);
    EXPECT_EQ(LStringW(u"\u0131").ToUInt64(), 0u);
}

struct IPv4Case {
    const char* text;
    unsigned int address;
};

TEST(LStringNumberTest, ToIPv4NeedsExactlyFourParts)
{
    const IPv4Case cases[] = {
        {"192.168.1.2", 3232235778u},
        {"1.2.3", 0},
        {"1.2.3.4.5", 0},
        {"1..2.3", 16777731u},    // the empty part reads 0
        {"1.2.3.4.", 16909060u},  // a final '.' adds no part
        {"255.255.255.255", 4294967295u},
        {"256.1.1.1", 65793u},  // low 8 bits: 256 -> 0
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LStringA(c.text).ToIPv4(), c.address) << c.text;
}

// ---- Number constructors and operands -----------------------------------------------------------

TEST(LStringNumberTest, NarrowNumberConstructors)
{
    // Floating values take six decimals, so 1e20 prints all 21 integer digits. A char is stored as
    // one raw byte, even NUL or 0xE4.
    EXPECT_EQ(Bytes(LStringA(2.5)), "2.500000");
    EXPECT_EQ(Bytes(LStringA(1e20)), "100000000000000000000.000000");
    EXPECT_EQ(Bytes(LStringA(1.5f)), "1.500000");
    EXPECT_EQ(Bytes(LStringA('\0')), "\0"s);  // one NUL byte
    EXPECT_EQ(Bytes(LStringA(static_cast<char>(0xE4))), "\xE4");
    EXPECT_EQ(Bytes(LStringA(static_cast<short>(-3))), "-3");
    EXPECT_EQ(Bytes(LStringA(static_cast<unsigned short>(65535))), "65535");
    EXPECT_EQ(Bytes(LStringA(INT_MIN)), "-2147483648");
    EXPECT_EQ(Bytes(LStringA(4294967295u)), "4294967295");
    EXPECT_EQ(Bytes(LStringA(5000000000L)), "5000000000");  // long is 64-bit here
    EXPECT_EQ(Bytes(LStringA(ULONG_MAX)), "18446744073709551615");
    EXPECT_EQ(Bytes(LStringA(LLONG_MIN)), "-9223372036854775808");
    EXPECT_EQ(Bytes(LStringA(ULLONG_MAX)), "18446744073709551615");
}

TEST(LStringNumberTest, WideNumberConstructors)
{
    // A double prints its stored binary value of 0.1 to 32 decimals, while float and long double
    // give short forms such as "1.5" and "1e+20".
    EXPECT_EQ(Units(LStringW(0.1)), u"0.10000000000000000555111512312578");
    EXPECT_EQ(Units(LStringW(1.5f)), u"1.5");
    EXPECT_EQ(Units(LStringW(1e20f)), u"1e+20");
    EXPECT_EQ(Units(LStringW(0.5L)), u"0.5");
    EXPECT_EQ(Units(LStringW(0)), u"0");
    EXPECT_EQ(Units(LStringW('\0')), u"");                           // "%c" of NUL: empty
    EXPECT_EQ(Units(LStringW(static_cast<char>(0xE4))), u"\xFFE4");  // widened as signed
    EXPECT_EQ(Units(LStringW('A')), u"A");
    EXPECT_EQ(Units(LStringW(static_cast<short>(-3))), u"-3");
    EXPECT_EQ(Units(LStringW(4294967295u)), u"4294967295");
    EXPECT_EQ(Units(LStringW(-5000000000L)), u"-5000000000");
    EXPECT_EQ(Units(LStringW(ULONG_MAX)), u"18446744073709551615");
    EXPECT_EQ(Units(LStringW(LLONG_MIN)), u"-9223372036854775808");
    EXPECT_EQ(Units(LStringW(ULLONG_MAX)), u"18446744073709551615");
}

// A number on the right of operator+ is formatted exactly as its constructor would format it, so
// size_t and int64_t pick the unsigned and signed 64-bit forms.
TEST(LStringNumberTest, NumberOperandsFormatAsTheConstructors)
{
    const LStringA a("n=");
    EXPECT_EQ(Bytes(a + 5), "n=5");
    EXPECT_EQ(Bytes(a + 'c'), "n=c");
    EXPECT_EQ(Bytes(a + 2.5), "n=2.500000");
    EXPECT_EQ(Bytes(a + static_cast<unsigned short>(7)), "n=7");
    EXPECT_EQ(Bytes(a + 5000000000L), "n=5000000000");
    EXPECT_EQ(Bytes(a + ULLONG_MAX), "n=18446744073709551615");
    EXPECT_EQ(Bytes(a + static_cast<size_t>(3)), "n=3");
    EXPECT_EQ(Bytes(a + static_cast<int64_t>(-3)), "n=-3");

    const LStringW w(u"n=");
    EXPECT_EQ(Units(w + 5), u"n=5");
    EXPECT_EQ(Units(w + static_cast<unsigned short>(65535)), u"n=65535");
    EXPECT_EQ(Units(w + 0.1), u"n=0.10000000000000000555111512312578");
    EXPECT_EQ(Units(w + static_cast<char>(0xE4)), u"n=\xFFE4");
    EXPECT_EQ(Units(w + static_cast<uint64_t>(7)), u"n=7");
    EXPECT_EQ(Units(w + LLONG_MIN), u"n=-9223372036854775808");
}

// ---- Narrow formatting ---------------------------------------------------------------------------

int AppendFormatted(LStringA& text, const char* format, ...)
{
    // A variadic function cannot forward its "..." directly, so the arguments are packed into a
    // va_list for the va_list overload of AppendFormat.
    va_list args;
    va_start(args, format);
    const int n = text.AppendFormat(format, args);
    va_end(args);
    // Passes on AppendFormat's result, which the tests below read as the length of the whole text.
    return n;
}

TEST(LStringNumberTest, NarrowFormatting)
{
    LStringA a;
    // The double 1.005 is stored just below 1.005, so "%.2f" gives "1.00". The return 9 is the
    // length of "42-x-1.00".
    EXPECT_EQ(a.Format("%d-%s-%.2f", 42, "x", 1.005), 9);
    EXPECT_EQ(Bytes(a), "42-x-1.00");
    // Printf returns the text itself rather than a count, so its result goes straight into Bytes.
    EXPECT_EQ(Bytes(a.Printf("%05u", 7u)), "00007");

    LStringA x("x=");
    // The result 4 is the length of the whole text "x=42", not the 2 characters appended.
    EXPECT_EQ(AppendFormatted(x, "%d", 42), 4);
    EXPECT_EQ(Bytes(x), "x=42");

    // Far beyond any fixed buffer.
    const std::string big(70000, 'q');
    // 70003 = 1 ('<') + 70000 + 1 ('>') + 1 ('5').
    EXPECT_EQ(a.Format("<%s>%d", big.c_str(), 5), 70003);
    EXPECT_EQ(Bytes(a), "<" + big + ">5");

    // The text may be its own argument.
    LStringA self("ab");
    // Both arguments point into the text that Format overwrites; "abab" shows they are read before
    // the text changes.
    self.Format("%s%s", self.c_str(), self.c_str());
    EXPECT_EQ(Bytes(self), "abab");
}

// A format containing %n is rejected before anything is written through the pointer. Format then
// returns -1 and empties the text, while AppendFormat returns -1 and keeps the old text.
TEST(LStringNumberTest, NarrowFormattingRefusesPercentN)
{
    const char* refused = "abc%n";
    int count = 0;
    LStringA a("before");
    EXPECT_EQ(a.Format(refused, &count), -1);
    EXPECT_EQ(Bytes(a), "");
    EXPECT_EQ(count, 0);
    LStringA b("kept");
    EXPECT_EQ(AppendFormatted(b, refused, &count), -1);
    EXPECT_EQ(Bytes(b), "kept");
    EXPECT_EQ(count, 0);
}

// ---- Wide formatting ------------------------------------------------------------------------------

TEST(LStringNumberTest, WideFormattingUsesWideArgumentRules)
{
    LStringW w;
    // In a wide format, %s takes a char16_t string and %S a narrow one. The 6 counts units: 中,
    // '|', 'a', 'b', '|', 'x'.
    EXPECT_EQ(w.Format(u"%s|%S|%c", u"中", "ab", u'x'), 6);
    EXPECT_EQ(Units(w), u"中|ab|x");
    w.Format(u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abcd");
    EXPECT_EQ(Units(w), u"[   ab][ab   ][ab]");
    // %I64d reads a 64-bit argument, and "%%" gives one '%'.
    w.Format(u"%I64d %d%%", static_cast<long long>(-5000000000LL), 7);
    EXPECT_EQ(Units(w), u"-5000000000 7%");
    // A narrow format keeps the wide rules: %s takes a wide argument.
    EXPECT_EQ(w.Format("%s", u"中"), 1);
    EXPECT_EQ(Units(w), u"中");
    // A narrow format is converted to wide text first; its two leading bytes become 中.
    EXPECT_EQ(Units(w.Printf("\xD6\xD0%d", 5)), u"中5");
    EXPECT_EQ(Units(w.Printf(u"%u", 3u)), u"3");
    // "%c" of NUL counts one unit, but the text ends at the NUL.
    EXPECT_EQ(w.Format(u"%c", 0), 1);
    EXPECT_EQ(Units(w), u"");
}

struct CapCase {
    // units is the input length, kept the length that survives the cut, and cut whether Format
    // must return -1.
    size_t units;
    size_t kept;
    bool cut;
};

// Output longer than 500 units is cut to 500 and Format returns -1. Output of 500 units or fewer
// is kept whole, and its length is returned.
TEST(LStringNumberTest, WideFormattingHoldsAtMost500Units)
{
    const CapCase cases[] = {
        {0, 0, false},
        {499, 499, false},
        {500, 500, false},
        {501, 500, true},
        {2000, 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const std::u16string text(c.units, u'a');
        LStringW w;
        const int result = w.Format(u"%s", text.c_str());
        EXPECT_EQ(Units(w), text.substr(0, c.kept));
        if (c.cut)
            EXPECT_EQ(result, -1);
        else
            EXPECT_EQ(result, static_cast<int>(c.units));
    }
}

TEST(LStringNumberTest, WideFormattingNeverCutsASurrogatePair)
{
    // 499 units and a pair: the cut at 500 would leave half of the pair.
    const std::u16string text = std::u16string(499, u'a') + u"\U0001F600";
    LStringW w;
    // The cut moves back to 499 units, so the whole pair is dropped, and the result is still -1.
    EXPECT_EQ(w.Format(u"%s", text.c_str()), -1);
    EXPECT_EQ(Units(w), std::u16string(499, u'a'));
    // A pair that ends exactly at unit 500 stays whole.
    const std::u16string fits = std::u16string(498, u'a') + u"\U0001F600";
    // 498 units plus the two units of the pair make exactly 500, so nothing is cut.
    EXPECT_EQ(w.Format(u"%s", fits.c_str()), 500);
    EXPECT_EQ(Units(w), fits);
}

// ---- Digit texts ------------------------------------------------------------------------------------

struct Hex64Case {
    unsigned long long value;
    const char* digits;
};

// SetHex64 takes a pointer to any of the four 64-bit integer types and writes upper-case digits
// without leading zeros.
TEST(LStringNumberTest, SetHex64DropsLeadingZeros)
{
    const Hex64Case cases[] = {
        {0, ""},  // the value 0 gives the empty text
        {255, "FF"},
        {0xFFFFFFFFFFFFFFFFULL, "FFFFFFFFFFFFFFFF"},
        {0x0123456789ABCDEFULL, "123456789ABCDEF"},
        {0x8000000000000000ULL, "8000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        const unsigned long long u = c.value;
        // The casts keep the bit pattern, so the signed copy of 0xFFFFFFFFFFFFFFFF is -1 yet still
        // prints sixteen F digits: the digits come from the bits.
        const auto s = static_cast<long long>(c.value);
        const auto ul = static_cast<unsigned long>(c.value);
        const auto l = static_cast<long>(c.value);
        LStringA a;
        EXPECT_EQ(Bytes(a.SetHex64(&u)), c.digits);
        EXPECT_EQ(Bytes(a.SetHex64(&s)), c.digits);
        EXPECT_EQ(Bytes(a.SetHex64(&ul)), c.digits);
        EXPECT_EQ(Bytes(a.SetHex64(&l)), c.digits);
        LStringW w;
        EXPECT_EQ(Units(w.SetHex64(&u)), Units(Wide(c.digits)));
        EXPECT_EQ(Units(w.SetHex64(&l)), Units(Wide(c.digits)));
    }
}

// SetHex formats a 32-bit value and returns the digit count. -1 prints as the bit pattern
// FFFFFFFF, and unlike SetHex64, 0 gives "0".
TEST(LStringNumberTest, HexAndBinaryDigitTexts)
{
    LStringA a;
    EXPECT_EQ(a.SetHex(-1), 8);
    EXPECT_EQ(Bytes(a), "FFFFFFFF");
    EXPECT_EQ(a.SetHex(0), 1);
    EXPECT_EQ(Bytes(a), "0");
    EXPECT_EQ(a.SetHex(0xABCu), 3);
    EXPECT_EQ(Bytes(a), "ABC");
    LStringW w;
    EXPECT_EQ(w.SetHex(-2), 8);
    EXPECT_EQ(Units(w), u"FFFFFFFE");

    const unsigned char bytes[] = {0x0A, 0xF3};
    // Each byte gives two digits with its leading zero kept, so 0x0A is "0A"; a count of 0 gives
    // the empty text.
    a.SetHexBytes(bytes, 2);
    EXPECT_EQ(Bytes(a), "0AF3");
    a.SetHexBytes(bytes, 0);
    EXPECT_EQ(Bytes(a), "");

    char data[] = {0x05, static_cast<char>(0x80)};
    // Each byte gives eight digits, most significant bit first (0x05 is 00000101, 0x80 is
    // 10000000), and the byte count is returned. The source buffer is left as it was.
    EXPECT_EQ(a.SetBinaryDigits(data, 1), 1);
    EXPECT_EQ(Bytes(a), "00000101");
    EXPECT_EQ(data[0], 0x05);
    EXPECT_EQ(a.SetBinaryDigits(data, 2), 2);
    EXPECT_EQ(Bytes(a), "0000010110000000");
}

struct GroupCase {
    const char* digits;
    const char* grouped;
};

// Commas go in every three characters counted from the right, and a leading '-' is left out of the
// count.
TEST(LStringNumberTest, SetThousandsGroupsDigitTexts)
{
    // Reference for numbers: Python format(n, ',').
    const GroupCase cases[] = {
        {"", ""},
        {"123", "123"},
        {"1234", "1,234"},
        {"-123", "-123"},
        {"-1234", "-1,234"},
        {"123456", "123,456"},
        {"1234567", "1,234,567"},
        {"-123456", "-123,456"},
        {"abcd", "a,bcd"},  // characters are not inspected
    };
    for (const auto& c : cases) {
        LStringA a;
        a.SetThousands(LStringA(c.digits));
        EXPECT_EQ(Bytes(a), c.grouped) << c.digits;
        LStringW w;
        w.SetThousands(Wide(c.digits));
        EXPECT_EQ(Units(w), Units(Wide(c.grouped))) << c.digits;
    }

    LStringA a;
    // The number overloads group the decimal form of each type, the extremes included.
    a.SetThousands(INT_MIN);
    EXPECT_EQ(Bytes(a), "-2,147,483,648");
    a.SetThousands(UINT_MAX);
    EXPECT_EQ(Bytes(a), "4,294,967,295");
    a.SetThousands(ULLONG_MAX);
    EXPECT_EQ(Bytes(a), "18,446,744,073,709,551,615");
    a.SetThousands(static_cast<int64_t>(LLONG_MIN));
    EXPECT_EQ(Bytes(a), "-9,223,372,036,854,775,808");
    a.SetThousands(static_cast<size_t>(1000));
    EXPECT_EQ(Bytes(a), "1,000");
    LStringW w;
    w.SetThousands(INT_MIN);
    EXPECT_EQ(Units(w), u"-2,147,483,648");
    w.SetThousands(ULLONG_MAX);
    EXPECT_EQ(Units(w), u"18,446,744,073,709,551,615");
}

struct FloatCase {
    float value;
    int decimals;
    const char* text;
};

// The integer part is grouped like SetThousands. The fraction is rounded half to even to the given
// number of decimals, and a carry goes into the integer part: 99.996 rounds .996 up to 1.00, which
// gives 100.00.
TEST(LStringNumberTest, SetFloatGroupsAndRoundsTheFraction)
{
    const FloatCase cases[] = {
        {1234.5f, 2, "1,234.50"},
        {0.999f, 2, "1.00"},  // the fraction carries
        {99.996f, 2, "100.00"},
        {1234567.0f, 0, "1,234,567"},
        {1234567.89f, 2, "1,234,567.88"},  // the float holds 1234567.875
        {0.5f, 0, "0"},                    // ties round to even
        {1.5f, 0, "1"},                    // only the fraction is rounded
        {0.0f, 2, "0.00"},
        {0.5f, 12, "0.500000000000"},
        {3e9f, 0, "3,000,000,000"},  // the integer part is 64-bit
        {-1234.5f, 2, "-1,234.50"},  // '-' and the magnitude's text
        {-0.25f, 1, "-0.2"},
        {12.5f, -3, "12"},  // negative decimals count as 0
        // From 2^63 on: the exact digits of the float, grouped.
        {1e20f, 2, "100,000,002,004,087,734,272.00"},
        {-1e20f, 2, "-100,000,002,004,087,734,272.00"},
        {9223372036854775808.0f, 0, "9,223,372,036,854,775,808"},
        {9223371487098961920.0f, 1, "9,223,371,487,098,961,920.0"},  // the last float below 2^63
        {FLT_MAX, 0, "340,282,346,638,528,859,811,704,183,484,516,925,440"},
        // Not finite: the C library's forms, decimals or not.
        {INFINITY, 2, "inf"},
        {-INFINITY, 0, "-inf"},
        {NAN, 2, "nan"},
        {-NAN, 2, "-nan"},
    };
    for (const auto& c : cases) {
        LStringW w;
        w.SetFloat(c.value, c.decimals);
        // The value and the decimal count are streamed, since a char16_t text cannot be written to
        // the failure stream.
        EXPECT_EQ(Units(w), Units(Wide(c.text))) << c.value << " " << c.decimals;
    }
}

}  // namespace
