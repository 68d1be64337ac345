// The client of a browser and the handlers it hands out. Every callback runs
// on the engine's UI thread; every slot has a default that does nothing (or
// lets the engine go on as usual).
#pragma once

#include "engine/CefBase.h"
#include "engine/CefBrowser.h"
#include "engine/CefRequest.h"

class CefLifeSpanHandler : public virtual CefBase {
public:
    // The browser exists; its window handle is valid.
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    // The browser is closing; the answer is informational.
    virtual bool DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }
    // The last call for the browser; drop references to it here.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> /*browser*/) {}
};

class CefLoadHandler : public virtual CefBase {};

class CefDisplayHandler : public virtual CefBase {};

class CefJSDialogHandler : public virtual CefBase {
public:
    // An alert of the page: true when it was handled (no dialog); false lets
    // the engine show its own, which here is logged and accepted.
    virtual bool OnJSAlert(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                           const CefString& /*message*/)
    {
        return false;
    }
};

class CefRequestHandler : public virtual CefBase {
public:
    // Called for every request before it is sent. The request's header map
    // may be replaced; redirectUrl, when set, sends the request to that
    // address instead. True cancels the request. A resource stream or
    // response set here is not supported.
    virtual bool OnBeforeResourceLoad(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefRequest> /*request*/,
                                      CefString& /*redirectUrl*/, CefRefPtr<CefStreamReader>& /*resourceStream*/,
                                      CefRefPtr<CefResponse> /*response*/, int /*loadFlags*/)
    {
        return false;
    }
};

struct CefMenuInfo {
    int typeFlags = 0;
    int x = 0;
    int y = 0;
};

class CefMenuHandler : public virtual CefBase {
public:
    // Asked once per browser, when it is made: true suppresses the page's
    // context menu for the browser's whole life.
    virtual bool OnBeforeMenu(CefRefPtr<CefBrowser> /*browser*/, const CefMenuInfo& /*menuInfo*/) { return false; }
};

class CefClient : public virtual CefBase {
public:
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefMenuHandler> GetMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
};
