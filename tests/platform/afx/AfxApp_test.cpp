/*
 * Tests AfxWinMain driving the current CWinAppEx object. Without one it returns -1; with one it
 * calls InitInstance, and the exit code, the number of ExitInstance calls and the failure report
 * depend on what InitInstance returns or throws. A second test runs a modal dialog as the main
 * window inside InitInstance and checks that a child created with it as parent is gone afterwards
 * and that no main window remains.
 */
#include "afx_dialogs.h"
#include "afx_test_support.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxFailure.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace afxtest;

namespace {

class TestApp : public CWinAppEx {
public:
    std::function<BOOL()> init;
    int exitCalls = 0;
    // init must be set before AfxWinMain is called.
    BOOL InitInstance() override { return init(); }
    int ExitInstance() override
    {
        ++exitCalls;
        return CWinAppEx::ExitInstance();
    }
    void SetExitCode(int code) { m_exitCode = code; }
};

std::string g_report;
// Records reports as "where|text", for example "AfxWinMain|no start".
void CaptureReport(const char* where, const char* text) { g_report = std::string(where) + "|" + text; }

TEST(CWinAppTest, AfxWinMainRunsTheApplicationObject)
{
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxWinMain(), -1);

    struct Case {
        const char* name;
        std::function<BOOL(TestApp&)> init;
        int exitCode;
        int exitCalls;
        const char* report;
    };
    // A throwing InitInstance gives -1, skips ExitInstance and is reported; otherwise ExitInstance
    // runs once and the exit code comes from SetExitCode or PostQuitMessage, or is 0.
    const Case cases[] = {
        {"InitInstance gives FALSE", [](TestApp&) { return FALSE; }, 0, 1, ""},
        {"FALSE with an exit code",
         [](TestApp& app) {
             app.SetExitCode(3);
             return FALSE;
         },
         3,
         1,
         ""},
        {"TRUE runs the loop until WM_QUIT",
         [](TestApp&) {
             PostQuitMessage(5);
             return TRUE;
         },
         5,
         1,
         ""},
        {"InitInstance throws",
         [](TestApp&) -> BOOL { throw std::runtime_error("no start"); },
         -1,
         0,
         "AfxWinMain|no start"},
    };
    afx::SetFailureReporter(&CaptureReport);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_report.clear();
        TestApp app;
        // Constructing app makes it the current application, as the next check shows.
        app.init = [&] { return c.init(app); };
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(AfxWinMain(), c.exitCode);
        EXPECT_EQ(app.exitCalls, c.exitCalls);
        EXPECT_EQ(g_report, c.report);
    }
    // The reporter is cleared, and with the last app destroyed AfxGetApp is null again.
    afx::SetFailureReporter(nullptr);
    EXPECT_EQ(AfxGetApp(), nullptr);
}

TEST(CWinAppTest, TheModalDialogAsMainWindowCarriesChildrenWithoutParent)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display";
    TestApp app;
    CWnd child;
    BOOL childMade = FALSE;
    app.init = [&] {
        AfxEnableControlContainer();
        app.SetRegistryKey(u"Local AppWizard-Generated Applications");
        ScriptedDialog dialog;
        app.m_pMainWnd = &dialog;
        dialog.onInit = [&](ScriptedDialog& d) {
            EXPECT_EQ(AfxGetMainWnd(), &d);
            childMade = child.Create(nullptr, nullptr, 0, CRect(0, 0, 0, 0), AfxGetMainWnd(), 7777);
            d.EndDialog(0);
            return TRUE;
        };
        EXPECT_EQ(dialog.DoModal(), 0);
        // FALSE ends AfxWinMain without a message loop, giving exit code 0.
        return FALSE;
    };
    EXPECT_EQ(AfxWinMain(), 0);
    EXPECT_TRUE(childMade);
    // The child's handle is 0 after AfxWinMain, so it did not outlive its dialog.
    EXPECT_EQ(child.m_hWnd, 0u);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

}  // namespace
