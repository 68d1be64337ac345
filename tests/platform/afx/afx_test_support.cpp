/*
 * Supplies shared test scaffolding. DisplayTest skips a test without an X display and empties the
 * thread's queue after it; PumpUntil dispatches this thread's messages between checks of a
 * condition; ScreenWatcher opens its own X connection to follow top-level X windows being mapped
 * and destroyed. Both waits go through testsupport::EventuallyBetween, given the condition, a
 * pumping step and a timeout.
 */
#include "afx_test_support.h"

#include "platform/win32/types/Ids.h"
#include "tests/support/eventually.h"
#include "tests/support/x11_display.h"

#include <X11/Xlib.h>

#include <chrono>

namespace afxtest {

bool HasDisplay() { return xtest::HasDisplay(); }

void DisplayTest::SetUp()
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display";
}

void DisplayTest::TearDown()
{
    MSG msg;
    // Leftover messages are removed without dispatch, so none reaches the next test.
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {}
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return testsupport::EventuallyBetween(
        done,
        [] {
            MSG msg;
            while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
                // TranslateMessage before dispatch, as in a normal message loop.
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        },
        std::chrono::milliseconds(timeoutMs));
}

ScreenWatcher::ScreenWatcher() : display_(xtest::OpenDisplay())
{
    auto* display = static_cast<Display*>(display_);
    if (display == nullptr)
        return;
    // SubstructureNotifyMask on the root reports map and destroy events of its children, which is
    // where top-level windows appear.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Makes the server apply the selection before the constructor returns, so events of windows
    // made later are not missed.
    XSync(display, False);
}

ScreenWatcher::~ScreenWatcher()
{
    if (display_ != nullptr)
        XCloseDisplay(static_cast<Display*>(display_));
}

bool ScreenWatcher::FollowUntilDestroyed(HWND window, bool* mapped, int timeoutMs)
{
    auto* display = static_cast<Display*>(display_);
    *mapped = false;
    if (display == nullptr)
        return false;
    bool destroyed = false;
    return testsupport::EventuallyBetween([&] { return destroyed; },
                                          [&] {
                                              XSync(display, False);
                                              // Stops draining as soon as the destroy event is
                                              // seen.
                                              while (!destroyed && XPending(display) > 0) {
                                                  XEvent event;
                                                  XNextEvent(display, &event);
                                                  // The HWND is compared directly with the X window id
                                                  // in the event.
                                                  if (event.type == MapNotify && event.xmap.window == window)
                                                      *mapped = true;
                                                  if (event.type == DestroyNotify &&
                                                      event.xdestroywindow.window == window)
                                                      destroyed = true;
                                              }
                                          },
                                          std::chrono::milliseconds(timeoutMs));
}

}  // namespace afxtest
