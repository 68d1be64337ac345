/*
 * Carries a browser's calls from any thread onto the UI thread, where they become DevTools
 * commands on the page's session, and makes the view window that holds the page. Each public call
 * takes a reference to the browser and posts its work with Engine::RunOnUI; most then check there
 * that the browser is Open, so calls before creation ends or after closing are dropped. The view's
 * window class is registered once, and its procedure finds the browser by its window to report
 * resizes and destruction. FrameHost forwards loads and scripts to its browser, and CreateBrowser
 * checks the settings' size before posting StartBrowser to the engine.
 */
#include "engine/browser/BrowserHost.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/browser/BrowserSupport.h"
#include "engine/core/EngineCore.h"
#include "engine/devtools/ProtocolMessage.h"
#include "platform/win32/x11/WinUser.h"
#include "engine/LogSources.h"

#include <exception>
#include <mutex>

namespace cef::detail {

namespace {

const char16_t* const kViewClass = u"LHostEngineView";

// Only WM_SIZE and WM_DESTROY are handled here; every other message goes to DefWindowProcW.
// Exceptions are logged instead of passing into Windows.
LRESULT ViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        if (message == WM_SIZE || message == WM_DESTROY) {
            // Only browsers register their views with the engine.
            CefRefPtr<BrowserHost> browser(static_cast<BrowserHost*>(Engine::Current().FindByWindow(hwnd)));
            if (browser.get() != nullptr) {
                if (message == WM_SIZE)
                    browser->OnViewResized(LOWORD(static_cast<uintptr_t>(lParam)),
                                           HIWORD(static_cast<uintptr_t>(lParam)));
                else
                    browser->OnViewDestroyed();
            }
            return 0;
        }
    } catch (const std::exception& e) {
        LogException(e, __FILE__, __LINE__);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterViewClass()
{
    // call_once makes racing threads register the class once. A class that already exists counts
    // as registered, but a failed registration is never retried.
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ViewProcedure;
        wc.lpszClassName = kViewClass;
        registered = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    });
    return registered;
}

// A script address may end up inside the evaluated text: line breaks would
// let it add code of its own.
CefString ScriptUrlComment(const CefString& scriptUrl)
{
    CefString clean;
    // CR, LF, U+2028 and U+2029 all end a JavaScript line. For example, "a.js\nx()" becomes
    // "a.jsx()".
    for (char16_t c : scriptUrl) {
        if (c != u'\r' && c != u'\n' && c != 0x2028 && c != 0x2029)
            clean.push_back(c);
    }
    // An address that is empty after cleaning adds no comment at all.
    return clean.empty() ? CefString() : u"\n//# sourceURL=" + clean;
}

}  // namespace

BrowserHost::BrowserHost(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url)
    : windowInfo_(windowInfo),
      client_(std::move(client)),
      initialUrl_(url),
      width_(windowInfo.width),
      height_(windowInfo.height)
{}

// ---- Calls from any thread ----------------------------------------------------

CefRefPtr<CefFrame> BrowserHost::GetMainFrame() { return new FrameHost(this, MainFrameId(), CefString(), true); }

CefString BrowserHost::MainFrameUrl()
{
    std::lock_guard lock(frameMutex_);
    return mainFrameUrl_;
}

CefString BrowserHost::MainFrameId()
{
    std::lock_guard lock(frameMutex_);
    return mainFrameId_;
}

void BrowserHost::SetFocus(bool enable)
{
    // The captured reference keeps the browser alive until the queued task runs.
    CefRefPtr<BrowserHost> self(this);
    Engine::RunOnUI([self, enable] {
        if (self->state_ != State::Open)
            return;
        // In visible mode focus is only given to the page's window, never taken away; headless
        // pages emulate focus instead.
        if (Engine::Current().IsVisible()) {
            // The page's own window takes the keys.
            if (enable)
                Engine::Current().Windows().Focus(self->pageWindow_);
            return;
        }
        Engine::Current().Send(self->session_, "Emulation.setFocusEmulationEnabled", [enable](LJSON& p) {
            p.Item("enabled")->SetBool(enable);
        });
    });
}

