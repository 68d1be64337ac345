#include "engine/windows/WindowAdopter.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/devtools/ProtocolMessage.h"
#include "engine/LogSources.h"

#include <random>

namespace cef::detail {

namespace {

// How long a page's window that a window manager had framed must stay inside
// its view to count as held.
constexpr int kHeldForMs = 200;

}  // namespace

WindowAdopter::WindowAdopter(const ChromiumProcess& process, CommandSender& sender) : process_(process), sender_(sender)
{}

// ---- The launcher ---------------------------------------------------------------------

void WindowAdopter::Begin(std::function<void()> ready, std::function<void(const std::string&)> dead)
{
    onReady_ = std::move(ready);
    onDead_ = std::move(dead);
    // Every page target is reported from here on, those of pages' own
    // popups too.
    sender_.Send(CefString(), "Target.setDiscoverTargets", [](LJSON& p) { p.Item("discover")->SetBool(true); });
    sender_.Send(CefString(), "Target.getTargets", ParamsBuilder(), [this](LJSON* targets, const std::string& why) {
        FindLauncher(targets, why);
    });
}

void WindowAdopter::FindLauncher(LJSON* result, const std::string& error)
{
    const CefString launcherUrl = FromUtf8(process_.LauncherUrl());
    if (LJSON* infos = Member(result, "targetInfos")) {
        for (LJSON* info = infos->FirstChild(); !info->IsInvalid(); info = info->Next()) {
            if (StringMember(info, "type") == u"page" && StringMember(info, "url") == launcherUrl) {
                launcherTarget_ = StringMember(info, "targetId");
                break;
            }
        }
    }
    if (launcherTarget_.empty()) {
        onDead_("Chromium's launcher page was not found" + (error.empty() ? std::string() : ": " + error));
        return;
    }
    CefString target = launcherTarget_;
    sender_.Send(
        CefString(),
        "Target.attachToTarget",
        [&](LJSON& p) {
            p.Item("targetId")->SetString(target);
            p.Item("flatten")->SetBool(true);
        },
        [this](LJSON* attached, const std::string& why) { OnLauncherAttached(attached, why); });
}

void WindowAdopter::OnLauncherAttached(LJSON* result, const std::string& error)
{
    launcherSession_ = StringMember(result, "sessionId");
    if (launcherSession_.empty()) {
        onDead_("Chromium's launcher page could not be reached: " +
                (error.empty() ? std::string("no session") : error));
        return;
    }
    // Its window is found by its title and parked out of sight: mapped, it
    // would cover the controller's windows.
    launcherTitle_ = process_.LauncherTitle();
    launcherDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowSearchMs);
    onReady_();
}

// ---- Popups -----------------------------------------------------------------------------

std::string WindowAdopter::NewWindowTitle()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static const char* const digits = "0123456789abcdef";
    std::string title = "lhost-window-";
    uint64_t value = generator();
    for (int i = 0; i < 16; ++i, value >>= 4)
        title.push_back(digits[value & 15]);
    return title;
}

void WindowAdopter::QueuePopup(CefRefPtr<WindowedBrowser> browser)
{
    popupQueue_.push_back(std::move(browser));
    OpenNextPopup();
}

void WindowAdopter::OpenNextPopup()
{
    if (popupPending_.get() != nullptr || popupQueue_.empty())
        return;
    popupPending_ = popupQueue_.front();
    popupQueue_.pop_front();
    popupDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowSearchMs);
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const Window view = static_cast<Window>(popupPending_->ViewWindow());
    if (!pageWindows_.ScreenRect(view, &x, &y, &width, &height) || width <= 0 || height <= 0) {
        width = 1;
        height = 1;
    }
    // A popup of the launcher is an app window too (a target made by
    // Target.createTarget would have a tab strip and a toolbar). Without a
    // user gesture the popup would be blocked. Its window is looked for
    // from now on, while its page target is set up.
    const std::string blank = BeginSearch(popupPending_);
    const std::string expression = "window.open('" + blank + "', '_blank', 'popup,noopener,left=" + std::to_string(x) +
                                   ",top=" + std::to_string(y) + ",width=" + std::to_string(width) +
                                   ",height=" + std::to_string(height) + "'); undefined";
    CefRefPtr<WindowedBrowser> browser = popupPending_;
    sender_.Send(
        launcherSession_,
        "Runtime.evaluate",
        [&](LJSON& p) {
            p.Item("expression")->SetString(expression.c_str());
            p.Item("userGesture")->SetBool(true);
        },
        [this, browser](LJSON* result, const std::string& why) {
            if (result != nullptr || popupPending_.get() != browser.get())
                return;
            popupPending_ = nullptr;
            browser->FailCreation("the page's window could not be opened: " + why);
            OpenNextPopup();
        });
}

