#include "engine/browser/BrowserHost.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/chromium/ChromiumProcess.h"
#include "engine/core/EngineCore.h"
#include "engine/devtools/ProtocolMessage.h"
#include "engine/windows/ViewFocus.h"
#include "platform/win32/x11/WinUser.h"

#include <exception>
#include <mutex>

namespace cef::detail {

namespace {

const char16_t* const kSource = u"CefBrowser";
const char16_t* const kViewClass = u"LHostEngineView";

// Installed before any page script when the menu handler suppresses menus.
const char* const kNoContextMenuScript =
    "addEventListener('contextmenu', function (e) { e.preventDefault(); }, true);";

// Visible mode: the page's window is its view's to place and size; a page
// asking to move or resize it would only see a passing resize.
const char* const kNoWindowMovesScript =
    "['moveTo', 'moveBy', 'resizeTo', 'resizeBy'].forEach(function (n) { window[n] = function () {}; });";

// Visible mode: the keys of Chromium's own commands are the page's. Chromium
// gives a key to the page first and acts on it only when the page did not
// cancel it, so the first listener of all cancels these keys; the page's own
// listeners still get them. Keys are told by their key code, as Chromium's
// own table tells them (any keyboard layout). Editing keys (copy, paste,
// select all, undo, word moves), reload and the context menu key are left
// alone, and so is Ctrl+U where it underlines (in an editable element).
const char* const kPageKeysScript = R"JS((function () {
  var keys = {};
  function add(modifiers, codes) { codes.forEach(function (c) { keys[modifiers + c] = true; }); }
  function letters(text) { return text.split('').map(function (c) { return c.charCodeAt(0); }); }
  var digits = [49, 50, 51, 52, 53, 54, 55, 56, 57];
  // Ctrl: bookmark, search, find, find next, history, downloads, location,
  // new window, open, print, quit, save, source, new tab, close; tabs in turn
  // or by number, close by F4; zoom in, out and back.
  add('c', letters('DEFGHJKLNOPQSTUW').concat(digits, [9, 33, 34, 115, 187, 189, 107, 109, 48, 96]));
  // Ctrl+Shift: tab search, bookmark bar, developer tools, bookmark all,
  // find previous, profile menu, incognito, bookmark manager, print dialog,
  // quit, reopen, close window; the previous tab, clearing data, zoom in.
  add('cs', letters('ABCDGIJMNOPQTW').concat([9, 46, 187, 107]));
  // Alt: back, forward, home, location, menus, close; Alt+Shift: feedback,
  // toolbar and notification focus.
  add('a', letters('DEF').concat(digits, [37, 39, 36, 115]));
  add('as', letters('AIT'));
  // Help, find next, pane focus, caret browsing, menu focus, full screen,
  // developer tools, the keyboard's own back, forward, search, favourites and
  // home keys; Shift: task manager, find previous.
  add('', [112, 114, 117, 118, 121, 122, 123, 166, 167, 170, 171, 172]);
  add('s', [27, 114]);
  addEventListener('keydown', function (e) {
    if (e.metaKey) return;
    var modifiers = (e.ctrlKey ? 'c' : '') + (e.altKey ? 'a' : '') + (e.shiftKey ? 's' : '');
    if (!keys[modifiers + e.keyCode]) return;
    if (modifiers === 'c' && e.keyCode === 85 && e.target && e.target.isContentEditable) return;
    e.preventDefault();
  }, true);
})();)JS";

// A frame's alert that carries a controller message (a JSON object with a
// positive "command") from the page's own origin goes to the engine through
// the binding and returns at once: no dialog takes the keys or dims the page.
// Headless, where nobody could answer a dialog, every alert goes that way.
// Any other alert is the frame's own and opens Chromium's dialog as before.
// confirm and prompt get the answers the engine always gave them (no, and
// nothing) without a dialog. The binding is taken out of the page's reach
// before the page's scripts run; the original alert stays under a second
// name for the engine, should the handler leave a message to the user after
// all. @ stands for the binding's name, ALL for whether every alert goes to
// the binding.
const char* const kAlertScript = R"JS((function () {
  var name = '@';
  var all = ALL;
  var send = window[name];
  if (typeof send !== 'function') return;
  try { delete window[name]; } catch (e) {}
  var original = window.alert;
  Object.defineProperty(window, name + '_alert', {value: original});
  var parse = JSON.parse;
  function carriesCommand(text) {
    var o;
    try { o = parse(text); } catch (e) { return false; }
    if (o === null || typeof o !== 'object' || Array.isArray(o)) return false;
    var c = o.command;
    if (typeof c === 'number') return c >= 1 || c <= -2147483648;
    return c === true || (typeof c === 'string' && parseInt(c, 10) >= 1);
  }
  function ofThePage() {
    if (window === window.top) return true;
    try { return window.top.location.origin === location.origin; } catch (e) { return false; }
  }
  window.alert = function alert(message) {
    if (typeof message !== 'symbol') {
      var text = arguments.length > 0 ? String(message) : '';
      if (all || (carriesCommand(text) && ofThePage())) {
        send(text);
        return;
      }
    }
    return original.apply(this, arguments);
  };
  window.confirm = function confirm() { return false; };
  window.prompt = function prompt() { return null; };
})();)JS";

