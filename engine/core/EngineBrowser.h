// A browser as the engine's core sees it: what the engine calls on the
// browsers it holds, made, dispatched to and closed. BrowserHost implements
// it; the core knows nothing else of a browser. UI thread only, but for
// MainFrameUrl.
#pragma once

#include "lib/core/json/LJSON.h"
#include "engine/CefBase.h"

namespace cef::detail {

class EngineBrowser : public virtual CefBase {
public:
    // Makes the window and the page target, once Chromium has answered.
    virtual void Start() = 0;
    // An event on one of the browser's sessions.
    virtual void OnEvent(const CefString& session, const CefString& method, LJSON* params) = 0;
    // The session ended (page closed, or Chromium went away).
    virtual void OnDetached(const CefString& session) = 0;
    // The browser's end: DoClose, OnBeforeClose, its window destroyed, the
    // engine's references dropped. Idempotent.
    virtual void FinishClose() = 0;
    // The page's session, "" until it is attached.
    virtual const CefString& SessionId() const = 0;
    // The page's target, "" until it is known.
    virtual const CefString& TargetId() const = 0;
    // The main frame's address (any thread).
    virtual CefString MainFrameUrl() = 0;
    // A shared worker attached at the browser's level that this browser's
    // handler serves: its requests get the page's headers.
    virtual void AdoptSharedWorker(const CefString& session, const CefString& targetId) = 0;
};

}  // namespace cef::detail
