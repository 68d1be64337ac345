#include "lib/core/threads/LCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(LCriticalSectionThreadTest, OtherThreadEntersOnlyAfterEveryLeave)
{
    LCriticalSection section;
    section.Enter();
    section.Enter();  // the owner enters again without blocking

    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.Enter();
        entered = true;
        section.Leave();
    });

    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered) << "entered while the owner held two entries";
    section.Leave();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered) << "entered while the owner still held one entry";
    section.Leave();
    other.join();
    EXPECT_TRUE(entered);
}

// Guards taken nested on one thread and raced across threads: a lock that is
// not recursive hangs, one that does not exclude loses increments (and shows
// as a data race under ThreadSanitizer).
TEST(LCriticalSectionThreadTest, NestedGuardsExcludeOtherThreads)
{
    LCriticalSection section;
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<LCriticalSection> outer(section);
                std::lock_guard<LCriticalSection> inner(section);
                const long seen = counter;
                counter = seen + 1;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, kThreads * kRounds);
}

}  // namespace
