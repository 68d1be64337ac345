/*
 * Tests the modal dialog class through ScriptedDialog, whose onInit, onUser and onTimer hooks
 * script each run from inside DoModal, and whose records (the window handle, init calls, timer
 * ids, frame paints) are checked after DoModal returns. Probe windows act as other top-level
 * windows of the thread and as controls bound to members. ScreenWatcher follows a dialog's window
 * until it is destroyed and reports whether the server ever mapped it. Layouts registered under
 * template ids set a dialog's size and controls, so a test registers its layout before calling
 * DoModal.
 */
#include "afx_dialogs.h"
#include "afx_probe.h"
#include "afx_test_support.h"

#include "platform/afx/AfxDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace afxtest;

namespace {

class CDialogTest : public DisplayTest {};

// A top-level window of the thread besides the dialog.
struct Bystander {
    // Created with no parent, so the thread has a second top-level window whose queued messages
    // and timers show what the modal loop dispatches.
    Probe probe;
    Bystander() { EXPECT_TRUE(probe.CreateEx(0, nullptr, nullptr, 0, 0, 0, 10, 10, 0, nullptr)); }
};

// Each case posts one message from onInit, so it is handled by the modal loop after init, not
// during it. kUserStep reaches onUser, which destroys the window without EndDialog; that run is
// expected to give -1.
TEST_F(CDialogTest, DoModalReturnsTheResultGivenToEndDialog)
{
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        INT_PTR result;
    };
    const Case cases[] = {
        {"EndDialog(0)", kEndWith, 0, 0},
        {"EndDialog(7)", kEndWith, 7, 7},
        {"EndDialog(-5)", kEndWith, static_cast<WPARAM>(-5), -5},
        {"EndDialog(123456)", kEndWith, 123456, 123456},
        {"OK command", WM_COMMAND, MAKEWPARAM(IDOK, 0), IDOK},
        {"Cancel command", WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), IDCANCEL},
        {"WM_CLOSE", WM_CLOSE, 0, IDCANCEL},
        {"window destroyed without EndDialog", kUserStep, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialog dialog;
        dialog.onInit = [&](ScriptedDialog& d) {
            d.PostMessage(c.message, c.wParam, 0);
            return TRUE;
        };
        dialog.onUser = [](ScriptedDialog& d) { d.DestroyWindow(); };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.initCalls, 1);
        // window keeps the handle after m_hWnd has been cleared, so IsWindow can confirm the
        // window is gone.
        ASSERT_NE(dialog.window, 0u);
        EXPECT_FALSE(IsWindow(dialog.window));
        EXPECT_EQ(dialog.m_hWnd, 0u);
    }
}

TEST_F(CDialogTest, EndDialogInsideOnInitDialogEndsAtOnce)
{
    Bystander bystander;
    // Posted before DoModal: if a modal loop ran, it would dispatch this ping.
    ASSERT_TRUE(bystander.probe.PostMessage(kPing, 1, 2));
    ScreenWatcher watcher;
    ScriptedDialog dialog;
    dialog.onInit = [](ScriptedDialog& d) {
        d.SetTimer(1, 1);
        d.EndDialog(42);
        return TRUE;
    };
    // Ending inside OnInitDialog is expected to skip the loop: the 1 ms timer never fires and the
    // frame is never painted.
    EXPECT_EQ(dialog.DoModal(), 42);
    // No message was taken from the queue, and the window never showed.
    EXPECT_TRUE(bystander.probe.pings.empty());
    EXPECT_TRUE(dialog.timerIds.empty());
    EXPECT_EQ(dialog.framePaints, 0);
    // Set opposite to the expected value, so a call that leaves it untouched fails the check; 662
    // and 683 use the same pattern.
    bool mapped = true;
    ASSERT_TRUE(watcher.FollowUntilDestroyed(dialog.window, &mapped));
    EXPECT_FALSE(mapped);
    // The message is still there for the thread's next loop.
    EXPECT_TRUE(PumpUntil([&] { return !bystander.probe.pings.empty(); }));
}

