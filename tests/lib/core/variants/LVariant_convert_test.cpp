/*
 * Checks how LVariant's conversion members turn each stored automation type into integers, reals,
 * booleans and dates, and which result code a failed conversion throws. Each test builds a table
 * of rows from ordinary constructors or from the Raw, RawDouble and Decimal helpers, which load
 * raw VARIANT fields directly. A loop then runs every row under SCOPED_TRACE. The integer rows
 * separate the members' own truncating rules from the automation layer's round-half-to-even
 * conversion. Failures are compared by the OleException result code that ThrownCode extracts.
 */
#include "lib/core/variants/LVariant.h"

#include "lvariant_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>

namespace {

using lvariant_test::Decimal;
using lvariant_test::Raw;
using lvariant_test::RawDouble;
using lvariant_test::ThrownCode;

using Member = long long (*)(const LVariant&);

// Each adapter gives one member the shared Member signature, so a single table can mix them all.
// The result widens to long long, so an unsigned 32-bit maximum compares as 4294967295, not -1.
long long Byte(const LVariant& v) { return v.AsByte(); }
long long Char(const LVariant& v) { return v.AsChar(); }
long long Short(const LVariant& v) { return v.AsShort(); }
long long Word(const LVariant& v) { return v.AsWord(); }
long long Long(const LVariant& v) { return v.AsLong(); }
long long Int(const LVariant& v) { return v.AsInt(); }
long long DWord(const LVariant& v) { return v.AsDWord(); }
long long UInt(const LVariant& v) { return v.AsUInt(); }
long long Int64(const LVariant& v) { return v.AsInt64(); }

// One row: a label for SCOPED_TRACE, the value, the adapter to call, and the expected result after
// widening to long long.
struct IntegerCase {
    const char* what;
    LVariant v;
    Member member;
    long long expected;
};

// Direct rules truncate, the automation layer's conversion rounds half to
// even (as the reference's round() does: 2.5 -> 2, 3.5 -> 4).
TEST(LVariantConvertTest, IntegerMembers)
{
    // Worked rows: 70000 - 65536 = 4464 for AsShort. CY stores the value times 10000, so 655360000
    // is 65536, whose low 16 bits are 0. True is all ones, giving 255 as a byte and 65535 as a
    // word. CY LLONG_MAX / 10000 truncates to 922337203685477. Decimal 42397.5 rounds to the even
    // 42398, while 2.5 rounds to 2. A negative decimal of magnitude 2^64 - 1 keeps the low 64 bits
    // of its negation, which is 1.
    const IntegerCase cases[] = {
        {"AsByte R8 2.5 rounds to even", LVariant(2.5), Byte, 2},
        {"AsByte R8 3.5 rounds to even", LVariant(3.5), Byte, 4},
        {"AsByte R8 2.7 rounds", LVariant(2.7), Byte, 3},
        {"AsByte true", LVariant(true), Byte, 255},
        {"AsByte text 2.5", LVariant(u"2.5"), Byte, 2},
        {"AsByte VT_NULL", Raw(VT_NULL, 0), Byte, 0},
        {"AsByte decimal 2.5", Decimal(25, 0, 1, false), Byte, 2},
        {"AsChar of an int", LVariant(65), Char, 0},
        {"AsChar VT_I1", LVariant::MakeChar('\xC8'), Char, -56},
        {"AsShort I4 70000 keeps the low 16 bits", LVariant(70000), Short, 4464},
        {"AsShort true", LVariant(true), Short, -1},
        {"AsShort library kind reads the value field", LVariant(LRect(1, 2, 3, 4)), Short, 0},
        {"AsWord true", LVariant(true), Word, 65535},
        {"AsWord I2 -1", LVariant(short{-1}), Word, 65535},
        {"AsWord CY 6.5536 -> 65536 -> low 16 bits", LVariant(CY{655360000}), Word, 0},
        {"AsLong VT_DATE 42397.5", LVariant(LDateTime(42397.5)), Long, 42398},
        {"AsLong VT_DATE 2.5", LVariant(LDateTime(2.5)), Long, 2},
        {"AsLong text 0x1F", LVariant(u"0x1F"), Long, 31},
        {"AsLong text 1E+3", LVariant(u"1E+3"), Long, 1000},
        {"AsLong text 12abc", LVariant(u"12abc"), Long, 12},
        {"AsInt R8 2.7 truncates", LVariant(2.7), Int, 2},
        {"AsInt R8 -2.7 truncates", LVariant(-2.7), Int, -2},
        {"AsInt R4 1e10 is the integer indefinite", LVariant(1e10f), Int, INT_MIN},
        {"AsInt R8 NaN", LVariant(std::nan("")), Int, INT_MIN},
        {"AsInt true", LVariant(true), Int, -1},
        {"AsInt VT_EMPTY", LVariant(), Int, 0},
        {"AsInt VT_UI4 max", LVariant(4294967295u), Int, -1},
        {"AsInt VT_I8 keeps the low 32 bits", LVariant((1LL << 32) + 7), Int, 7},
        {"AsInt CY 2.9999", LVariant(CY{29999}), Int, 2},
        {"AsInt CY -2.9999", LVariant(CY{-29999}), Int, -2},
        {"AsInt CY beyond int", LVariant(CY{LLONG_MAX}), Int, INT_MIN},
        {"AsInt decimal 1.5", Decimal(15, 0, 1, false), Int, 1},
        {"AsInt decimal -1.5", Decimal(15, 0, 1, true), Int, -1},
        {"AsInt decimal 10^14 scale 14", Decimal(100000000000000ull, 0, 14, false), Int, 1},
        {"AsInt decimal scale 40", Decimal(5, 0, 40, false), Int, 0},
        {"AsDWord true", LVariant(true), DWord, 4294967295ll},
        {"AsDWord text above 2^31", LVariant(u"4294967295"), DWord, 4294967295ll},
        {"AsDWord text -1", LVariant(u"-1"), DWord, 4294967295ll},
        {"AsUInt VT_I8", LVariant((1LL << 32) + 5), UInt, 5},
        {"AsInt64 I4 -1", LVariant(-1), Int64, -1},
        {"AsInt64 VT_UINT max", LVariant::MakeUInt(4294967295u), Int64, 4294967295ll},
        {"AsInt64 VT_UI4 max", LVariant(4294967295u), Int64, 4294967295ll},
        {"AsInt64 VT_INT -1", LVariant::MakeInt(-1), Int64, -1},
        {"AsInt64 VT_DATE -2.0", LVariant(LDateTime(-2.0)), Int64, -2},
        {"AsInt64 VT_DATE 0100-01-01", LVariant(LDateTime(-657434.0)), Int64, -657434},
        {"AsInt64 true", LVariant(true), Int64, -1},
        {"AsInt64 VT_I8 min", LVariant(LLONG_MIN), Int64, LLONG_MIN},
        {"AsInt64 R8 1e30", LVariant(1e30), Int64, LLONG_MIN},
        {"AsInt64 CY max", LVariant(CY{LLONG_MAX}), Int64, 922337203685477ll},
        {"AsInt64 text", LVariant(u"-9000000000"), Int64, -9000000000ll},
        {"AsInt64 decimal 2^64 + 5 keeps the low 64 bits", Decimal(5, 1, 0, false), Int64, 5},
        {"AsInt64 decimal -(2^64 - 1)", Decimal(~0ull, 0, 0, true), Int64, 1},
    };
    // EXPECT rather than ASSERT, so every row still runs after a failure, and the trace names the
    // failing row.
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.member(c.v), c.expected);
    }
}

