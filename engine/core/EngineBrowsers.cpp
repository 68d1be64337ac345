// The engine's references to its browsers, their views and sessions, and
// the shared workers that belong to no page (UI thread only).
#include "engine/core/EngineCore.h"

#include "engine/devtools/ProtocolMessage.h"

namespace cef::detail {

// ---- Browsers ---------------------------------------------------------------------

void Engine::StartBrowser(CefRefPtr<EngineBrowser> browser)
{
    // Once Chromium has died, a new browser is dropped and never started.
    if (dead_)
        return;
    // Until the handshake has answered, browsers are held in waiting_; a ready engine starts them
    // at once.
    if (!ready_)
        waiting_.push_back(std::move(browser));
    else
        browser->Start();
}

void Engine::AddBrowser(EngineBrowser* browser, HWND view)
{
    // browsers_ holds a counted reference that keeps the browser alive until RemoveBrowser; a view
    // of 0 gets no window mapping.
    browsers_.emplace_back(browser);
    if (view != 0)
        views_[view] = browser;
}

void Engine::RemoveBrowser(EngineBrowser* browser)
{
    // Session and view entries are erased first, while the browser is surely still alive, because
    // erasing its reference from browsers_ may delete it.
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second == browser ? sessions_.erase(it) : std::next(it);
    for (auto it = views_.begin(); it != views_.end();)
        it = it->second == browser ? views_.erase(it) : std::next(it);
    for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
        if (it->get() == browser) {
            browsers_.erase(it);  // may delete the browser
            break;
        }
    }
}

void Engine::ForgetWindow(HWND view) { views_.erase(view); }

EngineBrowser* Engine::FindByWindow(HWND view) const
{
    auto it = views_.find(view);
    return it == views_.end() ? nullptr : it->second;
}

namespace {

// The scheme, host and port of an address ("" when it has none).
CefString OriginOfUrl(const CefString& url)
{
    const size_t scheme = url.find(u"://");
    if (scheme == CefString::npos)
        return CefString();
    const size_t path = url.find(u'/', scheme + 3);
    return url.substr(0, path);
}

}  // namespace

void Engine::AssignSharedWorker(const CefString& session, const CefString& targetId, const CefString& url)
{
    // An attach that was asked for is reported as well as answered.
    if (session.empty() || sessions_.count(session) != 0)
        return;
    const CefString origin = OriginOfUrl(url);
    EngineBrowser* owner = nullptr;
    // The first browser with an attached page is the fallback owner; one whose main frame shares
    // the worker's origin takes it instead and ends the search. An empty origin always leaves the
    // fallback.
    for (const CefRefPtr<EngineBrowser>& browser : browsers_) {
        if (browser->SessionId().empty())
            continue;
        if (owner == nullptr)
            owner = browser.get();
        if (!origin.empty() && OriginOfUrl(browser->MainFrameUrl()) == origin) {
            owner = browser.get();
            break;
        }
    }
    if (owner != nullptr) {
        // The reference holds the owner alive through AdoptSharedWorker even if that drops the
        // engine's own reference.
        CefRefPtr<EngineBrowser> keep(owner);
        owner->AdoptSharedWorker(session, targetId);
        return;
    }
    // No page is left to serve it: it runs on without our headers.
    Send(session, "Runtime.runIfWaitingForDebugger", ParamsBuilder());
    // The worker is first resumed on its own session, then detached over the browser-level
    // connection, named by the empty session.
    Send(CefString(), "Target.detachFromTarget", [&](LJSON& p) { p.Item("sessionId")->SetString(session); });
}

void Engine::HandOverSharedWorker(const CefString& session, const CefString& targetId)
{
    // The worker's session is forgotten and detached, then attached again under a fresh session so
    // that a remaining browser can adopt it.
    UnregisterSession(session);
    Send(CefString(), "Target.detachFromTarget", [&](LJSON& p) { p.Item("sessionId")->SetString(session); });
    bool anyBrowser = false;
    for (const CefRefPtr<EngineBrowser>& browser : browsers_)
        anyBrowser = anyBrowser || !browser->SessionId().empty();
    // With no browser holding a page, or Chromium gone, the worker simply stays detached.
    if (!anyBrowser || dead_)
        return;
    Send(
        CefString(),
        "Target.attachToTarget",
        [&](LJSON& p) {
            p.Item("targetId")->SetString(targetId);
            p.Item("flatten")->SetBool(true);
        },
        [this, targetId](LJSON* result, const std::string&) {
            const CefString again = StringMember(result, "sessionId");
            if (!again.empty())
                AssignSharedWorker(again, targetId, CefString());
        });
}

void Engine::RegisterSession(const CefString& session, EngineBrowser* browser) { sessions_[session] = browser; }

void Engine::UnregisterSession(const CefString& session) { sessions_.erase(session); }

}  // namespace cef::detail
