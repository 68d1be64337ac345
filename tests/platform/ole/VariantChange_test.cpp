/*
 * Drives VariantChangeType through tables of source values, target types and expected results,
 * covering rounding, range checks, text parsing, text formatting, unconvertible types, references
 * and in-place conversion. Build turns each row's Source description into a VARIANT, and RunTable
 * converts it. Render reduces the result or failure code to a string, and Describe names the row
 * when an expectation fails. The built source and the destination are both cleared after every
 * row, so any text allocated by Build or by a conversion is released.
 */
#include "platform/ole/Variant.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A source value as a table row describes it; Build makes the VARIANT.
struct Source {
    // Build reads only the field that matches vt: real for R4, R8 and DATE, text for BSTR, decimal
    // for DECIMAL, and bits for every other type.
    VARTYPE vt = VT_EMPTY;
    uint64_t bits = 0;  // integer types, booleans, currency, error codes
    double real = 0;    // R4, R8, DATE
    const char16_t* text = nullptr;
    DECIMAL decimal{};
};

Source Of(VARTYPE vt, uint64_t bits = 0) { return Source{vt, bits, 0, nullptr, {}}; }
// Signed helpers first cast to the unsigned type of the same width, so only the value's own bytes
// are set. I1(-1) stores 0xFF, not 0xFFFFFFFFFFFFFFFF.
Source I1(int8_t v) { return Of(VT_I1, static_cast<uint8_t>(v)); }
Source UI1(uint8_t v) { return Of(VT_UI1, v); }
Source I2(int16_t v) { return Of(VT_I2, static_cast<uint16_t>(v)); }
Source I4(int32_t v) { return Of(VT_I4, static_cast<uint32_t>(v)); }
Source Int(int32_t v) { return Of(VT_INT, static_cast<uint32_t>(v)); }
Source UI4(uint32_t v) { return Of(VT_UI4, v); }
Source I8(int64_t v) { return Of(VT_I8, static_cast<uint64_t>(v)); }
Source UI8(uint64_t v) { return Of(VT_UI8, v); }
// True sets all 16 bits, which boolVal then reads as -1.
Source Bool(bool v) { return Of(VT_BOOL, v ? 0xFFFF : 0); }
// Takes the raw currency integer, which counts ten-thousandths: Cy(25000) is 2.5.
Source Cy(int64_t raw) { return Of(VT_CY, static_cast<uint64_t>(raw)); }
Source Error(int32_t code) { return Of(VT_ERROR, static_cast<uint32_t>(code)); }
Source R4(float v) { return Source{VT_R4, 0, v, nullptr, {}}; }
Source R8(double v) { return Source{VT_R8, 0, v, nullptr, {}}; }
Source Date(double v) { return Source{VT_DATE, 0, v, nullptr, {}}; }
Source Str(const char16_t* text) { return Source{VT_BSTR, 0, 0, text, {}}; }
// The value is (hi * 2^64 + lo) / 10^scale, so Dec(false, 1, 0, 15) is 1.5. The leading 0 fills
// the first word of the DECIMAL.
Source Dec(bool negative, int scale, uint32_t hi, uint64_t lo)
{
    return Source{VT_DECIMAL, 0, 0, nullptr, DECIMAL{0, BYTE(scale), BYTE(negative ? DECIMAL_NEG : 0), hi, lo}};
}

VARIANT Build(const Source& s)
{
    VARIANT v;
    // VariantInit zeroes the variant first, so bytes that no field writes stay zero.
    VariantInit(&v);
    switch (s.vt) {
    case VT_R4:
        v.fltVal = static_cast<float>(s.real);
        break;
    case VT_R8:
        v.dblVal = s.real;
        break;
    case VT_DATE:
        v.date = s.real;
        break;
    case VT_BSTR:
        v.bstrVal = s.text ? SysAllocString(s.text) : nullptr;
        break;
    case VT_DECIMAL:
        v.decVal = s.decimal;
        break;
    default:
        v.ullVal = s.bits;
        break;
    }
    // The type is set last because a DECIMAL spans all 16 bytes, including the type word.
    // Assigning decVal after vt would overwrite the type.
    v.vt = s.vt;
    return v;
}

// Keeps ASCII code units and turns every other unit into '?', so a text of x followed by a CJK
// character renders as x?.
std::string Narrow(const char16_t* text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

// Produces the decimal digits of a 128-bit magnitude, most significant first. The do-while yields
// "0" for zero rather than an empty string.
std::string Magnitude(unsigned __int128 m)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + int(m % 10)));
        m /= 10;
    } while (m != 0);
    return digits;
}

