// Waiting on a condition in a test: the machine may be loaded, so a test waits
// until what it expects has happened, with a generous limit, and never on a
// tight time window.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `condition` every 10 ms until it holds (true) or `limit` has passed
// (false).
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
