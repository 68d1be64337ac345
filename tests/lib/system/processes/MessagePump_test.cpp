// Draining the thread's queue under an X display: posted messages are
// dispatched, quit messages dropped when asked.
#include "lib/system/processes/MessagePump.h"

#include "platform/win32/x11/WinUser.h"
#include "tests/support/x11_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The WM_USER and higher messages the window received, in arrival order. SetUp clears it after the
// creation drain.
std::vector<UINT> g_received;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // System messages below WM_USER are left out, so only messages the tests post are recorded.
    if (message >= WM_USER)
        g_received.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class MessagePumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!xtest::HasDisplay())
            GTEST_SKIP() << "no X display";
        // The static initializer registers the class once per process. Later tests reuse the
        // stored result.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = u"LhostMessagePumpTest";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        m_window = CreateWindowExW(0, u"LhostMessagePumpTest", u"", 0, 0, 0, 10, 10, 0, 0, nullptr, nullptr);
        ASSERT_NE(m_window, 0u);
        // Whatever creating the window queued goes first.
        ProcessMessages(0);
        g_received.clear();
    }
    void TearDown() override
    {
        if (m_window != 0)
            DestroyWindow(m_window);
        // Draining with WM_QUIT after the destroy leaves no message from this test queued for the
        // next one.
        ProcessMessages(WM_QUIT);
    }

    HWND m_window = 0;
};

TEST_F(MessagePumpTest, DispatchesPostedMessagesAndDropsTheQuitMessage)
{
    ASSERT_TRUE(PostMessageW(m_window, WM_USER + 1, 0, 0));
    PostQuitMessage(0);
    ASSERT_TRUE(PostMessageW(m_window, WM_USER + 2, 0, 0));
    // The quit message sits between the two posts, yet both user messages are dispatched, the call
    // returns 0 and the queue ends up empty.
    EXPECT_EQ(ProcessMessages(WM_QUIT), 0);
    EXPECT_EQ(g_received, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    MSG msg{};
    EXPECT_FALSE(PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) << "left in the queue: " << msg.message;
}

TEST_F(MessagePumpTest, AnyOtherNumberDispatchesEverything)
{
    ASSERT_TRUE(PostMessageW(m_window, WM_USER + 3, 0, 0));
    PostQuitMessage(0);
    // With any number other than WM_QUIT, the posted message is dispatched and the queue, quit
    // message included, is emptied.
    EXPECT_EQ(ProcessMessages(WM_USER + 3), 0);
    EXPECT_EQ(g_received, (std::vector<UINT>{WM_USER + 3}));
    MSG msg{};
    EXPECT_FALSE(PeekMessageW(&msg, 0, 0, 0, PM_REMOVE));
}

}  // namespace