// "TYPE:value" of a result, or the failure code in hexadecimal.
std::string Render(HRESULT hr, const VARIANT& v)
{
    // 96 bytes comfortably hold any prefix followed by a 17-digit double or a 64-bit integer.
    char b[96];
    // A failure renders as the eight hexadecimal digits of the HRESULT, matching the constants
    // below, and the variant is not read at all.
    if (FAILED(hr)) {
        snprintf(b, sizeof b, "%08X", static_cast<unsigned>(hr));
        return b;
    }
    switch (v.vt) {
    case VT_EMPTY:
        return "EMPTY";
    case VT_NULL:
        return "NULL";
    case VT_I1:
        snprintf(b, sizeof b, "I1:%d", v.cVal);
        break;
    case VT_UI1:
        snprintf(b, sizeof b, "UI1:%u", v.bVal);
        break;
    case VT_I2:
        snprintf(b, sizeof b, "I2:%d", v.iVal);
        break;
    case VT_UI2:
        snprintf(b, sizeof b, "UI2:%u", v.uiVal);
        break;
    case VT_I4:
        snprintf(b, sizeof b, "I4:%d", v.lVal);
        break;
    case VT_INT:
        snprintf(b, sizeof b, "INT:%d", v.intVal);
        break;
    case VT_UI4:
        snprintf(b, sizeof b, "UI4:%u", v.ulVal);
        break;
    case VT_UINT:
        snprintf(b, sizeof b, "UINT:%u", v.uintVal);
        break;
    case VT_I8:
        snprintf(b, sizeof b, "I8:%" PRId64, v.llVal);
        break;
    case VT_UI8:
        snprintf(b, sizeof b, "UI8:%" PRIu64, v.ullVal);
        break;
    case VT_BOOL:
        snprintf(b, sizeof b, "BOOL:%d", v.boolVal);
        break;
    case VT_ERROR:
        snprintf(b, sizeof b, "ERROR:%d", v.scode);
        break;
    case VT_CY:
        snprintf(b, sizeof b, "CY:%" PRId64, v.cyVal.int64);
        break;
    case VT_R4:
        snprintf(b, sizeof b, "R4:%.9g", v.fltVal);
        break;
    case VT_R8:
        snprintf(b, sizeof b, "R8:%.17g", v.dblVal);
        break;
    case VT_DATE:
        snprintf(b, sizeof b, "DATE:%.17g", v.date);
        break;
    // A decimal renders as its sign, integer mantissa and scale, so 1.5 at scale 1 prints
    // DEC:15e-1. The 96-bit mantissa is assembled from Hi32 and Lo64 in 128 bits.
    case VT_DECIMAL:
        return std::string("DEC:") + (v.decVal.sign == DECIMAL_NEG ? "-" : "") +
               Magnitude(static_cast<unsigned __int128>(v.decVal.Hi32) << 64 | v.decVal.Lo64) + "e-" +
               std::to_string(v.decVal.scale);
    case VT_BSTR:
        // Uses the stored length, so embedded NULs are rendered as part of the text.
        return "BSTR:" + Narrow(v.bstrVal, SysStringLen(v.bstrVal));
    default:
        // Any other type prints its number, so an unexpected result type still shows up in the
        // failure message.
        snprintf(b, sizeof b, "vt %u", v.vt);
        break;
    }
    return b;
}

// flags is passed as the conversion flags. It stays zero unless a row names one, such as
// VARIANT_ALPHABOOL.
struct Case {
    Source source;
    VARTYPE target;
    const char* expected;
    USHORT flags = 0;
};

// Renders the row's input and target from a freshly built source, independent of the VARIANTs
// RunTable is converting, then clears it to free any text.
std::string Describe(const Case& c)
{
    VARIANT v = Build(c.source);
    const std::string text = Render(S_OK, v) + " -> vt " + std::to_string(c.target);
    VariantClear(&v);
    return text;
}

void RunTable(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        VARIANT source = Build(c.source);
        VARIANT dest;
        VariantInit(&dest);
        const HRESULT hr = VariantChangeType(&dest, &source, c.flags, c.target);
        // Google Test evaluates the streamed Describe text only when the expectation fails.
        EXPECT_EQ(c.expected, Render(hr, dest)) << Describe(c);
        // A successful conversion must carry exactly the requested type. A failed one must leave
        // the destination empty.
        if (SUCCEEDED(hr))
            EXPECT_EQ(c.target, dest.vt) << Describe(c);
        else
            EXPECT_EQ(VT_EMPTY, dest.vt) << Describe(c);
        // Both variants are cleared on every row, releasing texts from Build and from conversions
        // to VT_BSTR.
        VariantClear(&source);
        VariantClear(&dest);
    }
}

