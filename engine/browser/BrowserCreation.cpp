// A browser's creation: its view, its page target and session, the set-up
// of that session and of its children's (workers, frames of other
// renderers), and the browser made once the page reports its events.
#include "engine/browser/BrowserHost.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/browser/BrowserSupport.h"
#include "engine/browser/PageScripts.h"
#include "engine/core/EngineCore.h"
#include "engine/devtools/ProtocolMessage.h"
#include "engine/windows/ViewFocus.h"
#include "platform/win32/x11/WinUser.h"
#include "engine/LogSources.h"

#include <mutex>

namespace cef::detail {

// ---- Creation (UI thread) ---------------------------------------------------------

void BrowserHost::Start()
{
    // Start acts only once: a second call, or a browser that has already failed, leaves everything
    // as it is.
    if (state_ != State::Pending)
        return;
    state_ = State::Creating;
    // The reference goes into the reply callback, so the browser stays alive until
    // Target.createTarget answers, even if the engine lets go of it before then.
    CefRefPtr<BrowserHost> self(this);
    HWND view = CreateView();
    // Without a view no target is made. The browser ends Closed, and the log gives the parent's
    // handle and the Win32 error.
    if (view == 0) {
        state_ = State::Closed;
        Log(2,
            kBrowserSource,
            u"The browser's window could not be made inside window " +
                LStringW(static_cast<unsigned int>(windowInfo_.parent)) + u" (error " +
                LStringW(static_cast<unsigned int>(GetLastError())) + u")");
        return;
    }
    // The release store pairs with the acquire load in GetWindowHandle, which any thread may call.
    view_.store(view, std::memory_order_release);
    Engine::Current().AddBrowser(this, view);
    // In visible mode no target is created here. The window side is given the browser, and the
    // page target it opens comes back through AdoptTarget.
    if (Engine::Current().IsVisible()) {
        Engine::Current().Windows().QueuePopup(this);
        return;
    }
    // The page starts blank. The initial address is navigated to only in FinishCreation, once the
    // page reports its events.
    Engine::Current().Send(
        CefString(),
        "Target.createTarget",
        [](LJSON& p) { p.Item("url")->SetString("about:blank"); },
        [self](LJSON* result, const std::string& error) { self->OnTargetCreated(result, error); });
}

void BrowserHost::OnTargetCreated(LJSON* result, const std::string& error)
{
    // A reply that arrives after the browser failed or closed is dropped.
    if (state_ != State::Creating)
        return;
    CefString targetId = RequiredText(result, error, "targetId", "the page could not be made");
    // An empty id means RequiredText has already made the browser fail.
    if (targetId.empty())
        return;
    AttachTo(targetId);
}

void BrowserHost::AdoptTarget(const CefString& targetId)
{
    // This guard matches OnTargetCreated: a target handed over after a failure or a close is
    // ignored.
    if (state_ != State::Creating)
        return;
    AttachTo(targetId);
}

void BrowserHost::AttachTo(const CefString& targetId)
{
    targetId_ = targetId;
    {
        // MainFrameId and MainFrameUrl read this from any thread, so the write takes frameMutex_.
        std::lock_guard lock(frameMutex_);
        mainFrameId_ = targetId;  // a page's main frame carries its target's id
    }
    CefRefPtr<BrowserHost> self(this);
    Engine::Current().Send(
        CefString(),
        "Target.attachToTarget",
        [&](LJSON& p) {
            p.Item("targetId")->SetString(targetId);
            // With flatten, the session's messages travel on the engine's own connection, tagged
            // with their sessionId.
            p.Item("flatten")->SetBool(true);
        },
        [self](LJSON* r, const std::string& e) { self->OnAttached(r, e); });
}

void BrowserHost::OnAttached(LJSON* result, const std::string& error)
{
    if (state_ != State::Creating)
        return;
    CefString session = RequiredText(result, error, "sessionId", "the page could not be reached");
    if (session.empty())
        return;
    session_ = session;
    Engine& engine = Engine::Current();
    // The session is registered before any command goes to it, so its events reach this browser.
    engine.RegisterSession(session_, this);
    // A close asked for during creation is carried out as soon as a session exists. State goes to
    // Open first, so the Creating checks of any later creation step skip that step.
    if (closeAsked_) {
        state_ = State::Open;
        BeginClose();
        return;
    }
    // This is the page's own session: the Page.enable sent there answers into OnPageEnabled.
    SetUpSession(session_, true);
    // Only headless pages get their size sent here.
    if (!engine.IsVisible())
        SendPageSize();
    if (!engine.Locale().empty()) {
        CefString locale = engine.Locale();
        engine.Send(session_, "Emulation.setLocaleOverride", [&](LJSON& p) { p.Item("locale")->SetString(locale); });
    }
    CefRefPtr<CefBrowser> self(this);
    // The menu handler is asked once, at creation. If it suppresses menus, a script that blocks
    // the context menu is added for every new document.
    if (CefRefPtr<CefMenuHandler> menu = client_.get() ? client_->GetMenuHandler() : nullptr) {
        bool suppress = false;
        Guarded(u"OnBeforeMenu", [&] { suppress = menu->OnBeforeMenu(self, CefMenuInfo()); });
        if (suppress)
            engine.Send(session_, "Page.addScriptToEvaluateOnNewDocument", [](LJSON& p) {
                p.Item("source")->SetString(kNoContextMenuScript);
            });
    }
}

void BrowserHost::OnPageEnabled(LJSON* result, const std::string& error)
{
    if (state_ != State::Creating)
        return;
    // A null result means Page.enable was refused, and the browser fails.
    if (result == nullptr) {
        Fail("the page's events could not be enabled: " + error);
        return;
    }
    if (closeAsked_) {
        state_ = State::Open;
        BeginClose();
        return;
    }
    Engine& engine = Engine::Current();
    // In visible mode creation waits for two things: the page's events and the end of the window
    // search. If the search has already ended, creation finishes now. Otherwise NameWindow
    // searches, and OnWindowSearchEnded finishes.
    if (engine.IsVisible()) {
        // The page gets its address once its window is in the view too,
        // which is looked for since the window was opened.
        pageEnabled_ = true;
        if (pageWindow_.Searched()) {
            FinishCreation();
            return;
        }
        engine.Windows().NameWindow(session_, pageWindow_);
        return;
    }
    FinishCreation();
}

void BrowserHost::OnWindowSearchEnded()
{
    // If the search ends before Page.enable has answered, nothing happens here; OnPageEnabled
    // finishes creation instead.
    if (pageEnabled_)
        FinishCreation();
}

void BrowserHost::FinishCreation()
{
    // Both OnPageEnabled and OnWindowSearchEnded can arrive here. Only the first finishes, because
    // the state is Open afterwards.
    if (state_ != State::Creating)
        return;
    if (closeAsked_) {
        state_ = State::Open;
        BeginClose();
        return;
    }
    // Navigations committed before Page.enable has answered go unreported, so
    // the page counts as made only now.
    state_ = State::Open;
    CefRefPtr<CefBrowser> self(this);
    if (CefRefPtr<CefLifeSpanHandler> life = client_.get() ? client_->GetLifeSpanHandler() : nullptr) {
        // Focus is guarded across OnAfterCreated. Afterwards it is passed to the page's window
        // (visible) or handed back from the view (headless).
        ViewFocusGuard focus;
        Guarded(u"OnAfterCreated", [&] { life->OnAfterCreated(self); });
        const HWND view = view_.load(std::memory_order_acquire);
        if (Engine::Current().IsVisible())
            focus.PassOnFrom(view, pageWindow_.Handle());
        else
            focus.GiveBackFrom(view);
    }
    // The state is checked again because the handler ran in between.
    if (state_ == State::Open && !initialUrl_.empty())
        Engine::Current().Send(session_, "Page.navigate", [&](LJSON& p) { p.Item("url")->SetString(initialUrl_); });
}

CefString BrowserHost::RequiredText(LJSON* result, const std::string& error, const char* key, const char* step)
{
    // For example, a reply {"targetId":"T"} gives T. If the key is missing and the error is empty,
    // the log reads "the page could not be made: no targetId" and "" is returned.
    CefString value = StringMember(result, key);
    if (value.empty())
        Fail(std::string(step) + ": " + (error.empty() ? std::string("no ") + key : error));
    return value;
}

void BrowserHost::Fail(const std::string& why)
{
    Log(2, kBrowserSource, FromUtf8(why));
    state_ = State::Closed;
    // Exchanging the view for 0 means only one caller destroys the window. The reference keeps the
    // browser alive while Unregister drops the engine's references.
    HWND view = view_.exchange(0);
    CefRefPtr<BrowserHost> self(this);
    Unregister();
    if (view != 0)
        DestroyWindow(view);
}

// ---- Sessions (UI thread) -----------------------------------------------------------

void BrowserHost::SetUpSession(const CefString& session, bool isPage)
{
    Engine& engine = Engine::Current();
    // Only the browser's own page session waits for Page.enable's reply. A child frame's session
    // enables Page without a callback.
    if (isPage && session == session_) {
        CefRefPtr<BrowserHost> self(this);
        engine.Send(session, "Page.enable", ParamsBuilder(), [self](LJSON* result, const std::string& error) {
            self->OnPageEnabled(result, error);
        });
    } else if (isPage) {
        engine.Send(session, "Page.enable", ParamsBuilder());
    }
    if (isPage && client_.get() != nullptr) {
        // Before any of the frames' scripts: the session's frames are new or
        // wait for the debugger.
        static const std::string script = AlertScript(!engine.IsVisible());
        engine.Send(
            session, "Runtime.addBinding", [](LJSON& p) { p.Item("name")->SetString(AlertBindingName().c_str()); });
        engine.Send(session, "Page.addScriptToEvaluateOnNewDocument", [](LJSON& p) {
            p.Item("source")->SetString(script.c_str());
            p.Item("runImmediately")->SetBool(true);
        });
        // Which frame called the binding is known from its script context.
        engine.Send(session, "Runtime.enable", ParamsBuilder());
    }
    // Visible pages also get the scripts against window moves and page keys.
    if (isPage && engine.IsVisible()) {
        for (const char* script : {kNoWindowMovesScript, kPageKeysScript}) {
            engine.Send(session, "Page.addScriptToEvaluateOnNewDocument", [script](LJSON& p) {
                p.Item("source")->SetString(script);
                p.Item("runImmediately")->SetBool(true);
            });
        }
    }
    // Fetch is enabled only when the client has a request handler. The pattern "*" at stage
    // Request pauses every request, reported as Fetch.requestPaused.
    if (client_.get() != nullptr && client_->GetRequestHandler().get() != nullptr) {
        engine.Send(session, "Fetch.enable", [](LJSON& p) {
            LJSON* pattern = p.Item("patterns")->AddArrayItem();
            pattern->Item("urlPattern")->SetString("*");
            pattern->Item("requestStage")->SetString("Request");
        });
    }
    // Every child (frame or worker) attaches paused. Since children run this set-up too, their own
    // children attach the same way, and each one waits for runIfWaitingForDebugger.
    engine.Send(session, "Target.setAutoAttach", [](LJSON& p) {
        p.Item("autoAttach")->SetBool(true);
        p.Item("waitForDebuggerOnStart")->SetBool(true);
        p.Item("flatten")->SetBool(true);
    });
}

void BrowserHost::OnChildAttached(LJSON* params)
{
    CefString child = StringMember(params, "sessionId");
    // An empty id or the page's own session adds nothing.
    if (child.empty() || child == session_)
        return;
    CefString type = StringMember(Member(params, "targetInfo"), "type");
    // Recording the child lets ForgetChild unregister it later.
    childSessions_.insert(child);
    Engine& engine = Engine::Current();
    engine.RegisterSession(child, this);
    // Children of type iframe or page get the page set-up. Others, such as type "worker", get only
    // Fetch and auto-attach.
    SetUpSession(child, type == u"iframe" || type == u"page");
    // A worker's script may come through the page's session: the worker
    // starts with the page's language header.
    auto page = languageHeaders_.find(session_);
    if (page != languageHeaders_.end())
        SetLanguageHeader(child, CefString(page->second));
    // The child is resumed only after its set-up commands have been sent.
    engine.Send(child, "Runtime.runIfWaitingForDebugger", ParamsBuilder());
}

void BrowserHost::AdoptSharedWorker(const CefString& session, const CefString& targetId)
{
    // A shared worker is a child too, and is also kept with its target in sharedWorkers_.
    childSessions_.insert(session);
    sharedWorkers_[session] = targetId;
    Engine& engine = Engine::Current();
    engine.RegisterSession(session, this);
    SetUpSession(session, false);
    auto page = languageHeaders_.find(session_);
    if (page != languageHeaders_.end())
        SetLanguageHeader(session, CefString(page->second));
    engine.Send(session, "Runtime.runIfWaitingForDebugger", ParamsBuilder());
}

void BrowserHost::ForgetChild(const CefString& child)
{
    // Everything keyed by the session is dropped. The engine unregisters it only if it was a known
    // child, so a repeated detach or an unknown id unregisters nothing.
    languageHeaders_.erase(child);
    sharedWorkers_.erase(child);
    for (auto it = contexts_.begin(); it != contexts_.end();)
        it = it->first.first == child ? contexts_.erase(it) : std::next(it);
    if (childSessions_.erase(child) != 0)
        Engine::Current().UnregisterSession(child);
}

}  // namespace cef::detail
