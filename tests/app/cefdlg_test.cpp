#include "app/CefDlg.h"

#include "lib/core/GeneralLogger.h"
#include "lib/core/MutexObject.h"
#include "platform/afx/AfxApp.h"
#include "tests/lib/core/json_document_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

int g_factoriesMade = 0;

class NoWindows : public CHostWindowFactory {
public:
    std::unique_ptr<CHostWindow> Create(HWND, const std::u16string&) override { return nullptr; }
};

std::unique_ptr<CHostWindowFactory> MakeNoWindows(LProcCommunSend&)
{
    ++g_factoriesMade;
    return std::make_unique<NoWindows>();
}

using CefDlgTest = jsontest::DocumentTest;

// A second browser host finds the instance name taken: it writes the one
// error entry and ends at once, before any channel endpoint exists.
TEST_F(CefDlgTest, SecondInstanceLogsAndEndsAtOnce)
{
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    LMutexObject first;
    first.Create(u"vorlane cef");  // false when a real host runs: taken either way

    CCefDlg::RegisterTemplate();
    g_factoriesMade = 0;
    CCefDlg dialog(&MakeNoWindows);
    CWinApp::m_pMainWnd = &dialog;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    CWinApp::m_pMainWnd = nullptr;

    EXPECT_EQ(g_factoriesMade, 0);
    const LLogRecord entry = OnlyEntry();
    EXPECT_EQ(entry.kind, 2);
    EXPECT_EQ(entry.source, u"CCefDlg::OnInitDialog");
    EXPECT_EQ(entry.text, u"进程已存在：vorlane cef");
}

}  // namespace
