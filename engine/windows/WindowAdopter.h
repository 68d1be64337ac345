// Chromium's windows in visible mode, as the engine drives them: the
// launcher page's target found and attached, and its window parked out of
// sight; each browser's page window opened from the launcher, one browser at
// a time, its page target handed to the browser, and the window found by a
// one-time title and held inside the browser's view; page windows the engine
// did not open closed. PageWindows below does the X side.
//
// Owned by the engine; used on its UI thread only (Open and SetOwner also
// on the thread that starts the engine, before the UI thread runs).
#pragma once

#include "lib/core/json/LJSON.h"
#include "engine/CefBase.h"
#include "engine/chromium/ChromiumProcess.h"
#include "engine/devtools/CommandSender.h"
#include "engine/windows/PageWindows.h"
#include "engine/windows/WindowedBrowser.h"

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace cef::detail {

class WindowAdopter {
public:
    // How long a page's window may take to appear, and how often it is
    // looked for.
    static constexpr int kWindowSearchMs = 5000;
    static constexpr int kWindowTickMs = 20;

    // process is the Chromium whose windows are adopted; commands go out
    // through sender.
    WindowAdopter(const ChromiumProcess& process, CommandSender& sender);
    WindowAdopter(const WindowAdopter&) = delete;
    WindowAdopter& operator=(const WindowAdopter&) = delete;

    // ---- The X side (see PageWindows) ----
    bool Open() { return pageWindows_.Open(); }
    void SetOwner(long pid) { pageWindows_.SetOwner(pid); }
    int Fd() const { return pageWindows_.Fd(); }
    bool HasQueuedEvents() const { return pageWindows_.HasQueuedEvents(); }

    // ---- The engine's side ----
    // Once Chromium has answered: every page target is reported from now
    // on, and the launcher's is found and attached; then ready is called, or
    // dead with why it failed.
    void Begin(std::function<void()> ready, std::function<void(const std::string&)> dead);
    // One turn of the engine's loop: what arrived on the X side is handled
    // and, every kWindowTickMs, the windows are looked for. Returns how long
    // the loop may wait: kWindowTickMs while a window is looked for, else -1.
    int Turn();
    // Target.targetCreated: a page target the engine opened goes to its
    // browser, one it did not is closed. isBrowserTarget tells the browsers'
    // own targets.
    void OnTargetCreated(LJSON* params, const std::function<bool(const CefString&)>& isBrowserTarget);
    // Drops the popups waiting to be opened and the windows looked for
    // (Chromium went away, or the engine shuts down).
    void DropPending();

    // ---- The browsers' side ----
    // Opens the browser's page window from the launcher, one browser at a
    // time; the new page target reaches WindowedBrowser::AdoptTarget.
    void QueuePopup(CefRefPtr<WindowedBrowser> browser);
    // The page on session reports its events but its window was not found
    // yet: the page takes the window's title as its own, should Chromium
    // not have named the window after the page's address.
    void NameWindow(const CefString& session, const BrowserWindow& window);
    // The browser ends: it waits for no popup and no window any more.
    void Drop(WindowedBrowser* browser);
    // The page's window takes the keyboard focus, the view's new size, or
    // leaves the view for the parking window.
    void Focus(const BrowserWindow& window);
    void Resize(const BrowserWindow& window, int width, int height);
    void Park(const BrowserWindow& window);
    // The browser's view (0 when it had none) was destroyed, and the page's
    // window with it.
    void ViewDestroyed(HWND view, BrowserWindow& window);

private:
    void FindLauncher(LJSON* result, const std::string& error);
    void OnLauncherAttached(LJSON* result, const std::string& error);
    void OpenNextPopup();
    // The page's window is looked for from now on; returns the blank page's
    // address to open it with.
    std::string BeginSearch(const CefRefPtr<WindowedBrowser>& browser);
    // Looks for the launcher's window and the browsers' windows.
    void Tick();
    // Looks for the browser's page window and holds it in the view.
    void TickBrowser(WindowedBrowser& browser);
    // The window is held in the view, or was not found in time.
    void EndSearch(WindowedBrowser& browser);
    void Unwatch(WindowedBrowser* browser);
    long ChromiumPid() const { return static_cast<long>(process_.Pid()); }
    // A one-time window title by which a page's window is found.
    static std::string NewWindowTitle();

    const ChromiumProcess& process_;
    CommandSender& sender_;
    PageWindows pageWindows_;
    std::function<void()> onReady_;
    std::function<void(const std::string&)> onDead_;
    CefString launcherTarget_;
    CefString launcherSession_;
    std::string launcherTitle_;
    Window launcherWindow_ = 0;
    std::chrono::steady_clock::time_point launcherDeadline_;
    std::deque<CefRefPtr<WindowedBrowser>> popupQueue_;
    CefRefPtr<WindowedBrowser> popupPending_;
    std::chrono::steady_clock::time_point popupDeadline_;
    // Windows asked for by browsers that ended before they came: the next
    // ones to come are theirs, and are closed.
    int abandonedPopups_ = 0;
    std::vector<CefRefPtr<WindowedBrowser>> watching_;
    std::chrono::steady_clock::time_point nextTick_;
};

}  // namespace cef::detail