// These are Render's form of the failing HRESULTs, named by the kind of failure each row expects.
constexpr const char* kMismatch = "80020005";
constexpr const char* kOverflow = "8002000A";
constexpr const char* kBadType = "80020008";
constexpr const char* kInvalid = "80070057";

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Ties round to the even neighbour before the range check. 255.5 becomes 256 and overflows UI1,
// while 254.5 becomes 254. -0.5 rounds to 0 and fits UI1, where -0.6 rounds to -1 and does not.
// NaN and both infinities overflow every integer target.
TEST(VariantChangeTypeTest, FloatsRoundHalfToEvenThenCheckTheRange)
{
    // Currency scales by 10000 before rounding: 3/32768 gives about 0.9155 and rounds to 1,
    // 1/65536 gives about 0.1526 and rounds to 0, and 1e15 gives 1e19, beyond INT64_MAX. Float
    // targets check only magnitude, so NaN and infinity pass into R4. NaN overflows DATE, whose
    // accepted range in these rows runs from -657434.5 to 2958465.5.
    const Case cases[] = {
        {R8(2.5), VT_UI1, "UI1:2"},
        {R8(3.5), VT_UI1, "UI1:4"},
        {R8(-2.5), VT_I4, "I4:-2"},
        {R8(-3.5), VT_I2, "I2:-4"},
        {R8(0.5), VT_I4, "I4:0"},
        {R8(1.5), VT_I4, "I4:2"},
        {R8(2.4999999), VT_I4, "I4:2"},
        {R8(2.7), VT_I4, "I4:3"},
        {R8(-0.5), VT_UI1, "UI1:0"},
        {R8(-0.6), VT_UI1, kOverflow},
        {R8(255.4), VT_UI1, "UI1:255"},
        {R8(254.5), VT_UI1, "UI1:254"},
        {R8(255.5), VT_UI1, kOverflow},  // rounds to 256
        {R8(127.5), VT_I1, kOverflow},
        {R8(-128.5), VT_I1, "I1:-128"},
        {R8(1e10), VT_I4, kOverflow},
        {R8(2147483646.5), VT_I4, "I4:2147483646"},
        {R8(2147483647.5), VT_I4, kOverflow},
        {R8(-2147483648.5), VT_I4, "I4:-2147483648"},
        {R8(-2147483649.5), VT_I4, kOverflow},
        {R8(4294967295.0), VT_UI4, "UI4:4294967295"},
        {R8(4294967295.5), VT_UINT, kOverflow},
        {R8(9223372036854775808.0), VT_I8, kOverflow},
        {R8(-9223372036854775808.0), VT_I8, "I8:-9223372036854775808"},
        {R8(18446744073709549568.0), VT_UI8, "UI8:18446744073709549568"},
        {R8(18446744073709551616.0), VT_UI8, kOverflow},
        {R8(1e300), VT_I8, kOverflow},
        {R8(kNaN), VT_I4, kOverflow},
        {R8(kInf), VT_UI1, kOverflow},
        {R8(-kInf), VT_I8, kOverflow},
        {R4(2.5f), VT_I2, "I2:2"},
        {R4(65535.5f), VT_UI2, kOverflow},
        {Date(42397.5), VT_I4, "I4:42398"},
        {Date(-2.0), VT_I8, "I8:-2"},
        // Currency: whole units, rounded the same way.
        {R8(1.5), VT_CY, "CY:15000"},
        {R8(-2.5), VT_CY, "CY:-25000"},
        {R8(1.0 / 65536), VT_CY, "CY:0"},
        {R8(3.0 / 32768), VT_CY, "CY:1"},
        {R8(1e15), VT_CY, kOverflow},
        {R8(kNaN), VT_CY, kOverflow},
        // To floats and dates: the range of the target.
        {R8(1e39), VT_R4, kOverflow},
        {R8(-1e39), VT_R4, kOverflow},
        {R8(3.4028235e38), VT_R4, "R4:3.40282347e+38"},
        {R8(0.1), VT_R4, "R4:0.100000001"},
        {R8(kNaN), VT_R4, "R4:nan"},
        {R8(kInf), VT_R4, "R4:inf"},
        {R4(0.1f), VT_R8, "R8:0.10000000149011612"},
        {R8(2958465.5), VT_DATE, "DATE:2958465.5"},
        {R8(2958466.0), VT_DATE, kOverflow},
        {R8(-657435.0), VT_DATE, kOverflow},
        {R8(-657434.5), VT_DATE, "DATE:-657434.5"},
        {R8(kNaN), VT_DATE, kOverflow},
        {Date(42397.25), VT_R8, "R8:42397.25"},
    };
    RunTable(cases, std::size(cases));
}

