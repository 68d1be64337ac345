// The date value's texts: text construction, Parse in its modes, the
// eight-digit form and the fixed text forms.
#include "lib/base/time/LDateTime.h"
#include "tests/support/wide_text.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::Exact;

// Texts as UTF-8, for comparing with narrow literals and for messages.
using testsupport::Utf8;

double DayCount(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return LDateTime(year, month, day, hour, minute, second).m_dt;
}

constexpr auto kValid = COleDateTime::valid;
constexpr auto kInvalid = COleDateTime::invalid;

struct ParseCase {
    const char16_t* text;
    int mode;
    double dayCount;
    COleDateTime::DateTimeStatus status;
};

TEST(LDateTimeTextTest, ParseModes)
{
    const ParseCase cases[] = {
        // Blank texts stop at once.
        {u"", 2, 0.0, kValid},
        {u"   ", 0, 0.0, kValid},
        // Mode 2: one piece "Y-M-D", or "Y-M-D" and "H:M:S", read directly.
        {u"2016-01-28", 2, DayCount(2016, 1, 28), kValid},
        {u"2016-01-28 08:09:10", 2, DayCount(2016, 1, 28, 8, 9, 10), kValid},
        {u"2016-1-28 8:9:10", 2, DayCount(2016, 1, 28, 8, 9, 10), kValid},
        // A trailing blank gives no second piece: still read directly.
        {u"2016-01-28 ", 2, DayCount(2016, 1, 28), kValid},
        // The direct path keeps its own status (rolled to 2016-03-01).
        {u"2016-02-30", 2, DayCount(2016, 3, 1), kInvalid},
        {u"2016-02-30 08:00:00", 2, DayCount(2016, 3, 1, 8, 0, 0), kInvalid},
        // Two blanks make three pieces: the free-form parser reads it.
        {u"2016-01-28  08:09:10", 2, DayCount(2016, 1, 28, 8, 9, 10), kValid},
        // A time of two fields does not split into three: free-form.
        {u"2016-01-28 08:09", 2, DayCount(2016, 1, 28, 8, 9, 0), kValid},
        {u"2016/01/28", 2, DayCount(2016, 1, 28), kValid},
        // Failed free-form parses: the eight-digit fallback, else 0.0 valid.
        {u"20160128", 2, DayCount(2016, 1, 28), kValid},
        {u"20161341", 2, 0.0, kValid},
        {u"nonsense", 2, 0.0, kValid},
        {u"-5", 2, 0.0, kValid},
        {u"0099-01-01 00:00:00 x", 2, 0.0, kValid},
        // Mode 0: "Y-M-D" read directly; ToInt of "28 08:09:10" is 28.
        {u"2016-01-28", 0, DayCount(2016, 1, 28), kValid},
        {u"2016-01-28 08:09:10", 0, DayCount(2016, 1, 28), kValid},
        {u"2016-13-01", 0, 0.0, kInvalid},
        {u"2016/01/28 08:09:10", 0, DayCount(2016, 1, 28), kValid},
        {u"08:09:10", 0, 0.0, kValid},
        {u"20160128", 0, DayCount(2016, 1, 28), kValid},
        // Any other mode: time only.
        {u"08:09:10", 1, DayCount(1899, 12, 30, 8, 9, 10), kValid},
        {u"2016-01-28 08:09:10", 1, DayCount(1899, 12, 30, 8, 9, 10), kValid},
        {u"8:09 PM", 7, DayCount(1899, 12, 30, 20, 9, 0), kValid},
        {u"nonsense", 1, 0.0, kValid},
        {u"20160128", 1, DayCount(2016, 1, 28), kValid},
    };
    for (const ParseCase& c : cases) {
        LDateTime value(12.5);
        value.m_status = COleDateTime::null;
        LDateTime& result = value.Parse(c.text, c.mode);
        EXPECT_EQ(&result, &value);
        EXPECT_DOUBLE_EQ(value.m_dt, c.dayCount) << Utf8(c.text) << " mode " << c.mode;
        EXPECT_EQ(value.GetStatus(), c.status) << Utf8(c.text) << " mode " << c.mode;
    }
}