void WindowAdopter::OnTargetCreated(LJSON* params, const std::function<bool(const CefString&)>& isBrowserTarget)
{
    LJSON* info = Member(params, "targetInfo");
    if (StringMember(info, "type") != u"page")
        return;
    const CefString targetId = StringMember(info, "targetId");
    const CefString url = StringMember(info, "url");
    if (targetId.empty() || targetId == launcherTarget_ || url == FromUtf8(process_.LauncherUrl()))
        return;
    const CefString opener = StringMember(info, "openerId");
    if (isBrowserTarget(targetId))
        return;
    const bool openedByPage = !opener.empty() && isBrowserTarget(opener);
    if (!openedByPage && abandonedPopups_ > 0) {
        // The window of a browser that ended before its window came.
        --abandonedPopups_;
        sender_.Send(CefString(), "Target.closeTarget", [&](LJSON& p) { p.Item("targetId")->SetString(targetId); });
        return;
    }
    if (!openedByPage && popupPending_.get() != nullptr) {
        CefRefPtr<WindowedBrowser> browser = std::move(popupPending_);
        popupPending_ = nullptr;
        browser->AdoptTarget(targetId);
        OpenNextPopup();
        return;
    }
    // A page's own popup, or a window a shortcut opened: only the engine's
    // own windows may exist.
    sender_.Send(CefString(), "Target.closeTarget", [&](LJSON& p) { p.Item("targetId")->SetString(targetId); });
    Log(0, kEngineSource, u"A page window the engine did not open was closed: " + LStringW(url));
}

void WindowAdopter::Drop(WindowedBrowser* browser)
{
    Unwatch(browser);
    for (auto it = popupQueue_.begin(); it != popupQueue_.end();)
        it = it->get() == browser ? popupQueue_.erase(it) : std::next(it);
    if (popupPending_.get() == browser) {
        popupPending_ = nullptr;
        ++abandonedPopups_;
        OpenNextPopup();
    }
}

void WindowAdopter::DropPending()
{
    popupQueue_.clear();
    popupPending_ = nullptr;
    watching_.clear();
}

// ---- Looking for the windows --------------------------------------------------------

int WindowAdopter::Turn()
{
    pageWindows_.ProcessEvents();
    auto now = std::chrono::steady_clock::now();
    if (now >= nextTick_) {
        Tick();
        nextTick_ = now + std::chrono::milliseconds(kWindowTickMs);
    }
    if (!watching_.empty() || popupPending_.get() != nullptr || (launcherWindow_ == 0 && !launcherTitle_.empty()))
        return kWindowTickMs;
    return -1;
}

void WindowAdopter::Tick()
{
    auto now = std::chrono::steady_clock::now();
    if (launcherWindow_ == 0 && !launcherTitle_.empty()) {
        launcherWindow_ = pageWindows_.Find(launcherTitle_, ChromiumPid());
        if (launcherWindow_ != 0) {
            pageWindows_.Park(launcherWindow_);
        } else if (now > launcherDeadline_) {
            Log(2, kEngineSource, u"The launcher's window was not found; it stays on the screen");
            launcherTitle_.clear();
        }
    }
    if (popupPending_.get() != nullptr && now > popupDeadline_) {
        CefRefPtr<WindowedBrowser> browser = std::move(popupPending_);
        popupPending_ = nullptr;
        ++abandonedPopups_;
        browser->FailCreation("the page's window did not open");
        OpenNextPopup();
    }
    std::vector<CefRefPtr<WindowedBrowser>> watching = watching_;
    for (CefRefPtr<WindowedBrowser>& browser : watching)
        TickBrowser(*browser);
}

