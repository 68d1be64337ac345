/*
 * Tests conversions between Unix seconds and local SYSTEMTIME fields, the replaceable clock behind
 * GetLocalTime and ole::CurrentUnixTime, and FileTimeToLocalFileTime. Each PinnedZoneTest case
 * sets its time zone through Zone before converting, so one test body can cover several zones; the
 * expected values show kChina at UTC+8 and kEastern at UTC-5 in winter and UTC-4 in summer.
 * Failing calls are checked against preset sentinels to show they leave their output alone. A last
 * test races clock replacement against reading threads.
 */
#include "platform/ole/LocalTime.h"
#include "tests/platform/ole/zone_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Prints the fields with the day of the week as w0 to w6 (w4 is Thursday), so that a wrong weekday
// shows in the failure text.
std::string Text(const SYSTEMTIME& t)
{
    char buffer[64];
    snprintf(buffer,
             sizeof buffer,
             "%04u-%02u-%02u %02u:%02u:%02u w%u",
             t.wYear,
             t.wMonth,
             t.wDay,
             t.wHour,
             t.wMinute,
             t.wSecond,
             t.wDayOfWeek);
    return buffer;
}

std::string LocalText(time_t moment)
{
    SYSTEMTIME t{};
    // A failed conversion becomes the word "fails", so the table can list refused moments as plain
    // expected text.
    return ole::LocalTimeFromUnix(moment, &t) ? Text(t) : "fails";
}

using LocalTimeTest = PinnedZoneTest;

TEST_F(LocalTimeTest, MomentsToLocalFields)
{
    const struct {
        const char* zone;
        time_t moment;
        const char* text;
    } cases[] = {
        {"UTC0", 0, "1970-01-01 00:00:00 w4"},
        {kChina, 0, "1970-01-01 08:00:00 w4"},
        {kChina, 1453910400, "2016-01-28 00:00:00 w4"},
        {kEastern, 1467374400, "2016-07-01 08:00:00 w5"},  // daylight saving: UTC-4
        {kEastern, 1453910400, "2016-01-27 11:00:00 w3"},  // standard time: UTC-5
        {"UTC0", 32535215999, "3000-12-31 23:59:59 w3"},
        {kChina, 32535215999, "3001-01-01 07:59:59 w4"},
        // The original runtime's range: nothing before 1970 or after 3000 (UTC).
        {"UTC0", -1, "fails"},
        {kChina, -1, "fails"},
        {"UTC0", 32535216000, "fails"},
    };
    for (const auto& c : cases) {
        // The zone must be set before the conversion in each case, since consecutive cases use
        // different zones.
        Zone(c.zone);
        EXPECT_EQ(c.text, LocalText(c.moment)) << c.zone << " " << c.moment;
    }
}

// Runs the conversion the other way: local fields to a Unix moment. The accepted range is the same
// as above, checked on the resulting UTC moment.
TEST_F(LocalTimeTest, LocalFieldsToMoments)
{
    const auto fields = [](int y, int m, int d, int hh, int mm, int ss) {
        SYSTEMTIME t{};
        t.wYear = WORD(y), t.wMonth = WORD(m), t.wDay = WORD(d), t.wHour = WORD(hh), t.wMinute = WORD(mm),
        t.wSecond = WORD(ss);
        return t;
    };
    const time_t kFails = -999;
    const struct {
        const char* zone;
        SYSTEMTIME fields;
        time_t moment;
    } cases[] = {
        {kChina, fields(2016, 1, 28, 0, 0, 0), 1453910400},
        {kChina, fields(1970, 1, 1, 8, 0, 0), 0},
        {"UTC0", fields(3000, 12, 31, 23, 59, 59), 32535215999},
        {kEastern, fields(2016, 7, 1, 8, 0, 0), 1467374400},
        {kEastern, fields(2016, 3, 13, 2, 30, 0), 1457854200},  // inside the spring-forward gap: 03:30 EDT
        {"UTC0", fields(1969, 12, 31, 23, 59, 59), kFails},     // -1 is a moment, but before the range
        {kChina, fields(1970, 1, 1, 7, 59, 59), kFails},
        {"UTC0", fields(3001, 1, 1, 0, 0, 0), kFails},
        {kChina, fields(2016, 2, 30, 0, 0, 0), kFails},
        {kChina, fields(2016, 1, 28, 24, 0, 0), kFails},
        {kChina, fields(2016, 13, 1, 0, 0, 0), kFails},
    };
    for (const auto& c : cases) {
        Zone(c.zone);
        // Preset to kFails, so a refused conversion must leave it untouched for the second check
        // to pass.
        time_t moment = kFails;
        EXPECT_EQ(c.moment != kFails, ole::UnixFromLocalTime(c.fields, &moment)) << c.zone << " " << Text(c.fields);
        EXPECT_EQ(c.moment, moment) << c.zone << " " << Text(c.fields);
    }
}

