// The date value's calendar: day counts cross-checked against the standard
// library's calendar, the validity round trip, rounding to the second,
// negative day counts and the range ends.
#include "lib/base/time/LDateTime.h"
#include "tests/support/wide_text.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using testsupport::Exact;

// Texts as UTF-8, for comparing with narrow literals and for messages.
using testsupport::Utf8;

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days{1899y / December / 30};

TEST(LDateTimeCalendarTest, EveryDayMatchesTheStandardCalendar)
{
    const sys_days first = sys_days{year{100} / January / 1};
    const sys_days last = sys_days{year{9999} / December / 31};
    int failures = 0;
    for (sys_days day = first; day <= last && failures < 10; day += days{1}) {
        const year_month_day ymd{day};
        const int y = static_cast<int>(ymd.year());
        const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
        const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
        const LDateTime value(y, m, d, 0, 0, 0);
        const double expected = static_cast<double>((day - kDayZero).count());
        if (value.GetStatus() != COleDateTime::valid || value.m_dt != expected || value.GetYear() != y ||
            value.GetMonth() != m || value.GetDay() != d) {
            ADD_FAILURE() << y << "-" << m << "-" << d << ": day count " << value.m_dt << ", expected " << expected
                          << ", fields " << value.GetYear() << "-" << value.GetMonth() << "-" << value.GetDay();
            ++failures;
        }
    }
}

TEST(LDateTimeCalendarTest, KnownDayCounts)
{
    struct Case {
        int year, month, day;
        double dayCount;
    };
    const Case cases[] = {
        {2016, 1, 28, 42397},
        {2006, 11, 1, 39022},
        {1900, 1, 1, 2},
        {1899, 12, 30, 0},
        {1899, 12, 29, -1},
        {100, 1, 1, -657434},
        {9999, 12, 31, 2958465},
        {2005, 1, 1, 38353},
    };
    for (const Case& c : cases) {
        const LDateTime value(c.year, c.month, c.day, 0, 0, 0);
        EXPECT_EQ(value.m_dt, c.dayCount) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(value.GetStatus(), COleDateTime::valid) << c.year << "-" << c.month << "-" << c.day;
    }
}

// Invalid fields: a conversion that fails leaves the day count at 0.0 (so the
// text is empty); a date that rolls over stores the rolled day count (so the
// text is "Invalid DateTime").
TEST(LDateTimeCalendarTest, ValidityRoundTrip)
{
    struct Case {
        int year, month, day, hour, minute, second;
        bool valid;
        double dayCount;
        const char* text;
    };
    const Case cases[] = {
        {2000, 2, 29, 0, 0, 0, true, 36585, "2000-02-29 00:00:00"},
        {2016, 2, 29, 23, 59, 59, true, 42429 + 86399.0 / 86400, "2016-02-29 23:59:59"},
        {1900, 2, 29, 0, 0, 0, false, 61, "Invalid DateTime"},     // rolled to 1900-03-01
        {2100, 2, 29, 0, 0, 0, false, 73110, "Invalid DateTime"},  // rolled to 2100-03-01
        {2016, 2, 30, 0, 0, 0, false, 42430, "Invalid DateTime"},  // rolled to 2016-03-01
        {2016, 3, 0, 0, 0, 0, false, 42429, "Invalid DateTime"},   // day 0: 2016-02-29
        {2016, 1, 32, 0, 0, 0, false, 0, ""},
        {2016, 0, 1, 0, 0, 0, false, 0, ""},
        {2016, 13, 1, 0, 0, 0, false, 0, ""},
        {2016, 1, 1, 24, 0, 0, false, 0, ""},
        {2016, 1, 1, 0, 60, 0, false, 0, ""},
        {2016, 1, 1, 0, 0, 60, false, 0, ""},
        {99, 12, 31, 0, 0, 0, false, 0, ""},
        {10000, 1, 1, 0, 0, 0, false, 0, ""},
        {-1, 1, 1, 0, 0, 0, false, 0, ""},
        {2016, -1, 1, 0, 0, 0, false, 0, ""},
        {2016, 1, -1, 0, 0, 0, false, 0, ""},
        {2016, 1, 1, -1, 0, 0, false, 0, ""},
        {67552, 1, 28, 0, 0, 0, false, 0, ""},  // 67552 & 0xFFFF is 2016
        {2016, 65537, 1, 0, 0, 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        LDateTime value(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const std::string label = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) +
                                  " " + std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                                  std::to_string(c.second);
        EXPECT_EQ(value.GetStatus() == COleDateTime::valid, c.valid) << label;
        EXPECT_DOUBLE_EQ(value.m_dt, c.dayCount) << label;
        EXPECT_EQ(Utf8(value.ToString()), c.text) << label;
        if (!c.valid) {
            EXPECT_EQ(value.GetYear(), -1) << label;
            EXPECT_EQ(value.GetSecond(), -1) << label;
        }
        // SetDateTime reports the same outcome and leaves the day count of a
        // failed conversion as it was.
        value.m_dt = 7.5;
        EXPECT_EQ(value.SetDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.valid ? 0 : 1) << label;
        if (std::string(c.text).empty()) {
            EXPECT_EQ(value.m_dt, 7.5) << label;
        }
    }
}

// Every second of a day survives to the fields and to text: the stored
// fraction of 08:09:10 lies just below the exact second, so truncation would
// show at once. The day before 1899-12-30 has a negative day count.
TEST(LDateTimeCalendarTest, EverySecondOfADaySurvives)
{
    struct Day {
        int year, month, day;
    };
    for (const Day d : {Day{2016, 1, 28}, Day{1899, 12, 29}, Day{9999, 12, 31}}) {
        int failures = 0;
        for (int second = 0; second < 86400 && failures < 10; ++second) {
            const int h = second / 3600;
            const int m = second / 60 % 60;
            const int s = second % 60;
            const LDateTime value(d.year, d.month, d.day, h, m, s);
            char expected[32];
            snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, h, m, s);
            if (value.GetStatus() != COleDateTime::valid || value.GetHour() != h || value.GetMinute() != m ||
                value.GetSecond() != s || value.GetDay() != d.day || Utf8(value.ToString()) != expected) {
                ADD_FAILURE() << expected << " gave " << Utf8(value.ToString());
                ++failures;
            }
        }
    }
}

