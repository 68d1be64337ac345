// The browser engine's client for one host window's browser.
//
// The engine calls it on its own threads: it learns when the browser exists,
// keeps the browsers made with it, closes them on request, turns page alerts
// that carry a JSON command into messages for its host window, forces the
// language header of every request and suppresses the context menu.
//
// The handler is reference counted and may outlive its host window: the
// window detaches itself first thing in its destructor, under the handler's
// lock, so that an alert arriving later reaches nobody. While the lock is
// held the handler may take the user-message ring's lock (through
// LFrameObject::UserMessage), never the other way round.
#pragma once

#include "engine/CefClient.h"

#include <list>

class LFrameObject;
class LJSON;

class SimpleHandler : public CefClient,
                      public CefDisplayHandler,
                      public CefLifeSpanHandler,
                      public CefJSDialogHandler,
                      public CefRequestHandler,
                      public CefMenuHandler,
                      public CefLoadHandler {
public:
    // The language header every request carries, the only one of its name.
    static constexpr const char16_t* kAcceptLanguage = u"zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4";

    // owner, the host window (an LWebBrowser), is not owned; NULL forwards
    // nothing. Only its user messages are used.
    explicit SimpleHandler(LFrameObject* owner);
    ~SimpleHandler() override;

    SimpleHandler(const SimpleHandler&) = delete;
    SimpleHandler& operator=(const SimpleHandler&) = delete;

    // ---- Client -----------------------------------------------------------

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefMenuHandler> GetMenuHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }

    // ---- Life span (engine UI thread) --------------------------------------

    // Lists the browser (the first one is the main browser) and gives the
    // main browser's window the focus.
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    // False: the engine goes on closing.
    bool DoClose(CefRefPtr<CefBrowser> browser) override;
    // Unlists the browser, matched by identity; when it is the main browser
    // that goes too, so the browser and the handler do not keep each other.
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // ---- Page alerts (engine UI thread) ------------------------------------

    // An alert from the main frame, or from a frame of the main frame's
    // origin, whose JSON "command" reads as 1 or more is handed to the owner
    // and not shown (true). Everything else is left to the engine (false).
    bool OnJSAlert(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& message) override;

    // ---- Requests and menu ---------------------------------------------------

    // Replaces every "Accept-Language" header, in any letter case, with
    // kAcceptLanguage; the request goes on (false).
    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefRequest> request, CefString& redirectUrl,
                              CefRefPtr<CefStreamReader>& resourceStream, CefRefPtr<CefResponse> response,
                              int loadFlags) override;
    // True: no context menu.
    bool OnBeforeMenu(CefRefPtr<CefBrowser> browser, const CefMenuInfo& menuInfo) override;

    // ---- Host window side -----------------------------------------------------

    // The main browser; NULL before OnAfterCreated and after it closed.
    CefRefPtr<CefBrowser> GetBrowser();
    // Any thread. Off the engine's UI thread the work is posted there (the
    // task holds a reference to the handler) and the call returns at once;
    // on it, every listed browser is asked to close. force is not used by
    // the engine's close.
    void CloseAllBrowsers(bool force);
    // Hands the compact text of message to the owner as user message 2 with
    // an empty stream; nothing once the owner is detached.
    void NotifyOwner(LJSON& message);
    // The owner is going: nothing reaches it from now on.
    void DetachOwner();

    // "scheme://host:port" of an address with an authority, scheme and host
    // in lower case, the port spelled out (80 for http and ws, 443 for https
    // and wss); "" for an address without a host (about:, data:, file:, a
    // malformed one), which is the origin of no other frame.
    static CefString OriginOf(const CefString& url);

private:
    // True when frame is the main frame or shares its non-empty origin.
    bool IsTrustedFrame(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

    std::list<CefRefPtr<CefBrowser>> m_browserList;
    CefRefPtr<CefBrowser> m_browser;
    LFrameObject* m_owner;
    CefCriticalSection m_lock;

    IMPLEMENT_REFCOUNTING(SimpleHandler);
};
