/*
 * Tests the conversions among SYSTEMTIME fields, DATE (a double count of days from 1899-12-30) and
 * FILETIME (a signed count of 100-nanosecond ticks from 1601-01-01). Expected values come from the
 * std::chrono calendar or fixed tables, never from the code under test. The tests cover the struct
 * layout, every day from 0100 to 9999, every second of chosen days, the sign rule and rounding
 * when turning counts back into fields, the rolling or refusal of out-of-range fields, and file
 * times across their full span. Each failing conversion is expected to leave its output as preset.
 */
#include "platform/ole/OleDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace std::chrono;

// Day 0 of the DATE scale.
constexpr sys_days kOleEpoch = sys_days{1899y / 12 / 30};

SYSTEMTIME Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

// "YYYY-MM-DD HH:MM:SS.mmm wD" of the fields, for readable failures.
std::string Text(const SYSTEMTIME& t)
{
    char buffer[64];
    snprintf(buffer,
             sizeof buffer,
             "%04u-%02u-%02u %02u:%02u:%02u.%03u w%u",
             t.wYear,
             t.wMonth,
             t.wDay,
             t.wHour,
             t.wMinute,
             t.wSecond,
             t.wMilliseconds,
             t.wDayOfWeek);
    return buffer;
}

// Turns a DATE into readable fields, or the word "fails" when VariantTimeToSystemTime refuses it.
std::string Text(DATE date)
{
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(date, &t))
        return "fails";
    return Text(t);
}

// The asserts fix the Windows field order, with wDayOfWeek between wMonth and wDay, and the
// FILETIME halves with the high word second.
TEST(OleDateTest, StructLayoutKeepsDayOfWeekBetweenMonthAndDay)
{
    static_assert(sizeof(SYSTEMTIME) == 16);
    static_assert(offsetof(SYSTEMTIME, wMonth) == 2);
    static_assert(offsetof(SYSTEMTIME, wDayOfWeek) == 4);
    static_assert(offsetof(SYSTEMTIME, wDay) == 6);
    static_assert(offsetof(SYSTEMTIME, wMilliseconds) == 14);
    static_assert(sizeof(FILETIME) == 8 && offsetof(FILETIME, dwHighDateTime) == 4);
}

// Every day of the range against the standard library's calendar: the day
// count, the fields coming back and the day of the week. The time of day
// varies with the day, so that the sign rule below 0 is crossed as well.
TEST(OleDateTest, EveryDayOfTheRangeMatchesTheStandardCalendar)
{
    const sys_days first = sys_days{year{100} / 1 / 1};
    const sys_days last = sys_days{year{9999} / 12 / 31};
    int failures = 0;
    // About 3.65 million days are walked; the loop stops after five failures so a broken
    // conversion cannot flood the output.
    for (sys_days day = first; day <= last && failures < 5; day += days{1}) {
        const year_month_day ymd{day};
        const int64_t count = (day - kOleEpoch).count();
        // C++ % keeps the sign of a negative count, so 86400 is added before a second %. For
        // example, count -1 gives -7919, then 78481, which is 21:48:01.
        const int secondOfDay = static_cast<int>((count * 7919 % 86400 + 86400) % 86400);
        const SYSTEMTIME in = Fields(int(ymd.year()),
                                     unsigned(ymd.month()),
                                     unsigned(ymd.day()),
                                     secondOfDay / 3600,
                                     secondOfDay / 60 % 60,
                                     secondOfDay % 60);
        DATE date = 0;
        SYSTEMTIME out{};
        const double fraction = secondOfDay / 86400.0;
        // The same sign rule as DATE values: below zero the time fraction is subtracted from the
        // whole day count.
        const double expected = count >= 0 ? count + fraction : count - fraction;
        if (!SystemTimeToVariantTime(&in, &date) || date != expected || !VariantTimeToSystemTime(date, &out) ||
            out.wYear != in.wYear || out.wMonth != in.wMonth || out.wDay != in.wDay || out.wHour != in.wHour ||
            out.wMinute != in.wMinute || out.wSecond != in.wSecond || out.wMilliseconds != 0 ||
            out.wDayOfWeek != weekday{day}.c_encoding()) {
            ADD_FAILURE() << Text(in) << " -> " << date << " -> " << Text(out);
            ++failures;
        }
    }
}

