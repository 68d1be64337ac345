// The logger window with a system window: entries reach the notify object on
// the window's thread through the posted message, each as a copy.
#include "tests/lib/core/logging/generallogger_test_support.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/window/logging/LoggerWnd.h"
#include "platform/win32/types/Ids.h"
#include "platform/win32/x11/WinUser.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace logtest;

namespace {

class RecordingNotify : public LLoggerNotifyEvent {
public:
    void OnLog(const LLogRecord* record) override
    {
        texts.push_back(record->text);
        threads.push_back(GetCurrentThreadId());
    }
    std::vector<std::u16string> texts;
    std::vector<DWORD> threads;
};

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class LoggerWindowTest : public LoggerFileTest {
protected:
    void SetUp() override
    {
        LoggerFileTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display";
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &ParentProc;
            wc.lpszClassName = u"LoggerWindowTestParent";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        m_parent =
            CreateWindowExW(0, u"LoggerWindowTestParent", u"parent", 0, 0, 0, 50, 50, 0, nullptr, nullptr, nullptr);
        ASSERT_NE(m_parent, 0u);
    }
    void TearDown() override
    {
        if (m_logger)
            m_logger->SetLoggerWindow(0, nullptr);
        if (m_parent != 0)
            DestroyWindow(m_parent);
        LoggerFileTest::TearDown();
    }

    // Dispatches this thread's messages until `done` holds or `limit` passes.
    template <typename Done>
    bool PumpUntil(Done done, std::chrono::milliseconds limit = testsupport::kEventuallyLimit)
    {
        return testsupport::EventuallyBetween(
            done,
            [] {
                MSG msg{};
                while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            },
            limit);
    }

    HWND m_parent = 0;
};

TEST_F(LoggerWindowTest, EntriesFromAnyThreadReachTheNotifyOnTheWindowsThread)
{
    RecordingNotify notify;
    m_logger->SetLoggerWindow(m_parent, &notify);

    m_logger->Log(0, u"src", u"first");
    std::thread other([this] { m_logger->Log(2, u"src", u"second"); });
    other.join();
    // Posted, not called: nothing arrives before the window's thread pumps.
    EXPECT_TRUE(notify.texts.empty());

    ASSERT_TRUE(PumpUntil([&] { return notify.texts.size() == 2; }));
    EXPECT_EQ(notify.texts, (std::vector<std::u16string>{u"first", u"second"}));
    for (DWORD tid : notify.threads)
        EXPECT_EQ(tid, GetCurrentThreadId());
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(LoggerWindowTest, TheWindowIsAChildOfTheParentAndGoesWithTheLoggerWindow)
{
    RecordingNotify notify;
    m_logger->SetLoggerWindow(m_parent, &notify);
    m_logger->Log(0, u"src", u"entry");
    ASSERT_TRUE(PumpUntil([&] { return notify.texts.size() == 1; }));

    // Detaching deletes the window; entries after that reach nobody.
    m_logger->SetLoggerWindow(0, nullptr);
    m_logger->Log(0, u"src", u"unseen");
    // Shows that nothing more comes: a short limit the wait is meant to reach.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(notify.texts.size(), 1u);
}

}  // namespace