// Double and float are expected separately because float rounding differs: 4294967295 becomes
// 4294967296.0f, and 1e300 stops at FLT_MAX for AsFloat.
struct RealCase {
    const char* what;
    LVariant v;
    double asDouble;
    float asFloat;
};

TEST(LVariantConvertTest, FloatMembers)
{
    // The bool rows read only the low byte for the real members: true gives 1, not -1, and 0x0100
    // gives 0. Decimal 15 with scale 1 is 15 / 10 = 1.5. Text such as "45%" and "1E+3" is parsed,
    // while "abc" gives 0 here instead of throwing.
    const RealCase cases[] = {
        {"true is 1 here, not -1", LVariant(true), 1.0, 1.0f},
        {"bool 0x0100 has a zero low byte", Raw(VT_BOOL, 0x0100), 0.0, 0.0f},
        {"I4 -1", LVariant(-1), -1.0, -1.0f},
        {"UI4 max", LVariant(4294967295u), 4294967295.0, 4294967296.0f},
        {"UINT max", LVariant::MakeUInt(4294967295u), 4294967295.0, 4294967296.0f},
        {"I8", LVariant(-2LL), -2.0, -2.0f},
        {"UI8 max", LVariant(~0ULL), 18446744073709551615.0, 18446744073709551616.0f},
        {"I1", LVariant::MakeChar('\xFF'), -1.0, -1.0f},
        {"R8 0.1", LVariant(0.1), 0.1, 0.1f},
        {"R8 beyond float", LVariant(1e300), 1e300, FLT_MAX},
        {"R4", LVariant(0.1f), static_cast<double>(0.1f), 0.1f},
        {"VT_NULL", Raw(VT_NULL, 0), 0.0, 0.0f},
        {"VT_EMPTY through the layer", LVariant(), 0.0, 0.0f},
        {"VT_DATE through the layer", LVariant(LDateTime(1.5)), 1.5, 1.5f},
        {"text 45%", LVariant(u"45%"), 0.45, 0.45f},
        {"text 1E+3", LVariant(u"1E+3"), 1000.0, 1000.0f},
        {"text abc", LVariant(u"abc"), 0.0, 0.0f},
        {"decimal 1.5", Decimal(15, 0, 1, false), 1.5, 1.5f},
        {"decimal 0.1 correctly rounded", Decimal(1, 0, 1, false), 0.1, 0.1f},
        {"decimal 10^14 scale 14", Decimal(100000000000000ull, 0, 14, false), 1.0, 1.0f},
        {"decimal 1 scale 28", Decimal(1, 0, 28, false), 1e-28, 1e-28f},
        {"decimal largest scale 28", Decimal(~0ull, 0xFFFFFFFF, 28, false), 7.9228162514264335, 7.9228163f},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.v.AsDouble(), c.asDouble);
        EXPECT_EQ(c.v.AsFloat(), c.asFloat);
    }
    // CY 12345 means 12345 / 10000. EXPECT_DOUBLE_EQ allows a few units in the last place, unlike
    // the exact comparisons in the table.
    EXPECT_DOUBLE_EQ(LVariant(CY{12345}).AsDouble(), 1.2345);
}