TEST(OleDateTest, SpotDayCounts)
{
    const struct {
        int year, month, day;
        double count;
    } cases[] = {
        {2016, 1, 28, 42397},
        {2006, 11, 1, 39022},
        {1900, 1, 1, 2},
        {1899, 12, 30, 0},
        {1899, 12, 29, -1},
        {100, 1, 1, -657434},
        {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        const SYSTEMTIME t = Fields(c.year, c.month, c.day);
        // Preset to a nonzero value so that a conversion which wrote nothing would not match the
        // expected counts.
        DATE date = 12345;
        EXPECT_TRUE(SystemTimeToVariantTime(&t, &date)) << Text(t);
        EXPECT_EQ(c.count, date) << Text(t);
    }
}

// All 86400 seconds of a day come back unchanged: a truncating conversion
// would turn 08:09:10 (29349.9999996 s when stored) into 08:09:09.
TEST(OleDateTest, EverySecondOfADaySurvivesTheRoundTrip)
{
    const struct {
        int year, month, day;
    } days[] = {{2016, 1, 28}, {1899, 12, 29}, {1800, 6, 15}, {9999, 12, 31}};
    for (const auto& d : days) {
        int failures = 0;
        for (int s = 0; s < 86400 && failures < 5; ++s) {
            const SYSTEMTIME in = Fields(d.year, d.month, d.day, s / 3600, s / 60 % 60, s % 60);
            DATE date = 0;
            SYSTEMTIME out{};
            if (!SystemTimeToVariantTime(&in, &date) || !VariantTimeToSystemTime(date, &out) || out.wYear != in.wYear ||
                out.wMonth != in.wMonth || out.wDay != in.wDay || out.wHour != in.wHour || out.wMinute != in.wMinute ||
                out.wSecond != in.wSecond) {
                ADD_FAILURE() << Text(in) << " -> " << Text(out);
                ++failures;
            }
        }
    }
    DATE date = 0;
    const SYSTEMTIME t = Fields(2016, 1, 28, 8, 9, 10);
    ASSERT_TRUE(SystemTimeToVariantTime(&t, &date));
    // The fraction times 86400 lies just below 29350 seconds, so only rounding to the nearest
    // second brings 08:09:10 back.
    EXPECT_LT((date - std::trunc(date)) * 86400, 29350.0);  // the stored value really lies below 08:09:10
    EXPECT_EQ("2016-01-28 08:09:10.000 w4", Text(date));
}

// Turns counts back into fields: below zero the whole part toward zero gives the day and the
// absolute fraction gives the time, then the time is rounded to the nearest second.
TEST(OleDateTest, DayCountsToFields)
{
    const struct {
        double date;
        const char* text;
    } cases[] = {
        // Below 0: the whole part toward zero is the day, the absolute fraction the time.
        {-1.25, "1899-12-29 06:00:00.000 w5"},
        {-0.5, "1899-12-30 12:00:00.000 w6"},
        {0.5, "1899-12-30 12:00:00.000 w6"},
        {-0.75, "1899-12-30 18:00:00.000 w6"},
        {0.0, "1899-12-30 00:00:00.000 w6"},
        {-657434.0, "0100-01-01 00:00:00.000 w5"},
        {-657434.99999, "0100-01-01 23:59:59.000 w5"},
        {2958465.99999, "9999-12-31 23:59:59.000 w5"},
        // Rounding to the nearest second carries into the next day, month and year.
        {-1.999999, "1899-12-30 00:00:00.000 w6"},
        {42400.99999999, "2016-02-01 00:00:00.000 w1"},
        {42369 + 86399.6 / 86400, "2016-01-01 00:00:00.000 w5"},
        {42369 + 86399.4 / 86400, "2015-12-31 23:59:59.000 w4"},
        {42397 + 0.6 / 86400, "2016-01-28 00:00:01.000 w4"},
        {42397 + 0.4 / 86400, "2016-01-28 00:00:00.000 w4"},
        {-1 - 0.6 / 86400, "1899-12-29 00:00:01.000 w5"},
        // Outside the range, or rounding up into the year 10000.
        {2958465.999995, "fails"},
        {-657435.0, "fails"},
        {2958466.0, "fails"},
        {std::numeric_limits<double>::quiet_NaN(), "fails"},
        {std::numeric_limits<double>::infinity(), "fails"},
        {-std::numeric_limits<double>::infinity(), "fails"},
        {1e300, "fails"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Text(c.date)) << c.date;
}

// SystemTimeToVariantTime rolls day 0 back to the last day of the previous month, and days 29 to
// 31 past the end of a month forward into the next one. Day 32, month 0 or 13, hour 24, minute 60
// and second 60 are refused, as is any result before year 100 or after 9999.
TEST(OleDateTest, FieldsRollOrFail)
{
    const auto countOf = [](int y, int m, int d) { return double((sys_days{year{y} / m / d} - kOleEpoch).count()); };
    const double kUnchanged = -7777.0;
    const struct {
        SYSTEMTIME fields;
        double expected;  // kUnchanged: the conversion fails
    } cases[] = {
        {Fields(2001, 2, 29), countOf(2001, 3, 1)},
        {Fields(2016, 2, 30), countOf(2016, 3, 1)},
        {Fields(2016, 2, 31), countOf(2016, 3, 2)},
        {Fields(2016, 4, 31), countOf(2016, 5, 1)},
        {Fields(2016, 1, 0), countOf(2015, 12, 31)},
        {Fields(2016, 3, 0), countOf(2016, 2, 29)},
        {Fields(9999, 11, 31), countOf(9999, 12, 1)},
        {Fields(2016, 1, 28, 0, 0, 0, 999), 42397},  // milliseconds are ignored
        {Fields(2016, 12, 32), kUnchanged},
        {Fields(100, 1, 0), kUnchanged},  // rolls to 0099-12-31
        {Fields(2016, 0, 1), kUnchanged},
        {Fields(2016, 13, 1), kUnchanged},
        {Fields(2016, 1, 1, 24), kUnchanged},
        {Fields(2016, 1, 1, 0, 60), kUnchanged},
        {Fields(2016, 1, 1, 0, 0, 60), kUnchanged},
        {Fields(99, 12, 31), kUnchanged},
        {Fields(0, 1, 1), kUnchanged},
        {Fields(10000, 1, 1), kUnchanged},
        {Fields(65535, 65535, 65535, 65535, 65535, 65535), kUnchanged},
    };
    for (const auto& c : cases) {
        // Preset so a refused conversion is expected to leave kUnchanged in place.
        DATE date = kUnchanged;
        EXPECT_EQ(c.expected != kUnchanged, SystemTimeToVariantTime(&c.fields, &date) == TRUE) << Text(c.fields);
        EXPECT_EQ(c.expected, date) << Text(c.fields);
    }
    SYSTEMTIME withWeekday = Fields(2016, 1, 28);
    withWeekday.wDayOfWeek = 99;  // ignored on the way in
    DATE date = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&withWeekday, &date));
    EXPECT_EQ(42397, date);
    // A null pointer on either side makes the conversion return false.
    EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &date));
    EXPECT_FALSE(SystemTimeToVariantTime(&withWeekday, nullptr));
    EXPECT_FALSE(VariantTimeToSystemTime(1.0, nullptr));
}