TEST_F(LocalTimeTest, TheInjectedClockDrivesGetLocalTime)
{
    Zone(kChina);
    time_t now = 1453910400;
    // The clock captures now by reference, so each later change to now is what the next
    // GetLocalTime sees.
    ole::SetClockForTesting([&now] { return now; });
    EXPECT_EQ(1453910400, ole::CurrentUnixTime());
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ("2016-01-28 00:00:00 w4", Text(t));
    // 86399 seconds later is the last second of the same local day, 23:59:59.
    now += 86399;
    GetLocalTime(&t);
    EXPECT_EQ("2016-01-28 23:59:59 w4", Text(t));

    // A clock outside the local-time range gives zero fields, never garbage.
    now = -5;
    // A non-zero year is planted first, so the check below proves the fields were cleared rather
    // than left as they were.
    t.wYear = 7;
    GetLocalTime(&t);
    EXPECT_EQ(0, t.wYear);

    // Passing nullptr returns to the real clock; reading it between two time() calls brackets the
    // value it must give.
    ole::SetClockForTesting(nullptr);
    const time_t before = time(nullptr);
    const time_t current = ole::CurrentUnixTime();
    EXPECT_GE(current, before);
    EXPECT_LE(current, time(nullptr));
}

// Joins the two 32-bit halves into one signed 100-nanosecond count, so that counts before 1601
// come out negative.
int64_t Ticks(const FILETIME& f) { return static_cast<int64_t>(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime); }

FILETIME FromTicks(int64_t ticks)
{
    const uint64_t bits = static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

TEST_F(LocalTimeTest, FileTimesMoveByTheOffsetOfTheirInstant)
{
    // One hour in 100-nanosecond ticks: 3600 × 10,000,000.
    constexpr int64_t kHour = 36'000'000'000;
    // The tick count from 1601-01-01 to 1970-01-01, used to turn Unix seconds into file-time
    // ticks.
    constexpr int64_t kUnixEpoch = 116444736000000000;
    constexpr int64_t kWinter2016 = kUnixEpoch + 1453910400LL * 10'000'000;  // 2016-01-27 16:00 UTC
    constexpr int64_t kSummer2016 = kUnixEpoch + 1467374400LL * 10'000'000;  // 2016-07-01 12:00 UTC
    // The output is preset to this value; a failing call must leave it there.
    const int64_t kFails = INT64_MIN;
    const struct {
        const char* zone;
        int64_t ticks;
        int64_t local;
    } cases[] = {
        {kChina, kWinter2016 + 1234, kWinter2016 + 1234 + 8 * kHour},
        {kEastern, kSummer2016, kSummer2016 - 4 * kHour},
        {kEastern, kWinter2016, kWinter2016 - 5 * kHour},
        {"UTC0", -1, -1},  // before 1601: a negative count, moved like any other
        {kChina, 0, 8 * kHour},
        {kChina, INT64_MAX - kHour, kFails},  // moved past the largest count
    };
    for (const auto& c : cases) {
        Zone(c.zone);
        const FILETIME in = FromTicks(c.ticks);
        FILETIME out = FromTicks(kFails);
        EXPECT_EQ(c.local != kFails, FileTimeToLocalFileTime(&in, &out) == TRUE) << c.zone << " " << c.ticks;
        EXPECT_EQ(c.local, Ticks(out)) << c.zone << " " << c.ticks;
    }
}

// The clock can be replaced while other threads read the time.
TEST(LocalTimeClockThreadTest, ReplacingTheClockWhileThreadsReadIt)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // Four readers spin until stop is set, counting each time value that is neither of the two
    // fixed clocks nor plausibly the real time (at least 10^9).
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const time_t now = ole::CurrentUnixTime();
                if (now != 1000 && now != 2000 && now < 1'000'000'000)
                    ++bad;
            }
        });
    for (int i = 0; i < 2000; ++i)
        ole::SetClockForTesting(
            [v = (i % 3 == 2) ? 0 : 1000 * (i % 3 + 1)]() -> time_t { return v == 0 ? time(nullptr) : v; });
    // The real clock is restored before the readers are stopped, and they are joined before bad is
    // read, so every reading is counted.
    ole::SetClockForTesting(nullptr);
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(0, bad.load());
}

}  // namespace
