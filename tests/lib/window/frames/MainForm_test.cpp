// The main form under the X server: its loop's ends, its handlers, its
// hidden window and the current-form rules.
#include "frameobject_test_support.h"
#include "tests/lib/window/picker/shell_fixture.h"

#include "lib/window/frames/MainForm.h"
#include "lib/window/picker/SelectDirectory.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxWnd.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using frametest::LastLogRecord;
using frametest::RawClient;

// Records its handler calls; hooks let a test act inside them.
class RecordingForm : public LMainForm {
public:
    std::vector<std::string> calls;
    // One id per OnTimer call, in order. TimerTicksAboutEveryPeriod counts its entries as ticks,
    // and DestroyWindowFromOnTimer expects exactly one.
    std::vector<unsigned> timerIds;
    // Runs at the end of OnCreate, after "Create" is recorded. Each test uses it to post WM_CLOSE
    // or start a timer, which is how that test's Run eventually returns.
    std::function<void(RecordingForm&)> onCreate;
    std::function<void(RecordingForm&, unsigned)> onTimer;
    // The handle AfxGetMainWnd reports while OnCreate runs, or 0 when there is none. Equal to the
    // form's handle, it shows that the main window is already set before OnCreate.
    HWND mainWindowAtCreate = 0;

    void OnCreate() override
    {
        calls.push_back("Create");
        CWnd* main = AfxGetMainWnd();
        mainWindowAtCreate = main != nullptr ? main->GetSafeHwnd() : 0;
        if (onCreate)
            onCreate(*this);
    }
    void OnDestroy() override { calls.push_back("Destroy"); }
    void OnTimer(unsigned id) override
    {
        calls.push_back("Timer");
        timerIds.push_back(id);
        if (onTimer)
            onTimer(*this, id);
    }
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override { FRAMETEST_REQUIRE_DISPLAY(); }
    // The main window is process-wide: every test ends its form's window,
    // and with it the process's main window.
    void TearDown() override { EXPECT_EQ(CWinApp::m_pMainWnd, nullptr); }
};

TEST_F(MainFormTest, PostedCloseEndsRunUndispatchedAndTheWindowStays)
{
    RecordingForm form;
    // Posted rather than sent, WM_CLOSE waits in the queue, so it is Run's own loop that meets it.
    form.onCreate = [](RecordingForm& f) { PostMessageW(f.GetHandle(), WM_CLOSE, 0, 0); };
    LMainForm::Run();

    const HWND hwnd = form.GetHandle();
    ASSERT_NE(hwnd, 0u);
    // Dispatched, WM_CLOSE would have destroyed the window (OnDestroy).
    EXPECT_EQ(form.calls, std::vector<std::string>{"Create"});
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(form.mainWindowAtCreate, hwnd);

    // Other clients see the form's class.
    RawClient client;
    EXPECT_EQ(client.ClassName(hwnd), "OstrelMainForm");

    // This call is what clears the process's main window, which TearDown expects to be null.
    form.DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(form.calls, (std::vector<std::string>{"Create", "Destroy"}));
}

TEST_F(MainFormTest, DestroyWindowFromOnTimerRunsOnDestroyThenEndsTheLoop)
{
    RecordingForm form;
    // Timer id 3 with a 20 ms period. The first tick destroys the window, so only one tick can
    // ever be recorded.
    form.onCreate = [](RecordingForm& f) { f.SetTimer(3, 20); };
    form.onTimer = [](RecordingForm& f, unsigned) { f.DestroyWindow(); };
    LMainForm::Run();

    EXPECT_EQ(form.calls, (std::vector<std::string>{"Create", "Timer", "Destroy"}));
    EXPECT_EQ(form.timerIds, std::vector<unsigned>{3});
    EXPECT_FALSE(IsWindow(form.GetHandle()));
}

TEST_F(MainFormTest, TimerTicksAboutEveryPeriod)
{
    using Clock = std::chrono::steady_clock;
    RecordingForm form;
    Clock::time_point start;
    // The start time is taken just before the timer is set, so the elapsed time counts from the
    // timer's start.
    form.onCreate = [&](RecordingForm& f) {
        start = Clock::now();
        f.SetTimer(5, 100);
    };
    form.onTimer = [&](RecordingForm& f, unsigned) {
        // The window is destroyed on the first tick at or after one second, which is about ten
        // ticks at 100 ms.
        if (Clock::now() - start >= std::chrono::seconds(1))
            f.DestroyWindow();
    };
    LMainForm::Run();

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto ticks = static_cast<double>(form.timerIds.size());
    for (unsigned id : form.timerIds)
        EXPECT_EQ(id, 5u);
    // Ten ticks a second; a loaded machine may deliver fewer, never more.
    EXPECT_GE(ticks, 5.0);
    // One tick of slack above the period count. For example, 1.05 s allows up to 11.5, so 11 ticks
    // pass and 12 fail.
    EXPECT_LE(ticks, seconds * 10.0 + 1.0) << seconds << " s";
}

