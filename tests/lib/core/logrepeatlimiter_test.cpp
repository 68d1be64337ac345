// The per-source limit of log entries, on a clock of its own.
#include "lib/core/LogRepeatLimiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = LogRepeatLimiter::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

// Entries of one source: the first `limit` of its second pass, the rest are
// counted and handed out with the first entry of a later second.
TEST(LogRepeatLimiterTest, OneSourceGetsLimitEntriesASecond)
{
    LogRepeatLimiter limiter(3);
    LogRepeatLimiter::LeftOut ended;
    struct Step {
        int ms;
        const char16_t* source;
        int kind;
        bool admitted;
        uint64_t leftOut;  // handed out before this entry
    };
    const Step steps[] = {
        {0, u"a", 0, true, 0},    {10, u"a", 0, true, 0},  {20, u"a", 0, true, 0},
        {30, u"a", 2, false, 0},  {40, u"b", 0, true, 0},  // b has a window of its own
        {999, u"a", 2, false, 0},                          // still a's first second
        {1000, u"a", 0, true, 2},                          // a new second: 2 left out
        {1001, u"a", 0, true, 0},  {1002, u"a", 0, true, 0}, {1003, u"a", 0, false, 0},
        {3000, u"a", 0, true, 1},  {3001, u"A", 0, true, 0},  // sources match exactly
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        EXPECT_EQ(limiter.Admit(step.source, step.kind, t0 + milliseconds(step.ms), &ended), step.admitted);
        EXPECT_EQ(ended.count, step.leftOut);
        if (step.leftOut > 0) {
            EXPECT_EQ(ended.source, step.source);
        }
    }
}

// A source that went quiet: its count is handed out by the sweep once its
// second has passed (and the sweep looks at most once a second); the last
// flush takes the windows still open.
TEST(LogRepeatLimiterTest, TheSweepHandsOutQuietSourcesOnce)
{
    LogRepeatLimiter limiter(1);
    LogRepeatLimiter::LeftOut ended;
    EXPECT_TRUE(limiter.TakeEnded(t0).empty());
    EXPECT_TRUE(limiter.Admit(u"quiet", 0, t0 + milliseconds(100), &ended));
    EXPECT_FALSE(limiter.Admit(u"quiet", 2, t0 + milliseconds(200), &ended));
    EXPECT_FALSE(limiter.Admit(u"quiet", 2, t0 + milliseconds(300), &ended));
    EXPECT_TRUE(limiter.Admit(u"open", 0, t0 + milliseconds(900), &ended));
    EXPECT_FALSE(limiter.Admit(u"open", 0, t0 + milliseconds(950), &ended));

    EXPECT_TRUE(limiter.TakeEnded(t0 + milliseconds(1050)).empty());  // swept less than a second ago
    const std::vector<LogRepeatLimiter::LeftOut> swept = limiter.TakeEnded(t0 + milliseconds(2000));
    ASSERT_EQ(swept.size(), 2u);  // both windows have ended by then
    for (const LogRepeatLimiter::LeftOut& left : swept) {
        EXPECT_EQ(left.count, left.source == u"quiet" ? 2u : 1u);
        EXPECT_EQ(left.kind, left.source == u"quiet" ? 2 : 0);
    }
    EXPECT_TRUE(limiter.TakeEnded(t0 + milliseconds(4000)).empty());  // handed out once

    EXPECT_TRUE(limiter.Admit(u"last", 0, t0 + milliseconds(5000), &ended));
    EXPECT_FALSE(limiter.Admit(u"last", 0, t0 + milliseconds(5001), &ended));
    const std::vector<LogRepeatLimiter::LeftOut> all = limiter.TakeEnded(t0 + milliseconds(5002), true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].source, u"last");
    EXPECT_EQ(all[0].count, 1u);
}

TEST(LogRepeatLimiterTest, ALimitOfZeroAdmitsEverything)
{
    LogRepeatLimiter limiter(0);
    LogRepeatLimiter::LeftOut ended;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(limiter.Admit(u"s", 0, t0, &ended));
    EXPECT_TRUE(limiter.TakeEnded(t0 + std::chrono::seconds(5), true).empty());
    limiter.SetLimit(2);
    EXPECT_TRUE(limiter.Admit(u"s", 0, t0, &ended));
    EXPECT_TRUE(limiter.Admit(u"s", 0, t0, &ended));
    EXPECT_FALSE(limiter.Admit(u"s", 0, t0, &ended));
}

}  // namespace
