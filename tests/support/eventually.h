// Waiting on a condition in a test: the machine may be loaded, so a test waits
// until what it expects has happened, with a generous limit, and never on a
// tight time window.
//
// Every wait of the tests goes through these two functions. They take the one
// default limit, kEventuallyLimit, which a loaded machine (ten times slower
// than usual) still meets. A wait passes a shorter limit only where the test
// must show that something does NOT happen within it, and says so where it
// does; a wait that must succeed fails its test when the limit passes.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::milliseconds kEventuallyLimit = std::chrono::seconds(60);

// Polls `condition` until it holds (true) or `limit` has passed (false).
// Between tries it runs `betweenTries` (a thread's message pump, an event
// queue's reader: whatever makes the condition come true on this thread) and
// then sleeps `period`. The condition is tried once more when the limit has
// passed, so what came at the last moment still counts.
template <class Condition, class BetweenTries>
bool EventuallyBetween(Condition condition, BetweenTries betweenTries,
                       std::chrono::milliseconds limit = kEventuallyLimit,
                       std::chrono::milliseconds period = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        betweenTries();
        if (period.count() > 0)
            std::this_thread::sleep_for(period);
    }
    return true;
}

// Polls `condition` every 10 ms until it holds (true) or `limit` has passed
// (false), for conditions that other threads or processes make true.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = kEventuallyLimit)
{
    return EventuallyBetween(
        condition, [] {}, limit, std::chrono::milliseconds(10));
}

}  // namespace testsupport
