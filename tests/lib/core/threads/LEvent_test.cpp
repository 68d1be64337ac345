#include "lib/core/threads/LEvent.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(LEventTest, SignalledEventReleasesEveryLaterWaitUntilReset)
{
    LEvent event;
    EXPECT_EQ(event.Set(), TRUE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(event.Wait(), WAIT_OBJECT_0);
    EXPECT_EQ(event.Set(), TRUE);  // setting twice changes nothing
    EXPECT_EQ(event.Wait(), WAIT_OBJECT_0);
    EXPECT_EQ(event.Reset(), TRUE);
    EXPECT_EQ(event.Reset(), TRUE);
    EXPECT_EQ(event.WaiterCount(), 0);
}

// A fresh event, and one set and then reset, both hold a waiter until Set.
TEST(LEventThreadTest, UnsignalledEventBlocksUntilSet)
{
    for (const bool setAndReset : {false, true}) {
        SCOPED_TRACE(setAndReset ? "set and reset" : "fresh");
        LEvent event;
        if (setAndReset) {
            event.Set();
            event.Reset();
        }
        std::atomic<bool> released{false};
        std::thread waiter([&] {
            EXPECT_EQ(event.Wait(), WAIT_OBJECT_0);
            released = true;
        });
        ASSERT_TRUE(testsupport::Eventually([&] { return event.WaiterCount() == 1; }));
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(released);
        event.Set();
        waiter.join();
        EXPECT_TRUE(released);
        EXPECT_EQ(event.WaiterCount(), 0);
    }
}

// A flag-only event loses these wake-ups: the waiters wake after the Reset,
// find the flag clear and sleep on.
TEST(LEventThreadTest, OneSetReleasesEveryWaiterEvenWithImmediateReset)
{
    constexpr int kWaiters = 8;
    constexpr int kRounds = 25;
    LEvent event;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < kWaiters; ++i)
            waiters.emplace_back([&] {
                event.Wait();
                ++released;
            });
        ASSERT_TRUE(testsupport::Eventually([&] { return event.WaiterCount() == kWaiters; }));
        event.Set();
        event.Reset();
        const bool all = testsupport::Eventually([&] { return released == kWaiters; });
        const int count = released;
        if (!all)
            event.Set();  // free the rest so that they can be joined
        for (std::thread& waiter : waiters)
            waiter.join();
        ASSERT_TRUE(all) << count << " of " << kWaiters << " waiters released";
        event.Reset();
        EXPECT_EQ(event.WaiterCount(), 0);
    }
}

}  // namespace