// True acts as -1 for signed and floating targets but keeps its all-ones bits for unsigned ones,
// so UI1 gets 255 and UI8 gets 2^64 - 1. A genuinely negative integer such as I1(-56) overflows
// UI1. Booleans become the texts -1 and 0, or True and False with VARIANT_ALPHABOOL.
TEST(VariantChangeTypeTest, IntegersAndBooleans)
{
    // Only zero makes false: R8(-0.0) and a zero decimal with its sign bit set both give 0, while
    // NaN, 0.001 and one ten-thousandth of currency give -1. I8(2^53 + 1) converted to R8 lands on
    // 2^53, the nearest double.
    const Case cases[] = {
        {I4(70000), VT_I2, kOverflow},
        {I4(-1), VT_UI4, kOverflow},
        {I4(-5), VT_UINT, kOverflow},
        {UI1(255), VT_I1, kOverflow},
        {I1(-128), VT_I2, "I2:-128"},
        {I1(-56), VT_UI1, kOverflow},
        {UI4(4294967295u), VT_I4, kOverflow},
        {UI4(4294967295u), VT_I8, "I8:4294967295"},
        {I8(INT64_MIN), VT_I4, kOverflow},
        {I8(-1), VT_UI8, kOverflow},
        {UI8(UINT64_MAX), VT_I8, kOverflow},
        {UI8(UINT64_MAX), VT_R8, "R8:1.8446744073709552e+19"},
        {UI8(UINT64_MAX), VT_R4, "R4:1.84467441e+19"},
        {UI8(UINT64_MAX), VT_DATE, kOverflow},
        {I8(9007199254740993), VT_R8, "R8:9007199254740992"},
        {Int(7), VT_UI1, "UI1:7"},
        {I2(-1), VT_INT, "INT:-1"},
        {I4(42397), VT_DATE, "DATE:42397"},
        {I4(123), VT_CY, "CY:1230000"},
        {I8(INT64_MAX), VT_CY, kOverflow},
        // true is -1, and keeps its bits for unsigned targets.
        {Bool(true), VT_UI1, "UI1:255"},
        {Bool(true), VT_I1, "I1:-1"},
        {Bool(true), VT_I4, "I4:-1"},
        {Bool(true), VT_INT, "INT:-1"},
        {Bool(true), VT_I8, "I8:-1"},
        {Bool(true), VT_UI2, "UI2:65535"},
        {Bool(true), VT_UI4, "UI4:4294967295"},
        {Bool(true), VT_UINT, "UINT:4294967295"},
        {Bool(true), VT_UI8, "UI8:18446744073709551615"},
        {Bool(true), VT_R8, "R8:-1"},
        {Bool(true), VT_R4, "R4:-1"},
        {Bool(true), VT_DATE, "DATE:-1"},
        {Bool(true), VT_CY, "CY:-10000"},
        {Bool(true), VT_DECIMAL, "DEC:-1e-0"},
        {Bool(true), VT_BSTR, "BSTR:-1"},
        {Bool(false), VT_BSTR, "BSTR:0"},
        {Bool(true), VT_BSTR, "BSTR:True", VARIANT_ALPHABOOL},
        {Bool(false), VT_BSTR, "BSTR:False", VARIANT_ALPHABOOL},
        {Bool(false), VT_UI1, "UI1:0"},
        // Numbers to booleans: zero is false, anything else true.
        {I4(0), VT_BOOL, "BOOL:0"},
        {I4(5), VT_BOOL, "BOOL:-1"},
        {UI8(UINT64_MAX), VT_BOOL, "BOOL:-1"},
        {R8(0.0), VT_BOOL, "BOOL:0"},
        {R8(-0.0), VT_BOOL, "BOOL:0"},
        {R8(0.001), VT_BOOL, "BOOL:-1"},
        {R8(kNaN), VT_BOOL, "BOOL:-1"},
        {Cy(1), VT_BOOL, "BOOL:-1"},
        {Dec(true, 0, 0, 0), VT_BOOL, "BOOL:0"},
        {Date(0.5), VT_BOOL, "BOOL:-1"},
    };
    RunTable(cases, std::size(cases));
}

