/*
 * Tests VarDateFromStr, which turns text into a DATE day count, against a table of accepted forms,
 * 12-hour suffixes, flags, rejected layouts, out-of-range fields and years below 100. Expected
 * values come from Count and Time, which work from the std::chrono calendar rather than from the
 * code under test. Every failing case expects the output to keep the kUnchanged value it was
 * preset to, so a parse that fails must not write through its pointer. Two further tests cover
 * null arguments and texts a million units long.
 */
#include "platform/ole/OleDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono;

// The day count of a date and time by the standard calendar.
double Count(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    // Days between the date and 1899-12-30 by the proleptic calendar; for example 2016-01-28 gives
    // 42397.
    const double days = double((sys_days{year{y} / m / d} - sys_days{1899y / 12 / 30}).count());
    const double fraction = (hh * 3600 + mm * 60 + ss) / 86400.0;
    // Below zero the time is subtracted, not added: 1899-12-29 06:00 is day -1 with fraction 0.25,
    // giving -1.25, which the table expects for that text.
    return days >= 0 ? days + fraction : days - fraction;
}

// Time of day alone, as a fraction of day 0; 08:09:10 is 29350 seconds, so 29350 / 86400.
double Time(int hh, int mm, int ss = 0) { return (hh * 3600 + mm * 60 + ss) / 86400.0; }

// Preset into the output before each call; no successful case in the table expects this value, so
// seeing it after a call means nothing was written.
constexpr double kUnchanged = -12345.0;

struct ParseCase {
    const char16_t* text;
    ULONG flags;
    HRESULT result;
    double date;  // kUnchanged when the parse fails
};

// Makes a text printable in failure messages: the copy stops at the first NUL, and every unit at
// or above 0x80 becomes '?'.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