void BrowserHost::CloseBrowser()
{
    CefRefPtr<BrowserHost> self(this);
    // Unlike the other calls, closing has no state check here: BeginClose gets every state.
    Engine::RunOnUI([self] { self->BeginClose(); });
}

void BrowserHost::Navigate(const CefString& url, const CefString& frameId)
{
    CefRefPtr<BrowserHost> self(this);
    Engine::RunOnUI([self, url, frameId] {
        if (self->state_ != State::Open)
            return;
        Engine::Current().Send(self->session_, "Page.navigate", [&](LJSON& p) {
            p.Item("url")->SetString(url);
            // Without a frame id, Page.navigate goes to the main frame.
            if (!frameId.empty())
                p.Item("frameId")->SetString(frameId);
        });
    });
}

void BrowserHost::Evaluate(const CefString& code, const CefString& scriptUrl)
{
    CefRefPtr<BrowserHost> self(this);
    // The expression is built on the calling thread, with the source URL comment on its own last
    // line.
    CefString expression = code + ScriptUrlComment(scriptUrl);
    Engine::RunOnUI([self, expression] {
        if (self->state_ != State::Open)
            return;
        Engine::Current().Send(
            self->session_,
            "Runtime.evaluate",
            [&](LJSON& p) { p.Item("expression")->SetString(expression); },
            [](LJSON* result, const std::string& error) {
                // Replies are looked at only when log level 1 is enabled. A refused command and a
                // script that threw are logged apart.
                if (!IsLogLevelEnabled(1))
                    return;
                if (result == nullptr)
                    Log(0, kBrowserSource, u"Script refused: " + FromUtf8(error));
                else if (LJSON* details = Member(result, "exceptionDetails"))
                    Log(0, kBrowserSource, u"Script failed: " + LStringW(StringMember(details, "text")));
            });
    });
}

// ---- The view (UI thread) -----------------------------------------------------------

HWND BrowserHost::CreateView()
{
    if (!RegisterViewClass())
        return 0;
    // WS_CHILD and WS_VISIBLE are always added to the given style, and the window is placed inside
    // the given parent.
    return CreateWindowExW(0,
                           kViewClass,
                           u"",
                           windowInfo_.style | WS_CHILD | WS_VISIBLE,
                           windowInfo_.x,
                           windowInfo_.y,
                           windowInfo_.width,
                           windowInfo_.height,
                           windowInfo_.parent,
                           nullptr,
                           nullptr,
                           nullptr);
}

// ---- Frames ---------------------------------------------------------------------------

void FrameHost::LoadURL(const CefString& url) { browser_->Navigate(url, isMain_ ? CefString() : id_); }

void FrameHost::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int /*startLine*/)
{
    // Scripts of other frames are refused and logged, because Evaluate sends to the page's session
    // without a frame.
    if (!isMain_) {
        Log(2, kBrowserSource, u"Scripts run in the main frame only");
        return;
    }
    browser_->Evaluate(code, scriptUrl);
}

// A main frame made without an address reads the browser's current one; a frame made from a dialog
// keeps the address it was given.
CefString FrameHost::GetURL() { return url_.empty() && isMain_ ? browser_->MainFrameUrl() : url_; }

}  // namespace cef::detail

// ---- Creation -------------------------------------------------------------------------

bool CefBrowser::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                               const CefBrowserSettings& settings)
{
    using cef::detail::BrowserHost;
    using cef::detail::Engine;
    // Settings whose size field differs from this build's CefBrowserSettings are refused.
    if (settings.size != sizeof(CefBrowserSettings)) {
        Log(2,
            u"CefBrowser::CreateBrowser",
            u"Browser settings of size " + LStringW(static_cast<unsigned long>(settings.size)) + u" refused");
        return false;
    }
    CefRefPtr<BrowserHost> browser = new BrowserHost(windowInfo, std::move(client), url);
    // The result is only whether the task could be posted; the browser itself is made later, on
    // the engine's side.
    return Engine::Post([browser] { Engine::Current().StartBrowser(browser); });
}