// Currency and decimal sources round ties to even in exact arithmetic. Cy(25000), which is 2.5,
// gives 2 and Cy(35000) gives 4. Cy(INT64_MAX), 922337203685477.5807, rounds up to
// 922337203685478. Currency to decimal drops trailing zeros of the scale-4 form, so -15000 becomes
// -15e-1 while 12345 stays 12345e-4.
TEST(VariantChangeTypeTest, CurrencyAndDecimalsAreExact)
{
    // Dec(false, 10, 1, 0) is 2^64 / 10^10 = 1844674407.37..., which rounds to 1844674407. At
    // scale 5, 123455 is 12345.5 ten-thousandths and rounds to the even 12346, and 123445 rounds
    // to 12344. A scale above 28 is refused as invalid. Doubles keep 15 significant digits, so 1/3
    // becomes 333333333333333e-15, and 8e28 exceeds the 96-bit maximum of about 7.92e28.
    const Case cases[] = {
        {Cy(25000), VT_I4, "I4:2"},
        {Cy(35000), VT_I4, "I4:4"},
        {Cy(-25000), VT_I4, "I4:-2"},
        {Cy(15001), VT_I4, "I4:2"},
        {Cy(INT64_MAX), VT_I8, "I8:922337203685478"},
        {Cy(INT64_MIN), VT_I8, "I8:-922337203685478"},
        {Cy(12345), VT_R8, "R8:1.2344999999999999"},
        {Cy(10000), VT_DATE, "DATE:1"},
        {Cy(12345), VT_DECIMAL, "DEC:12345e-4"},
        {Cy(INT64_MIN), VT_DECIMAL, "DEC:-9223372036854775808e-4"},
        {Cy(-15000), VT_DECIMAL, "DEC:-15e-1"},
        {Dec(false, 1, 0, 25), VT_I4, "I4:2"},
        {Dec(false, 1, 0, 35), VT_I4, "I4:4"},
        {Dec(true, 1, 0, 25), VT_I4, "I4:-2"},
        {Dec(false, 14, 0, 100000000000000), VT_I4, "I4:1"},  // 1 at scale 14, exactly
        {Dec(false, 0, 1, 0), VT_I8, kOverflow},              // 2^64: the high part counts
        {Dec(false, 0, 1, 0), VT_R8, "R8:1.8446744073709552e+19"},
        {Dec(false, 10, 1, 0), VT_I4, "I4:1844674407"},
        {Dec(false, 28, 0, 1), VT_R8, "R8:9.9999999999999997e-29"},
        {Dec(false, 5, 0, 123456), VT_CY, "CY:12346"},
        {Dec(false, 5, 0, 123455), VT_CY, "CY:12346"},
        {Dec(false, 5, 0, 123445), VT_CY, "CY:12344"},
        {Dec(true, 0, 0xFFFFFFFF, UINT64_MAX), VT_CY, kOverflow},
        {Dec(false, 1, 0, 15), VT_DATE, "DATE:1.5"},
        {Dec(false, 1, 0, 15), VT_CY, "CY:15000"},
        {Dec(false, 29, 0, 1), VT_I4, kInvalid},  // scale beyond 28
        {Of(VT_DECIMAL), VT_I4, "I4:0"},
        // Floats to decimals: 15 significant digits (7 for single precision).
        {R8(0.1), VT_DECIMAL, "DEC:1e-1"},
        {R8(1.0 / 3), VT_DECIMAL, "DEC:333333333333333e-15"},
        {R8(-2.5), VT_DECIMAL, "DEC:-25e-1"},
        {R8(1e20), VT_DECIMAL, "DEC:100000000000000000000e-0"},
        {R8(7.9e28), VT_DECIMAL, "DEC:79000000000000000000000000000e-0"},
        {R8(8e28), VT_DECIMAL, kOverflow},
        {R8(1e-30), VT_DECIMAL, "DEC:0e-0"},
        {R8(kNaN), VT_DECIMAL, kOverflow},
        {R4(0.1f), VT_DECIMAL, "DEC:1e-1"},
        {Date(42397.5), VT_DECIMAL, "DEC:423975e-1"},
        {I8(INT64_MIN), VT_DECIMAL, "DEC:-9223372036854775808e-0"},
        {UI8(UINT64_MAX), VT_DECIMAL, "DEC:18446744073709551615e-0"},
    };
    RunTable(cases, std::size(cases));

    // A decimal with an invalid sign byte is refused too.
    VARIANT v;
    VariantInit(&v);
    // Dec only ever writes 0 or DECIMAL_NEG as the sign, so this value is assembled directly.
    v.decVal = DECIMAL{0, 0, 0x01, 0, 5};
    v.vt = VT_DECIMAL;
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(E_INVALIDARG, VariantChangeType(&out, &v, 0, VT_I4));
}