std::string WindowAdopter::BeginSearch(const CefRefPtr<WindowedBrowser>& browser)
{
    BrowserWindow& window = browser->PageWindow();
    // The fragment names the window and changes nothing else of the blank
    // page; the window carries the address as its title until the page
    // names itself.
    window.title_ = "about:blank#" + NewWindowTitle();
    window.deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowSearchMs);
    watching_.push_back(browser);
    return window.title_;
}

void WindowAdopter::NameWindow(const CefString& session, const BrowserWindow& window)
{
    // Chromium names the blank page's window after its address; should
    // it not, the page's own title gives the window the same name.
    const std::string title = window.title_;
    sender_.Send(session, "Runtime.evaluate", [&](LJSON& p) {
        p.Item("expression")->SetString(("document.title = '" + title + "'").c_str());
    });
}

void WindowAdopter::TickBrowser(WindowedBrowser& browser)
{
    if (!browser.IsCreating()) {
        Unwatch(&browser);
        return;
    }
    BrowserWindow& window = browser.PageWindow();
    const Window view = static_cast<Window>(browser.ViewWindow());
    const auto now = std::chrono::steady_clock::now();
    if (view == 0) {
        // The view went meanwhile: there is nothing to hold the window in.
        EndSearch(browser);
        return;
    }
    if (window.window_ == 0) {
        window.window_ = pageWindows_.Find(window.title_, ChromiumPid());
        if (window.window_ != 0)
            pageWindows_.Hold(window.window_, view);
    }
    if (window.window_ != 0) {
        // A window manager that framed it may unmap it once it leaves its
        // frame: such a window counts as held when it has stayed the view's
        // mapped child for a while. One taken before it was ever mapped is
        // known to no window manager, and is held once it is there.
        if (!pageWindows_.IsHeld(window.window_, view)) {
            window.held_ = false;
            pageWindows_.Hold(window.window_, view);
        } else if (!window.held_ && !pageWindows_.TakenUnseen(window.window_)) {
            window.held_ = true;
            window.heldSince_ = now;
        } else if (!window.held_ || now - window.heldSince_ >= std::chrono::milliseconds(kHeldForMs)) {
            EndSearch(browser);
            return;
        }
    }
    if (now > window.deadline_) {
        Log(2,
            kBrowserSource,
            u"The page's window did not come into its view within " +
                LStringW(static_cast<unsigned int>(kWindowSearchMs / 1000)) + u" s");
        EndSearch(browser);
    }
}

void WindowAdopter::EndSearch(WindowedBrowser& browser)
{
    Unwatch(&browser);
    browser.PageWindow().searched_ = true;
    browser.OnWindowSearchEnded();
}

void WindowAdopter::Unwatch(WindowedBrowser* browser)
{
    for (auto it = watching_.begin(); it != watching_.end();)
        it = it->get() == browser ? watching_.erase(it) : std::next(it);
}

// ---- A browser's window ----------------------------------------------------------------

void WindowAdopter::Focus(const BrowserWindow& window) { pageWindows_.Focus(window.window_); }

void WindowAdopter::Resize(const BrowserWindow& window, int width, int height)
{
    pageWindows_.Resize(window.window_, width, height);
}

void WindowAdopter::Park(const BrowserWindow& window)
{
    if (window.window_ != 0)
        pageWindows_.Park(window.window_);
}

void WindowAdopter::ViewDestroyed(HWND view, BrowserWindow& window)
{
    if (view != 0)
        pageWindows_.Forget(static_cast<Window>(view));
    window.window_ = 0;  // gone with the view
}

}  // namespace cef::detail
