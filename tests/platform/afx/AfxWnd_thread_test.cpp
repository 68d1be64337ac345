/*
 * Tests CWnd and CDialog across threads: a child of a modal dialog gets posts and sends from
 * another thread on the dialog's own thread, EndDialog called from another thread ends DoModal,
 * FromHandle keeps per-thread objects for unowned handles while a permanent binding is found from
 * any thread, and deleting an object on a foreign thread unbinds it and leaves the window to its
 * owning thread. g_dialog lets the plain function pointer on Probe reach the running dialog.
 */
#include "afx_dialogs.h"
#include "afx_probe.h"
#include "afx_test_support.h"

#include "platform/afx/AfxDialog.h"
#include "platform/win32/types/Ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace afxtest;

namespace {

class CDialogThreadTest : public DisplayTest {};
class CWndThreadTest : public DisplayTest {};

// Set only while the first test's dialog runs, because onPing is a function pointer and cannot
// capture.
ScriptedDialog* g_dialog = nullptr;

void EndAfterThreePings(Probe* probe)
{
    // Three pings come: this thread's post plus a post and a send from the other thread; the third
    // ends the dialog with 3.
    if (probe->pings.size() == 3)
        g_dialog->EndDialog(static_cast<int>(probe->pings.size()));
}

TEST_F(CDialogThreadTest, AChildOfTheDialogGetsPostsAndSendsOnItsOwnThread)
{
    ScriptedDialog dialog;
    g_dialog = &dialog;
    Probe receiver;
    receiver.onPing = &EndAfterThreePings;
    std::thread other;
    std::atomic<LRESULT> sendResult{-1};
    std::atomic<BOOL> postResult{FALSE};
    dialog.onInit = [&](ScriptedDialog& d) {
        EXPECT_TRUE(receiver.Create(nullptr, nullptr, 0, CRect(0, 0, 0, 0), &d, 7777));
        EXPECT_EQ(receiver.GetParent(), &d);
        // Queued before the other thread starts; the modal loop dispatches it.
        receiver.PostMessage(kPing, 1, 2);
        const HWND target = receiver.m_hWnd;
        // The handle is copied so the thread does not read receiver itself.
        other = std::thread([&, target] {
            postResult = PostMessageW(target, kPing, 3, 4);
            // Blocks until the dialog's thread handles the send inside its modal loop: 5 + 6 = 11.
            sendResult = SendMessageW(target, kPing, 5, 6);
        });
        return TRUE;
    };
    EXPECT_EQ(dialog.DoModal(), 3);
    other.join();
    g_dialog = nullptr;
    EXPECT_TRUE(postResult);
    EXPECT_EQ(sendResult, 11);
    const DWORD self = GetCurrentThreadId();
    std::set<WPARAM> seen;
    for (const Probe::Ping& ping : receiver.pings) {
        // Every ping ran on this thread, the cross-thread send included.
        EXPECT_EQ(ping.thread, self);
        // Each sender used lParam = wParam + 1: (1,2), (3,4), (5,6).
        EXPECT_EQ(ping.lParam, static_cast<LPARAM>(ping.wParam + 1));
        seen.insert(ping.wParam);
    }
    EXPECT_EQ(seen, (std::set<WPARAM>{1, 3, 5}));
    // The child went with the dialog's window.
    EXPECT_EQ(receiver.m_hWnd, 0u);
}

TEST_F(CDialogThreadTest, EndDialogFromAnotherThreadWakesTheModalLoop)
{
    ScriptedDialog dialog;
    std::thread other;
    dialog.onInit = [&](ScriptedDialog& d) {
        other = std::thread([&d] {
            // Gives DoModal time to enter its loop before EndDialog comes from this thread.
            Sleep(30);
            d.EndDialog(9);
        });
        return TRUE;
    };
    EXPECT_EQ(dialog.DoModal(), 9);
    other.join();
    // DoModal destroyed the dialog's window before returning.
    EXPECT_FALSE(IsWindow(dialog.window));
}

TEST_F(CWndThreadTest, FromHandleOnAnotherThread)
{
    Probe owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, 0, nullptr));
    HWND bare = CreateWindowExW(0, afx::DefaultWindowClass(), nullptr, 0, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(bare, 0u);
    CWnd* mine = CWnd::FromHandle(bare);
    CWnd* ownerThere = nullptr;
    CWnd* standInThere = nullptr;
    HWND standInHandle = 0;
    std::thread([&] {
        // The permanent binding is found from any thread.
        ownerThere = CWnd::FromHandle(owner.m_hWnd);
        standInThere = CWnd::FromHandle(bare);
        standInHandle = standInThere->m_hWnd;
    }).join();
    EXPECT_EQ(ownerThere, &owner);
    // Stand-ins belong to their thread.
    EXPECT_NE(standInThere, mine);
    EXPECT_EQ(standInHandle, bare);
    EXPECT_TRUE(IsWindow(bare));
    EXPECT_TRUE(DestroyWindow(bare));
}

TEST_F(CWndThreadTest, DeletedOnAnotherThreadTheWindowIsLeftToItsOwner)
{
    auto* probe = new Probe;
    ASSERT_TRUE(probe->CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, 0, nullptr));
    const HWND hwnd = probe->m_hWnd;
    // The delete runs on a thread that does not own the window, so the window outlives the object.
    std::thread([probe] { delete probe; }).join();
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    // Nothing reaches the deleted object; the owner thread closes the window.
    EXPECT_EQ(SendMessageW(hwnd, kPing, 1, 1), 0);
    // The owning thread closes the window once it pumps its queue.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
}

}  // namespace
