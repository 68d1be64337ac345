// Helpers for the framework's tests: the display check, pumping the calling
// thread's messages with a deadline, and a second X client that watches the
// screen's top-level windows being mapped and destroyed.
#pragma once

#include "platform/win32/x11/WinUser.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <functional>

namespace afxtest {

bool HasDisplay();

// Skips tests that need windows when no display can be opened; afterwards
// takes what the test left in the thread's queue.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Dispatches the calling thread's messages until done() holds or the time
// is up (testsupport::EventuallyBetween); returns done().
bool PumpUntil(const std::function<bool()>& done,
               int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()));

// Watches the root window from a connection of its own, as another program
// would: what it sees of a top-level window is what reaches the screen.
class ScreenWatcher {
public:
    ScreenWatcher();
    ~ScreenWatcher();
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;

    // Reads the events until the window's destruction is seen (false when
    // it is not seen in time); mapped tells whether it was ever mapped
    // before that.
    bool FollowUntilDestroyed(HWND window, bool* mapped,
                              int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()));

private:
    void* display_;
};

}  // namespace afxtest