int64_t Ticks(const FILETIME& f) { return static_cast<int64_t>(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime); }

FILETIME FromTicks(int64_t ticks)
{
    const uint64_t bits = static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

// Unlike DATE, file times keep milliseconds, and FileTimeToSystemTime fills wDayOfWeek. The
// expected weekday is therefore taken from the chrono calendar before the fields are compared as
// text.
TEST(OleDateTest, FileTimesAreTicksSince1601)
{
    // Expected tick counts from Python's datetime (microseconds x 10).
    const struct {
        SYSTEMTIME fields;
        int64_t ticks;
    } cases[] = {
        {Fields(1601, 1, 1), 0},
        {Fields(1970, 1, 1), 116444736000000000},
        {Fields(2016, 1, 28, 8, 9, 10, 123), 130984421501230000},
        {Fields(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000},
        {Fields(1600, 12, 31, 23, 59, 59), -10000000},  // before 1601: a negative count
    };
    for (const auto& c : cases) {
        FILETIME f{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.fields, &f)) << Text(c.fields);
        EXPECT_EQ(c.ticks, Ticks(f)) << Text(c.fields);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
        SYSTEMTIME expected = c.fields;
        expected.wDayOfWeek =
            static_cast<WORD>(weekday{sys_days{year{c.fields.wYear} / c.fields.wMonth / c.fields.wDay}}.c_encoding());
        EXPECT_EQ(Text(expected), Text(back));
    }

    // The largest signed count, checked against the standard calendar.
    const int64_t maxTicks = std::numeric_limits<int64_t>::max();
    // 864000000000 ticks make one day, so the quotient is the whole days from 1601 to the largest
    // count; the remainder is the 02:48:05.477 checked below.
    const year_month_day lastDay{sys_days{1601y / 1 / 1} + days{maxTicks / 864000000000}};
    SYSTEMTIME last{};
    const FILETIME maxTime = FromTicks(maxTicks);
    ASSERT_TRUE(FileTimeToSystemTime(&maxTime, &last));
    EXPECT_EQ(int(lastDay.year()), last.wYear);
    EXPECT_EQ(unsigned(lastDay.month()), last.wMonth);
    EXPECT_EQ(unsigned(lastDay.day()), last.wDay);
    EXPECT_EQ(2, last.wHour);
    EXPECT_EQ(48, last.wMinute);
    EXPECT_EQ(5, last.wSecond);
    EXPECT_EQ(477, last.wMilliseconds);

    // 0001-01-01 is the first day; a tick before it fails.
    const int64_t firstTicks = -int64_t((sys_days{1601y / 1 / 1} - sys_days{1y / 1 / 1}).count()) * 864000000000;
    SYSTEMTIME first{};
    const FILETIME firstTime = FromTicks(firstTicks);
    ASSERT_TRUE(FileTimeToSystemTime(&firstTime, &first));
    EXPECT_EQ("0001-01-01 00:00:00.000 w1", Text(first));
    const FILETIME beforeFirst = FromTicks(firstTicks - 1);
    EXPECT_FALSE(FileTimeToSystemTime(&beforeFirst, &first));
}

// No rolling here: 2016-02-30, which DATE rolls into March, is refused for file time, as are year
// 30828 and 1000 milliseconds.
TEST(OleDateTest, InvalidFieldsHaveNoFileTime)
{
    const SYSTEMTIME cases[] = {
        Fields(2016, 2, 30),
        Fields(2015, 2, 29),
        Fields(2016, 0, 1),
        Fields(2016, 13, 1),
        Fields(2016, 1, 0),
        Fields(2016, 1, 1, 24),
        Fields(2016, 1, 1, 0, 60),
        Fields(2016, 1, 1, 0, 0, 60),
        Fields(0, 1, 1),
        Fields(30828, 1, 1),
        Fields(2016, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& t : cases) {
        // Preset halves that must still be there after each refusal.
        FILETIME f{1, 2};
        EXPECT_FALSE(SystemTimeToFileTime(&t, &f)) << Text(t);
        EXPECT_EQ(1u, f.dwLowDateTime);
        EXPECT_EQ(2u, f.dwHighDateTime);
    }
}

}  // namespace
