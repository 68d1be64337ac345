// A page's events: its frames' addresses, its script contexts, the alerts
// its binding hands over, and JavaScript dialogs.
#include "engine/browser/BrowserHost.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/browser/BrowserSupport.h"
#include "engine/browser/PageScripts.h"
#include "engine/core/EngineCore.h"
#include "engine/devtools/ProtocolMessage.h"
#include "engine/LogSources.h"

#include <mutex>

namespace cef::detail {

namespace {

// Whether the address may be the one of a frame whose script context has
// the origin: it is of that origin (an origin has no path), or the origin is
// opaque and says nothing (a sandboxed frame's, reported as "://"), as a
// dialog would report it.
bool UrlFitsOrigin(const CefString& url, const CefString& origin)
{
    if (origin.empty() || origin == u"null" || origin == u"://")
        return true;
    if (url.size() < origin.size() || url.compare(0, origin.size(), origin) != 0)
        return false;
    return url.size() == origin.size() || url[origin.size()] == u'/';
}

}  // namespace

// ---- Events (UI thread) -----------------------------------------------------------

void BrowserHost::OnEvent(const CefString& session, const CefString& method, LJSON* params)
{
    if (state_ == State::Closed)
        return;
    if (method == u"Page.javascriptDialogOpening") {
        OnDialog(session, params);
    } else if (method == u"Page.javascriptDialogClosed") {
        // Builds that do not say which frame's dialog closed only ever show one.
        CefString frameId = StringMember(params, "frameId");
        if (frameId.empty()) {
            openDialogs_.clear();
            userDialogs_.clear();
        } else {
            openDialogs_.erase(frameId);
            userDialogs_.erase(frameId);
        }
    } else if (method == u"Fetch.requestPaused") {
        OnRequestPaused(session, params);
    } else if (method == u"Runtime.bindingCalled") {
        OnAlertBinding(session, params);
    } else if (method.compare(0, 8, u"Runtime.") == 0) {
        OnContextEvent(session, method, params);
    } else if (method == u"Page.frameNavigated" || method == u"Page.navigatedWithinDocument" ||
               method == u"Page.frameDetached") {
        OnFrameEvent(session, method, params);
    } else if (method == u"Target.attachedToTarget") {
        OnChildAttached(params);
    } else if (method == u"Target.detachedFromTarget") {
        ForgetChild(StringMember(params, "sessionId"));
    }
}

void BrowserHost::OnFrameEvent(const CefString& session, const CefString& method, LJSON* params)
{
    if (method == u"Page.frameNavigated") {
        LJSON* frame = Member(params, "frame");
        const CefString id = StringMember(frame, "id");
        const CefString url = StringMember(frame, "url");
        if (!id.empty())
            frameUrls_[id] = url;
        if (session == session_ && frame != nullptr && Member(frame, "parentId") == nullptr) {
            std::lock_guard lock(frameMutex_);
            if (!id.empty())
                mainFrameId_ = id;
            mainFrameUrl_ = url;
        }
    } else if (method == u"Page.navigatedWithinDocument") {
        const CefString id = StringMember(params, "frameId");
        const CefString url = StringMember(params, "url");
        auto known = frameUrls_.find(id);
        if (known != frameUrls_.end())
            known->second = url;
        std::lock_guard lock(frameMutex_);
        if (session == session_ && id == mainFrameId_)
            mainFrameUrl_ = url;
    } else if (method == u"Page.frameDetached") {
        // A frame that moves to another renderer keeps its address.
        if (StringMember(params, "reason") != u"swap")
            frameUrls_.erase(StringMember(params, "frameId"));
    }
}

void BrowserHost::OnContextEvent(const CefString& session, const CefString& method, LJSON* params)
{
    if (method == u"Runtime.executionContextCreated") {
        LJSON* context = Member(params, "context");
        LJSON* id = Member(context, "id");
        LJSON* aux = Member(context, "auxData");
        LJSON* isDefault = Member(aux, "isDefault");
        if (id == nullptr || (id->GetType() & 0xFF) != jtNumber || isDefault == nullptr ||
            (isDefault->GetType() & 0xFF) != jtTrue)
            return;
        ScriptContext entry{StringMember(aux, "frameId"), StringMember(context, "origin")};
        if (!entry.frameId.empty())
            contexts_[{session, id->AsInt64()}] = std::move(entry);
    } else if (method == u"Runtime.executionContextDestroyed") {
        LJSON* id = Member(params, "executionContextId");
        if (id != nullptr && (id->GetType() & 0xFF) == jtNumber)
            contexts_.erase({session, id->AsInt64()});
    } else if (method == u"Runtime.executionContextsCleared") {
        for (auto it = contexts_.begin(); it != contexts_.end();)
            it = it->first.first == session ? contexts_.erase(it) : std::next(it);
    }
}

void BrowserHost::OnAlertBinding(const CefString& session, LJSON* params)
{
    if (StringMember(params, "name") != FromUtf8(AlertBindingName()))
        return;
    LJSON* id = Member(params, "executionContextId");
    if (id == nullptr || (id->GetType() & 0xFF) != jtNumber)
        return;
    const long long contextId = id->AsInt64();
    auto context = contexts_.find({session, contextId});
    if (context == contexts_.end())
        return;  // a context that is gone, or not a frame's main world
    const CefString frameId = context->second.frameId;
    const CefString message = StringMember(params, "payload");
    // The address is the frame's only while it matches the calling
    // context's origin: a frame that navigated meanwhile speaks for nobody.
    auto known = frameUrls_.find(frameId);
    CefString url;
    if (known != frameUrls_.end() && UrlFitsOrigin(known->second, context->second.origin))
        url = known->second;
    if (OfferAlert(session, frameId, url, message) || !Engine::Current().IsVisible())
        return;
    // Left to the user: the frame's own alert shows it, as any alert that
    // nobody takes.
    raisedAgain_.insert({frameId, message});
    CefRefPtr<BrowserHost> self(this);
    const std::string call = "function (text) { window['" + AlertBindingName() + "_alert'](text); }";
    Engine::Current().Send(
        session,
        "Runtime.callFunctionOn",
        [&](LJSON& p) {
            p.Item("functionDeclaration")->SetString(call.c_str());
            p.Item("executionContextId")->SetInt64(contextId);
            p.Item("arguments")->AddArrayItem()->Item("value")->SetString(message);
        },
        [self, frameId, message](LJSON* result, const std::string&) {
            // Answered once the dialog has closed; a call that failed
            // raised none.
            if (result != nullptr && Member(result, "exceptionDetails") == nullptr)
                return;
            auto raised = self->raisedAgain_.find({frameId, message});
            if (raised != self->raisedAgain_.end())
                self->raisedAgain_.erase(raised);
        });
}

bool BrowserHost::OfferAlert(const CefString& session, const CefString& frameId, const CefString& url,
                             const CefString& message)
{
    bool isMain = session == session_ && (frameId.empty() || frameId == MainFrameId());
    CefRefPtr<CefFrame> frame = new FrameHost(this, frameId.empty() ? MainFrameId() : frameId, url, isMain);
    bool handled = false;
    if (CefRefPtr<CefJSDialogHandler> handler = client_.get() ? client_->GetJSDialogHandler() : nullptr) {
        CefRefPtr<CefBrowser> self(this);
        Guarded(u"OnJSAlert", [&] { handled = handler->OnJSAlert(self, frame, message); });
    }
    if (!handled)
        Log(0, u"engine alert", message);
    return handled;
}

void BrowserHost::OnDialog(const CefString& session, LJSON* params)
{
    CefString type = StringMember(params, "type");
    CefString message = StringMember(params, "message");
    CefString frameId = StringMember(params, "frameId");
    bool accept = false;
    if (type == u"alert") {
        accept = true;  // handled, or headless: the stand-in for the user pressing OK
        bool handled = false;
        auto raised = raisedAgain_.find({frameId, message});
        if (raised != raisedAgain_.end())
            raisedAgain_.erase(raised);  // the handler has seen it already
        else
            handled = OfferAlert(session, frameId, StringMember(params, "url"), message);
        if (!handled) {
            // A shown page gets Chromium's own dialog, which blocks the page
            // until the user answers it; closing the page or the browser
            // still goes through with it open. Headless, nobody could answer.
            if (Engine::Current().IsVisible()) {
                if (!frameId.empty())
                    openDialogs_.insert(frameId);
                userDialogs_[frameId] = session;
                return;
            }
        }
    } else if (type == u"beforeunload") {
        accept = true;  // leaving and closing never wait for a user
    }
    if (!frameId.empty())
        openDialogs_.insert(frameId);
    // Chromium refuses the answer when it has closed the dialog itself
    // (another frame's navigation or dialog dismisses it). A refusal while
    // the dialog is still open leaves its page blocked, which must not pass
    // unseen.
    CefRefPtr<BrowserHost> self(this);
    Engine::Current().Send(
        session,
        "Page.handleJavaScriptDialog",
        [accept](LJSON& p) { p.Item("accept")->SetBool(accept); },
        [self, frameId, message](LJSON* result, const std::string& error) {
            if (result != nullptr || frameId.empty() || self->openDialogs_.count(frameId) == 0)
                return;
            Log(2,
                kBrowserSource,
                u"The dialog \"" + LStringW(message) + u"\" of frame " + LStringW(frameId) +
                    u" could not be answered, its page stays blocked: " + FromUtf8(error));
        });
}

}  // namespace cef::detail
