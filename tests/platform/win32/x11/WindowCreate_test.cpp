/*
 * Tests CreateWindowExW, DestroyWindow, ShowWindow and the window longs of the X11-backed Win32
 * layer. Most tests run under WindowFixture with a display and compare the messages that the
 * recording class's procedure logs in wintest::Log. Some install a hook with wintest::SetHook to
 * watch messages or answer them, and a ForeignClient acts as a second X client to check what the
 * server holds. The no-display test runs in a peer process instead, because it changes DISPLAY,
 * and reads back one result line. Each hook is reset to nullptr before its window is destroyed, so
 * later cases see the plain procedure.
 */
#include "platform/win32/x11/WinUser.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using wintest::Count;
using wintest::Log;
using wintest::MakeWindow;
using wintest::Messages;

namespace {

// Without a display, creation fails with an error code and nothing else
// breaks: the thread's own queue still works.
int NoDisplayPeer(const std::vector<std::string>& args)
{
    // An empty argument list means no DISPLAY at all; otherwise args[0] names the display to try.
    if (args.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", args[0].c_str(), 1);
    }
    SetLastError(0);
    HWND hwnd =
        CreateWindowExW(0, wintest::RecordingClass(), u"", WS_VISIBLE, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
    // Saved right after creation, because the queue calls below may change the last error.
    DWORD error = GetLastError();
    MSG msg{};
    // Posting to window 0 queues a thread message. The whole chain is true only if that same
    // message, with wParam 2 and lParam 3, comes back out of PeekMessageW.
    bool queue = PostMessageW(0, WM_USER + 1, 2, 3) && PeekMessageW(&msg, 0, 0, 0, PM_REMOVE) &&
                 msg.message == WM_USER + 1 && msg.wParam == 2 && msg.lParam == 3;
    // Sends all four observations back to the test in one line; a null handle prints as 0, which
    // the expected line relies on.
    wintest::PeerSay("created " + std::to_string(hwnd) + " error " + std::to_string(error) + " queue " +
                     (queue ? "ok" : "broken") + " visible " + std::to_string(IsWindowVisible(hwnd)));
    return 0;
}
// Registers the peer under "no-display", so that wintest::Peer can start this binary again in that
// mode.
wintest::PeerMode noDisplay("no-display", NoDisplayPeer);

TEST(WindowCreateTest, WithoutADisplayCreationFailsWithAnErrorCode)
{
    // No DISPLAY at all, and a display no server answers for.
    for (std::string args : {"", ":7321"}) {
        SCOPED_TRACE(args);
        wintest::Peer peer("no-display", args);
        // Both cases expect the same line: creation gives 0 and ERROR_NOT_SUPPORTED, the thread
        // queue still works, and IsWindowVisible of 0 gives 0.
        std::string expected = "created 0 error " + std::to_string(ERROR_NOT_SUPPORTED) + " queue ok visible 0";
        EXPECT_EQ(peer.ReadLine(), expected);
        EXPECT_EQ(peer.Wait(), 0);
    }
}

class WindowCreateDisplayTest : public wintest::WindowFixture {};

TEST_F(WindowCreateDisplayTest, CreationErrors)
{
    HWND parent = MakeWindow(0, 0, 0, 50, 50);
    ASSERT_NE(parent, 0u);
    // Cleared after the parent is made, so that any record left over could only come from the
    // failing creations below.
    Log().clear();
    // An id that names no live window; the last two cases use it as a parent and as an owner.
    const HWND dead = wintest::DeadWindowId();
    struct Case {
        const char* what;
        LPCWSTR className;
        DWORD style;
        HWND parent;
        DWORD error;
    };
    const Case cases[] = {
        {"an unknown class", u"LNoSuchClass", 0, 0, ERROR_CANNOT_FIND_WND_CLASS},
        {"a child without a parent", wintest::RecordingClass(), WS_CHILD, 0, ERROR_TLW_WITH_WSCHILD},
        {"a child of a window that does not exist",
         wintest::RecordingClass(),
         WS_CHILD | WS_VISIBLE,
         dead,
         ERROR_INVALID_WINDOW_HANDLE},
        {"a window owned by a window that does not exist",
         wintest::RecordingClass(),
         WS_POPUP,
         dead,
         ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        // Each case must fail before any window procedure runs; the log check after the loop holds
        // that across all cases.
        EXPECT_EQ(CreateWindowExW(0, c.className, u"", c.style, 0, 0, 10, 10, c.parent, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(Log().empty()) << "no procedure ran";
}

TEST_F(WindowCreateDisplayTest, CreationMessagesArriveBeforeCreateReturns)
{
    HWND parent = MakeWindow(WS_VISIBLE, 0, 0, 100, 100);
    ASSERT_NE(parent, 0u);
    struct Case {
        const char* what;
        DWORD style;
        bool child;
        std::vector<UINT> messages;
    };
    // The hidden window gets no WM_NCPAINT. A visible one, whether top-level or child, gets its
    // first frame paint while it is being created.
    const Case cases[] = {
        {"hidden top-level", 0, false, {WM_NCCREATE, WM_CREATE, WM_SIZE}},
        {"visible top-level", WS_VISIBLE, false, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_NCPAINT}},
        {"visible child", WS_CHILD | WS_VISIBLE, true, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_NCPAINT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        int marker = 0;
        LPVOID seenParams = nullptr;
        RECT seenClient{-1, -1, -1, -1};
        // Reads the create parameter and the client size inside WM_CREATE, which shows both are
        // ready before CreateWindowExW returns. Returning false lets the recording procedure
        // handle the message as usual.
        wintest::SetHook([&](HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
            if (message == WM_CREATE) {
                seenParams = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams;
                GetClientRect(hwnd, &seenClient);
            }
            return false;
        });
        HWND hwnd = CreateWindowExW(
            0, wintest::RecordingClass(), u"", c.style, 5, 6, 70, 40, c.child ? parent : 0, nullptr, nullptr, &marker);
        ASSERT_NE(hwnd, 0u);
        EXPECT_EQ(Messages(hwnd), c.messages);
        EXPECT_EQ(seenParams, &marker);
        EXPECT_EQ(seenClient.right, 70);
        EXPECT_EQ(seenClient.bottom, 40);
        ASSERT_EQ(Count(WM_SIZE, hwnd), 1u);
        for (const auto& r : Log()) {
            if (r.message == WM_SIZE) {
                // WM_SIZE carries the width in the low word and the height in the high word, so 70
                // by 40 gives MAKELPARAM(70, 40).
                EXPECT_EQ(r.lParam, MAKELPARAM(70, 40));
            }
        }
        EXPECT_EQ(IsWindowVisible(hwnd), (c.style & WS_VISIBLE) != 0);
        // A top-level window created with parent 0 reports 0 from GetParent.
        EXPECT_EQ(GetParent(hwnd), c.child ? parent : 0u);
        wintest::SetHook(nullptr);
        EXPECT_TRUE(DestroyWindow(hwnd));
    }
}

TEST_F(WindowCreateDisplayTest, AProcedureCanRefuseTheCreation)
{
    struct Case {
        const char* what;
        UINT refused;
        LRESULT answer;
        std::vector<UINT> messages;
    };
    // Refusing at WM_NCCREATE skips WM_CREATE altogether. In both cases the half-made window still
    // gets WM_DESTROY and WM_NCDESTROY.
    const Case cases[] = {
        {"WM_NCCREATE gives FALSE", WM_NCCREATE, FALSE, {WM_NCCREATE, WM_DESTROY, WM_NCDESTROY}},
        {"WM_CREATE gives -1", WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        HWND seen = 0;
        // Returning true with *result set makes the hook's value the answer to the refused
        // message. seen keeps the handle, so that after the failure it can be checked as no longer
        // a window.
        wintest::SetHook([&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result) {
            seen = hwnd;
            if (message != c.refused)
                return false;
            *result = c.answer;
            return true;
        });
        // MakeWindow gives 0 when the procedure refuses the creation.
        EXPECT_EQ(MakeWindow(WS_VISIBLE, 0, 0, 10, 10), 0u);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_FALSE(IsWindow(seen));
        wintest::SetHook(nullptr);
    }
}

TEST_F(WindowCreateDisplayTest, AZeroSizeWindowReportsZeroAndIsKeptOffTheScreen)
{
    // The foreign client has its own connection, so it sees the window as the X server holds it,
    // not as this layer reports it.
    wintest::ForeignClient other;
    HWND hwnd = MakeWindow(WS_VISIBLE, 10, 10, 0, 0);
    ASSERT_NE(hwnd, 0u);
    RECT rect{};
    EXPECT_TRUE(GetClientRect(hwnd, &rect));
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    int width = 0, height = 0;
    // The server window is 1 by 1 and left unmapped, while the Win32 side reports a 0 by 0 client
    // area and still counts the window as visible.
    other.Geometry(hwnd, &width, &height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    EXPECT_FALSE(other.Mapped(hwnd));

    // The other client sees our requests once the server has handled them.
    ASSERT_TRUE(MoveWindow(hwnd, 10, 10, 40, 20, FALSE));
    EXPECT_TRUE(wintest::PumpUntil([&] { return other.Mapped(hwnd); }));
    // Making one side 0 unmaps the window again, and the client rect still reports the 0 height
    // that was asked for.
    ASSERT_TRUE(MoveWindow(hwnd, 10, 10, 40, 0, FALSE));
    EXPECT_TRUE(wintest::PumpUntil([&] { return !other.Mapped(hwnd); }));
    EXPECT_TRUE(GetClientRect(hwnd, &rect));
    EXPECT_EQ(rect.right, 40);
    EXPECT_EQ(rect.bottom, 0);
}

TEST_F(WindowCreateDisplayTest, OtherClientsSeeTheClassNameAndTitle)
{
    wintest::ForeignClient other;
    HWND hwnd =
        CreateWindowExW(0, wintest::RecordingClass(), u"标题 one", 0, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(other.ClassName(hwnd), "LTestRecording0");
    EXPECT_EQ(other.Title(hwnd), "\xE6\xA0\x87\xE9\xA2\x98 one");
    EXPECT_TRUE(SetWindowTextW(hwnd, u"two"));
    // The other client sees the new title only later, so it is polled while messages are pumped.
    EXPECT_TRUE(wintest::PumpUntil([&] { return other.Title(hwnd) == "two"; }));
    EXPECT_TRUE(DestroyWindow(hwnd));
    // Once the window is destroyed, its handle is refused with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(SetWindowTextW(hwnd, u"three"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowCreateDisplayTest, DestroyReachesParentsBeforeChildren)
{
    HWND top = MakeWindow(WS_VISIBLE, 0, 0, 100, 100);
    HWND a = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND b = MakeWindow(WS_CHILD, 50, 0, 50, 50, top);
    HWND aa = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
    // A popup given top as its parent argument is owned by top, and GetParent returns that owner.
    HWND owned = MakeWindow(WS_POPUP, 0, 0, 10, 10, top);
    ASSERT_TRUE(top && a && b && aa && owned);
    EXPECT_EQ(GetParent(owned), top);
    Log().clear();
    bool childAliveDuringParentDestroy = false;
    // Records whether the grandchild still exists when top gets WM_DESTROY, which shows the parent
    // is told before its children are torn down.
    wintest::SetHook([&](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (hwnd == top && message == WM_DESTROY)
            childAliveDuringParentDestroy = IsWindow(aa);
        return false;
    });
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_TRUE(childAliveDuringParentDestroy);

    // The index of the first log record of that message to that window, or -1 if it never arrived.
    auto position = [&](HWND hwnd, UINT message) {
        for (size_t i = 0; i < Log().size(); ++i) {
            if (Log()[i].hwnd == hwnd && Log()[i].message == message)
                return static_cast<int>(i);
        }
        return -1;
    };
    const std::pair<HWND, HWND> parentChild[] = {{top, a}, {top, b}, {a, aa}, {top, owned}};
    for (auto [parent, child] : parentChild) {
        ASSERT_GE(position(child, WM_DESTROY), 0);
        // WM_DESTROY reaches the parent first and WM_NCDESTROY reaches the child first; the owned
        // popup is ordered like a child.
        EXPECT_LT(position(parent, WM_DESTROY), position(child, WM_DESTROY));
        EXPECT_LT(position(child, WM_NCDESTROY), position(parent, WM_NCDESTROY));
    }
    // Each window, the hidden b included, gets exactly one of each message and is gone afterwards.
    for (HWND hwnd : {top, a, b, aa, owned}) {
        EXPECT_EQ(Count(WM_DESTROY, hwnd), 1u);
        EXPECT_EQ(Count(WM_NCDESTROY, hwnd), 1u);
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

TEST_F(WindowCreateDisplayTest, DestroyOfAHandleThatIsNotOursTouchesNothing)
{
    wintest::ForeignClient other;
    // A window made by another client, which this process must not destroy.
    HWND foreign = other.CreateWindow(0, 0, 20, 20, true);
    HWND own = MakeWindow(0, 0, 0, 10, 10);
    ASSERT_TRUE(DestroyWindow(own));
    // An own handle already destroyed, a foreign handle, a dead id and 0 all fail in the same way.
    for (HWND hwnd : {own, foreign, wintest::DeadWindowId(), HWND{0}}) {
        SetLastError(0);
        EXPECT_FALSE(DestroyWindow(hwnd));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
    EXPECT_TRUE(IsWindow(foreign));
    EXPECT_TRUE(other.Mapped(foreign));
}

TEST_F(WindowCreateDisplayTest, CloseDestroysThroughTheDefaultProcedure)
{
    HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 10, 10);
    // Posted rather than sent, so the pump delivers it; the default handling of WM_CLOSE then
    // destroys the window.
    ASSERT_TRUE(PostMessageW(hwnd, WM_CLOSE, 0, 0));
    EXPECT_TRUE(wintest::PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(Count(WM_NCDESTROY, hwnd), 1u);
}

TEST_F(WindowCreateDisplayTest, WindowsOutsideDestroyedGetTheirMessages)
{
    wintest::ForeignClient other;
    HWND foreign = other.CreateWindow(0, 0, 200, 100, true);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, foreign);
    HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 20, 10, child);
    ASSERT_TRUE(child && grandchild);
    EXPECT_EQ(GetParent(child), foreign);
    Log().clear();
    // Another client destroys the foreign parent; the helper checks that our child and grandchild
    // still got their destroy messages.
    other.Destroy(foreign);
    wintest::ExpectDestroyedFromOutside(child, grandchild);
}

TEST_F(WindowCreateDisplayTest, ShowingSendsTheFirstFramePaintOnly)
{
    wintest::ForeignClient other;
    HWND hwnd = MakeWindow(0, 0, 0, 30, 30);
    Log().clear();
    // ShowWindow returns whether the window was visible before. The second show therefore gives
    // true, and it must not paint the frame again.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOWNORMAL));
    EXPECT_EQ(Count(WM_NCPAINT, hwnd), 1u);
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(hwnd));

    // A procedure that hides its window at its first frame paint keeps it
    // off the screen however it is shown.
    wintest::SetHook([](HWND w, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (message == WM_NCPAINT)
            ShowWindow(w, SW_HIDE);
        return false;
    });
    // Gives false because the window was hidden. The hook hides it again during the paint, so it
    // ends hidden and the server unmaps it.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(wintest::PumpUntil([&] { return !other.Mapped(hwnd); }));
    // Counts both first-frame paints since the log was cleared: the one from SW_SHOWNORMAL and
    // this one.
    EXPECT_EQ(Count(WM_NCPAINT, hwnd), 2u);

    // A child of a hidden parent is not visible.
    wintest::SetHook(nullptr);
    // Created with WS_VISIBLE under a hidden parent; visibility follows the parent chain, so the
    // child becomes visible only once the parent is shown.
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, hwnd);
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
}

// Takes the previous procedure from GWLP_USERDATA, answers WM_USER + 1 itself with 77, and passes
// every other message on through CallWindowProcW.
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_USER + 1)
        return 77;
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

TEST_F(WindowCreateDisplayTest, WindowValuesAndSubclassing)
{
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    SetLastError(0);
    // SetWindowLongPtrW returns the value it replaced, here the recording class's procedure.
    LONG_PTR old = SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(wintest::RecordingProc));
    // User data starts at 0, which the call returns; afterwards it holds the old procedure for
    // SubclassProc to forward to.
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, old), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), old);
    Log().clear();
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 2, 0, 0), 0);
    // Only WM_USER + 2 reaches the recording procedure; WM_USER + 1 is answered in SubclassProc
    // and never logged.
    EXPECT_EQ(Messages(hwnd), std::vector<UINT>{WM_USER + 2});
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE, 0);

    wintest::ForeignClient other;
    HWND foreign = other.CreateWindow(0, 0, 5, 5, false);
    const struct {
        HWND hwnd;
        int index;
        DWORD error;
    } failures[] = {
        {hwnd, 12345, ERROR_INVALID_INDEX},
        {wintest::DeadWindowId(), GWLP_USERDATA, ERROR_INVALID_WINDOW_HANDLE},
        {foreign, GWLP_USERDATA, ERROR_ACCESS_DENIED},
    };
    for (const auto& f : failures) {
        SetLastError(0);
        EXPECT_EQ(GetWindowLongPtrW(f.hwnd, f.index), 0);
        EXPECT_EQ(GetLastError(), f.error);
    }
    // Puts the recording procedure back before the fixture tears the window down.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, old);
}

}  // namespace
