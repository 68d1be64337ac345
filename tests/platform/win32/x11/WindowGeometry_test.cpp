/*
 * Tests the geometry of the X11-backed windows. MoveWindow sends WM_SIZE before it returns and
 * only once, even though the server's notice of the change comes later. A resize made by another
 * client arrives as a single WM_SIZE. Coordinate conversion holds for windows at negative
 * positions, and geometry calls on dead handles fail. A ForeignClient checks the server's view,
 * and PumpFor and PumpUntil run the message loop so that late server events get processed.
 */
#include "platform/win32/x11/WinUser.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

using wintest::Count;
using wintest::Log;
using wintest::MakeWindow;

namespace {

class WindowGeometryTest : public wintest::WindowFixture {};

// Starts at -1 everywhere, so a failed GetClientRect shows up as wrong numbers, and the EXPECT
// inside marks the failure where it happens.
RECT ClientOf(HWND hwnd)
{
    RECT rect{-1, -1, -1, -1};
    EXPECT_TRUE(GetClientRect(hwnd, &rect));
    return rect;
}

TEST_F(WindowGeometryTest, MoveWindowSizesSynchronouslyAndOnce)
{
    wintest::ForeignClient other;
    HWND hwnd = MakeWindow(WS_VISIBLE, 10, 10, 100, 50);
    ASSERT_NE(hwnd, 0u);
    struct Step {
        const char* what;
        int x, y, width, height;
        bool sized;
        bool mapped;
    };
    // A move without a size change sends no WM_SIZE. Sizing to 0 by 0 sends one and unmaps the
    // window, and sizing back sends one and maps it again.
    const Step steps[] = {
        {"resize", 10, 10, 200, 80, true, true},
        {"move only", 30, 40, 200, 80, false, true},
        {"the same again", 30, 40, 200, 80, false, true},
        {"to nothing", 30, 40, 0, 0, true, false},
        {"back from nothing", 30, 40, 60, 60, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Log().clear();
        ASSERT_TRUE(MoveWindow(hwnd, s.x, s.y, s.width, s.height, FALSE));
        // WM_SIZE came before MoveWindow returned ...
        ASSERT_EQ(Count(WM_SIZE, hwnd), s.sized ? 1u : 0u);
        if (s.sized) {
            EXPECT_EQ(wintest::Records(WM_SIZE, hwnd).front().lParam,
                      MAKELPARAM(static_cast<WORD>(s.width), static_cast<WORD>(s.height)));
        }
        // ... and the server's later notice of the same change adds nothing.
        wintest::PumpFor(60);
        EXPECT_EQ(Count(WM_SIZE, hwnd), s.sized ? 1u : 0u);
        EXPECT_EQ(ClientOf(hwnd).right, s.width);
        EXPECT_EQ(ClientOf(hwnd).bottom, s.height);
        EXPECT_TRUE(wintest::PumpUntil([&] { return other.Mapped(hwnd) == s.mapped; }));
    }
}

TEST_F(WindowGeometryTest, AResizeByAnotherClientArrivesAsOneSizeMessage)
{
    wintest::ForeignClient other;
    HWND hwnd = MakeWindow(WS_VISIBLE, 10, 10, 100, 50);
    Log().clear();
    other.MoveResize(hwnd, 10, 10, 150, 70);
    // Waits for the first WM_SIZE, then pumps on to show that no second one follows.
    ASSERT_TRUE(wintest::PumpUntil([&] { return Count(WM_SIZE, hwnd) == 1; }));
    wintest::PumpFor(60);
    EXPECT_EQ(Count(WM_SIZE, hwnd), 1u);
    EXPECT_EQ(wintest::Records(WM_SIZE, hwnd).front().lParam, MAKELPARAM(150, 70));
    EXPECT_EQ(ClientOf(hwnd).right, 150);
    EXPECT_EQ(ClientOf(hwnd).bottom, 70);
}

TEST_F(WindowGeometryTest, CoordinatesOfWindowsLeftOfAndAboveTheScreen)
{
    wintest::ForeignClient other;
    HWND foreign = other.CreateWindow(-200, 30, 300, 100, true);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 5, 50, 40, foreign);
    HWND own = MakeWindow(0, 40, -25, 20, 20);
    ASSERT_TRUE(child && own);
    struct Case {
        const char* what;
        HWND hwnd;
        POINT client;
        POINT screen;
        RECT windowRect;
    };
    // A screen point is the window origin plus the client point. The child sits at 10,5 inside the
    // foreign window at -200,30, so client 3,4 becomes -187,39. Our window at 40,-25 turns client
    // 1,1 into 41,-24.
    const Case cases[] = {
        {"a foreign window", foreign, {0, 0}, {-200, 30}, {-200, 30, 100, 130}},
        {"our child inside it", child, {3, 4}, {-187, 39}, {-190, 35, -140, 75}},
        {"our window above the screen", own, {1, 1}, {41, -24}, {40, -25, 60, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        POINT p = c.client;
        ASSERT_TRUE(ClientToScreen(c.hwnd, &p));
        EXPECT_EQ(p.x, c.screen.x);
        EXPECT_EQ(p.y, c.screen.y);
        // Converting back must give the original client point again.
        ASSERT_TRUE(ScreenToClient(c.hwnd, &p));
        EXPECT_EQ(p.x, c.client.x);
        EXPECT_EQ(p.y, c.client.y);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(c.hwnd, &r));
        EXPECT_EQ(r.left, c.windowRect.left);
        EXPECT_EQ(r.top, c.windowRect.top);
        EXPECT_EQ(r.right, c.windowRect.right);
        EXPECT_EQ(r.bottom, c.windowRect.bottom);
    }
    EXPECT_EQ(ClientOf(foreign).right, 300);
    EXPECT_EQ(ClientOf(foreign).bottom, 100);

    // Moving a foreign window is only a request to the server.
    EXPECT_TRUE(MoveWindow(foreign, -50, 0, 120, 90, TRUE));
    // The new size of 120 and left edge of -50 read back straight after the call.
    EXPECT_EQ(ClientOf(foreign).right, 120);
    POINT origin{0, 0};
    EXPECT_TRUE(ClientToScreen(foreign, &origin));
    EXPECT_EQ(origin.x, -50);
}

TEST_F(WindowGeometryTest, HandlesThatAreNoWindowsFail)
{
    const HWND dead = wintest::DeadWindowId();
    RECT rect{};
    POINT point{};
    SetLastError(0);
    EXPECT_FALSE(GetClientRect(dead, &rect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(ClientToScreen(dead, &point));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(MoveWindow(dead, 0, 0, 10, 10, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    // A live window with a null RECT pointer fails with ERROR_INVALID_PARAMETER, not with a handle
    // error.
    EXPECT_FALSE(GetClientRect(MakeWindow(0, 0, 0, 5, 5), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // IsWindow and IsWindowVisible report false for a dead id; no error code is checked for them.
    EXPECT_FALSE(IsWindow(dead));
    EXPECT_FALSE(IsWindowVisible(dead));
}

}  // namespace
