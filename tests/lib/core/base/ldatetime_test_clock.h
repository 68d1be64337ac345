// A fixture for tests at fixed instants: a pinned time zone (POSIX zone
// strings, no zone database needed) and a settable clock behind every "now".
// The previous zone and the real clock come back after each test.
#pragma once

#include "platform/ole/LocalTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

class PinnedClockTest : public ::testing::Test {
protected:
    static constexpr const char* kChina = "CST-8";
    static constexpr const char* kUtc = "UTC0";
    static constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

    void SetUp() override
    {
        const char* tz = getenv("TZ");
        m_hadZone = tz != nullptr;
        m_savedZone = tz != nullptr ? tz : "";
        Zone(kChina);
        ole::SetClockForTesting([this] { return m_now.load(); });
    }

    void TearDown() override
    {
        ole::SetClockForTesting(nullptr);
        if (m_hadZone)
            setenv("TZ", m_savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    static void Zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

    void SetNow(time_t moment) { m_now.store(moment); }

    // Sets the clock to a wall time in UTC+8 (the pinned zone).
    void SetChinaTime(int year, int month, int day, int hour, int minute, int second)
    {
        struct tm fields {};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        SetNow(timegm(&fields) - 8 * 3600);
    }

private:
    std::atomic<time_t> m_now{0};
    bool m_hadZone = false;
    std::string m_savedZone;
};