TEST(LVariantConvertTest, AsBool)
{
    struct Row {
        const char* what;
        LVariant v;
        bool expected;
    };
    // Text is matched without regard to case ("True", "FALSE"), and surrounding spaces are
    // accepted around a number. Unlike the real members, bool 0x0100 counts as true here because
    // the whole field is nonzero.
    const Row rows[] = {
        {"text 0", LVariant(u"0"), false},
        {"text True", LVariant(u"True"), true},
        {"text FALSE", LVariant(u"FALSE"), false},
        {"text  2 ", LVariant(u" 2 "), true},
        {"I4 5", LVariant(5), true},
        {"I4 0", LVariant(0), false},
        {"bool 0x0100 is not 0", Raw(VT_BOOL, 0x0100), true},
        {"R8 0.0", LVariant(0.0), false},
        {"VT_EMPTY", LVariant(), false},
        {"decimal 1.5", Decimal(15, 0, 1, false), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.v.AsBool(), row.expected);
    }
}

TEST(LVariantConvertTest, FailedConversionsThrowTheLayersResultCode)
{
    struct Row {
        const char* what;
        LVariant v;
        // A captureless lambda converts to this function pointer, letting each row pick the member
        // to exercise. Its result is discarded, because only the throw matters.
        void (*call)(const LVariant&);
        HRESULT code;
    };
    const Row rows[] = {
        {"AsBool text abc", LVariant(u"abc"), [](const LVariant& v) { v.AsBool(); }, DISP_E_TYPEMISMATCH},
        {"AsBool empty text", LVariant(u""), [](const LVariant& v) { v.AsBool(); }, DISP_E_TYPEMISMATCH},
        {"AsBool VT_NULL", Raw(VT_NULL, 0), [](const LVariant& v) { v.AsBool(); }, DISP_E_TYPEMISMATCH},
        {"AsBool decimal scale 40", Decimal(5, 0, 40, false), [](const LVariant& v) { v.AsBool(); }, E_INVALIDARG},
        {"AsDouble library kind", LVariant(LPoint(1, 2)), [](const LVariant& v) { v.AsDouble(); }, DISP_E_BADVARTYPE},
        {"AsFloat library kind", LVariant(L2DLine()), [](const LVariant& v) { v.AsFloat(); }, DISP_E_BADVARTYPE},
        {"AsByte R8 255.5", LVariant(255.5), [](const LVariant& v) { v.AsByte(); }, DISP_E_OVERFLOW},
        {"AsByte R8 -0.6", LVariant(-0.6), [](const LVariant& v) { v.AsByte(); }, DISP_E_OVERFLOW},
        {"AsByte R8 1e10", LVariant(1e10), [](const LVariant& v) { v.AsByte(); }, DISP_E_OVERFLOW},
        {"AsByte text 300", LVariant(u"300"), [](const LVariant& v) { v.AsByte(); }, DISP_E_OVERFLOW},
        {"AsByte VT_ERROR", Raw(VT_ERROR, 5), [](const LVariant& v) { v.AsByte(); }, DISP_E_TYPEMISMATCH},
        {"AsShort VT_ERROR", Raw(VT_ERROR, 5), [](const LVariant& v) { v.AsShort(); }, DISP_E_TYPEMISMATCH},
        {"AsInt VT_DISPATCH", Raw(VT_DISPATCH, 0), [](const LVariant& v) { v.AsInt(); }, DISP_E_TYPEMISMATCH},
        {"AsInt byte array", LVariant(std::vector<BYTE>{1}), [](const LVariant& v) { v.AsInt(); }, DISP_E_TYPEMISMATCH},
        {"AsInt64 VT_LPSTR", Raw(VT_LPSTR, 0), [](const LVariant& v) { v.AsInt64(); }, DISP_E_BADVARTYPE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // ThrownCode returns S_OK when no OleException escapes, so a row whose conversion
        // unexpectedly succeeds fails by showing S_OK against the expected code.
        EXPECT_EQ(ThrownCode([&] { row.call(row.v); }), row.code);
    }
}

// The layer's exceptions are no std::exception, so a handler for those lets
// them pass to the catch-all.
TEST(LVariantConvertTest, LayerExceptionsPassStdExceptionHandlers)
{
    // Each flag records which of the two nested handlers received the throw.
    bool caughtAsStd = false;
    bool caughtByCatchAll = false;
    try {
        try {
            // "abc" cannot become a bool; this is the same DISP_E_TYPEMISMATCH failure checked in
            // the table above.
            LVariant(u"abc").AsBool();
        } catch (const std::exception&) {
            caughtAsStd = true;
        }
    } catch (...) {
        caughtByCatchAll = true;
    }
    EXPECT_FALSE(caughtAsStd);
    EXPECT_TRUE(caughtByCatchAll);
}

TEST(LDateTimeFromVariantTest, DatesCopyOtherTypesConvertTextsParse)
{
    struct Row {
        const char* what;
        LVariant v;
        double dayCount;
        COleDateTime::DateTimeStatus status;
    };
    // A typed null pointer selects the char16_t text constructor, which yields a BSTR variant that
    // holds no text.
    const char16_t* nullText = nullptr;
    // Numbers are copied as day counts, text is parsed as a date, and null text gives day 0 and
    // stays valid. VT_NULL, unparsable text and a count beyond the calendar leave 0 with an
    // invalid status.
    const Row rows[] = {
        {"VT_DATE", LVariant(LDateTime(42397.5)), 42397.5, COleDateTime::valid},
        {"VT_R8", LVariant(2.5), 2.5, COleDateTime::valid},
        {"VT_I4", LVariant(3), 3.0, COleDateTime::valid},
        {"VT_EMPTY", LVariant(), 0.0, COleDateTime::valid},
        {"VT_BSTR date", LVariant(u"2016-01-28"), 42397.0, COleDateTime::valid},
        {"VT_BSTR no date", LVariant(u"abc"), 0.0, COleDateTime::invalid},
        {"VT_BSTR without text", LVariant(nullText), 0.0, COleDateTime::valid},
        {"VT_NULL", Raw(VT_NULL, 0), 0.0, COleDateTime::invalid},
        {"VT_R8 beyond the calendar", LVariant(1e10), 0.0, COleDateTime::invalid},
        {"VT_DATE before day 0", RawDouble(VT_DATE, -0.25), -0.25, COleDateTime::valid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The cast hands the row to LDateTime as a plain VARIANT.
        const LDateTime date(static_cast<const VARIANT&>(row.v));
        // m_dt is the raw day count, compared exactly because each expected count is representable
        // in a double.
        EXPECT_EQ(date.m_dt, row.dayCount);
        EXPECT_EQ(date.GetStatus(), row.status);
    }
}

}  // namespace