TEST(LDateTimeTextTest, TextConstruction)
{
    const ParseCase cases[] = {
        {u"", 0, 0.0, kValid},
        {u"   ", 0, 0.0, kValid},
        {u"2016-01-28 08:09:10", 0, DayCount(2016, 1, 28, 8, 9, 10), kValid},
        {u"2016-01-28", 0, DayCount(2016, 1, 28), kValid},
        {u"08:09:10", 0, DayCount(1899, 12, 30, 8, 9, 10), kValid},
        // Rejected by the free-form parser, rescued by the eight-digit form.
        {u"20160128", 0, DayCount(2016, 1, 28), kValid},
        {u"20161341", 0, 0.0, kValid},
        // No date at all: invalid with day count 0.0.
        {u"nonsense", 0, 0.0, kInvalid},
        {u"-20160128", 0, 0.0, kInvalid},
        // A well-formed date out of range: invalid with day count -1.0,
        // unless the text's number is positive (then the eight-digit form,
        // which a text of another length turns into 0.0 valid).
        {u"0000-01-01", 0, -1.0, kInvalid},
        {u"0099-01-01", 0, 0.0, kValid},
        {u"2016-02-30", 0, 0.0, kValid},
    };
    for (const ParseCase& c : cases) {
        const LDateTime value{std::u16string(c.text)};
        EXPECT_DOUBLE_EQ(value.m_dt, c.dayCount) << Utf8(c.text);
        EXPECT_EQ(value.GetStatus(), c.status) << Utf8(c.text);
    }

    const LDateTime nonsense{std::u16string(u"nonsense")};
    EXPECT_TRUE(nonsense.IsEmpty());
    EXPECT_EQ(Exact(nonsense.ToString()), u"");
    EXPECT_EQ(Exact(nonsense.FormatDate()), u"Invalid DateTime");
    EXPECT_EQ(Exact(LDateTime(std::u16string(u"0000-01-01")).ToString()), u"Invalid DateTime");

    // Narrow texts are GB18030: "中" is no date.
    EXPECT_EQ(LDateTime(std::string("2016-01-28 08:09:10")).m_dt, DayCount(2016, 1, 28, 8, 9, 10));
    EXPECT_EQ(LDateTime(std::string("20160128")).m_dt, DayCount(2016, 1, 28));
    const LDateTime chinese{std::string("\xD6\xD0")};
    EXPECT_EQ(chinese.GetStatus(), kInvalid);
    EXPECT_EQ(chinese.m_dt, 0.0);
}

TEST(LDateTimeTextTest, EightDigitForm)
{
    struct Case {
        const char16_t* text;
        double dayCount;
    };
    const Case cases[] = {
        {u"20160128", DayCount(2016, 1, 28)},
        {u"01000101", DayCount(100, 1, 1)},
        {u"99991231", DayCount(9999, 12, 31)},
        {u"2016012", 0.0},
        {u"201601280", 0.0},
        {u"20161341", 0.0},
        {u"20150229", 0.0},
        {u"00991231", 0.0},
        {u"abcdefgh", 0.0},
        {u"", 0.0},
    };
    for (const Case& c : cases) {
        const LDateTime value = LDateTime::ParseYYYYMMDD(std::u16string(c.text));
        EXPECT_EQ(value.m_dt, c.dayCount) << Utf8(c.text);
        EXPECT_EQ(value.GetStatus(), kValid) << Utf8(c.text);
    }

    LDateTime narrow(3.0);
    narrow.m_status = kInvalid;
    EXPECT_EQ(&narrow.ParseYYYYMMDD(std::string("20160128")), &narrow);
    EXPECT_EQ(narrow.m_dt, DayCount(2016, 1, 28));
    EXPECT_EQ(narrow.ParseYYYYMMDD(std::string("2016")).m_dt, 0.0);
    EXPECT_EQ(narrow.GetStatus(), kValid);
}

TEST(LDateTimeTextTest, FixedTextForms)
{
    const LDateTime value(2016, 1, 28, 8, 9, 10);
    EXPECT_EQ(Exact(value.ToString()), u"2016-01-28 08:09:10");
    EXPECT_EQ(Exact(value.FormatDate()), u"2016-01-28");
    EXPECT_EQ(Exact(value.FormatTime()), u"08:09:10");
    EXPECT_EQ(Exact(value.ToYYYYMMDD()), u"20160128");
    EXPECT_EQ(Exact(value.ToYYYYMMDDHHMMSS()), u"20160128080910");
    EXPECT_EQ(Exact(value.Format(u"%d/%m/%Y %%")), u"28/01/2016 %");

    const LDateTime early(100, 2, 3, 4, 5, 6);
    EXPECT_EQ(Exact(early.ToYYYYMMDD()), u"01000203");
    EXPECT_EQ(Exact(early.FormatDate()), u"100-02-03");

    // Fields of a value that is not valid are -1: "%04d" gives "-001", "%02d"
    // gives "-1".
    LDateTime invalid(2016, 2, 30, 0, 0, 0);
    EXPECT_EQ(Exact(invalid.ToYYYYMMDD()), u"-001-1-1");
    EXPECT_EQ(Exact(invalid.ToYYYYMMDDHHMMSS()), u"-001-1-1-1-1-1");
    EXPECT_EQ(Exact(invalid.FormatTime()), u"Invalid DateTime");

    // A null value formats to nothing, but ToString's 0.0 rule comes first.
    LDateTime nullValue(5.0);
    nullValue.SetStatus(COleDateTime::null);
    EXPECT_EQ(Exact(nullValue.ToString()), u"");
    EXPECT_EQ(Exact(nullValue.FormatDate()), u"");
    EXPECT_EQ(Exact(LDateTime().ToString()), u"");
    EXPECT_EQ(Exact(LDateTime().FormatDate()), u"1899-12-30");
}

}  // namespace