// Texts are read as exact decimals before rounding. That is why the long 0.5000...0001 rounds to
// 1, where a double would hold exactly 0.5 and round to 0. Surrounding whitespace, one leading
// sign, commas in groups of three, fractions, exponents and the &H and &O prefixes are accepted.
TEST(VariantChangeTypeTest, TextsToNumbersInTheCLocale)
{
    // A value outside the target overflows even when written in hex, so &HFFFFFFFF overflows I4
    // instead of wrapping to -1. A huge exponent overflows, while 1e-999 becomes 0 for R8. Decimal
    // targets keep 29 significant digits or scale 28: 0.000...15 at scale 28 is 1.5 units and
    // rounds to 2. Misplaced commas, dangling signs or exponents, 0x prefixes, full-width digits
    // and empty or null texts are mismatches.
    const Case cases[] = {
        {Str(u"12"), VT_I4, "I4:12"},
        {Str(u" 12 "), VT_I4, "I4:12"},
        {Str(u"\t-12\r\n"), VT_I4, "I4:-12"},
        {Str(u"+7"), VT_I2, "I2:7"},
        {Str(u"007"), VT_UI1, "UI1:7"},
        {Str(u"1,234"), VT_I4, "I4:1234"},
        {Str(u"1,234,567.5"), VT_I4, "I4:1234568"},
        {Str(u"2.5"), VT_I4, "I4:2"},
        {Str(u"3.5"), VT_I4, "I4:4"},
        {Str(u"-2.5"), VT_I4, "I4:-2"},
        {Str(u"0.5000000000000000000000000000000001"), VT_I4, "I4:1"},  // more than half, exactly
        {Str(u"1e3"), VT_I4, "I4:1000"},
        {Str(u"1.5E+2"), VT_I4, "I4:150"},
        {Str(u"2.5e-1"), VT_I4, "I4:0"},
        {Str(u".5"), VT_I4, "I4:0"},
        {Str(u"5."), VT_I4, "I4:5"},
        {Str(u"-0"), VT_I4, "I4:0"},
        {Str(u"&HFF"), VT_I4, "I4:255"},
        {Str(u"&hff"), VT_UI1, "UI1:255"},
        {Str(u"&O17"), VT_I4, "I4:15"},
        {Str(u"&HFFFFFFFFFFFFFFFF"), VT_UI8, "UI8:18446744073709551615"},
        {Str(u"&HFFFFFFFF"), VT_I4, kOverflow},
        {Str(u"&H10000000000000000"), VT_UI8, kOverflow},
        {Str(u"1e10"), VT_I4, kOverflow},
        {Str(u"255.5"), VT_UI1, kOverflow},
        {Str(u"-1"), VT_UI4, kOverflow},
        {Str(u"9223372036854775807"), VT_I8, "I8:9223372036854775807"},
        {Str(u"-9223372036854775808"), VT_I8, "I8:-9223372036854775808"},
        {Str(u"9223372036854775808"), VT_I8, kOverflow},
        {Str(u"18446744073709551615"), VT_UI8, "UI8:18446744073709551615"},
        {Str(u"99999999999999999999"), VT_UI8, kOverflow},
        {Str(u"1e999999999999999999999"), VT_I4, kOverflow},
        {Str(u"0.1"), VT_R8, "R8:0.10000000000000001"},
        {Str(u"0.1"), VT_R4, "R4:0.100000001"},
        {Str(u"1e999"), VT_R8, kOverflow},
        {Str(u"1e-999"), VT_R8, "R8:0"},
        {Str(u"3.4028235e38"), VT_R4, "R4:3.40282347e+38"},
        {Str(u"3.5e38"), VT_R4, kOverflow},
        {Str(u"12"), VT_CY, "CY:120000"},
        {Str(u"1.23455"), VT_CY, "CY:12346"},
        {Str(u"1.23445"), VT_CY, "CY:12344"},
        {Str(u"922337203685477.5807"), VT_CY, "CY:9223372036854775807"},
        {Str(u"922337203685477.5808"), VT_CY, kOverflow},
        {Str(u"-922337203685477.5808"), VT_CY, "CY:-9223372036854775808"},
        {Str(u"1.50"), VT_DECIMAL, "DEC:15e-1"},
        {Str(u"-0"), VT_DECIMAL, "DEC:0e-0"},
        {Str(u"1e-40"), VT_DECIMAL, "DEC:0e-0"},
        {Str(u"0.00000000000000000000000000015"), VT_DECIMAL, "DEC:2e-28"},
        {Str(u"79228162514264337593543950335"), VT_DECIMAL, "DEC:79228162514264337593543950335e-0"},
        {Str(u"79228162514264337593543950336"), VT_DECIMAL, kOverflow},
        {Str(u"7922816251426433759354395033.55"), VT_DECIMAL, "DEC:7922816251426433759354395034e-0"},
        {Str(u"1.2345678901234567890123456789"), VT_DECIMAL, "DEC:12345678901234567890123456789e-28"},
        {Str(u"3.14159265358979323846264338327950288"), VT_DECIMAL, "DEC:31415926535897932384626433833e-28"},
        // Not numbers.
        {Str(u"abc"), VT_I4, kMismatch},
        {Str(u"12abc"), VT_I4, kMismatch},
        {Str(u"1 2"), VT_I4, kMismatch},
        {Str(u",1"), VT_I4, kMismatch},
        {Str(u"1,"), VT_I4, kMismatch},
        {Str(u"1,,2"), VT_I4, kMismatch},
        {Str(u"1.2,3"), VT_I4, kMismatch},
        {Str(u"1.2.3"), VT_I4, kMismatch},
        {Str(u"e5"), VT_I4, kMismatch},
        {Str(u"1e"), VT_I4, kMismatch},
        {Str(u"1e+"), VT_I4, kMismatch},
        {Str(u"+"), VT_I4, kMismatch},
        {Str(u"."), VT_I4, kMismatch},
        {Str(u"--1"), VT_I4, kMismatch},
        {Str(u"&H"), VT_I4, kMismatch},
        {Str(u"&HG"), VT_I4, kMismatch},
        {Str(u"&O8"), VT_I4, kMismatch},
        {Str(u"-&H1"), VT_I4, kMismatch},
        {Str(u"0x1F"), VT_I4, kMismatch},
        {Str(u"1E+3%"), VT_R8, kMismatch},
        {Str(u"\uFF11"), VT_I4, kMismatch},  // full-width digit
        {Str(u""), VT_I4, kMismatch},
        {Str(u"   "), VT_R8, kMismatch},
        {Str(nullptr), VT_I4, kMismatch},  // a null text is the empty text
        // To booleans: the two words, else a number.
        {Str(u"True"), VT_BOOL, "BOOL:-1"},
        {Str(u"FALSE"), VT_BOOL, "BOOL:0"},
        {Str(u" true "), VT_BOOL, "BOOL:-1"},
        {Str(u"0"), VT_BOOL, "BOOL:0"},
        {Str(u"0.0"), VT_BOOL, "BOOL:0"},
        {Str(u"2"), VT_BOOL, "BOOL:-1"},
        {Str(u"-1"), VT_BOOL, "BOOL:-1"},
        {Str(u"&H0"), VT_BOOL, "BOOL:0"},
        {Str(u"abc"), VT_BOOL, kMismatch},
        {Str(u"truex"), VT_BOOL, kMismatch},
        {Str(u""), VT_BOOL, kMismatch},
        // To dates: the date parser, never a number.
        {Str(u"2016-01-28"), VT_DATE, "DATE:42397"},
        {Str(u"2016-01-28 12:00:00"), VT_DATE, "DATE:42397.5"},
        {Str(u"20160128"), VT_DATE, kMismatch},
        {Str(u"12"), VT_DATE, kMismatch},
        {Str(u"nonsense"), VT_DATE, kMismatch},
        {Str(u"0099-01-01"), VT_DATE, kOverflow},
    };
    // Dates use the date parser alone, so plain numbers such as 12 and 20160128 are mismatches.
    // 0099-01-01 parses but lies below the DATE range.
    RunTable(cases, std::size(cases));
}

