// Shared by the host-window and engine-client tests: controller windows to
// host in, a private channel that records the events the host windows send,
// message pumping, and the one engine of the test process.
//
// The engine starts once per process, through the first LWebBrowser::LoadURL
// (the road the browser host takes), and is shut down when the test program
// ends; the host-window tests never shut it down themselves.
#pragma once

// gtest before Xlib (pulled in below): Xlib defines None, Bool and Status.
#include <gtest/gtest.h>

#include "app/ClientApp.h"
#include "app/WebBrowser.h"
#include "lib/window/channel/ProcCommun.h"
#include "engine/CefEngine.h"
#include "platform/win32/types/Ids.h"
#include "platform/win32/x11/WinUser.h"
#include "tests/lib/core/json/json_document_support.h"
#include "tests/lib/window/frames/frameobject_test_support.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/wide_text.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostwintest {

// Shuts the engine down at the end of the test program, so that no
// Chromium outlives it.
class EngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { cef_shutdown(); }
};

inline const bool kEngineEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment());
    return true;
}();

inline LRESULT ControllerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A top-level window standing for a controller's window.
class ControllerWindow {
public:
    ControllerWindow(int width, int height)
    {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ControllerProc;
            wc.lpszClassName = u"HostWinTestController";
            return RegisterClassW(&wc) != 0;
        }();
        if (registered) {
            m_window = CreateWindowExW(0,
                                       u"HostWinTestController",
                                       u"controller",
                                       WS_OVERLAPPED | WS_VISIBLE,
                                       0,
                                       0,
                                       width,
                                       height,
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr);
        }
    }
    ~ControllerWindow()
    {
        if (m_window != 0)
            DestroyWindow(m_window);
    }
    ControllerWindow(const ControllerWindow&) = delete;
    ControllerWindow& operator=(const ControllerWindow&) = delete;

    HWND Handle() const { return m_window; }

private:
    HWND m_window = 0;
};

// The controller's receiving end under a name private to this process, and
// the sender the host windows are given.
class EventChannel : public LProcCommunNotifyEvent {
public:
    EventChannel() : m_window(100, 100)
    {
        const std::string name = "hostwin test events " + std::to_string(GetCurrentProcessId());
        const std::u16string wide(name.begin(), name.end());
        m_receiver = std::make_unique<LProcCommunIncept>(wide, this, m_window.Handle());
        m_sender = std::make_unique<LProcCommunSend>(wide);
    }

    LProcCommunSend* Sender() { return m_sender.get(); }

    void OnProcString(int, std::u16string text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(std::move(text));
    }

    std::vector<std::u16string> Received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received.size();
    }
    // Pumps until count texts have come; false when they do not in time.
    bool PumpUntilCount(size_t count, int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()))
    {
        return frametest::PumpUntil([&] { return Count() >= count; }, timeoutMs);
    }
    // Pumps until a text holding fragment has come.
    bool PumpUntilContains(const std::u16string& fragment,
                           int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()))
    {
        return frametest::PumpUntil(
            [&] {
                for (const std::u16string& text : Received()) {
                    if (text.find(fragment) != std::u16string::npos)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

private:
    ControllerWindow m_window;
    std::unique_ptr<LProcCommunIncept> m_receiver;
    std::unique_ptr<LProcCommunSend> m_sender;
    std::mutex m_lock;
    std::vector<std::u16string> m_received;
};

// The comJSONEvent text a host window sends for a page message.
inline std::u16string EventText(const std::u16string& objectId, const std::u16string& data)
{
    LJSON event;
    event.Item("command")->SetInt(206);
    event.Item("objectid")->SetString(objectId);
    event.Item("data")->SetString(data);
    return event.ToString();
}

using testsupport::Wide;

#define HOSTWINTEST_REQUIRE_ENGINE() \
    ENGINETEST_REQUIRE_DISPLAY();    \
    ENGINETEST_REQUIRE_CHROMIUM()

// Pumps until the host window's browser exists.
inline bool PumpUntilBrowser(LWebBrowser& window,
                             int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()))
{
    return frametest::PumpUntil(
        [&] { return window.GetHandler().get() != nullptr && window.GetHandler()->GetBrowser().get() != nullptr; },
        timeoutMs);
}

class NoTask : public CefTask {
public:
    void Execute(cef_thread_id_t) override {}

private:
    IMPLEMENT_REFCOUNTING(NoTask);
};

// Whether the engine runs: only then does it take tasks.
inline bool EngineRunning() { return cef_post_task(TID_UI, new NoTask()); }

// Makes sure the engine runs. When this is the process's first address, a
// host window starts it, the browser host's way; when the engine was shut
// down earlier in the process (a dialog test ends with the browser host's
// shutdown, and host windows start the engine only once), it is started
// again directly.
inline bool EnsureEngine()
{
    if (EngineRunning())
        return true;
    {
        ControllerWindow parent(200, 100);
        LWebBrowser window(parent.Handle(), u"engine", nullptr);
        window.LoadURL(u"about:blank");
        if (EngineRunning())
            return PumpUntilBrowser(window);
    }
    CefSettings settings = enginetest::DefaultSettings();
    return CefInitialize(settings, new ClientApp()) && EngineRunning();
}

}  // namespace hostwintest
