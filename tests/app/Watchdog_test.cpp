#include "app/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

class FakeClock : public CMonotonicClock {
public:
    nanoseconds Now() const override { return m_now; }
    void Set(nanoseconds now) { m_now = now; }
    void Advance(nanoseconds span) { m_now += span; }

private:
    nanoseconds m_now{0};
};

// Base times: whole seconds, every kind of fraction just after and just
// before a second, large values far from the clock's start, and values
// before it (the monotonic start is arbitrary).
std::vector<nanoseconds> BaseTimes()
{
    std::vector<nanoseconds> bases;
    const int64_t wholes[] = {0, 1, 59, 86399, 86400, 1'000'000, 3'000'000'000LL, 1LL << 32, -1, -86400};
    const int64_t fractions[] = {0, 1, 1'000, 250'000'000, 499'999'999, 500'000'000, 500'000'001, 999'999'999};
    for (int64_t whole : wholes) {
        for (int64_t fraction : fractions) {
            bases.push_back(seconds(whole) + nanoseconds(fraction));
        }
    }
    // Near the top of the 64-bit nanosecond range.
    bases.push_back(nanoseconds(INT64_MAX) - seconds(60));
    return bases;
}

TEST(WatchdogTest, AgeIsTheWholeSecondDifferenceForEveryBaseTime)
{
    struct Case {
        nanoseconds after;
        int64_t age;
        bool expired;
    };
    // The age counts second boundaries crossed, so it depends on the base's
    // fraction only in between whole-second spans; whole spans give
    // exactly their seconds.
    const Case cases[] = {
        {seconds(0), 0, false},
        {seconds(1), 1, false},
        {seconds(2), 2, false},
        {seconds(3), 3, true},
        {seconds(10), 10, true},
    };
    for (nanoseconds base : BaseTimes()) {
        for (const Case& c : cases) {
            FakeClock clock;
            clock.Set(base);
            CWatchdog watchdog(clock);
            clock.Advance(c.after);
            EXPECT_EQ(watchdog.AgeSeconds(), c.age) << "base " << base.count() << " after " << c.after.count();
            EXPECT_EQ(watchdog.IsExpired(), c.expired) << "base " << base.count() << " after " << c.after.count();
        }
    }
}

TEST(WatchdogTest, SpansBetweenWholeSecondsCountTheSecondsCrossed)
{
    struct Case {
        nanoseconds stamp;
        nanoseconds now;
        int64_t age;
    };
    const Case cases[] = {
        // 2.001 s after a stamp late in its second crosses three boundaries.
        {milliseconds(999), milliseconds(3000), 3},
        // 2.999 s after a stamp at a whole second crosses only two.
        {milliseconds(0), milliseconds(2999), 2},
        {milliseconds(500), milliseconds(2999), 2},
        {milliseconds(500), milliseconds(3000), 3},
        // Inside one second.
        {milliseconds(1), milliseconds(999), 0},
        // Across the clock's start.
        {milliseconds(-1), milliseconds(0), 1},
        {milliseconds(-1001), milliseconds(1999), 3},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        clock.Set(c.stamp);
        CWatchdog watchdog(clock);
        clock.Set(c.now);
        EXPECT_EQ(watchdog.AgeSeconds(), c.age) << c.stamp.count() << " -> " << c.now.count();
    }
}

// Ticks every 500 ms at every phase against a stamp at every fraction: the
// first tick that finds the watchdog expired comes more than 2 s and at most
// 3.5 s after the heartbeat.
TEST(WatchdogTest, SilentControllerEndsTheHostBetweenTwoAndThreeAndAHalfSeconds)
{
    for (nanoseconds base : BaseTimes()) {
        for (int phase = 0; phase < 500; phase += 7) {
            FakeClock clock;
            clock.Set(base);
            CWatchdog watchdog(clock);
            nanoseconds tick = base + milliseconds(phase);
            while (true) {
                clock.Set(tick);
                if (watchdog.IsExpired()) {
                    break;
                }
                tick += milliseconds(500);
                ASSERT_LT(tick - base, seconds(5));
            }
            const nanoseconds silence = tick - base;
            EXPECT_GT(silence, seconds(2)) << base.count() << " phase " << phase;
            EXPECT_LE(silence, milliseconds(3500)) << base.count() << " phase " << phase;
        }
    }
}

// Heartbeats one second apart, arriving up to 900 ms late, keep the host
// alive on every tick for a long run.
TEST(WatchdogTest, HeartbeatsASecondApartNeverExpire)
{
    const int64_t lateness[] = {0, 1, 100'000'000, 499'999'999, 900'000'000};
    for (nanoseconds base : BaseTimes()) {
        for (int64_t late : lateness) {
            FakeClock clock;
            clock.Set(base);
            CWatchdog watchdog(clock);
            // Beat k comes at base + k s, odd beats late, so the spans
            // alternate between 1 s + late and 1 s - late.
            int64_t beat = 1;
            auto beatTime = [&](int64_t k) { return base + seconds(k) + (k % 2 ? nanoseconds(late) : nanoseconds(0)); };
            for (nanoseconds tick = base; tick < base + seconds(30); tick += milliseconds(250)) {
                for (; beatTime(beat) <= tick; ++beat) {
                    clock.Set(beatTime(beat));
                    watchdog.Stamp();
                }
                clock.Set(tick);
                ASSERT_FALSE(watchdog.IsExpired())
                    << base.count() << " late " << late << " at " << (tick - base).count();
            }
        }
    }
}

TEST(WatchdogTest, StampStartsTheAgeAgain)
{
    FakeClock clock;
    clock.Set(seconds(100) + milliseconds(300));
    CWatchdog watchdog(clock);
    clock.Advance(seconds(5));
    ASSERT_TRUE(watchdog.IsExpired());
    watchdog.Stamp();
    EXPECT_EQ(watchdog.AgeSeconds(), 0);
    EXPECT_FALSE(watchdog.IsExpired());
}

TEST(WatchdogTest, SteadyClockIsFreshAtConstruction)
{
    CWatchdog watchdog;
    EXPECT_GE(watchdog.AgeSeconds(), 0);
    EXPECT_LE(watchdog.AgeSeconds(), 1);
    EXPECT_FALSE(watchdog.IsExpired());
    CSteadyClock clock;
    const nanoseconds first = clock.Now();
    EXPECT_LE(first, clock.Now());
}

}  // namespace