// Doubles format with 15 significant digits and singles with 7. They switch to E notation, with a
// sign and at least two exponent digits, from 1e15 upward and below 1e-4, so 1e14 prints in full
// and 0.00001 prints as 1E-05. Currency and decimals print exactly, without trailing zeros.
TEST(VariantChangeTypeTest, ValuesToTexts)
{
    // Dates print the day as yyyy-mm-dd and the fraction as hh:mm:ss. The time is omitted on whole
    // days and the date on day 0. 42397 plus 29350 seconds is 08:09:10, because 8*3600 + 9*60 + 10
    // = 29350. A negative value's fraction counts forward within its day, so -1.25 is day -1,
    // 1899-12-29, at 06:00:00, and -0.5 is 12:00:00 on day 0.
    const Case cases[] = {
        {R8(0.1), VT_BSTR, "BSTR:0.1"},
        {R8(2.5), VT_BSTR, "BSTR:2.5"},
        {R8(-0.0), VT_BSTR, "BSTR:0"},
        {R8(1e20), VT_BSTR, "BSTR:1E+20"},
        {R8(1e15), VT_BSTR, "BSTR:1E+15"},
        {R8(1e14), VT_BSTR, "BSTR:100000000000000"},
        {R8(123456789012345678.0), VT_BSTR, "BSTR:1.23456789012346E+17"},
        {R8(0.0001), VT_BSTR, "BSTR:0.0001"},
        {R8(0.00001), VT_BSTR, "BSTR:1E-05"},
        {R8(-1.5e-7), VT_BSTR, "BSTR:-1.5E-07"},
        {R8(1.0 / 3), VT_BSTR, "BSTR:0.333333333333333"},
        {R8(kInf), VT_BSTR, "BSTR:inf"},
        {R4(0.1f), VT_BSTR, "BSTR:0.1"},
        {R4(1.0f / 3), VT_BSTR, "BSTR:0.3333333"},
        {R4(16777216.0f), VT_BSTR, "BSTR:1.677722E+07"},
        {I4(-1), VT_BSTR, "BSTR:-1"},
        {UI4(4294967295u), VT_BSTR, "BSTR:4294967295"},
        {I8(INT64_MIN), VT_BSTR, "BSTR:-9223372036854775808"},
        {UI8(UINT64_MAX), VT_BSTR, "BSTR:18446744073709551615"},
        {I1(-56), VT_BSTR, "BSTR:-56"},
        {UI1(200), VT_BSTR, "BSTR:200"},
        {Cy(12345), VT_BSTR, "BSTR:1.2345"},
        {Cy(-10000), VT_BSTR, "BSTR:-1"},
        {Cy(5000), VT_BSTR, "BSTR:0.5"},
        {Cy(INT64_MIN), VT_BSTR, "BSTR:-922337203685477.5808"},
        {Dec(false, 1, 0, 15), VT_BSTR, "BSTR:1.5"},
        {Dec(true, 0, 0, 15), VT_BSTR, "BSTR:-15"},
        {Dec(false, 2, 0, 150), VT_BSTR, "BSTR:1.5"},
        {Dec(false, 28, 0, 1), VT_BSTR, "BSTR:0.0000000000000000000000000001"},
        {Dec(false, 0, 0xFFFFFFFF, UINT64_MAX), VT_BSTR, "BSTR:79228162514264337593543950335"},
        {Date(42397 + 29350.0 / 86400), VT_BSTR, "BSTR:2016-01-28 08:09:10"},
        {Date(42397.0), VT_BSTR, "BSTR:2016-01-28"},
        {Date(0.5), VT_BSTR, "BSTR:12:00:00"},
        {Date(-0.5), VT_BSTR, "BSTR:12:00:00"},
        {Date(0.0), VT_BSTR, "BSTR:00:00:00"},
        {Date(-1.25), VT_BSTR, "BSTR:1899-12-29 06:00:00"},
        {Date(-657434.0), VT_BSTR, "BSTR:0100-01-01"},
        {Date(2958466.0), VT_BSTR, kOverflow},
        {Date(kNaN), VT_BSTR, kOverflow},
        {Of(VT_EMPTY), VT_BSTR, "BSTR:"},
    };
    RunTable(cases, std::size(cases));

    // Every date text reads back as the same day count.
    for (double date : {42397 + 29350.0 / 86400, 42397.0, 0.5, -1.25, -657434.0, 2958465.0 + 86399.0 / 86400}) {
        VARIANT source = Build(Date(date));
        VARIANT text;
        VariantInit(&text);
        ASSERT_EQ(S_OK, VariantChangeType(&text, &source, 0, VT_BSTR));
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(S_OK, VariantChangeType(&back, &text, 0, VT_DATE)) << Render(S_OK, text);
        EXPECT_NEAR(date, back.date, 1e-9) << Render(S_OK, text);
        VariantClear(&text);
    }
}

