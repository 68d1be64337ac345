// The engine behind the public calls: the Chromium child process, the UI
// thread and its loop, the task queue, and the protocol traffic.
//
// One engine exists between CefInitialize and cef_shutdown. Its UI thread
// polls the DevTools pipe, the task queue's eventfd and its own X connection
// (the browsers' windows belong to it), and never waits for a protocol reply:
// commands carry ids, and replies and events are dispatched as they come.
// Everything below the "UI thread only" line is called on that thread.
#pragma once

#include "lib/core/json/LJSON.h"
#include "engine/CefApp.h"
#include "engine/CefTask.h"
#include "engine/CefTypes.h"
#include "engine/chromium/ChromiumProcess.h"
#include "engine/core/EngineBrowser.h"
#include "engine/devtools/CommandSender.h"
#include "engine/windows/WindowAdopter.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cef::detail {

class Engine final : public CommandSender {
public:
    // How long Chromium may take to answer its first command.
    static constexpr int kHandshakeTimeoutMs = 15000;
    // How long a Chromium whose pipe closed may take to exit before it is
    // reaped.
    static constexpr int kReapWaitMs = 2000;
    // The setting that asks for headless pages even with a display.
    static constexpr const char* kHeadlessVariable = "LHOST_ENGINE_HEADLESS";

    // ---- Any thread ------------------------------------------------------------

    // Main thread: launches Chromium and starts the UI thread.
    static bool Start(const CefSettings& settings, CefRefPtr<CefApp> application);
    // Main thread: the whole shutdown; nothing when not running.
    static void Stop();
    // Queues work behind what is queued; false (work dropped) when the engine
    // does not take work.
    static bool Post(std::function<void()> work);
    static bool PostTask(CefRefPtr<CefTask> task);
    // Runs work at once on the UI thread, else posts it.
    static bool RunOnUI(std::function<void()> work);
    static bool OnUIThread();
    // True once the running engine has lost Chromium (it died, or never
    // answered): every browser is closed and no page work is done any more.
    static bool HasDied();

    // ---- UI thread only ---------------------------------------------------------

    // The running engine (valid on its UI thread).
    static Engine& Current();

    // Sends a command on a session ("" for the browser itself); the reply,
    // if asked for, reaches onReply later. Returns the id, 0 when the pipe is
    // dead or the message is refused.
    int Send(const CefString& session, const char* method, const ParamsBuilder& params,
             ReplyHandler onReply = ReplyHandler()) override;

    const CefString& Locale() const { return locale_; }
    // Pages are drawn inside their views (headful Chromium) rather than
    // headless.
    bool IsVisible() const { return visible_; }
    // Visible mode: Chromium's windows, adopted into the browsers' views.
    WindowAdopter& Windows() { return windows_; }
    bool IsDead() const { return dead_; }

    // Makes the browser once Chromium has answered; drops it when the engine
    // is dead.
    void StartBrowser(CefRefPtr<EngineBrowser> browser);
    // The engine's references to live browsers, their windows and sessions.
    // A browser that ends leaves the window side first (WindowAdopter::Drop).
    void AddBrowser(EngineBrowser* browser, HWND view);
    void RemoveBrowser(EngineBrowser* browser);
    void ForgetWindow(HWND view);
    EngineBrowser* FindByWindow(HWND view) const;
    // A shared worker's session whose browser closed: it is detached (its
    // paused requests go on) and attached again for another browser.
    void HandOverSharedWorker(const CefString& session, const CefString& targetId);
    void RegisterSession(const CefString& session, EngineBrowser* browser);
    void UnregisterSession(const CefString& session);

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() override;

private:
    struct Work {
        std::function<void()> function;
        CefRefPtr<CefTask> task;
        bool shutdownMarker = false;
    };

    Engine();
    bool Enqueue(Work work);
    void Wake();
    // Runs work; what it throws is logged under what.
    static void RunGuarded(const char16_t* what, const std::function<void()>& work);

    // The UI thread.
    void Run();
    // One turn of the loop: queued work, the pipe, windows, then the wait;
    // true once the shutdown marker was met.
    bool RunTurn();
    // Runs the queued work; true once the shutdown marker was met.
    bool RunQueued();
    void PumpWindowMessages();
    void WaitForInput(int timeoutMs);
    void ReadPipe();
    void Dispatch(const std::string& text);
    void DispatchEvent(const CefString& session, const CefString& method, LJSON* params);
    void OnHandshake(LJSON* result, const std::string& error);
    // A shared worker attached at the browser's level (waiting for the
    // debugger): the browser whose page shares its origin, else the first,
    // serves its requests.
    void AssignSharedWorker(const CefString& session, const CefString& targetId, const CefString& url);
    // Browsers become ready for work.
    void BecomeReady();
    // Chromium is gone or does not answer: one error entry, every browser
    // closes, later work for Chromium is dropped.
    void MarkDead(const std::string& why);
    // The pipe closed: Chromium is reaped and the engine marked dead.
    void MarkGone();
    void CloseAllForShutdown();
    // Drops the work waiting for Chromium (commands, popups, window searches)
    // and closes every browser; shared by a dying engine and the shutdown.
    void DropPendingAndCloseBrowsers();

    // Launched on the main thread before the UI thread starts and shut down
    // there after it has been joined; between the two only the UI thread
    // uses it (it reaps a Chromium that died).
    ChromiumProcess process_;
    CefRefPtr<CefApp> app_;
    CefString locale_;
    std::thread thread_;
    int eventFd_ = -1;

    // The queue (any thread).
    std::mutex queueMutex_;
    std::deque<Work> queue_;
    bool accepting_ = false;

    // UI thread only.
    int nextId_ = 1;
    std::map<int, ReplyHandler> replies_;
    bool ready_ = false;
    bool dead_ = false;
    // dead_ as other threads read it.
    std::atomic<bool> died_{false};
    std::chrono::steady_clock::time_point handshakeDeadline_;
    std::vector<CefRefPtr<EngineBrowser>> waiting_;
    std::vector<CefRefPtr<EngineBrowser>> browsers_;
    std::map<HWND, EngineBrowser*> views_;
    std::map<CefString, EngineBrowser*> sessions_;

    // Visible mode (UI thread only, visible_ set before it starts).
    bool visible_ = false;
    WindowAdopter windows_;
};

}  // namespace cef::detail
