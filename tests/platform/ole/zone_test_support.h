// A fixture for tests that pin the time zone with POSIX zone strings (no zone
// database needed). The previous zone and the real clock come back after
// each test.
#pragma once

#include "platform/ole/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

class PinnedZoneTest : public ::testing::Test {
protected:
    static constexpr const char* kChina = "CST-8";
    static constexpr const char* kUtc = "UTC0";
    static constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

    void SetUp() override
    {
        const char* tz = getenv("TZ");
        m_hadZone = tz != nullptr;
        m_savedZone = tz != nullptr ? tz : "";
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

private:
    bool m_hadZone = false;
    std::string m_savedZone;
};
