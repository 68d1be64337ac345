// LJSON typed reads and writes: every kind through every reader, the
// setters' kinds and printed forms, and the values read by the browser host.
#include "lib/core/json/LJSON.h"

#include "tests/lib/core/json/json_document_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

using jsontest::S;
using jsontest::U;

namespace {

// The fixture sends the documents' log into a temporary folder and captures its entries; these
// tests check only values.
class LJSONValueTest : public jsontest::DocumentTest {};

// "%f" of the C library, the reference for AsString of a double.
std::u16string PrintfFixed(double value)
{
    // 400 bytes holds "%f" of any finite double: the largest, near 1.8e308, prints 309 integer
    // digits, a point and six decimals, 316 characters plus sign and NUL.
    char text[400];
    std::snprintf(text, sizeof(text), "%f", value);
    // The sign, digits and point printed here are ASCII, so widening each byte to char16_t keeps
    // the text.
    return std::u16string(text, text + std::strlen(text));
}

// Only the top bit is set; the cases below expect it from AsUInt64 for doubles outside its range
// and for NaN.
constexpr unsigned long long kIndefinite = 0x8000000000000000ULL;

struct ReadCase {
    const char* json;  // the member's value
    int asInt;
    unsigned asIntEx;
    long long asInt64;
    unsigned long long asUInt64;
    double asDouble;  // NaN: not checked
    bool asBool;
    const char16_t* asString;  // NULL: "%f" of asDouble
};

TEST_F(LJSONValueTest, EveryKindThroughEveryReader)
{
    const double skip = std::numeric_limits<double>::quiet_NaN();
    // Integer readers keep the low bits: "-5" gives AsIntEx 2^32 - 5 = 4294967291, and
    // "3000000000" gives AsInt 3000000000 - 2^32 = -1294967296. In the double rows, each AsIntEx
    // equals the low 32 bits of AsInt64; for example, 1e19 gives LLONG_MIN, whose low 32 bits are
    // 0.
    const ReadCase cases[] = {
        {"false", 0, 0, 0, 0, 0.0, false, u"0"},
        {"true", 1, 1, 1, 1, 1.0, true, u"1"},
        {"null", 0, 0, 0, 0, 0.0, false, u""},
        {"17", 17, 17, 17, 17, 17.0, false, u"17"},
        {"-5", -5, 4294967291u, -5, 18446744073709551611ULL, -5.0, false, u"-5"},
        // jtNumber between 2^31 and 2^32 - 1: a positive decimal.
        {"3000000000", -1294967296, 3000000000u, 3000000000LL, 3000000000ULL, 3e9, false, u"3000000000"},
        // jtInt64 below -2^32.
        {"-4294967297", -1, 4294967295u, -4294967297LL, 18446744069414584319ULL, -4294967297.0, false, u"-4294967297"},
        // Doubles: truncated toward zero, out of range gives the indefinite.
        {"3e9", INT_MIN, 3000000000u, 3000000000LL, 3000000000ULL, 3e9, false, nullptr},
        {"-1.5", -1, 4294967295u, -1, 18446744073709551615ULL, -1.5, false, nullptr},
        {"7.0", 7, 7, 7, 7, 7.0, false, u"7.000000"},
        {"-2147483648.9", INT_MIN, 2147483648u, -2147483648LL, 18446744071562067968ULL, -2147483648.9, false, nullptr},
        {"2147483648.5", INT_MIN, 2147483648u, 2147483648LL, 2147483648ULL, 2147483648.5, false, nullptr},
        {"1e19", INT_MIN, 0, LLONG_MIN, 10000000000000000000ULL, 1e19, false, nullptr},
        {"1e300", INT_MIN, 0, LLONG_MIN, kIndefinite, 1e300, false, nullptr},
        {"-1e300", INT_MIN, 0, LLONG_MIN, kIndefinite, -1e300, false, nullptr},
        // Texts through the text parsers.
        {"\"0x10\"", 16, 16, 16, 16, skip, false, u"0x10"},
        {"\"1E+3\"", 1000, 1000, 1000, 1000, 1000.0, false, u"1E+3"},
        {"\"-12abc\"", -12, 4294967284u, -12, 18446744073709551604ULL, -12.0, false, u"-12abc"},
        {"\"\\u4e2d\"", 0, 0, 0, 0, 0.0, false, u"\u4e2d"},
        {"\"true\"", 0, 0, 0, 0, 0.0, false, u"true"},
        {"[1,2]", 0, 0, 0, 0, 0.0, false, u""},
        {"{\"k\":1}", 0, 0, 0, 0, 0.0, false, u""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.json);
        LJSON doc;
        // Each value is wrapped as member "v" of an object, so scalars, arrays and objects all
        // load through the same text path.
        ASSERT_TRUE(doc.Load((std::string("{\"v\":") + c.json + "}").c_str()));
        const LJSON* v = doc.Find("v");
        EXPECT_EQ(v->AsInt(), c.asInt);
        EXPECT_EQ(v->AsIntEx(), c.asIntEx);
        EXPECT_EQ(v->AsInt64(), c.asInt64);
        EXPECT_EQ(v->AsUInt64(), c.asUInt64);
        // Only the "0x10" text uses the NaN marker, so its double is not compared.
        if (!std::isnan(c.asDouble)) {
            EXPECT_EQ(v->AsDouble(), c.asDouble);
        }
        EXPECT_EQ(v->AsBool(), c.asBool);
        // A null asString compares against "%f" of asDouble, so "-1.5" must read as "-1.500000".
        EXPECT_EQ(U(v->AsString()), c.asString != nullptr ? std::u16string(c.asString) : PrintfFixed(c.asDouble));
    }
}

TEST_F(LJSONValueTest, NotANumberReadsAsTheIndefiniteValue)
{
    LJSON doc;
    doc.SetDouble(std::numeric_limits<double>::quiet_NaN());
    // NaN reads as the indefinite value of each signed width, and AsIntEx gives 0, the low 32 bits
    // of LLONG_MIN.
    EXPECT_EQ(doc.AsInt(), INT_MIN);
    EXPECT_EQ(doc.AsIntEx(), 0u);
    EXPECT_EQ(doc.AsInt64(), LLONG_MIN);
    EXPECT_EQ(doc.AsUInt64(), kIndefinite);
    // NaN and infinities have no JSON number form, so both print as null.
    EXPECT_EQ(S(doc.ToStringA()), "null");
    doc.SetDouble(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(doc.AsInt64(), LLONG_MIN);
    EXPECT_EQ(S(doc.ToStringA()), "null");
}

TEST_F(LJSONValueTest, ObjectIdsReadAsTheHostReadsThem)
{
    const struct {
        const char* json;
        const char16_t* objectId;
    } cases[] = {
        {R"({"objectid":17})", u"17"},  // the key never lingers as the value
        {R"({"objectid":"A1"})", u"A1"},
        {R"({"objectid":17.0})", u"17.000000"},
        {R"({"objectid":-4294967297})", u"-4294967297"},
        {R"({"command":201})", u""},
    };
    for (const auto& c : cases) {
        LJSON doc;
        ASSERT_TRUE(doc.Load(c.json));
        // The last case has no "objectid", yet Find's result is dereferenced, so Find must give a
        // node that reads as empty text.
        EXPECT_EQ(U(doc.Find("objectid")->AsString()), c.objectId) << c.json;
    }
    LJSON open;
    // This is the char16_t overload of Load; "command" is a text, and AsInt still reads 201 from
    // it.
    ASSERT_TRUE(open.Load(u"{\"command\":\"201\",\"HWND\":81985529216486895}"));
    EXPECT_EQ(open.Find("command")->AsInt(), 201);
    // The handle is wider than 32 bits; only its low 32 bits are compared, and they must survive
    // the 64-bit read.
    EXPECT_EQ(static_cast<uint32_t>(open.Find("HWND")->AsInt64()), 0x89ABCDEFu);
}

struct WriteCase {
    void (*write)(LJSON&);
    int kind;
    const char* printed;
    const char16_t* asString;
};

TEST_F(LJSONValueTest, SettersKindsAndPrintedForms)
{
    // Printed form and AsString can differ. SetUInt64 of 2^64 - 1 prints "-1". 31.2304167 prints
    // all its digits but reads as the "%f" text "31.230417". 7.0 prints "7" but reads "7.000000".
    const WriteCase cases[] = {
        {[](LJSON& j) { j.SetInt(-5); }, jtNumber, "-5", u"-5"},
        {[](LJSON& j) { j.SetUInt(4294967295u); }, jtNumber, "4294967295", u"4294967295"},
        {[](LJSON& j) { j.SetInt64(-4294967297LL); }, jtInt64, "-4294967297", u"-4294967297"},
        {[](LJSON& j) { j.SetUInt64(18446744073709551615ULL); }, jtInt64, "-1", u"-1"},
        {[](LJSON& j) { j.SetDouble(0.5); }, jtDouble, "0.500000", u"0.500000"},
        {[](LJSON& j) { j.SetDouble(31.2304167); }, jtDouble, "31.2304167", u"31.230417"},
        {[](LJSON& j) { j.SetDouble(7.0); }, jtDouble, "7", u"7.000000"},
        {[](LJSON& j) { j.SetBool(true); }, jtTrue, "true", u"1"},
        {[](LJSON& j) { j.SetBool(false); }, jtFalse, "false", u"0"},
        {[](LJSON& j) { j.SetString(u"\u4e2d"); }, jtString, "\"\xE4\xB8\xAD\"", u"\u4e2d"},
        {[](LJSON& j) { j.SetString("\xE4\xB8\xAD"); }, jtString, "\"\xE4\xB8\xAD\"", u"\u4e2d"},
        {[](LJSON& j) { j.SetStringAnsi("\xD6\xD0"); }, jtString, "\"\xE4\xB8\xAD\"", u"\u4e2d"},
        {[](LJSON& j) { j.SetString(static_cast<const char*>(nullptr)); }, jtString, "\"\"", u""},
        // A setter away from jtString lets the text go.
        {[](LJSON& j) {
             j.SetString("x");
             j.SetInt(5);
         },
         jtNumber,
         "5",
         u"5"},
        {[](LJSON& j) {
             j.SetString("x");
             j.SetType(jtNull);
         },
         jtNull,
         "null",
         u""},
        {[](LJSON& j) {
             j.SetString("x");
             j.SetArray();
         },
         jtArray,
         "[]",
         u""},
        {[](LJSON& j) {
             j.SetString("x");
             j.SetString(u"y");
         },
         jtString,
         "\"y\"",
         u"y"},
        {[](LJSON& j) {
             j.SetInt(3);
             j.SetString("t");
         },
         jtString,
         "\"t\"",
         u"t"},
        // The reference bit is not the caller's to set.
        {[](LJSON& j) { j.SetType(jtString | jtIsReference); }, jtString, "\"\"", u""},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.printed);
        LJSON doc;
        // Item creates member "v", so each value is printed inside an object.
        LJSON* v = doc.Item("v");
        c.write(*v);
        EXPECT_EQ(v->GetType(), c.kind);
        EXPECT_EQ(S(doc.ToStringA()), std::string("{\"v\":") + c.printed + "}");
        EXPECT_EQ(U(v->AsString()), c.asString);
    }
    LJSON big;
    // The maximum is stored as jtInt64 and prints "-1"; loading that and reading it unsigned gives
    // 2^64 - 1 again, so the round trip keeps the value.
    big.SetUInt64(18446744073709551615ULL);
    LJSON back;
    ASSERT_TRUE(back.Load(big.ToString()));
    EXPECT_EQ(back.AsUInt64(), 18446744073709551615ULL);
    // Setters leave the children alone.
    LJSON parent;
    ASSERT_TRUE(parent.Load("[1,2]"));
    parent.SetInt(4);
    EXPECT_EQ(parent.GetSize(), 2);
}

}  // namespace