// Null, error, object and array sources, and the same kinds of target, have no conversion and give
// kMismatch. Unknown type numbers, VT_VARIANT, VT_LPSTR and by-reference targets give kBadType. An
// empty source converts to zero of any type, and a target equal to the source type copies the
// value, texts included.
TEST(VariantChangeTypeTest, TypesThatConvertToNothing)
{
    const Case cases[] = {
        {Of(VT_NULL), VT_I4, kMismatch},
        {Of(VT_NULL), VT_BSTR, kMismatch},
        {Of(VT_NULL), VT_BOOL, kMismatch},
        {Of(VT_NULL), VT_DATE, kMismatch},
        {Error(5), VT_I4, kMismatch},
        {Error(5), VT_BSTR, kMismatch},
        {Of(VT_DISPATCH), VT_I4, kMismatch},
        {Of(VT_UNKNOWN), VT_R8, kMismatch},
        {Of(VT_ARRAY | VT_UI1), VT_I4, kMismatch},
        {Of(VT_VARIANT), VT_R8, kBadType},  // the library's own kinds
        {Of(VT_VARIANT), VT_BOOL, kBadType},
        {Of(VT_LPSTR), VT_BSTR, kBadType},
        {Of(15), VT_I4, kBadType},
        {Of(99), VT_I4, kBadType},
        // Targets that are not conversions.
        {I4(1), 15, kBadType},
        {I4(1), VT_VARIANT, kBadType},
        {I4(1), VT_I4 | VT_BYREF, kBadType},
        {I4(1), VT_ERROR, kMismatch},
        {I4(1), VT_NULL, kMismatch},
        {I4(1), VT_DISPATCH, kMismatch},
        {I4(1), VT_ARRAY | VT_UI1, kMismatch},
        // The empty value is zero.
        {Of(VT_EMPTY), VT_I4, "I4:0"},
        {Of(VT_EMPTY), VT_BOOL, "BOOL:0"},
        {Of(VT_EMPTY), VT_DATE, "DATE:0"},
        {Of(VT_EMPTY), VT_R8, "R8:0"},
        {Of(VT_EMPTY), VT_CY, "CY:0"},
        {Of(VT_EMPTY), VT_DECIMAL, "DEC:0e-0"},
        // A target equal to the source's type copies it.
        {I4(7), VT_I4, "I4:7"},
        {Of(VT_NULL), VT_NULL, "NULL"},
        {Error(5), VT_ERROR, "ERROR:5"},
        {Str(u"x\u4E2D"), VT_BSTR, "BSTR:x?"},
    };
    RunTable(cases, std::size(cases));
}

// A by-reference source is read through its pointer, either directly for a value reference or
// through the VARIANT for a variant reference. The referenced value is not changed.
TEST(VariantChangeTypeTest, ReferencesAndInPlaceConversion)
{
    LONG number = 42;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &number;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(S_OK, VariantChangeType(&out, &ref, 0, VT_R8));
    EXPECT_EQ("R8:42", Render(S_OK, out));

    VARIANT inner = Build(Str(u"12"));
    VARIANT varRef;
    VariantInit(&varRef);
    varRef.vt = VT_VARIANT | VT_BYREF;
    varRef.pvarVal = &inner;
    ASSERT_EQ(S_OK, VariantChangeType(&out, &varRef, 0, VT_I4));
    EXPECT_EQ("I4:12", Render(S_OK, out));
    EXPECT_EQ(VT_BSTR, inner.vt);  // the referenced value is left as it was

    // A null reference pointer fails with E_INVALIDARG before out is touched, so out keeps its I4
    // from the previous call.
    ref.plVal = nullptr;
    EXPECT_EQ(E_INVALIDARG, VariantChangeType(&out, &ref, 0, VT_R8));
    EXPECT_EQ("I4:12", Render(S_OK, out));  // unchanged by a failure

    // In place: the text is replaced (and freed), or kept when it fails.
    VARIANT value = Build(Str(u"12"));
    ASSERT_EQ(S_OK, VariantChangeType(&value, &value, 0, VT_I4));
    EXPECT_EQ("I4:12", Render(S_OK, value));
    VARIANT text = Build(Str(u"abc"));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&text, &text, 0, VT_I4));
    EXPECT_EQ("BSTR:abc", Render(S_OK, text));
    // A destination holding a text gives it up on success.
    ASSERT_EQ(S_OK, VariantChangeTypeEx(&text, &value, LOCALE_USER_DEFAULT, 0, VT_BSTR));
    EXPECT_EQ("BSTR:12", Render(S_OK, text));
    VariantClear(&text);
    VariantClear(&inner);
    // Null destination or source pointers are refused. value holds an I4, so it needs no clearing.
    EXPECT_EQ(E_INVALIDARG, VariantChangeType(nullptr, &value, 0, VT_I4));
    EXPECT_EQ(E_INVALIDARG, VariantChangeType(&value, nullptr, 0, VT_I4));
}

}  // namespace
