// A browser and its frames. Every call may be made on any thread; the work
// is carried out on the engine's UI thread, and nothing waits for the page.
#pragma once

#include "engine/CefBase.h"
#include "engine/CefTypes.h"

class CefClient;
class CefBrowser;

class CefFrame : public virtual CefBase {
public:
    virtual void LoadURL(const CefString& url) = 0;
    // Runs code in the frame; scriptUrl names the script in the page's error
    // reports. The start line is not passed on.
    virtual void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) = 0;
    // The frame's address: for the main frame, the last one it navigated to
    // ("" before the first navigation).
    virtual CefString GetURL() = 0;
    virtual CefString GetIdentifier() = 0;
    virtual bool IsMain() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
};

class CefBrowser : public virtual CefBase {
public:
    // Asks for a new browser whose window is a child of windowInfo.parent.
    // Returns at once: the browser is reported later through the client's
    // life-span handler (OnAfterCreated), on the engine's UI thread. False
    // when the engine is not running or an argument is refused.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                              const CefBrowserSettings& settings);

    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    // The browser's own window (a child of the parent given at creation); 0
    // once it is gone.
    virtual HWND GetWindowHandle() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    virtual void SetFocus(bool enable) = 0;
    // Closes the page; DoClose and OnBeforeClose follow on the UI thread.
    virtual void CloseBrowser() = 0;
};