// The binding's name: unguessable, so that no page finds it by name.
const std::string& AlertBindingName()
{
    static const std::string name = UnguessableName("lhost");
    return name;
}

std::string AlertScript(bool everyAlert)
{
    std::string script = kAlertScript;
    script.replace(script.find('@'), 1, AlertBindingName());
    script.replace(script.find("ALL"), 3, everyAlert ? "true" : "false");
    return script;
}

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

LRESULT ViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        if (message == WM_SIZE || message == WM_DESTROY) {
            // Only browsers register their views with the engine.
            CefRefPtr<BrowserHost> browser(static_cast<BrowserHost*>(Engine::Current().FindByWindow(hwnd)));
            if (browser.get() != nullptr) {
                if (message == WM_SIZE)
                    browser->OnViewResized(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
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
    for (char16_t c : scriptUrl) {
        if (c != u'\r' && c != u'\n' && c != 0x2028 && c != 0x2029)
            clean.push_back(c);
    }
    return clean.empty() ? CefString() : u"\n//# sourceURL=" + clean;
}

bool SameNameIgnoringCase(const CefString& a, const CefString& b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

template <class Call>
void Guarded(const char16_t* what, Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        Log(2, what, FromUtf8(e.what()));
    } catch (...) {
        Log(2, what, u"unknown exception");
    }
}

}  // namespace

BrowserHost::BrowserHost(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url)
    : windowInfo_(windowInfo), client_(std::move(client)), initialUrl_(url), width_(windowInfo.width),
      height_(windowInfo.height)
{
}

// ---- Calls from any thread ----------------------------------------------------

CefRefPtr<CefFrame> BrowserHost::GetMainFrame()
{
    return new FrameHost(this, MainFrameId(), CefString(), true);
}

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
    CefRefPtr<BrowserHost> self(this);
    Engine::RunOnUI([self, enable] {
        if (self->state_ != State::Open)
            return;
        if (Engine::Current().IsVisible()) {
            // The page's own window takes the keys.
            if (enable)
                Engine::Current().Windows().Focus(self->pageWindow_);
            return;
        }
        Engine::Current().Send(self->session_, "Emulation.setFocusEmulationEnabled",
                               [enable](LJSON& p) { p.Item("enabled")->SetBool(enable); });
    });
}

void BrowserHost::CloseBrowser()
{
    CefRefPtr<BrowserHost> self(this);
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
            if (!frameId.empty())
                p.Item("frameId")->SetString(frameId);
        });
    });
}

void BrowserHost::Evaluate(const CefString& code, const CefString& scriptUrl)
{
    CefRefPtr<BrowserHost> self(this);
    CefString expression = code + ScriptUrlComment(scriptUrl);
    Engine::RunOnUI([self, expression] {
        if (self->state_ != State::Open)
            return;
        Engine::Current().Send(self->session_, "Runtime.evaluate",
                               [&](LJSON& p) { p.Item("expression")->SetString(expression); },
                               [](LJSON* result, const std::string& error) {
                                   if (!IsLogLevelEnabled(1))
                                       return;
                                   if (result == nullptr)
                                       Log(0, kSource, u"Script refused: " + FromUtf8(error));
                                   else if (LJSON* details = Member(result, "exceptionDetails"))
                                       Log(0, kSource, u"Script failed: " + LStringW(StringMember(details, "text")));
                               });
    });
}

// ---- Creation (UI thread) ---------------------------------------------------------

