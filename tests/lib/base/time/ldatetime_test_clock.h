// A fixture for tests at fixed instants: the zone pinned to UTC+8 and a
// settable clock behind every "now". The previous zone and the real clock
// come back after each test.
#pragma once

#include "platform/ole/LocalTime.h"
#include "tests/platform/ole/zone_test_support.h"
#include "tests/support/wall_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

class PinnedClockTest : public PinnedZoneTest {
protected:
    void SetUp() override
    {
        PinnedZoneTest::SetUp();
        Zone(kChina);
        ole::SetClockForTesting([this] { return m_now.load(); });
    }

    void SetNow(time_t moment) { m_now.store(moment); }

    // Sets the clock to a wall time in UTC+8 (the pinned zone).
    void SetChinaTime(int year, int month, int day, int hour, int minute, int second)
    {
        tm fields = testsupport::WallTime(year, month, day, hour, minute, second);
        SetNow(timegm(&fields) - 8 * 3600);
    }

private:
    std::atomic<time_t> m_now{0};
};
