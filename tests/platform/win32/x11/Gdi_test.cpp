/*
 * Tests device contexts and painting of the X11 layer's windows. A CS_OWNDC window keeps one
 * device context across GetDC and ReleaseDC until the window is destroyed, while a common window
 * hands out a distinct context per GetDC, each released once. GetDeviceCaps is compared with
 * pixels per inch worked out from the screen's size in millimetres. The paint tests check that
 * WM_PAINT comes after messages already posted, that BeginPaint validates, that UpdateWindow
 * paints at once, and that empty or hidden windows get no paint.
 */
#include "platform/win32/x11/WinGdi.h"
#include "platform/win32/x11/WinUser.h"

#include "window_test_support.h"

#include <X11/Xlib.h>

#include <cmath>

using wintest::Count;
using wintest::Log;
using wintest::MakeWindow;
using wintest::Messages;

namespace {

class WindowGdiTest : public wintest::WindowFixture {};

TEST_F(WindowGdiTest, OwnDeviceContextsStayAndCommonOnesAreReleased)
{
    HWND own = MakeWindow(0, 0, 0, 20, 20, 0, CS_OWNDC);
    HWND common = MakeWindow(0, 0, 0, 20, 20);
    HDC first = GetDC(own);
    ASSERT_NE(first, nullptr);
    // A second GetDC on the own-DC window gives back the same handle.
    EXPECT_EQ(GetDC(own), first);
    EXPECT_EQ(ReleaseDC(own, first), 1);
    EXPECT_EQ(GetDC(own), first) << "released, but it stays the window's";

    HDC a = GetDC(common);
    HDC b = GetDC(common);
    ASSERT_TRUE(a && b);
    // Each GetDC on a common window gives its own context, so releasing one leaves the other to be
    // released.
    EXPECT_NE(a, b);
    EXPECT_EQ(ReleaseDC(common, a), 1);
    EXPECT_EQ(ReleaseDC(common, a), 0) << "a device context is released once";
    EXPECT_EQ(ReleaseDC(common, b), 1);
    EXPECT_EQ(ReleaseDC(common, reinterpret_cast<HDC>(0x1234)), 0) << "unknown values are not followed";

    // The own device context goes with its window; a stale one is refused.
    ASSERT_TRUE(DestroyWindow(own));
    EXPECT_EQ(ReleaseDC(own, first), 0);
    // A capability query on the destroyed window's context gives 0.
    EXPECT_EQ(GetDeviceCaps(first, LOGPIXELSX), 0);
    SetLastError(0);
    EXPECT_EQ(GetDC(own), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowGdiTest, PixelsPerInchComeFromTheScreensMillimetres)
{
    wintest::ForeignClient other;
    auto* display = static_cast<Display*>(other.display());
    int screen = DefaultScreen(display);
    // Pixels times 25.4 over millimetres, rounded: 1920 px over 508 mm gives 96; a screen that
    // reports 0 mm falls back to 96.
    auto expected = [](int pixels, int mm) { return mm > 0 ? static_cast<int>(std::lround(pixels * 25.4 / mm)) : 96; };
    HDC dc = GetDC(0);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), expected(DisplayWidth(display, screen), DisplayWidthMM(display, screen)));
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY),
              expected(DisplayHeight(display, screen), DisplayHeightMM(display, screen)));
    // An index the layer does not answer gives 0.
    EXPECT_EQ(GetDeviceCaps(dc, 12345), 0);
    EXPECT_EQ(ReleaseDC(0, dc), 1);
}

TEST_F(WindowGdiTest, PaintFollowsPostedMessagesAndBeginPaintValidates)
{
    // Windows of other tests may come and go over this one and expose it
    // again: the checks allow for further paints.
    HWND hwnd = MakeWindow(WS_VISIBLE, 700, 500, 40, 30);
    ASSERT_TRUE(wintest::PumpUntil([&] { return Count(WM_PAINT, hwnd) >= 1; })) << "the first exposure";
    // Lets further exposure paints come in before the log is cleared, so only the paints caused
    // below are counted.
    wintest::PumpFor(30);
    Log().clear();

    RECT area{5, 6, 15, 16};
    std::vector<RECT> painted;
    // The hook takes over WM_PAINT and records the update rectangle BeginPaint hands out each
    // time.
    wintest::SetHook([&](HWND w, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (message != WM_PAINT)
            return false;
        PAINTSTRUCT paint;
        EXPECT_NE(BeginPaint(w, &paint), nullptr);
        painted.push_back(paint.rcPaint);
        EndPaint(w, &paint);
        return true;
    });
    // The area is invalidated before WM_USER is posted, yet WM_USER is expected first: a paint is
    // only produced once no posted message waits.
    ASSERT_TRUE(InvalidateRect(hwnd, &area, FALSE));
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
    ASSERT_TRUE(wintest::PumpUntil([&] { return Count(WM_PAINT, hwnd) >= 1; }));
    wintest::PumpFor(30);
    std::vector<UINT> messages = Messages(hwnd);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], WM_USER);
    EXPECT_EQ(messages[1], WM_PAINT);
    ASSERT_FALSE(painted.empty());
    // The painted rectangle may be larger, from other exposures, but must cover the invalidated
    // one.
    EXPECT_LE(painted[0].left, 5);
    EXPECT_GE(painted[0].bottom, 16);
    // Fewer than five paints shows BeginPaint cleared the invalid area; otherwise each pump would
    // paint again.
    EXPECT_LT(painted.size(), 5u) << "BeginPaint validated the window";

    // UpdateWindow paints at once when something is invalid.
    Log().clear();
    painted.clear();
    InvalidateRect(hwnd, nullptr, TRUE);
    EXPECT_TRUE(UpdateWindow(hwnd));
    EXPECT_EQ(Messages(hwnd), std::vector<UINT>{WM_PAINT});
    ASSERT_EQ(painted.size(), 1u);
    // Invalidating with nullptr covers the whole client area, 40 px wide.
    EXPECT_EQ(painted[0].right, 40);
    Log().clear();
    EXPECT_TRUE(UpdateWindow(hwnd));
    EXPECT_TRUE(Log().empty()) << "nothing left to paint";
}

TEST_F(WindowGdiTest, EmptyAndHiddenWindowsAreNotPainted)
{
    HWND empty = MakeWindow(WS_VISIBLE, 0, 0, 0, 0);
    HWND hidden = MakeWindow(0, 0, 0, 30, 30);
    InvalidateRect(empty, nullptr, FALSE);
    InvalidateRect(hidden, nullptr, FALSE);
    // Both windows are invalid, but neither may paint: one has no area and the other is not shown,
    // until ShowWindow below.
    wintest::PumpFor(60);
    EXPECT_EQ(Count(WM_PAINT), 0u);
    ShowWindow(hidden, SW_SHOW);
    EXPECT_TRUE(wintest::PumpUntil([&] { return Count(WM_PAINT, hidden) >= 1; }));
}

}  // namespace
