// A browser's size, which follows its view's, and its end: the page
// closed, the handler told, the view destroyed, the references dropped.
#include "engine/browser/BrowserHost.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/browser/BrowserSupport.h"
#include "engine/core/EngineCore.h"
#include "platform/win32/x11/WinUser.h"

#include <map>

namespace cef::detail {

// ---- Size (UI thread) -------------------------------------------------------------

void BrowserHost::OnViewResized(int width, int height)
{
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    if (Engine::Current().IsVisible())
        Engine::Current().Windows().Resize(pageWindow_, width, height);
    else if (state_ == State::Open)
        SendPageSize();
}

void BrowserHost::SendPageSize()
{
    int width = width_;
    int height = height_;
    Engine::Current().Send(session_, "Emulation.setDeviceMetricsOverride", [width, height](LJSON& p) {
        p.Item("width")->SetInt(width);
        p.Item("height")->SetInt(height);
        p.Item("deviceScaleFactor")->SetInt(1);
        p.Item("mobile")->SetBool(false);
    });
}

void BrowserHost::OnViewDestroyed()
{
    // The host's window went, and this one with it.
    HWND view = view_.exchange(0);
    if (view != 0)
        Engine::Current().ForgetWindow(view);
    Engine::Current().Windows().ViewDestroyed(view, pageWindow_);
    if (state_ == State::Creating)
        closeAsked_ = true;
    else
        BeginClose();
}

// ---- Closing (UI thread) ------------------------------------------------------------

void BrowserHost::BeginClose()
{
    if (state_ == State::Creating || state_ == State::Pending) {
        closeAsked_ = true;
        return;
    }
    if (state_ != State::Open)
        return;
    state_ = State::Closing;
    // The page's window leaves the view first: Chromium must not see it go
    // with the view while the page closes.
    if (view_.load(std::memory_order_acquire) != 0)
        Engine::Current().Windows().Park(pageWindow_);
    // A dialog left open holds up its renderer, which other pages may
    // share: it is answered before the page goes.
    for (const auto& [frameId, session] : userDialogs_)
        Engine::Current().Send(
            session, "Page.handleJavaScriptDialog", [](LJSON& p) { p.Item("accept")->SetBool(true); });
    userDialogs_.clear();
    CefRefPtr<BrowserHost> self(this);
    int id = Engine::Current().Send(
        CefString(),
        "Target.closeTarget",
        [&](LJSON& p) { p.Item("targetId")->SetString(targetId_); },
        [self](LJSON*, const std::string&) {
            // A page closed while it loads may never report its
            // detach, and a refusal means there is no page left:
            // either way the browser ends here.
            self->FinishClose();
        });
    if (id == 0)
        FinishClose();
}

void BrowserHost::OnDetached(const CefString& session)
{
    if (session == session_)
        FinishClose();
    else
        ForgetChild(session);
}

void BrowserHost::FinishClose()
{
    if (state_ == State::Closed)
        return;
    bool wasCreated = state_ == State::Open || state_ == State::Closing;
    state_ = State::Closed;
    CefRefPtr<BrowserHost> self(this);
    if (wasCreated) {
        if (CefRefPtr<CefLifeSpanHandler> life = client_.get() ? client_->GetLifeSpanHandler() : nullptr) {
            CefRefPtr<CefBrowser> browser(this);
            Guarded(u"DoClose", [&] { life->DoClose(browser); });
            Guarded(u"OnBeforeClose", [&] { life->OnBeforeClose(browser); });
        }
    }
    HWND view = view_.exchange(0);
    std::map<CefString, CefString> workers;
    workers.swap(sharedWorkers_);
    Unregister();
    // The shared workers may serve other pages still: they are handed on.
    for (const auto& [session, targetId] : workers)
        Engine::Current().HandOverSharedWorker(session, targetId);
    if (view != 0)
        DestroyWindow(view);
}

void BrowserHost::Unregister()
{
    Engine& engine = Engine::Current();
    engine.Windows().Drop(this);
    engine.RemoveBrowser(this);
}

}  // namespace cef::detail