TEST(LDateTimeCalendarTest, NegativeAndBoundaryDayCounts)
{
    struct Case {
        double dayCount;
        const char* text;
    };
    const Case cases[] = {
        {0.0, ""},
        {0.5, "1899-12-30 12:00:00"},
        {-0.5, "1899-12-30 12:00:00"},
        {-1.25, "1899-12-29 06:00:00"},
        {-1.75, "1899-12-29 18:00:00"},
        {-1.0, "1899-12-29 00:00:00"},
        // Years below 1000 have no padding under %Y.
        {-657434.0, "100-01-01 00:00:00"},
        {-657434.99998, "100-01-01 23:59:58"},
        {-657435.0, "Invalid DateTime"},
        {2958465.0 + 86399.0 / 86400, "9999-12-31 23:59:59"},
        {2958465.999999, "Invalid DateTime"},  // rounds up to the year 10000
        {2958466.0, "Invalid DateTime"},
        {std::numeric_limits<double>::quiet_NaN(), "Invalid DateTime"},
        {std::numeric_limits<double>::infinity(), "Invalid DateTime"},
        {42397 + 29350.0 / 86400, "2016-01-28 08:09:10"},
        {42397 + 29349.6 / 86400, "2016-01-28 08:09:10"},  // half a second or more rounds up
        {42397 + 86399.6 / 86400, "2016-01-29 00:00:00"},  // and carries into the next day
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(LDateTime(c.dayCount).ToString()), c.text) << c.dayCount;

    const LDateTime negative(-1.25);
    EXPECT_EQ(negative.DatePart().m_dt, -1.0);
    EXPECT_EQ(negative.TimePart().m_dt, -0.25);
    EXPECT_EQ(negative.GetDays(), -1);
    EXPECT_EQ(LDateTime(2.75).GetDays(), 2);
    EXPECT_EQ(LDateTime(1e300).GetDays(), INT_MIN);
    EXPECT_EQ(LDateTime(std::nan("")).GetDays(), INT_MIN);
    EXPECT_EQ(LDateTime(-2147483648.5).GetDays(), INT_MIN);
    EXPECT_EQ(LDateTime(2147483647.5).GetDays(), INT_MAX);
}

TEST(LDateTimeCalendarTest, FieldsFromStructures)
{
    // The day of the week and the milliseconds are ignored; the fields are
    // checked as SetDateTime checks them.
    SYSTEMTIME fields{2016, 1, 6, 28, 8, 9, 10, 999};
    const LDateTime value(fields);
    EXPECT_EQ(value.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(Exact(value.ToString()), u"2016-01-28 08:09:10");

    SYSTEMTIME rolled{2016, 2, 0, 30, 0, 0, 0, 0};
    EXPECT_EQ(LDateTime(rolled).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(Exact(LDateTime(rolled).ToString()), u"Invalid DateTime");

    SYSTEMTIME back{};
    EXPECT_TRUE(value.GetAsSystemTime(back));
    EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
    EXPECT_EQ(back.wMilliseconds, 0);
}

}  // namespace
