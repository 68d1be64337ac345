#include "app/CefDlg.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/threads/MutexObject.h"
#include "platform/afx/AfxApp.h"
#include "platform/win32/files/RuntimeDirectory.h"
#include "tests/lib/core/json/json_document_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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
using testsupport::Wide;

CCefDlg* g_dialogToEnd = nullptr;

// Ends the dialog as soon as its endpoints exist.
std::unique_ptr<CHostWindowFactory> MakeNoWindowsAndEnd(LProcCommunSend& sender)
{
    if (g_dialogToEnd != nullptr)
        g_dialogToEnd->EndDialog(0);
    return MakeNoWindows(sender);
}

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

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A host tells where its named objects are as it starts, and that no
// controller listens there yet: a controller looking in another folder (its
// own XDG_RUNTIME_DIR) can then be told apart from one that is late.
TEST_F(CefDlgTest, TheStartNamesTheFolderOfNamedObjectsAndAMissingController)
{
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    LMutexObject probe;
    if (!probe.Create(u"vorlane cef")) {
        GTEST_SKIP() << "a browser host of this user runs";
    }
    probe.Close();
    const std::string folder = win32::UserRuntimeDirectoryPath();
    ASSERT_FALSE(folder.empty());
    CCefDlg::RegisterTemplate();
    CCefDlg dialog(&MakeNoWindowsAndEnd);
    g_dialogToEnd = &dialog;
    CWinApp::m_pMainWnd = &dialog;
    EXPECT_EQ(dialog.DoModal(), 0);
    CWinApp::m_pMainWnd = nullptr;
    g_dialogToEnd = nullptr;

    std::vector<std::u16string> texts;
    for (const LLogRecord& record : m_log.Take()) {
        if (std::u16string(record.source) == u"CCefDlg::OnInitDialog") {
            EXPECT_EQ(record.kind, 0);
            texts.push_back(std::u16string(record.text));
        }
    }
    const std::u16string where = Wide(folder);
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"Named objects in " + where);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1],
              u"No controller is listening on \"vorlane cef -Interface\" in " + where +
                  u"; the start announcement is lost unless the controller asks again");
}

// A host whose instance mutex cannot be made at all (no private folder for
// named objects) says why; it never claims that another host is running.
TEST_F(CefDlgTest, AMutexThatCannotBeMadeIsReportedAsItsCause)
{
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    const std::string open = m_folder + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string notAFolder = m_folder + "/cache";
    std::ofstream(notAFolder) << "x";
    ScopedEnv runtime("XDG_RUNTIME_DIR", open);
    ScopedEnv cache("XDG_CACHE_HOME", notAFolder);
    if (const int fd = win32::OpenUserRuntimeDirectory(); fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "/run/user of this user is usable, so a mutex can always be made";
    }

    CCefDlg::RegisterTemplate();
    g_factoriesMade = 0;
    CCefDlg dialog(&MakeNoWindows);
    CWinApp::m_pMainWnd = &dialog;
    EXPECT_EQ(dialog.DoModal(), 0);
    CWinApp::m_pMainWnd = nullptr;

    EXPECT_EQ(g_factoriesMade, 0);
    const LLogRecord entry = OnlyEntry();
    EXPECT_EQ(entry.kind, 2);
    EXPECT_EQ(std::u16string(entry.source), u"CCefDlg::OnInitDialog");
    const std::u16string text = entry.text;
    EXPECT_EQ(text.rfind(u"CreateMutexW() failed with error ", 0), 0u) << LStringA(entry.text);
    EXPECT_NE(text.find(u"XDG_RUNTIME_DIR"), std::u16string::npos) << LStringA(entry.text);
}

}  // namespace
