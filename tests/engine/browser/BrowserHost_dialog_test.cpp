// Dialog answers that Chromium refuses, against a small script that stands in
// for Chromium on the DevTools pipe: a refusal for a dialog Chromium closed by
// itself passes quietly, a refusal for a dialog still open is an error entry.
// Needs an X display (the browser's window).
#include "engine/CefClient.h"
#include "engine/CefEngine.h"
#include "platform/win32/x11/WinUser.h"
#include "lib/core/logging/GeneralLogger.h"

#include "tests/engine/engine_test_support.h"
#include "tests/engine/engine_window_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Answers every command on descriptor 3 on descriptor 4. The page's first
// navigation raises the alerts of frames A and B at once and then reports A
// closed without being asked, as Chromium does when a second dialog pushes
// the first aside; every dialog answer is refused, as Chromium refuses
// answers once it has lost track of the dialog.
const char* const kFakeChromium = R"FAKE(#!/bin/bash
S=FAKESESSION
send() { printf '%s\0' "$1" >&4; }
while IFS= read -r -d '' message <&3; do
  id=${message#*\"id\":}
  id=${id%%[!0-9]*}
  case $message in
    *'"method":"Browser.close"'*) exit 0 ;;
    *'"method":"Target.createTarget"'*) send '{"id":'$id',"result":{"targetId":"FAKETARGET"}}' ;;
    *'"method":"Target.attachToTarget"'*) send '{"id":'$id',"result":{"sessionId":"'$S'"}}' ;;
    *'"method":"Page.handleJavaScriptDialog"'*)
      send '{"id":'$id',"error":{"code":-32602,"message":"No dialog is showing"},"sessionId":"'$S'"}' ;;
    *'"method":"Page.navigate"'*)
      send '{"id":'$id',"result":{"frameId":"FAKETARGET"},"sessionId":"'$S'"}'
      send '{"method":"Page.javascriptDialogOpening","params":{"url":"http://a.test/","frameId":"FRAMEA","message":"first","type":"alert"},"sessionId":"'$S'"}'
      send '{"method":"Page.javascriptDialogOpening","params":{"url":"http://b.test/","frameId":"FRAMEB","message":"second","type":"alert"},"sessionId":"'$S'"}'
      send '{"method":"Page.javascriptDialogClosed","params":{"frameId":"FRAMEA","result":false,"userInput":""},"sessionId":"'$S'"}' ;;
    *) send '{"id":'$id',"result":{}}' ;;
  esac
done
)FAKE";

class AlertClient : public CefClient, public CefLifeSpanHandler, public CefJSDialogHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> created) override
    {
        std::lock_guard lock(mutex);
        browser = created;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override
    {
        std::lock_guard lock(mutex);
        browser = nullptr;
        closed = true;
    }
    bool OnJSAlert(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& message) override
    {
        std::lock_guard lock(mutex);
        alerts.push_back(frame->GetIdentifier() + u" " + message);
        return true;
    }

    std::mutex mutex;
    CefRefPtr<CefBrowser> browser;
    bool closed = false;
    std::vector<std::u16string> alerts;

    IMPLEMENT_REFCOUNTING(AlertClient);
};

TEST(EngineDialogTest, ARefusedAnswerIsAnErrorOnlyWhileTheDialogIsStillOpen)
{
    ENGINETEST_REQUIRE_DISPLAY();
    std::string pattern = (fs::temp_directory_path() / "lhost-cef-dialog-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string script = (dir / "fake-chromium").string();
    std::ofstream(script, std::ios::binary) << kFakeChromium;
    chmod(script.c_str(), 0700);

    CefSettings settings = enginetest::DefaultSettings();
    settings.executable_path = std::u16string(script.begin(), script.end());
    ASSERT_TRUE(CefInitialize(settings, nullptr));
    // The engine ends with the test, even one that stops early.
    struct Shutdown {
        ~Shutdown() { cef_shutdown(); }
    } shutdown;
    HWND parent = enginetest::MakeParent(320, 240);
    ASSERT_NE(parent, 0u);
    CefRefPtr<AlertClient> client = new AlertClient();
    const int start = LFileLogger::GetInstance()->GetRingIndex();
    ASSERT_TRUE(enginetest::CreateBrowserIn(parent, 300, 200, client.get(), u"http://a.test/"));

    // B's refusal is the last reply the script sends: once it is logged, A's
    // has been dealt with too.
    EXPECT_TRUE(testsupport::Eventually([&] {
        for (const LLogRecord& error : enginetest::ErrorsSince(start))
            if (error.text.find(u"FRAMEB") != std::u16string::npos)
                return true;
        return false;
    }));
    {
        std::lock_guard lock(client->mutex);
        EXPECT_EQ(client->alerts, (std::vector<std::u16string>{u"FRAMEA first", u"FRAMEB second"}));
    }
    std::vector<LLogRecord> errors = enginetest::ErrorsSince(start);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text,
              u"The dialog \"second\" of frame FRAMEB could not be answered, its page stays blocked: "
              u"No dialog is showing");

    CefRefPtr<CefBrowser> browser;
    {
        std::lock_guard lock(client->mutex);
        browser = client->browser;
    }
    ASSERT_TRUE(browser.get() != nullptr);
    browser->CloseBrowser();
    EXPECT_TRUE(testsupport::Eventually([&] {
        std::lock_guard lock(client->mutex);
        return client->closed;
    }));
    browser = nullptr;
    DestroyWindow(parent);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
