// One browser: its window, its page target and DevTools session, and the
// handling of the page's events (dialogs, paused requests, navigations).
//
// Public calls come from any thread and are carried out on the UI thread;
// everything named "UI thread" runs there only. The engine's core sees the
// browser as an EngineBrowser, the window side as a WindowedBrowser.
#pragma once

#include "lib/core/json/LJSON.h"
#include "engine/CefBrowser.h"
#include "engine/CefClient.h"
#include "engine/core/EngineBrowser.h"
#include "engine/windows/WindowedBrowser.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace cef::detail {

class BrowserHost : public CefBrowser, public EngineBrowser, public WindowedBrowser {
public:
    BrowserHost(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url);

    // ---- CefBrowser, any thread ----
    CefRefPtr<CefFrame> GetMainFrame() override;
    HWND GetWindowHandle() override { return view_.load(std::memory_order_acquire); }
    CefRefPtr<CefClient> GetClient() override { return client_; }
    void SetFocus(bool enable) override;
    void CloseBrowser() override;

    // Frame calls, any thread.
    void Navigate(const CefString& url, const CefString& frameId);
    void Evaluate(const CefString& code, const CefString& scriptUrl);
    CefString MainFrameUrl() override;
    CefString MainFrameId();

    // ---- UI thread ----
    // EngineBrowser: the window and the page target are made, and
    // OnAfterCreated follows; the page's events; its end.
    void Start() override;
    void OnEvent(const CefString& session, const CefString& method, LJSON* params) override;
    void OnDetached(const CefString& session) override;
    void AdoptSharedWorker(const CefString& session, const CefString& targetId) override;
    const CefString& SessionId() const override { return session_; }
    const CefString& TargetId() const override { return targetId_; }
    void FinishClose() override;

    // WindowedBrowser (visible mode): the page target opened for this
    // browser, and the search for the page's window.
    HWND ViewWindow() override { return GetWindowHandle(); }
    bool IsCreating() const override { return state_ == State::Creating; }
    void AdoptTarget(const CefString& targetId) override;
    // Creation failed before the browser was made.
    void FailCreation(const std::string& why) override { Fail(why); }
    void OnWindowSearchEnded() override;
    BrowserWindow& PageWindow() override { return pageWindow_; }

    // The view's window procedure: its new size, and its end.
    void OnViewResized(int width, int height);
    void OnViewDestroyed();

private:
    enum class State { Pending, Creating, Open, Closing, Closed };

    // The browser's view window inside the host's parent; 0 when it could
    // not be made.
    HWND CreateView();
    void OnTargetCreated(LJSON* result, const std::string& error);
    void AttachTo(const CefString& targetId);
    // The page reports its events (and in visible mode its window is in
    // the view): the browser is made and given its address.
    void FinishCreation();
    void OnAttached(LJSON* result, const std::string& error);
    // The page reports its events from here on: the browser is made (in
    // visible mode once its window is in the view as well).
    void OnPageEnabled(LJSON* result, const std::string& error);
    // Page, Fetch and auto-attach for the page's session or a child's.
    void SetUpSession(const CefString& session, bool isPage);
    void SendPageSize();
    void BeginClose();
    // The reply's text member key; when it is missing (or the command was
    // refused) the browser fails and "" is returned.
    CefString RequiredText(LJSON* result, const std::string& error, const char* key, const char* step);
    void Fail(const std::string& why);
    // The browser leaves the window side and the engine's references.
    void Unregister();
    void OnDialog(const CefString& session, LJSON* params);
    // A controller message the page's alert handed to the engine's binding
    // instead of opening a dialog.
    void OnAlertBinding(const CefString& session, LJSON* params);
    // Gives the handler an alert text from the frame; false when it was not
    // taken (and logged as an alert nobody took).
    bool OfferAlert(const CefString& session, const CefString& frameId, const CefString& url, const CefString& message);
    void OnContextEvent(const CefString& session, const CefString& method, LJSON* params);
    void OnFrameEvent(const CefString& session, const CefString& method, LJSON* params);
    void OnRequestPaused(const CefString& session, LJSON* params);
    void OnChildAttached(LJSON* params);
    void ForgetChild(const CefString& child);
    // Gives the session's requests that the Fetch domain never sees
    // (WebSocket handshakes) the Accept-Language the request handler set.
    void FollowLanguageHeader(const CefString& session, const CefRequest::HeaderMap& headers);
    void SetLanguageHeader(const CefString& session, const CefString& value);

    const CefWindowInfo windowInfo_;
    const CefRefPtr<CefClient> client_;
    const CefString initialUrl_;
    std::atomic<HWND> view_{0};

    // UI thread only.
    State state_ = State::Pending;
    bool closeAsked_ = false;
    CefString targetId_;
    CefString session_;
    std::set<CefString> childSessions_;
    // Adopted shared workers' sessions and targets: they outlive the page
    // and go to another browser when it closes.
    std::map<CefString, CefString> sharedWorkers_;
    // Frames whose dialog has opened and not yet been reported closed.
    std::set<CefString> openDialogs_;
    // Frames whose alert waits for the user at Chromium's dialog, and their
    // sessions: a page closing answers them first.
    std::map<CefString, CefString> userDialogs_;
    // The pages' script contexts (main worlds only) by session and id: the
    // frame each belongs to and its origin, as Chromium reported them.
    struct ScriptContext {
        CefString frameId;
        CefString origin;
    };
    std::map<std::pair<CefString, long long>, ScriptContext> contexts_;
    // The last address each frame committed.
    std::map<CefString, CefString> frameUrls_;
    // Alerts of frames the handler did not take from the binding, raised
    // again as Chromium's dialog: the handler has already seen them.
    std::multiset<std::pair<CefString, CefString>> raisedAgain_;
    // The Accept-Language last given to each session's extra headers.
    std::map<CefString, CefString> languageHeaders_;
    int width_ = 0;
    int height_ = 0;
    // Visible mode: the page's window, and whether the page reports its
    // events; the search for the window having ended and the page's events
    // are the two conditions of the browser's creation.
    BrowserWindow pageWindow_;
    bool pageEnabled_ = false;

    // The main frame's id and address, read on any thread.
    std::mutex frameMutex_;
    CefString mainFrameId_;
    CefString mainFrameUrl_;

    IMPLEMENT_REFCOUNTING(BrowserHost);
};

// A frame of a browser: the main frame, or the frame a dialog came from
// (which keeps the address the dialog reported).
class FrameHost : public CefFrame {
public:
    FrameHost(CefRefPtr<BrowserHost> browser, CefString id, CefString url, bool isMain)
        : browser_(std::move(browser)), id_(std::move(id)), url_(std::move(url)), isMain_(isMain)
    {}

    void LoadURL(const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) override;
    CefString GetURL() override;
    CefString GetIdentifier() override { return id_; }
    bool IsMain() override { return isMain_; }
    CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }

private:
    const CefRefPtr<BrowserHost> browser_;
    const CefString id_;
    const CefString url_;
    const bool isMain_;

    IMPLEMENT_REFCOUNTING(FrameHost);
};

}  // namespace cef::detail