void BrowserHost::Start()
{
    if (state_ != State::Pending)
        return;
    state_ = State::Creating;
    CefRefPtr<BrowserHost> self(this);
    HWND view = 0;
    if (RegisterViewClass()) {
        view = CreateWindowExW(0, kViewClass, u"", windowInfo_.style | WS_CHILD | WS_VISIBLE, windowInfo_.x,
                               windowInfo_.y, windowInfo_.width, windowInfo_.height, windowInfo_.parent, nullptr,
                               nullptr, nullptr);
    }
    if (view == 0) {
        state_ = State::Closed;
        Log(2, kSource, u"The browser's window could not be made inside window " +
                            LStringW(static_cast<unsigned int>(windowInfo_.parent)) + u" (error " +
                            LStringW(static_cast<unsigned int>(GetLastError())) + u")");
        return;
    }
    view_.store(view, std::memory_order_release);
    Engine::Current().AddBrowser(this, view);
    if (Engine::Current().IsVisible()) {
        Engine::Current().Windows().QueuePopup(this);
        return;
    }
    Engine::Current().Send(CefString(), "Target.createTarget",
                           [](LJSON& p) { p.Item("url")->SetString("about:blank"); },
                           [self](LJSON* result, const std::string& error) { self->OnTargetCreated(result, error); });
}

void BrowserHost::OnTargetCreated(LJSON* result, const std::string& error)
{
    if (state_ != State::Creating)
        return;
    CefString targetId = RequiredText(result, error, "targetId", "the page could not be made");
    if (targetId.empty())
        return;
    AttachTo(targetId);
}

void BrowserHost::AdoptTarget(const CefString& targetId)
{
    if (state_ != State::Creating)
        return;
    AttachTo(targetId);
}

