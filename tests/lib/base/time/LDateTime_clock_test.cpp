// The date value against the clock and the time zone: Now, Today, TimeOfDay,
// moments and file times to local time, the friendly texts, the minute stamp
// and the Unix time.
#include "lib/base/time/LDateTime.h"
#include "tests/support/wide_text.h"
#include "tests/lib/base/time/ldatetime_test_clock.h"
#include "tests/support/exact_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <random>
#include <string>

namespace {

using testsupport::Exact;

// Texts as UTF-8, for comparing with narrow literals and for messages.
using testsupport::Utf8;

// 2016-01-28 08:09:10 in UTC+8.
constexpr time_t kMoment = 1453939750;

using LDateTimeClockTest = PinnedClockTest;

TEST_F(LDateTimeClockTest, NowTodayAndTimeOfDay)
{
    SetNow(kMoment);
    EXPECT_EQ(Exact(LDateTime::Now().ToString()), u"2016-01-28 08:09:10");
    EXPECT_EQ(LDateTime::Now().GetStatus(), COleDateTime::valid);
    EXPECT_EQ(LDateTime::Today().m_dt, 42397.0);
    EXPECT_EQ(Exact(LDateTime::Today().ToString()), u"2016-01-28 00:00:00");
    EXPECT_EQ(LDateTime::TimeOfDay().m_dt, LDateTime::Now().m_dt - 42397.0);
    EXPECT_EQ(Exact(LDateTime::TimeOfDay().FormatTime()), u"08:09:10");

    Zone(kUtc);
    EXPECT_EQ(Exact(LDateTime::Now().ToString()), u"2016-01-28 00:09:10");
    Zone(kEastern);
    EXPECT_EQ(Exact(LDateTime::Now().ToString()), u"2016-01-27 19:09:10");

    // A moment the local-time conversion refuses leaves 0.0, invalid; Today
    // and TimeOfDay are still valid.
    SetNow(-1);
    EXPECT_EQ(LDateTime::Now().GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(LDateTime::Now().m_dt, 0.0);
    EXPECT_EQ(LDateTime::Today().GetStatus(), COleDateTime::valid);
}

TEST_F(LDateTimeClockTest, MomentsAndFileTimes)
{
    EXPECT_EQ(Exact(LDateTime(time_t{0}).ToString()), u"1970-01-01 08:00:00");
    EXPECT_EQ(Exact(LDateTime(static_cast<long long>(kMoment)).ToString()), u"2016-01-28 08:09:10");
    EXPECT_EQ(LDateTime(time_t{-1}).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(LDateTime(time_t{-1}).m_dt, 0.0);
    // 3000-12-31 23:59:59 UTC is the last moment converted.
    EXPECT_EQ(Exact(LDateTime(time_t{32535215999}).ToString()), u"3001-01-01 07:59:59");
    EXPECT_EQ(LDateTime(time_t{32535216000}).GetStatus(), COleDateTime::invalid);

    // File times: 100-ns ticks since 1601-01-01 UTC, moved to local time.
    const auto fileTime = [](long long ticks) {
        return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
    };
    const long long unixEpochTicks = 116444736000000000LL;
    EXPECT_EQ(Exact(LDateTime(fileTime(unixEpochTicks + kMoment * 10000000LL + 9999999)).ToString()),
              u"2016-01-28 08:09:10");
    EXPECT_EQ(Exact(LDateTime(fileTime(0)).ToString()), u"1601-01-01 08:00:00");
    Zone(kUtc);
    EXPECT_EQ(Exact(LDateTime(fileTime(unixEpochTicks + kMoment * 10000000LL)).ToString()), u"2016-01-28 00:09:10");
    // Steps that fail: the local offset overflows the ticks, the year leaves
    // the day-count range.
    EXPECT_EQ(LDateTime(fileTime(static_cast<long long>(0x8000000000000000ULL))).GetStatus(), COleDateTime::invalid);
    const long long year12000 = 3'476'000'000'000'000'000LL;
    EXPECT_EQ(LDateTime(fileTime(year12000)).GetStatus(), COleDateTime::invalid);
}

TEST_F(LDateTimeClockTest, FriendlyTexts)
{
    SetChinaTime(2016, 1, 28, 14, 5, 0);
    struct Case {
        LDateTime value;
        const char16_t* text;
    };
    // The period words as UTF-16 units, each followed by one blank.
    const Case cases[] = {
        {LDateTime(2016, 1, 28, 0, 0, 0), u"\u51CC\u6668 00:00"},
        {LDateTime(2016, 1, 28, 5, 59, 59), u"\u51CC\u6668 05:59"},
        {LDateTime(2016, 1, 28, 6, 0, 0), u"\u65E9\u4E0A 06:00"},
        {LDateTime(2016, 1, 28, 7, 59, 0), u"\u65E9\u4E0A 07:59"},
        {LDateTime(2016, 1, 28, 8, 0, 0), u"\u4E0A\u5348 08:00"},
        {LDateTime(2016, 1, 28, 11, 59, 0), u"\u4E0A\u5348 11:59"},
        {LDateTime(2016, 1, 28, 12, 0, 0), u"\u4E2D\u5348 12:00"},
        {LDateTime(2016, 1, 28, 12, 59, 0), u"\u4E2D\u5348 12:59"},
        {LDateTime(2016, 1, 28, 13, 0, 0), u"\u4E0B\u5348 13:00"},
        {LDateTime(2016, 1, 28, 14, 5, 0), u"\u4E0B\u5348 14:05"},
        {LDateTime(2016, 1, 28, 17, 59, 0), u"\u4E0B\u5348 17:59"},
        {LDateTime(2016, 1, 28, 18, 0, 0), u"\u665A\u4E0A 18:00"},
        {LDateTime(2016, 1, 28, 23, 59, 0), u"\u665A\u4E0A 23:59"},
        {LDateTime(2016, 1, 27, 7, 30, 0), u"\u6628\u5929 07:30"},
        {LDateTime(2016, 1, 27, 0, 0, 0), u"\u6628\u5929 00:00"},
        {LDateTime(2016, 1, 26, 23, 59, 0), u"2016-01-26"},
        {LDateTime(2016, 1, 29, 8, 0, 0), u"2016-01-29"},
        {LDateTime(0.0), u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exact(c.value.ToFriendlyText()), std::u16string(c.text)) << Utf8(c.value.ToString());

    // The same words as written in the source.
    EXPECT_EQ(Exact(LDateTime(2016, 1, 28, 14, 5, 0).ToFriendlyText()), u"下午 14:05");
    EXPECT_EQ(Exact(LDateTime(2016, 1, 27, 7, 30, 0).ToFriendlyText()), u"昨天 07:30");

    // An invalid value whose day count is today's: no hour, so "凌晨 ".
    LDateTime invalid(42397.25);
    invalid.SetStatus(COleDateTime::invalid);
    EXPECT_EQ(Exact(invalid.ToFriendlyText()), u"\u51CC\u6668 Invalid DateTime");
    // An invalid value of another day.
    invalid.m_dt = 100.0;
    EXPECT_EQ(Exact(invalid.ToFriendlyText()), u"Invalid DateTime");

    // Midnight moves "today".
    SetChinaTime(2016, 1, 29, 0, 0, 0);
    EXPECT_EQ(Exact(LDateTime(2016, 1, 28, 14, 5, 0).ToFriendlyText()), u"\u6628\u5929 14:05");
}

TEST_F(LDateTimeClockTest, MinuteStamp)
{
    struct Case {
        int year, month, day, hour, minute, second;
        int stamp;
    };
    const Case cases[] = {
        {2006, 11, 1, 0, 0, 0, 0},
        {2006, 11, 1, 0, 0, 59, 0},
        {2006, 11, 1, 23, 59, 59, 1439},
        {2006, 11, 2, 1, 30, 0, 2138},
        {2016, 1, 28, 8, 9, 10, (42397 - 39022) * 2048 + 8 * 60 + 9},
        {2006, 10, 31, 23, 0, 0, 0 * 2048 + 23 * 60},  // less than a day back truncates to 0 days
        {2006, 10, 30, 12, 0, 0, -1 * 2048 + 12 * 60},
    };
    for (const Case& c : cases) {
        SetChinaTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(LDateTime::MinuteStamp(), c.stamp)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
    }
    // When now is not valid (day count 0.0), hour and minute count -1 each.
    SetNow(-1);
    EXPECT_EQ(LDateTime::MinuteStamp(), -39022 * 2048 - 61);
}

TEST_F(LDateTimeClockTest, UnixTimeReadsWallTimeAsChinaTime)
{
    struct Case {
        LDateTime value;
        long long seconds;
    };
    const Case cases[] = {
        {LDateTime(1970, 1, 1, 8, 0, 0), 0},
        {LDateTime(1970, 1, 1, 0, 0, 0), -28800},
        {LDateTime(2016, 1, 28, 0, 0, 0), 1453910400},
        {LDateTime(2016, 1, 28, 8, 9, 10), kMoment},
        {LDateTime(2038, 1, 19, 11, 14, 7), 2147483647},
        // All 64 bits are kept past 2038.
        {LDateTime(2038, 1, 19, 3, 14, 8), 2147454848},
        {LDateTime(9999, 12, 31, 23, 59, 59), 253402300799 - 28800},
        // Before 1601 the plain arithmetic still holds.
        {LDateTime(100, 1, 1, 0, 0, 0), -59011459200 - 28800},
        {LDateTime(-1.25), -2209161600 - 86400 + 6 * 3600 - 28800},
    };
    for (const char* zone : {kChina, kUtc, kEastern}) {
        Zone(zone);
        for (const Case& c : cases)
            EXPECT_EQ(c.value.ToUnixTime(), c.seconds) << zone << " " << Utf8(c.value.ToString());
    }
    EXPECT_EQ(LDateTime(std::nan("")).ToUnixTime(), 0);
}

TEST_F(LDateTimeClockTest, UnixTimeMatchesTimegmOfRandomFields)
{
    std::mt19937 random(20160128);
    std::uniform_int_distribution<int> years(100, 9999);
    std::uniform_int_distribution<int> months(1, 12);
    std::uniform_int_distribution<int> days(1, 28);
    std::uniform_int_distribution<int> seconds(0, 86399);
    for (const char* zone : {kUtc, kEastern}) {
        Zone(zone);
        for (int i = 0; i < 2000; ++i) {
            struct tm fields {};
            fields.tm_year = years(random) - 1900;
            fields.tm_mon = months(random) - 1;
            fields.tm_mday = days(random);
            const int second = seconds(random);
            fields.tm_hour = second / 3600;
            fields.tm_min = second / 60 % 60;
            fields.tm_sec = second % 60;
            const LDateTime value(
                fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
            ASSERT_EQ(value.ToUnixTime(), timegm(&fields) - 28800) << Utf8(value.ToString());
        }
    }
    // In UTC+8 the local time of a moment reads back as that moment.
    Zone(kChina);
    std::uniform_int_distribution<long long> moments(0, 32535215999);
    for (int i = 0; i < 2000; ++i) {
        const time_t moment = static_cast<time_t>(moments(random));
        ASSERT_EQ(LDateTime(moment).ToUnixTime(), moment);
    }
}

}  // namespace
