/*
 * Tests CWnd's binding of window handles to objects on one thread: creation through Create and
 * CreateEx, dispatch through layered message maps, reporting of a throwing handler, timers, handle
 * lookup, the ways a window and its object part, the main-window pointer, and subclassing. Each
 * test derives from DisplayTest, so it is skipped without an X display and the queue is drained
 * afterwards. Probe and ProbeBase record what their handlers were given, and the tests compare
 * those records with handles and lookup results. Parent supplies a top-level window, since a child
 * window needs one.
 */
#include "afx_probe.h"
#include "afx_test_support.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxFailure.h"
#include "platform/afx/AfxWnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace afxtest;

namespace {

// Adds nothing to DisplayTest; it gives these tests their own suite name.
class CWndTest : public DisplayTest {};

// A top-level window of the framework's class, without an object.
HWND MakeBareWindow()
{
    // No object is passed at creation, so FromHandlePermanent finds nothing for this handle until
    // something attaches to it.
    return CreateWindowExW(0, afx::DefaultWindowClass(), nullptr, 0, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
}

// A top-level parent made through the object.
struct Parent {
    CWnd wnd;
    // Style 0 and no parent give a top-level window; a failure is recorded but the test goes on.
    Parent() { EXPECT_TRUE(wnd.CreateEx(0, nullptr, u"parent", 0, 0, 0, 100, 80, 0, nullptr)); }
};

TEST_F(CWndTest, CreateMakesAChildWindowBoundToTheObject)
{
    Parent parent;
    Probe child;
    // WS_CHILD is not passed here: the style check below shows Create adds it when a parent is
    // given, and 12345 becomes the control id.
    ASSERT_TRUE(child.Create(nullptr, u"Logger", WS_VISIBLE, CRect(0, 0, 0, 0), &parent.wnd, 12345));
    EXPECT_NE(child.m_hWnd, 0u);
    EXPECT_EQ(child.GetSafeHwnd(), child.m_hWnd);
    // WM_CREATE reached the object while the window was being made.
    EXPECT_EQ(child.creates, 1);
    // createdWindow is read from m_hWnd inside OnCreate, so equality proves the handle was bound
    // to the object before WM_CREATE was dispatched.
    EXPECT_EQ(child.createdWindow, child.m_hWnd);
    EXPECT_NE(GetWindowLongPtrW(child.m_hWnd, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(child.GetDlgCtrlID(), 12345);
    EXPECT_EQ(child.GetParent(), &parent.wnd);
    EXPECT_EQ(parent.wnd.GetDlgItem(12345), &child);
    // A neighbouring id finds nothing, so GetDlgItem matches the id exactly.
    EXPECT_EQ(parent.wnd.GetDlgItem(12346), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(child.m_hWnd), &child);
    // Seeded with non-zero values so the check shows GetClientRect wrote the empty rectangle
    // rather than leaving its input.
    RECT rect{1, 1, 1, 1};
    child.GetClientRect(&rect);
    EXPECT_EQ(CRect(rect), CRect(0, 0, 0, 0));
    // With no border the client area is the full 40 x 30; a client rectangle starts at 0,0
    // whatever the 2,3 position.
    child.MoveWindow(2, 3, 40, 30);
    child.GetClientRect(&rect);
    EXPECT_EQ(CRect(rect), CRect(0, 0, 40, 30));

    // CWnd's own OnCreate lets the creation go on.
    ProbeBase plain;
    EXPECT_TRUE(plain.Create(nullptr, nullptr, 0, CRect(0, 0, 0, 0), &parent.wnd, 1));
    // ProbeBase maps kBaseOnly to a handler returning 11, so the window exists and dispatches
    // through ProbeBase's map.
    EXPECT_EQ(plain.SendMessage(kBaseOnly), 11);
}

TEST_F(CWndTest, CreateFailuresLeaveNoWindowBehind)
{
    struct Case {
        const char* name;
        bool withParent;
        // What Probe's OnCreate returns; -1 refuses the creation.
        int createResult;
        // A first Create succeeds so that the second finds m_hWnd already set.
        bool createTwice;
        DWORD error;  // 0: not checked
    };
    const Case cases[] = {
        {"no parent", false, 0, false, ERROR_TLW_WITH_WSCHILD},
        {"OnCreate refuses", true, -1, false, 0},
        {"object has a window", true, 0, true, ERROR_INVALID_PARAMETER},
    };
    // Each case gets a fresh parent and probe, so no window is shared between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parent parent;
        Probe probe;
        probe.createResult = c.createResult;
        // Without a parent the child style Create applies cannot stand, which the first case
        // expects as ERROR_TLW_WITH_WSCHILD.
        CWnd* parentWnd = c.withParent ? &parent.wnd : nullptr;
        HWND first = 0;
        if (c.createTwice) {
            ASSERT_TRUE(probe.Create(nullptr, nullptr, 0, CRect(), parentWnd, 1));
            first = probe.m_hWnd;
        }
        // Cleared first so the code read below can only come from this Create.
        SetLastError(0);
        EXPECT_FALSE(probe.Create(nullptr, nullptr, 0, CRect(), parentWnd, 2));
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // A failed Create keeps the earlier handle: 0 in the first two cases, the first window in
        // the third.
        EXPECT_EQ(probe.m_hWnd, first);
        if (c.createResult == -1) {
            // OnCreate ran and saw a handle, so the window did exist; it must now be gone and
            // unbound.
            ASSERT_NE(probe.createdWindow, 0u);
            EXPECT_FALSE(IsWindow(probe.createdWindow));
            EXPECT_EQ(CWnd::FromHandlePermanent(probe.createdWindow), nullptr);
        }
    }
}

TEST_F(CWndTest, MessageMapChoosesTheMostDerivedEntry)
{
    Parent parent;
    Probe probe;
    ASSERT_TRUE(probe.Create(nullptr, nullptr, 0, CRect(), &parent.wnd, 1));
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        LRESULT result;
        int commands;
    };
    // kPing returns wParam + lParam, so 5 and 6 give 11. WM_COMMAND's high word is the
    // notification code: 0 and 1 reach ON_COMMAND, another code or id does not.
    const Case cases[] = {
        {"own entry", kPing, 5, 5 + 6, 0},
        {"base entry", kBaseOnly, 0, 11, 0},
        {"own entry hides the base's", kShadowed, 0, 2, 0},
        {"command from a menu or button", WM_COMMAND, MAKEWPARAM(kProbeCommand, 0), 0, 1},
        {"command from an accelerator", WM_COMMAND, MAKEWPARAM(kProbeCommand, 1), 0, 1},
        {"other notification of the control", WM_COMMAND, MAKEWPARAM(kProbeCommand, 0x300), 0, 0},
        {"other command id", WM_COMMAND, MAKEWPARAM(kProbeCommand + 1, 0), 0, 0},
        {"unmapped message", kUnmapped, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so each count covers one send only.
        probe.commands = 0;
        EXPECT_EQ(probe.SendMessage(c.message, c.wParam, 6), c.result);
        EXPECT_EQ(probe.commands, c.commands);
    }
}

std::vector<std::string> g_reports;
// Joins the place and the text as "where|text" so the whole report compares as one string.
void CaptureReport(const char* where, const char* text) { g_reports.push_back(std::string(where) + "|" + text); }

TEST_F(CWndTest, AThrowingHandlerIsReportedAndTheWindowGoesOn)
{
    Parent parent;
    Probe probe;
    ASSERT_TRUE(probe.Create(nullptr, nullptr, 0, CRect(), &parent.wnd, 1));
    g_reports.clear();
    // Removed again before any check, so a failing check cannot leave the capturing reporter
    // installed for other tests.
    afx::SetFailureReporter(&CaptureReport);
    // The exception is caught inside the window procedure and the send returns 0.
    EXPECT_EQ(probe.SendMessage(kThrow, 1, 2), 0);
    afx::SetFailureReporter(nullptr);
    EXPECT_EQ(g_reports, std::vector<std::string>{"AfxWndProc|handler failed"});
    // 1 + 2 = 3 shows the window still dispatches after the exception.
    EXPECT_EQ(probe.SendMessage(kPing, 1, 2), 3);
}

TEST_F(CWndTest, TimersReachOnTimerUntilKilled)
{
    Parent parent;
    Probe probe;
    ASSERT_TRUE(probe.Create(nullptr, nullptr, 0, CRect(), &parent.wnd, 1));
    // Timer id 5 every 10 ms; a non-zero result means the timer was set.
    ASSERT_NE(probe.SetTimer(5, 10), 0u);
    // Ticks come as WM_TIMER through the queue, so they reach OnTimer only while PumpUntil
    // dispatches.
    ASSERT_TRUE(PumpUntil([&] { return probe.timers.size() >= 2; }));
    EXPECT_EQ(probe.timers, (std::vector<UINT_PTR>{5, 5}));
    EXPECT_TRUE(probe.KillTimer(5));
    probe.timers.clear();
    // Shows that no tick comes any more: a short limit of its own, which
    // the wait is meant to reach.
    PumpUntil([] { return false; }, 60);
    EXPECT_TRUE(probe.timers.empty());
}

TEST_F(CWndTest, FromHandleFindsTheOwnerOrAStandIn)
{
    // A null handle gives null from both lookups.
    EXPECT_EQ(CWnd::FromHandle(0), nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(0), nullptr);

    HWND bare = MakeBareWindow();
    ASSERT_NE(bare, 0u);
    EXPECT_EQ(CWnd::FromHandlePermanent(bare), nullptr);
    // FromHandle makes an object for an unowned handle and hands back the same one on a later
    // call.
    CWnd* standIn = CWnd::FromHandle(bare);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->m_hWnd, bare);
    EXPECT_EQ(CWnd::FromHandle(bare), standIn);

    CWnd owner;
    // Attach binds the handle permanently, so both lookups now return the owner instead of the
    // earlier object.
    ASSERT_TRUE(owner.Attach(bare));
    EXPECT_EQ(CWnd::FromHandle(bare), &owner);
    EXPECT_EQ(CWnd::FromHandlePermanent(bare), &owner);
    CWnd second;
    // A handle already bound cannot be attached to a second object.
    EXPECT_FALSE(second.Attach(bare));
    // Detach gives back the handle and unbinds it without destroying the window.
    EXPECT_EQ(owner.Detach(), bare);
    EXPECT_EQ(CWnd::FromHandlePermanent(bare), nullptr);
    // The stand-in never owned the window: it is still there.
    EXPECT_TRUE(IsWindow(bare));
    EXPECT_TRUE(DestroyWindow(bare));
}

// Matches Probe::onDestroy, so a probe can delete itself from inside its own OnDestroy.
void DeleteProbe(Probe* probe) { delete probe; }

TEST_F(CWndTest, DestroyingTheObjectOrTheWindowEndsTheirBond)
{
    enum class Way { deleteObject, destroyWindow, destroyParent, deleteInsideOnDestroy };
    struct Case {
        const char* name;
        Way way;
        int destroys;  // WM_DESTROY seen by the probe's own handler; -1: not readable
    };
    // Deleting the object destroys the window when only the CWnd part is
    // left: the derived handler must not run then.
    const Case cases[] = {
        {"object deleted", Way::deleteObject, 0},
        {"DestroyWindow", Way::destroyWindow, 1},
        {"parent destroyed", Way::destroyParent, 1},
        {"object deleted by its own OnDestroy", Way::deleteInsideOnDestroy, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On the heap so the destroyParent case can destroy the parent in the middle of the
        // iteration.
        auto parent = std::make_unique<Parent>();
        auto* probe = new Probe;
        ASSERT_TRUE(probe->Create(nullptr, nullptr, 0, CRect(), &parent->wnd, 1));
        const HWND hwnd = probe->m_hWnd;
        int destroys = -1;
        switch (c.way) {
        case Way::deleteObject:
            // Read before the delete, as the object cannot be read afterwards.
            destroys = probe->destroys;
            delete probe;
            probe = nullptr;
            break;
        case Way::destroyWindow:
            EXPECT_TRUE(probe->DestroyWindow());
            break;
        case Way::destroyParent:
            // Destroying the parent window destroys its children, so the probe gets WM_DESTROY and
            // loses its handle.
            parent.reset();
            break;
        case Way::deleteInsideOnDestroy:
            probe->onDestroy = &DeleteProbe;
            EXPECT_TRUE(DestroyWindow(hwnd));
            // The probe deleted itself during WM_DESTROY, so the pointer is dropped and destroys
            // stays -1.
            probe = nullptr;
            break;
        }
        // Every way must leave the handle dead and unbound.
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
        if (probe != nullptr) {
            destroys = probe->destroys;
            EXPECT_EQ(probe->m_hWnd, 0u);
            // With m_hWnd cleared there is no window left, so DestroyWindow fails.
            EXPECT_FALSE(probe->DestroyWindow());
            delete probe;
        }
        EXPECT_EQ(destroys, c.destroys);
    }
}

TEST_F(CWndTest, TheMainWindowPointerDoesNotOutliveItsWindow)
{
    Parent parent;
    Probe probe;
    ASSERT_TRUE(probe.Create(nullptr, nullptr, 0, CRect(), &parent.wnd, 1));
    // m_pMainWnd is set directly as a static member.
    CWinApp::m_pMainWnd = &probe;
    EXPECT_EQ(AfxGetMainWnd(), &probe);
    probe.DestroyWindow();
    // Destroying the window clears the pointer AfxGetMainWnd returns.
    EXPECT_EQ(AfxGetMainWnd(), nullptr);

    auto other = std::make_unique<CWnd>();
    CWinApp::m_pMainWnd = other.get();
    // Deleting a CWnd that never had a window clears it as well.
    other.reset();
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(CWndTest, SubclassedWindowGivesTheRestToItsFormerProcedure)
{
    // Made with CreateWindowExW directly, so no object is bound until SubclassWindow.
    HWND raw = CreateWindowExW(0, ControlClass(), nullptr, 0, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(raw, 0u);
    // ControlSeen is shared by all tests, so it is cleared before counting.
    ControlSeen().clear();
    {
        Probe probe;
        ASSERT_TRUE(probe.SubclassWindow(raw));
        // Probe's map takes kPing (1 + 1 = 2), so the control procedure never records it.
        EXPECT_EQ(SendMessageW(raw, kPing, 1, 1), 2);
        // An unmapped message goes on to the former procedure, which answers 77 and records it.
        EXPECT_EQ(SendMessageW(raw, kUnmapped, 0, 0), 77);
        EXPECT_EQ(ControlSeen(), std::vector<UINT>{kUnmapped});
        EXPECT_EQ(probe.UnsubclassWindow(), raw);
        // After UnsubclassWindow the former procedure is back: kPing gets 77 and the ping count
        // stays at 1.
        EXPECT_EQ(SendMessageW(raw, kPing, 1, 1), 77);
        EXPECT_EQ(probe.pings.size(), 1u);
    }
    // The object let go of the window: its deletion left it alone.
    EXPECT_TRUE(IsWindow(raw));

    // A window made with a class of its own is subclassed once it exists.
    Probe made;
    // With a class other than the framework's, WM_CREATE has passed before the object takes over,
    // so OnCreate never runs.
    ASSERT_TRUE(made.CreateEx(0, ControlClass(), nullptr, 0, 0, 0, 10, 10, 0, nullptr));
    EXPECT_EQ(made.creates, 0);
    EXPECT_EQ(made.SendMessage(kPing, 2, 2), 4);
    EXPECT_EQ(made.SendMessage(kUnmapped), 77);
    EXPECT_TRUE(made.DestroyWindow());

    EXPECT_TRUE(DestroyWindow(raw));
    Probe late;
    // Subclassing a destroyed handle fails and leaves the object without a handle.
    EXPECT_FALSE(late.SubclassWindow(raw));
    EXPECT_EQ(late.m_hWnd, 0u);
}

}  // namespace