void BrowserHost::AttachTo(const CefString& targetId)
{
    targetId_ = targetId;
    {
        std::lock_guard lock(frameMutex_);
        mainFrameId_ = targetId;  // a page's main frame carries its target's id
    }
    CefRefPtr<BrowserHost> self(this);
    Engine::Current().Send(
        CefString(), "Target.attachToTarget",
        [&](LJSON& p) {
            p.Item("targetId")->SetString(targetId);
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
    engine.RegisterSession(session_, this);
    if (closeAsked_) {
        state_ = State::Open;
        BeginClose();
        return;
    }
    SetUpSession(session_, true);
    if (!engine.IsVisible())
        SendPageSize();
    if (!engine.Locale().empty()) {
        CefString locale = engine.Locale();
        engine.Send(session_, "Emulation.setLocaleOverride", [&](LJSON& p) { p.Item("locale")->SetString(locale); });
    }
    CefRefPtr<CefBrowser> self(this);
    if (CefRefPtr<CefMenuHandler> menu = client_.get() ? client_->GetMenuHandler() : nullptr) {
        bool suppress = false;
        Guarded(u"OnBeforeMenu", [&] { suppress = menu->OnBeforeMenu(self, CefMenuInfo()); });
        if (suppress)
            engine.Send(session_, "Page.addScriptToEvaluateOnNewDocument",
                        [](LJSON& p) { p.Item("source")->SetString(kNoContextMenuScript); });
    }
}

void BrowserHost::OnPageEnabled(LJSON* result, const std::string& error)
{
    if (state_ != State::Creating)
        return;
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
    if (pageEnabled_)
        FinishCreation();
}

void BrowserHost::FinishCreation()
{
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
        ViewFocusGuard focus;
        Guarded(u"OnAfterCreated", [&] { life->OnAfterCreated(self); });
        const HWND view = view_.load(std::memory_order_acquire);
        if (Engine::Current().IsVisible())
            focus.PassOnFrom(view, pageWindow_.Handle());
        else
            focus.GiveBackFrom(view);
    }
    if (state_ == State::Open && !initialUrl_.empty())
        Engine::Current().Send(session_, "Page.navigate", [&](LJSON& p) { p.Item("url")->SetString(initialUrl_); });
}

void BrowserHost::SetUpSession(const CefString& session, bool isPage)
{
    Engine& engine = Engine::Current();
    if (isPage && session == session_) {
        CefRefPtr<BrowserHost> self(this);
        engine.Send(session, "Page.enable", ParamsBuilder(),
                    [self](LJSON* result, const std::string& error) { self->OnPageEnabled(result, error); });
    } else if (isPage) {
        engine.Send(session, "Page.enable", ParamsBuilder());
    }
    if (isPage && client_.get() != nullptr) {
        // Before any of the frames' scripts: the session's frames are new or
        // wait for the debugger.
        static const std::string script = AlertScript(!engine.IsVisible());
        engine.Send(session, "Runtime.addBinding", [](LJSON& p) { p.Item("name")->SetString(AlertBindingName().c_str()); });
        engine.Send(session, "Page.addScriptToEvaluateOnNewDocument", [](LJSON& p) {
            p.Item("source")->SetString(script.c_str());
            p.Item("runImmediately")->SetBool(true);
        });
        // Which frame called the binding is known from its script context.
        engine.Send(session, "Runtime.enable", ParamsBuilder());
    }
    if (isPage && engine.IsVisible()) {
        for (const char* script : {kNoWindowMovesScript, kPageKeysScript}) {
            engine.Send(session, "Page.addScriptToEvaluateOnNewDocument", [script](LJSON& p) {
                p.Item("source")->SetString(script);
                p.Item("runImmediately")->SetBool(true);
            });
        }
    }
    if (client_.get() != nullptr && client_->GetRequestHandler().get() != nullptr) {
        engine.Send(session, "Fetch.enable", [](LJSON& p) {
            LJSON* pattern = p.Item("patterns")->AddArrayItem();
            pattern->Item("urlPattern")->SetString("*");
            pattern->Item("requestStage")->SetString("Request");
        });
    }
    engine.Send(session, "Target.setAutoAttach", [](LJSON& p) {
        p.Item("autoAttach")->SetBool(true);
        p.Item("waitForDebuggerOnStart")->SetBool(true);
        p.Item("flatten")->SetBool(true);
    });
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

CefString BrowserHost::RequiredText(LJSON* result, const std::string& error, const char* key, const char* step)
{
    CefString value = StringMember(result, key);
    if (value.empty())
        Fail(std::string(step) + ": " + (error.empty() ? std::string("no ") + key : error));
    return value;
}

void BrowserHost::Fail(const std::string& why)
{
    Log(2, kSource, FromUtf8(why));
    state_ = State::Closed;
    HWND view = view_.exchange(0);
    CefRefPtr<BrowserHost> self(this);
    Unregister();
    if (view != 0)
        DestroyWindow(view);
}

void BrowserHost::Unregister()
{
    Engine& engine = Engine::Current();
    engine.Windows().Drop(this);
    engine.RemoveBrowser(this);
}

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

void BrowserHost::ForgetChild(const CefString& child)
{
    languageHeaders_.erase(child);
    sharedWorkers_.erase(child);
    for (auto it = contexts_.begin(); it != contexts_.end();)
        it = it->first.first == child ? contexts_.erase(it) : std::next(it);
    if (childSessions_.erase(child) != 0)
        Engine::Current().UnregisterSession(child);
}

void BrowserHost::AdoptSharedWorker(const CefString& session, const CefString& targetId)
{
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
        session, "Runtime.callFunctionOn",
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

void BrowserHost::OnChildAttached(LJSON* params)
{
    CefString child = StringMember(params, "sessionId");
    if (child.empty() || child == session_)
        return;
    CefString type = StringMember(Member(params, "targetInfo"), "type");
    childSessions_.insert(child);
    Engine& engine = Engine::Current();
    engine.RegisterSession(child, this);
    SetUpSession(child, type == u"iframe" || type == u"page");
    // A worker's script may come through the page's session: the worker
    // starts with the page's language header.
    auto page = languageHeaders_.find(session_);
    if (page != languageHeaders_.end())
        SetLanguageHeader(child, CefString(page->second));
    engine.Send(child, "Runtime.runIfWaitingForDebugger", ParamsBuilder());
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
        session, "Page.handleJavaScriptDialog", [accept](LJSON& p) { p.Item("accept")->SetBool(accept); },
        [self, frameId, message](LJSON* result, const std::string& error) {
            if (result != nullptr || frameId.empty() || self->openDialogs_.count(frameId) == 0)
                return;
            Log(2, kSource, u"The dialog \"" + LStringW(message) + u"\" of frame " + LStringW(frameId) +
                                u" could not be answered, its page stays blocked: " + FromUtf8(error));
        });
}

void BrowserHost::OnRequestPaused(const CefString& session, LJSON* params)
{
    CefString requestId = StringMember(params, "requestId");
    if (requestId.empty())
        return;
    LJSON* request = Member(params, "request");
    CefRequest::HeaderMap headers;
    if (LJSON* list = Member(request, "headers")) {
        for (LJSON* header = list->FirstChild(); !header->IsInvalid(); header = header->Next()) {
            if ((header->GetType() & 0xFF) == jtString)
                headers.emplace(header->GetName(), header->AsString());
        }
    }
    CefRefPtr<CefRequest> cefRequest =
        new CefRequest(StringMember(request, "url"), StringMember(request, "method"), std::move(headers));
    CefString redirectUrl;
    CefRefPtr<CefStreamReader> stream;
    CefRefPtr<CefResponse> response = new CefResponse();
    bool cancel = false;
    if (CefRefPtr<CefRequestHandler> handler = client_.get() ? client_->GetRequestHandler() : nullptr) {
        CefRefPtr<CefBrowser> self(this);
        Guarded(u"OnBeforeResourceLoad",
                [&] { cancel = handler->OnBeforeResourceLoad(self, cefRequest, redirectUrl, stream, response, 0); });
    }
    Engine& engine = Engine::Current();
    if (cancel) {
        engine.Send(session, "Fetch.failRequest", [&](LJSON& p) {
            p.Item("requestId")->SetString(requestId);
            p.Item("errorReason")->SetString("Aborted");
        });
        return;
    }
    if (stream.get() != nullptr)
        Log(2, kSource, u"A resource stream from the request handler is not supported; the request goes on");
    CefRequest::HeaderMap finalHeaders;
    cefRequest->GetHeaderMap(finalHeaders);
    FollowLanguageHeader(session, finalHeaders);
    // A refused continuation would leave the request paused for ever.
    CefRefPtr<BrowserHost> self(this);
    ReplyHandler onRefused = [self, session, requestId](LJSON* result, const std::string& error) {
        // A page closing meanwhile takes its paused requests with it.
        if (result != nullptr || self->state_ != State::Open)
            return;
        Log(2, kSource, u"A request could not go on as the handler set it: " + FromUtf8(error));
        Engine::Current().Send(session, "Fetch.failRequest", [&](LJSON& p) {
            p.Item("requestId")->SetString(requestId);
            p.Item("errorReason")->SetString("Failed");
        });
    };
    engine.Send(
        session, "Fetch.continueRequest",
        [&](LJSON& p) {
            p.Item("requestId")->SetString(requestId);
            if (!redirectUrl.empty()) {
                p.Item("url")->SetString(redirectUrl);
                return;
            }
            LJSON* list = p.Item("headers");
            list->SetArray();
            for (const auto& [name, value] : finalHeaders) {
                LJSON* entry = list->AddArrayItem();
                entry->Item("name")->SetString(name);
                entry->Item("value")->SetString(value);
            }
        },
        std::move(onRefused));
}

void BrowserHost::FollowLanguageHeader(const CefString& session, const CefRequest::HeaderMap& headers)
{
    static const CefString kName = u"accept-language";
    for (const auto& [name, value] : headers) {
        if (SameNameIgnoringCase(name, kName)) {
            SetLanguageHeader(session, value);
            return;
        }
    }
}

void BrowserHost::SetLanguageHeader(const CefString& session, const CefString& value)
{
    auto [it, added] = languageHeaders_.try_emplace(session, value);
    if (!added && it->second == value)
        return;
    it->second = value;
    // WebSocket handshakes never pause in the Fetch domain; the session's
    // extra headers reach them. The Network domain applies those only while
    // it is enabled.
    Engine& engine = Engine::Current();
    if (added)
        engine.Send(session, "Network.enable", ParamsBuilder());
    engine.Send(session, "Network.setExtraHTTPHeaders",
                [&](LJSON& p) { p.Item("headers")->Item("Accept-Language")->SetString(value); });
}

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
        Engine::Current().Send(session, "Page.handleJavaScriptDialog", [](LJSON& p) { p.Item("accept")->SetBool(true); });
    userDialogs_.clear();
    CefRefPtr<BrowserHost> self(this);
    int id = Engine::Current().Send(CefString(), "Target.closeTarget",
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

// ---- Frames ---------------------------------------------------------------------------

void FrameHost::LoadURL(const CefString& url)
{
    browser_->Navigate(url, isMain_ ? CefString() : id_);
}

void FrameHost::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int /*startLine*/)
{
    if (!isMain_) {
        Log(2, kSource, u"Scripts run in the main frame only");
        return;
    }
    browser_->Evaluate(code, scriptUrl);
}

CefString FrameHost::GetURL()
{
    return url_.empty() && isMain_ ? browser_->MainFrameUrl() : url_;
}

}  // namespace cef::detail

// ---- Creation -------------------------------------------------------------------------

bool CefBrowser::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                               const CefBrowserSettings& settings)
{
    using cef::detail::BrowserHost;
    using cef::detail::Engine;
    if (settings.size != sizeof(CefBrowserSettings)) {
        Log(2, u"CefBrowser::CreateBrowser",
            u"Browser settings of size " + LStringW(static_cast<unsigned long>(settings.size)) + u" refused");
        return false;
    }
    CefRefPtr<BrowserHost> browser = new BrowserHost(windowInfo, std::move(client), url);
    return Engine::Post([browser] { Engine::Current().StartBrowser(browser); });
}