TEST_F(CDialogTest, TheLayoutSizesTheWindowAndAMissingOneFails)
{
    ScriptedDialog dialog;
    RECT client{};
    dialog.onInit = [&](ScriptedDialog& d) {
        d.GetClientRect(&client);
        d.EndDialog(0);
        return TRUE;
    };
    // Worked: 197 × 6 / 4 = 295.5 gives 296, and 118 × 13 / 8 = 191.75 gives 192.
    EXPECT_EQ(dialog.DoModal(), 0);
    // 197 x 118 dialog units in the 6 x 13 base units of the dialog font.
    EXPECT_EQ(CRect(client), CRect(0, 0, 296, 192));

    afx::DialogLayout broken;
    broken.cx = broken.cy = 10;
    // The control names a class nobody registered; registering under 9103 replaces any layout held
    // under that id.
    broken.controls.push_back(afx::DialogControl{u"NoSuchControlClass", u"", 5, 0, 0, 0, 0, 10, 10});
    afx::RegisterDialogLayout(9103, broken);
    struct Case {
        const char* name;
        UINT templateId;
        DWORD error;
    };
    const Case cases[] = {
        {"no layout for the id", kMissingTemplate, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a control of a class nobody registered", 9103, ERROR_CANNOT_FIND_WND_CLASS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialog failing(c.templateId);
        // Cleared first, so the error checked comes from this DoModal. Failing before the window
        // exists means OnInitDialog never runs.
        SetLastError(0);
        EXPECT_EQ(failing.DoModal(), -1);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(failing.initCalls, 0);
        EXPECT_EQ(failing.m_hWnd, 0u);
    }
}

// The cases expect x = units × 6 / 4 and y = units × 13 / 8, rounded to nearest with halves away
// from zero: 1 gives 1.5 and 1.625, both 2; -3 gives -4.5 and -4.875, both -5.
TEST(DialogUnitsTest, PixelsFromTheDialogFontsBaseUnits)
{
    struct Case {
        int units;
        int x;
        int y;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 2, 2},
        {4, 6, 7},
        {8, 12, 13},
        {118, 177, 192},
        {197, 296, 320},
        {-3, -5, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(afx::DialogUnitsToPixelsX(c.units), c.x);
        EXPECT_EQ(afx::DialogUnitsToPixelsY(c.units), c.y);
    }
}

// The dialog ends only after timer 1 (15 ms) has fired three times, timer 2 (25 ms) twice, and the
// bystander's timer 9 at least once. Three ticks of 15 ms give the 45 ms floor.
TEST_F(CDialogTest, TimersOfEveryWindowOfTheThreadRunInsideTheModalLoop)
{
    Bystander bystander;
    ASSERT_NE(bystander.probe.SetTimer(9, 10), 0u);
    ScriptedDialog dialog;
    dialog.onInit = [](ScriptedDialog& d) {
        d.SetTimer(1, 15);
        d.SetTimer(2, 25);
        return TRUE;
    };
    dialog.onTimer = [&](ScriptedDialog& d, UINT_PTR) {
        auto count = [&](UINT_PTR id) { return std::count(d.timerIds.begin(), d.timerIds.end(), id); };
        if (count(1) >= 3 && count(2) >= 2 && !bystander.probe.timers.empty())
            d.EndDialog(100);
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.DoModal(), 100);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    for (UINT_PTR id : dialog.timerIds)
        EXPECT_TRUE(id == 1 || id == 2) << id;
    for (UINT_PTR id : bystander.probe.timers)
        EXPECT_EQ(id, 9u);
    // Stops the bystander's timer before the bystander goes out of scope.
    bystander.probe.KillTimer(9);
}

// A quit taken inside the modal loop ends DoModal with -1 and is expected to be posted again with
// its exit code 4; removing it here keeps it from ending a later loop.
TEST_F(CDialogTest, QuitInsideTheModalLoopEndsItAndIsPostedAgain)
{
    ScriptedDialog dialog;
    dialog.onInit = [](ScriptedDialog&) {
        PostQuitMessage(4);
        return TRUE;
    };
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(IsWindow(dialog.window));
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
}

// The inner DoModal runs as a loop nested inside the outer dialog's onUser. Its kEndWith (5) must
// end only the inner dialog; the outer then ends with 5 + 1 = 6.
TEST_F(CDialogTest, ANestedDialogEndsOnlyItself)
{
    ScriptedDialog outer;
    ScriptedDialog inner;
    inner.onInit = [](ScriptedDialog& d) {
        d.PostMessage(kEndWith, 5);
        return TRUE;
    };
    outer.onInit = [](ScriptedDialog& d) {
        d.PostMessage(kUserStep);
        return TRUE;
    };
    outer.onUser = [&](ScriptedDialog& d) {
        const INT_PTR innerResult = inner.DoModal();
        d.EndDialog(static_cast<int>(innerResult) + 1);
    };
    EXPECT_EQ(outer.DoModal(), 6);
    EXPECT_NE(inner.window, outer.window);
    EXPECT_FALSE(IsWindow(inner.window));
    EXPECT_FALSE(IsWindow(outer.window));
}

// paintsBeforeLoop is read at the first kUserStep, so it counts the frame paints made before the
// loop started. The hidden layout is expected never to be painted or mapped.
TEST_F(CDialogTest, ADialogThatHidesOnItsFirstFramePaintIsNeverMapped)
{
    struct Case {
        const char* name;
        UINT templateId;
        bool hide;
        bool mapped;
        bool painted;
    };
    const Case cases[] = {
        {"visible layout, hides itself", kVisibleTemplate, true, false, true},
        {"visible layout, stays", kVisibleTemplate, false, true, true},
        {"hidden layout", kHiddenTemplate, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenWatcher watcher;
        ScriptedDialog dialog(c.templateId);
        dialog.hideOnFramePaint = c.hide;
        bool visibleInLoop = !c.mapped;
        bool visibleAfterPaint = true;
        int paintsBeforeLoop = -1;
        dialog.onInit = [](ScriptedDialog& d) {
            d.PostMessage(kUserStep);
            return TRUE;
        };
        dialog.onUser = [&](ScriptedDialog& d) {
            paintsBeforeLoop = d.framePaints;
            visibleInLoop = d.IsWindowVisible() != FALSE;
            // A later frame paint hides it again.
            d.SendMessage(WM_NCPAINT, 1, 0);
            visibleAfterPaint = d.IsWindowVisible() != FALSE;
            d.EndDialog(0);
        };
        EXPECT_EQ(dialog.DoModal(), 0);
        EXPECT_EQ(visibleInLoop, c.mapped);
        if (c.hide) {
            EXPECT_FALSE(visibleAfterPaint);
        }
        EXPECT_EQ(paintsBeforeLoop > 0, c.painted);
        bool mapped = !c.mapped;
        ASSERT_TRUE(watcher.FollowUntilDestroyed(dialog.window, &mapped));
        EXPECT_EQ(mapped, c.mapped);
    }
}

// A dialog with controls bound to members.
constexpr UINT kControlsTemplate = 9104;
constexpr int kLabelId = 19001;
constexpr int kPlainId = 19002;
constexpr int kMissingId = 4242;

// Binds three Probe members in DoDataExchange and counts how often the exchange runs. kMissingId
// is not in the layout, so that member is expected to stay unbound without failing the dialog.
class BoundDialog : public ScriptedDialog {
public:
    BoundDialog() : ScriptedDialog(kControlsTemplate) {}
    Probe label;
    Probe plain;
    Probe missing;
    int exchanges = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        ++exchanges;
        DDX_Control(pDX, kLabelId, label);
        DDX_Control(pDX, kPlainId, plain);
        DDX_Control(pDX, kMissingId, missing);
    }
};

TEST_F(CDialogTest, DataExchangeBindsTheLayoutsControlsToMembers)
{
    afx::DialogLayout layout;
    layout.style = WS_POPUP;
    layout.cx = 100;
    layout.cy = 80;
    // The first control uses ControlClass(), whose own procedure records what reaches it. The
    // second control names no class, yet it is still expected to be created and bound.
    layout.controls.push_back(afx::DialogControl{ControlClass(), u"label", kLabelId, WS_VISIBLE, 0, 4, 4, 60, 10});
    layout.controls.push_back(afx::DialogControl{u"", u"", kPlainId, 0, 0, 4, 20, 60, 10});
    afx::RegisterDialogLayout(kControlsTemplate, layout);

    BoundDialog dialog;
    // Cleared so that only this run's messages are checked at the end: kUnmapped is the only one
    // expected to reach the control's procedure, because the member's map takes kPing.
    ControlSeen().clear();
    dialog.onInit = [](ScriptedDialog& base) {
        auto& d = static_cast<BoundDialog&>(base);
        EXPECT_EQ(d.exchanges, 1);
        EXPECT_NE(d.label.m_hWnd, 0u);
        EXPECT_NE(d.plain.m_hWnd, 0u);
        EXPECT_EQ(d.missing.m_hWnd, 0u);
        EXPECT_EQ(d.GetDlgItem(kLabelId), &d.label);
        EXPECT_EQ(d.GetDlgItem(kPlainId), &d.plain);
        EXPECT_EQ(d.label.GetDlgCtrlID(), kLabelId);
        EXPECT_EQ(d.label.GetParent(), &d);
        // The member's map first, the control's own procedure for the rest.
        EXPECT_EQ(d.label.SendMessage(kPing, 3, 4), 7);
        EXPECT_EQ(d.label.SendMessage(kUnmapped), 77);
        EXPECT_EQ(d.plain.SendMessage(kPing, 1, 1), 2);
        // Binding again changes nothing.
        const HWND label = d.label.m_hWnd;
        d.UpdateData(TRUE);
        EXPECT_EQ(d.label.m_hWnd, label);
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        return TRUE;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // OK exchanged the data once more.
    EXPECT_EQ(dialog.exchanges, 3);
    EXPECT_EQ(ControlSeen(), std::vector<UINT>{kUnmapped});
    EXPECT_EQ(dialog.label.pings.size(), 1u);
    // The controls went with the dialog, and the members let go of them.
    EXPECT_EQ(dialog.label.m_hWnd, 0u);
    EXPECT_EQ(dialog.plain.m_hWnd, 0u);
}

}  // namespace