TEST(VarDateFromStrTest, ParseTable)
{
    // The flag cases show that VAR_TIMEVALUEONLY keeps only the positive time part (0.25 for
    // 1899-12-29 06:00), that each flag yields 0.0 when its part is absent, and that setting both
    // flags is refused with E_INVALIDARG.
    const ParseCase cases[] = {
        // The three forms the date value writes, and their neighbours.
        {u"2016-01-28 08:09:10", 0, S_OK, Count(2016, 1, 28, 8, 9, 10)},
        {u"2016-01-28", 0, S_OK, Count(2016, 1, 28)},
        {u"08:09:10", 0, S_OK, Time(8, 9, 10)},
        {u"  2016-01-28  08:09:10  ", 0, S_OK, Count(2016, 1, 28, 8, 9, 10)},
        {u"\t2016-1-2\t8:9\r\n", 0, S_OK, Count(2016, 1, 2, 8, 9)},
        {u"2016/01/28 23:59:59", 0, S_OK, Count(2016, 1, 28, 23, 59, 59)},
        {u"2016.01.28", 0, S_OK, Count(2016, 1, 28)},
        {u"0100-01-01", 0, S_OK, Count(100, 1, 1)},
        {u"100-01-01", 0, S_OK, Count(100, 1, 1)},
        {u"9999-12-31 23:59:59", 0, S_OK, Count(9999, 12, 31, 23, 59, 59)},
        {u"1899-12-29 06:00", 0, S_OK, -1.25},
        {u"2000-02-29", 0, S_OK, Count(2000, 2, 29)},
        {u"0:00", 0, S_OK, 0.0},
        // 12-hour times.
        {u"2016-01-28 8:09 PM", 0, S_OK, Count(2016, 1, 28, 20, 9)},
        {u"8:09:10pm", 0, S_OK, Time(20, 9, 10)},
        {u"12:30 am", 0, S_OK, Time(0, 30)},
        {u"12:30 PM", 0, S_OK, Time(12, 30)},
        {u"1:00 Am", 0, S_OK, Time(1, 0)},
        // Flags.
        {u"2016-01-28 08:09:10", VAR_DATEVALUEONLY, S_OK, Count(2016, 1, 28)},
        {u"2016-01-28 08:09:10", VAR_TIMEVALUEONLY, S_OK, Time(8, 9, 10)},
        {u"1899-12-29 06:00", VAR_TIMEVALUEONLY, S_OK, 0.25},
        {u"08:09:10", VAR_DATEVALUEONLY, S_OK, 0.0},
        {u"2016-01-28", VAR_TIMEVALUEONLY, S_OK, 0.0},
        {u"2016-01-28 08:09:10", LOCALE_NOUSEROVERRIDE, S_OK, Count(2016, 1, 28, 8, 9, 10)},
        {u"2016-01-28", VAR_DATEVALUEONLY | VAR_TIMEVALUEONLY, E_INVALIDARG, kUnchanged},
        // No date at all: digit-only texts, no year, two-digit years, other orders and forms.
        {u"", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"   ", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"nonsense", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"20160128", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"12", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"01-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"16-01-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"28-01-2016", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"12016-01-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-001-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01/28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28T08:09:10", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28 08", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28 08:09:10:11", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28 08:09:10.5", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"08:09:10 2016-01-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28 2016-01-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28x", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"8:09 PX", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"8:09 AM PM", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"-2016-01-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"\uFF12016-01-28", 0, DISP_E_TYPEMISMATCH, kUnchanged},  // full-width digit
        // Fields out of range.
        {u"2016-13-01", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-00-01", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-02-30", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2015-02-29", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-00", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28 24:00", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28 23:60", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"2016-01-28 23:59:60", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"13:00 PM", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        {u"0:30 AM", 0, DISP_E_TYPEMISMATCH, kUnchanged},
        // Years below 100.
        {u"0099-12-31", 0, DISP_E_OVERFLOW, kUnchanged},
        {u"000-01-01", 0, DISP_E_OVERFLOW, kUnchanged},
    };
    for (const ParseCase& c : cases) {
        // Preset per case so that a failing call that leaves the output alone matches the expected
        // kUnchanged.
        DATE date = kUnchanged;
        // The locale argument is LOCALE_USER_DEFAULT throughout the table; the
        // LOCALE_NOUSEROVERRIDE case passes it as a flag and must give the same value as the
        // unflagged case.
        EXPECT_EQ(c.result, VarDateFromStr(c.text, LOCALE_USER_DEFAULT, c.flags, &date)) << Narrow(c.text);
        EXPECT_EQ(c.date, date) << Narrow(c.text);
    }
}

TEST(VarDateFromStrTest, NullArgumentsAreRefused)
{
    DATE date = kUnchanged;
    // Both a null text and a null output pointer are refused before any parsing, and the DATE is
    // still unchanged afterwards.
    EXPECT_EQ(E_INVALIDARG, VarDateFromStr(nullptr, LOCALE_USER_DEFAULT, 0, &date));
    EXPECT_EQ(E_INVALIDARG, VarDateFromStr(u"2016-01-28", LOCALE_USER_DEFAULT, 0, nullptr));
    EXPECT_EQ(kUnchanged, date);
}

// Long hostile texts are refused in one pass: a million digits, and a million
// blanks before a date.
TEST(VarDateFromStrTest, LongTextsAreScannedOnce)
{
    DATE date = kUnchanged;
    const std::u16string digits(1'000'000, u'7');
    // A million-digit year is refused like the five-digit one in the table. The test sets no
    // deadline, so a scan that revisits the text would show only as a slow run.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VarDateFromStr((digits + u"-01-01").c_str(), 0, 0, &date));
    // Here the million digits stand in the hour field after a valid date.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, VarDateFromStr((u"2016-01-28 " + digits + u":00").c_str(), 0, 0, &date));
    const std::u16string blanks(1'000'000, u' ');
    // Blanks are dropped on both sides however many there are, and the date in the middle still
    // parses to its day count. The locale argument here is 0 rather than LOCALE_USER_DEFAULT.
    EXPECT_EQ(S_OK, VarDateFromStr((blanks + u"2016-01-28" + blanks).c_str(), 0, 0, &date));
    EXPECT_EQ(Count(2016, 1, 28), date);
}

}  // namespace
