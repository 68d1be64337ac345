// The per-source budget of log entries, on a clock of its own.
#include "lib/core/logging/LogRepeatLimiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = LogRepeatLimiter::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

// Two entries a second: a burst of 20 passes, then one entry each half
// second; the count of those left out comes with the first entry a second
// after the first of them.
TEST(LogRepeatLimiterTest, ABurstPassesThenTheBudgetRefillsAtTheLimit)
{
    LogRepeatLimiter limiter(2);
    LogRepeatLimiter::LeftOut ended;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(limiter.Admit(u"a", 0, t0, &ended)) << i;
    struct Step {
        int ms;
        const char16_t* source;
        int kind;
        bool admitted;
        uint64_t leftOut;  // handed out with this entry
    };
    const Step steps[] = {
        {0, u"a", 2, false, 0},
        {100, u"a", 2, false, 0},
        {500, u"a", 0, true, 0},  // a refilled entry; the first left out is 0.5 s old
        {600, u"a", 2, false, 0},
        {700, u"b", 0, true, 0},   // b has a budget of its own
        {1000, u"a", 0, true, 3},  // a second after the first left out: 3 of them
        {1100, u"a", 2, false, 0},
        {2100, u"a", 0, true, 1},
        {2101, u"A", 0, true, 0},  // sources match exactly
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        EXPECT_EQ(limiter.Admit(step.source, step.kind, t0 + milliseconds(step.ms), &ended), step.admitted);
        EXPECT_EQ(ended.count, step.leftOut);
        if (step.leftOut > 0) {
            EXPECT_EQ(ended.source, step.source);
            EXPECT_EQ(ended.kind, 2);
        }
    }
}

// A source that went quiet: its count is handed out by the sweep a second
// after the first entry left out (the sweep looks at most once a second),
// once; the last flush takes every count.
TEST(LogRepeatLimiterTest, TheSweepHandsOutQuietSourcesOnce)
{
    LogRepeatLimiter limiter(1);
    LogRepeatLimiter::LeftOut ended;
    EXPECT_TRUE(limiter.TakeEnded(t0).empty());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(limiter.Admit(u"quiet", 0, t0 + milliseconds(100), &ended));
    EXPECT_FALSE(limiter.Admit(u"quiet", 2, t0 + milliseconds(200), &ended));
    EXPECT_FALSE(limiter.Admit(u"quiet", 2, t0 + milliseconds(300), &ended));

    EXPECT_TRUE(limiter.TakeEnded(t0 + milliseconds(500)).empty());  // swept less than a second ago
    const std::vector<LogRepeatLimiter::LeftOut> swept = limiter.TakeEnded(t0 + milliseconds(1250));
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_EQ(swept[0].source, u"quiet");
    EXPECT_EQ(swept[0].count, 2u);
    EXPECT_EQ(swept[0].kind, 2);
    EXPECT_TRUE(limiter.TakeEnded(t0 + milliseconds(4000)).empty());  // handed out once

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(limiter.Admit(u"last", 0, t0 + milliseconds(5000), &ended));
    EXPECT_FALSE(limiter.Admit(u"last", 0, t0 + milliseconds(5001), &ended));
    const std::vector<LogRepeatLimiter::LeftOut> all = limiter.TakeEnded(t0 + milliseconds(5002), true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].source, u"last");
    EXPECT_EQ(all[0].count, 1u);
}

// 1000 bytes a second: a burst of 10000 bytes passes, then the source waits
// for the budget to come back above zero; the entry that overdraws it still
// passes. Sources and the entry count keep budgets of their own.
TEST(LogRepeatLimiterTest, BytesAreLimitedAsWellAsEntries)
{
    LogRepeatLimiter limiter(100, 1000);
    LogRepeatLimiter::LeftOut ended;
    for (int i = 0; i < 17; ++i)  // 16 x 600 = 9600, the 17th overdraws to -200
        ASSERT_TRUE(limiter.Admit(u"big", 0, t0, &ended, 600)) << i;
    struct Step {
        int ms;
        const char16_t* source;
        size_t bytes;
        bool admitted;
    };
    const Step steps[] = {
        {0, u"big", 1, false},
        {0, u"small", 600, true},    // a budget of its own
        {200, u"big", 1, false},     // back to 0, not above it
        {300, u"big", 50000, true},  // above zero: even a long entry passes, to -49900
        {5000, u"big", 1, false},    // -45200
        {70000, u"big", 600, true},  // refilled to the burst, not beyond: 9400 left
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        EXPECT_EQ(limiter.Admit(step.source, 0, t0 + milliseconds(step.ms), &ended, step.bytes), step.admitted);
    }
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(limiter.Admit(u"big", 0, t0 + milliseconds(70000), &ended, 600)) << i;
    EXPECT_FALSE(limiter.Admit(u"big", 0, t0 + milliseconds(70000), &ended, 1));
}

TEST(LogRepeatLimiterTest, ALimitOfZeroAdmitsEverything)
{
    LogRepeatLimiter limiter(0);
    LogRepeatLimiter::LeftOut ended;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(limiter.Admit(u"s", 0, t0, &ended));
    EXPECT_TRUE(limiter.TakeEnded(t0 + std::chrono::seconds(5), true).empty());
    limiter.SetLimit(1);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(limiter.Admit(u"s", 0, t0, &ended));
    EXPECT_FALSE(limiter.Admit(u"s", 0, t0, &ended));
}

}  // namespace
