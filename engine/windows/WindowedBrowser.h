// A browser as the window side sees it in visible mode: its view, its page
// window, and the steps of its creation that wait for that window.
// BrowserHost implements it; WindowAdopter calls it. UI thread only.
#pragma once

#include "engine/CefBase.h"
#include "platform/win32/types/Types.h"

#include <chrono>
#include <string>

namespace cef::detail {

// A browser's page window: the title it is found by, the search for it, and
// the X window once found. The browser keeps it; only WindowAdopter changes
// it.
class BrowserWindow {
public:
    // The page's X window; 0 until it is found, and once the view has gone.
    unsigned long Handle() const { return window_; }
    // The one-time title the window is found by.
    const std::string& Title() const { return title_; }
    // The search has ended: the window is held in the view, or was not found
    // in time.
    bool Searched() const { return searched_; }

private:
    friend class WindowAdopter;

    unsigned long window_ = 0;
    std::string title_;
    std::chrono::steady_clock::time_point deadline_;
    // How long the window has stayed inside the view.
    std::chrono::steady_clock::time_point heldSince_;
    bool held_ = false;
    bool searched_ = false;
};

class WindowedBrowser : public virtual CefBase {
public:
    // The view window the page's window is held in; 0 once it has gone.
    virtual HWND ViewWindow() = 0;
    // Whether the browser is still being made (and so waits for its window).
    virtual bool IsCreating() const = 0;
    // The page target opened for this browser.
    virtual void AdoptTarget(const CefString& targetId) = 0;
    // The page's window could not be opened: the browser fails.
    virtual void FailCreation(const std::string& why) = 0;
    // The search for the page's window has ended (PageWindow().Searched()).
    virtual void OnWindowSearchEnded() = 0;
    virtual BrowserWindow& PageWindow() = 0;
};

}  // namespace cef::detail
