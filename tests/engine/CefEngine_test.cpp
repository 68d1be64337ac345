// The engine's interface without a running Chromium: reference counting,
// requests, the calls before start-up, refused settings and a missing
// executable.
#include "engine/CefClient.h"
#include "engine/CefEngine.h"

#include "lib/core/logging/GeneralLogger.h"

#include "engine_test_support.h"
#include "engine_window_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// This binary's browsers run headless, display or not: the visible pages
// have their end-to-end suite. Set before any test starts the engine.
const bool g_headlessPages = setenv("LHOST_ENGINE_HEADLESS", "1", 1) == 0;

// Counts its deletions so tests can see the last release delete it.
int g_deleted = 0;

// Derives from two handler interfaces but carries the single count from IMPLEMENT_REFCOUNTING, so
// references through either interface add to the same counter.
class TwoFaces : public CefLifeSpanHandler, public CefJSDialogHandler {
public:
    ~TwoFaces() override { ++g_deleted; }
    IMPLEMENT_REFCOUNTING(TwoFaces);
};

// Counts its runs through the pointer and its deletion through g_deleted, which tells a task that
// ran from one that was only released.
class CountingTask : public CefTask {
public:
    explicit CountingTask(int* runs) : runs_(runs) {}
    ~CountingTask() override { ++g_deleted; }
    void Execute(cef_thread_id_t) override { ++*runs_; }

private:
    int* runs_;
    IMPLEMENT_REFCOUNTING(CountingTask);
};

TEST(EngineRefCountTest, CountsAcrossInterfacesAndDeletesAtZero)
{
    g_deleted = 0;
    {
        CefRefPtr<TwoFaces> object = new TwoFaces();
        EXPECT_EQ(object->GetRefCt(), 1);
        CefRefPtr<CefLifeSpanHandler> asLife = object;
        CefRefPtr<CefJSDialogHandler> asDialog(object.get());
        EXPECT_EQ(object->GetRefCt(), 3);
        // Moving hands the reference over: the source turns null and the count stays at 3.
        CefRefPtr<CefBase> moved = std::move(asLife);
        EXPECT_EQ(asLife.get(), nullptr);
        EXPECT_EQ(object->GetRefCt(), 3);
        asDialog = nullptr;
        // same aliases moved, so the next line assigns the pointer to itself and the count must
        // stay at 2.
        CefRefPtr<CefBase>& same = moved;
        moved = same;  // self-assignment keeps the count
        EXPECT_EQ(object->GetRefCt(), 2);
        EXPECT_EQ(g_deleted, 0);
    }
    // Leaving the scope releases object and moved, the last two references, which deletes the
    // object exactly once.
    EXPECT_EQ(g_deleted, 1);
}

TEST(EngineRequestTest, HeaderMapKeepsRepeatedNamesAndIsReplacedWhole)
{
    // Two entries share the name X-Two; the map keeps both, as the count of 2 shows.
    CefRequest::HeaderMap headers{{u"Accept", u"*/*"}, {u"X-Two", u"1"}, {u"X-Two", u"2"}};
    CefRefPtr<CefRequest> request = new CefRequest(u"http://127.0.0.1/", u"GET", headers);
    CefRequest::HeaderMap read;
    request->GetHeaderMap(read);
    EXPECT_EQ(read.count(u"X-Two"), 2u);
    read.erase(u"X-Two");
    read.emplace(u"Accept-Language", u"zh-CN");
    // Replaces the map whole: both X-Two entries go and Accept-Language appears.
    request->SetHeaderMap(read);
    CefRequest::HeaderMap again;
    request->GetHeaderMap(again);
    EXPECT_EQ(again, (CefRequest::HeaderMap{{u"Accept", u"*/*"}, {u"Accept-Language", u"zh-CN"}}));
    EXPECT_EQ(request->GetURL(), u"http://127.0.0.1/");
}

TEST(EngineStartTest, CallsBeforeStartUpAreHarmless)
{
    EXPECT_EQ(cef_build_revision(), 832);
    cef_shutdown();
    cef_quit_message_loop();
    EXPECT_FALSE(cef_currently_on(TID_UI));
    g_deleted = 0;
    int runs = 0;
    // With no engine started the post is refused; the task never runs, yet its reference is still
    // released, as g_deleted shows.
    EXPECT_FALSE(cef_post_task(TID_UI, new CountingTask(&runs)));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(g_deleted, 1);  // the refused task was released
    CefWindowInfo info;
    CefBrowserSettings browserSettings;
    browserSettings.size = sizeof browserSettings;
    // CreateBrowser is expected to refuse here, with no engine started and a null client.
    EXPECT_FALSE(CefBrowser::CreateBrowser(info, nullptr, u"about:blank", browserSettings));
}

TEST(EngineStartTest, WrongSettingsSizeIsRefused)
{
    CefSettings settings = enginetest::DefaultSettings();
    settings.size = 132;  // the original platform's size means nothing here
    // The ring index marks where this test's records begin, so ErrorsSince counts only errors
    // logged after it.
    int start = LFileLogger::GetInstance()->GetRingIndex();
    EXPECT_FALSE(CefInitialize(settings, nullptr));
    // Exactly one error is logged and no Chromium child is left running.
    EXPECT_EQ(enginetest::ErrorsSince(start).size(), 1u);
    EXPECT_TRUE(enginetest::ChromiumChildren().empty());
}

TEST(EngineStartTest, MissingChromiumFailsWithOneErrorAndLaterCallsAreIgnored)
{
    CefSettings settings = enginetest::DefaultSettings();
    // A path that does not exist, so launching the browser process fails.
    settings.executable_path = u"/nonexistent/chromium-for-engine-test";
    int start = LFileLogger::GetInstance()->GetRingIndex();
    EXPECT_FALSE(CefInitialize(settings, nullptr));
    std::vector<LLogRecord> errors = enginetest::ErrorsSince(start);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].source, u"CefInitialize");
    int runs = 0;
    EXPECT_FALSE(cef_post_task(TID_UI, new CountingTask(&runs)));
    cef_shutdown();
    EXPECT_EQ(runs, 0);
    // Neither the refused post nor cef_shutdown after the failed start adds an error; the count
    // stays at 1.
    EXPECT_EQ(enginetest::ErrorsSince(start).size(), 1u);
}

}  // namespace