TEST_F(MainFormTest, ShownExplicitlyTheWindowIsNeverMapped)
{
    RawClient client;
    bool wasVisible = true;
    bool mapNotified = false;
    // Stays -1 if XGetWindowAttributes fails, which then fails the IsUnmapped check.
    int mapState = -1;
    RecordingForm form;
    form.onCreate = [&](RecordingForm& f) {
        Display* d = client.display();
        // Selecting structure events on the second connection lets it receive any MapNotify for
        // the form's window. XSync makes the selection reach the server before ShowWindow.
        XSelectInput(d, f.GetHandle(), StructureNotifyMask);
        XSync(d, False);
        ShowWindow(f.GetHandle(), SW_SHOW);
        wasVisible = IsWindowVisible(f.GetHandle()) != 0;
        PostMessageW(f.GetHandle(), WM_CLOSE, 0, 0);
    };
    LMainForm::Run();

    Display* d = client.display();
    // Waits until the server has handled everything, so any MapNotify is already queued before the
    // check.
    XSync(d, False);
    XEvent event;
    while (XCheckTypedWindowEvent(d, form.GetHandle(), MapNotify, &event))
        mapNotified = true;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, form.GetHandle(), &attributes) != 0)
        mapState = attributes.map_state;

    EXPECT_FALSE(wasVisible);
    EXPECT_FALSE(mapNotified);
    EXPECT_EQ(mapState, IsUnmapped);
    form.DestroyWindow();
}

TEST_F(MainFormTest, TheFormConstructedLastGetsTheMessages)
{
    RecordingForm first;
    RecordingForm second;
    // Only the second form posts the close. The test expects Run to create just that form's window
    // and leave the first without a handle or calls.
    second.onCreate = [](RecordingForm& f) { PostMessageW(f.GetHandle(), WM_CLOSE, 0, 0); };
    // A second run in the process registers the class again, harmlessly.
    LMainForm::Run();
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(first.GetHandle(), 0u);
    EXPECT_EQ(second.calls, std::vector<std::string>{"Create"});
    ASSERT_NE(second.GetHandle(), 0u);
    second.DestroyWindow();
}

TEST_F(MainFormTest, RunWithoutAFormLogsAndCreatesNothing)
{
    {
        // Constructed and destroyed inside this scope, so Current() is back to null and Run finds
        // no form.
        RecordingForm gone;
    }
    ASSERT_EQ(LMainForm::Current(), nullptr);
    LMainForm::Run();
    const LLogRecord record = LastLogRecord();
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.source, u"LMainForm::Run");
    EXPECT_EQ(record.text, u"No main form has been constructed");
}

TEST_F(MainFormTest, MessagesAfterTheFormIsDeletedGoToTheDefaultProcedure)
{
    // On the heap, so the form can be deleted while its window is still alive.
    auto* form = new RecordingForm;
    form->onCreate = [](RecordingForm& f) { PostMessageW(f.GetHandle(), WM_CLOSE, 0, 0); };
    LMainForm::Run();
    const HWND hwnd = form->GetHandle();
    ASSERT_TRUE(IsWindow(hwnd));
    delete form;

    // Under AddressSanitizer a stale current form would be a use after free.
    EXPECT_EQ(SendMessageW(hwnd, WM_TIMER, 7, 0), 0);
    // With no form left, the plain DestroyWindow call ends the window itself.
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
}

// Watches, from a thread timer inside SelectDirectory's loop, for the
// picker on the screen, notes it and cancels it.
HWND g_shownPicker = 0;
// Counts timer calls. After 250 (about 5 s at 20 ms) the watcher stops noting a dialog and only
// posts to whatever parent of the focus there is.
int g_pickerTicks = 0;
void CancelShownPicker(HWND, UINT, UINT_PTR, DWORD)
{
    // The picker is taken to be the parent of the control holding the focus.
    const HWND focus = GetFocus();
    const HWND dialog = focus != 0 ? GetParent(focus) : 0;
    if (++g_pickerTicks > 250 || (dialog != 0 && IsWindowVisible(dialog))) {
        if (dialog != 0 && g_pickerTicks <= 250)
            g_shownPicker = dialog;
        // Posted rather than sent, so SelectDirectory's own loop handles it.
        if (dialog != 0)
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(2, 0), 0);
    }
}

TEST_F(MainFormTest, TheMainWindowEndsWithItsWindowAndThePickerThenShowsUnowned)
{
    shelltest::ShellFixtureTree fixture{{"A"}, {}};
    RecordingForm form;
    form.onCreate = [](RecordingForm& f) { PostMessageW(f.GetHandle(), WM_CLOSE, 0, 0); };
    LMainForm::Run();
    // The undispatched WM_CLOSE left the window alive, so it is still the main window.
    ASSERT_NE(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(AfxGetMainWnd()->GetSafeHwnd(), form.GetHandle());
    form.DestroyWindow();
    // From here on SelectDirectory runs with no main window, which is why the dialog is expected
    // to have no parent.
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(CWinApp::m_pMainWnd, nullptr);

    g_shownPicker = 0;
    g_pickerTicks = 0;
    // A thread timer (no window) keeps firing every 20 ms inside SelectDirectory's modal loop.
    const UINT_PTR timer = SetTimer(0, 0, 20, &CancelShownPicker);
    LStringW path(u"unchanged");
    EXPECT_FALSE(SelectDirectory(LStringW(u"Pick"), &path));
    KillTimer(0, timer);
    // Non-zero only if the dialog was seen visible within the first 250 ticks.
    ASSERT_NE(g_shownPicker, 0u);
    EXPECT_EQ(GetParent(g_shownPicker), 0u);
    EXPECT_FALSE(IsWindow(g_shownPicker));
    EXPECT_EQ(static_cast<const std::u16string&>(path), u"unchanged");
}

}  // namespace
