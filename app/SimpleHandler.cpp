/*
 * Implements the engine client: its callbacks list and unlist browsers under m_lock, and page
 * alerts must pass an origin check built on OriginOf before their JSON reaches the owner through
 * NotifyOwner. Every request's language header is rewritten. CloseAllBrowsers moves to the
 * engine's UI thread through a posted task. The file-local helpers parse schemes and ports and
 * fold case for ASCII letters only.
 */
#include "app/SimpleHandler.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/json/LJSON.h"
#include "lib/core/variants/LVariantList.h"
#include "lib/core/streams/Stream.h"
#include "engine/CefEngine.h"
#include "lib/window/frames/FrameObject.h"
#include "platform/win32/x11/WinUser.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The same name serves both to find the page's headers and to add ours.
constexpr const char16_t* kAcceptLanguageName = u"Accept-Language";

// Only A to Z are folded; every other code unit, accented letters included, is returned unchanged.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// The length test comes first, so std::equal never reads past the end of b.
bool EqualsIgnoringAsciiCase(const CefString& a, const CefString& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

// The first character must be a letter; after it digits, '+', '-' and '.' also count, so "svn+ssh"
// is a scheme and "1http" is not.
bool IsSchemeChar(char16_t c, bool first)
{
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// The port that an address of the scheme uses when it names none; "" when
// the scheme has no usual one.
CefString DefaultPort(const CefString& scheme)
{
    if (scheme == u"http" || scheme == u"ws") {
        return u"80";
    }
    if (scheme == u"https" || scheme == u"wss") {
        return u"443";
    }
    if (scheme == u"ftp") {
        return u"21";
    }
    // An empty result leaves the origin without a port part.
    return CefString();
}

// The port text without leading zeros; "" when it is not a port.
CefString CanonicalPort(const CefString& digits)
{
    // At most five digits pass, so value stays below 100000 and the unsigned sum cannot overflow.
    if (digits.empty() || digits.size() > 5) {
        return CefString();
    }
    unsigned value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') {
            return CefString();
        }
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    // "65536" is rejected here; "00080" passes with value 80.
    if (value > 65535) {
        return CefString();
    }
    // to_string drops the leading zeros ("00080" becomes "80"), and each ASCII digit is widened to
    // one code unit.
    const std::string text = std::to_string(value);
    return CefString(text.begin(), text.end());
}

// Closes the handler's browsers on the engine's UI thread; holds the handler
// until it has run.
class CloseAllBrowsersTask : public CefTask {
public:
    // The reference keeps the handler alive until the UI thread has run the task.
    CloseAllBrowsersTask(CefRefPtr<SimpleHandler> handler, bool force) : m_handler(std::move(handler)), m_force(force)
    {}
    void Execute(cef_thread_id_t /*threadId*/) override { m_handler->CloseAllBrowsers(m_force); }

private:
    CefRefPtr<SimpleHandler> m_handler;
    bool m_force;

    IMPLEMENT_REFCOUNTING(CloseAllBrowsersTask);
};

}  // namespace

SimpleHandler::SimpleHandler(LFrameObject* owner) : m_owner(owner) {}

SimpleHandler::~SimpleHandler() = default;

void SimpleHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    // Under the lock because GetBrowser and NotifyOwner may run on other threads.
    std::lock_guard<CefCriticalSection> guard(m_lock);
    // Only the first browser listed becomes the main browser.
    if (m_browserList.empty()) {
        m_browser = browser;
    }
    m_browserList.push_back(browser);
    // Null when the main browser closed while others stayed listed; then no window gets the focus.
    if (m_browser.get() != nullptr) {
        SetFocus(m_browser->GetWindowHandle());
    }
}

bool SimpleHandler::DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }

void SimpleHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    // Released outside the lock: the last reference to a browser may go here.
    std::list<CefRefPtr<CefBrowser>> closed;
    CefRefPtr<CefBrowser> mainBrowser;
    {
        std::lock_guard<CefCriticalSection> guard(m_lock);
        // Every entry matching by identity is moved, not copied, into closed, so duplicates go
        // too.
        for (auto it = m_browserList.begin(); it != m_browserList.end();) {
            auto next = std::next(it);
            if (it->get() == browser.get()) {
                closed.splice(closed.end(), m_browserList, it);
            }
            it = next;
        }
        // After this GetBrowser returns NULL for good, since only an empty list makes a new main
        // browser.
        if (m_browser.get() == browser.get()) {
            mainBrowser = std::move(m_browser);
        }
    }
}

bool SimpleHandler::OnJSAlert(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& message)
{
    // Logged before the origin check, so alerts that are turned away are logged too.
    if (IsLogLevelEnabled(1)) {
        Log(0, u"OnJSAlert", message);
    }
    // A frame of another origin (an advertisement, say) must not speak for
    // the page: its alerts take the engine's usual road.
    if (!IsTrustedFrame(browser, frame)) {
        return false;
    }
    LJSON document;
    document.Load(message);
    // A message that is not JSON, or has no command, reads as 0 and is shown by the engine as
    // usual.
    if (document.Find("command")->AsInt() < 1) {
        return false;
    }
    NotifyOwner(document);
    return true;
}

bool SimpleHandler::IsTrustedFrame(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
{
    // A missing frame is treated like the main frame.
    if (frame.get() == nullptr || frame->IsMain()) {
        return true;
    }
    if (browser.get() == nullptr) {
        return false;
    }
    CefRefPtr<CefFrame> mainFrame = browser->GetMainFrame();
    if (mainFrame.get() == nullptr) {
        return false;
    }
    const CefString origin = OriginOf(frame->GetURL());
    return !origin.empty() && origin == OriginOf(mainFrame->GetURL());
}

bool SimpleHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefRequest> request,
                                         CefString& /*redirectUrl*/, CefRefPtr<CefStreamReader>& /*resourceStream*/,
                                         CefRefPtr<CefResponse> /*response*/, int /*loadFlags*/)
{
    if (request.get() == nullptr) {
        return false;
    }
    // The map is copied out, edited, then set back, since only SetHeaderMap changes the request.
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // Header names ignore case: a page's "accept-language" would otherwise
    // travel beside ours.
    for (auto it = headers.begin(); it != headers.end();) {
        // erase returns the following entry, so the loop keeps going after a removal.
        it = EqualsIgnoringAsciiCase(it->first, kAcceptLanguageName) ? headers.erase(it) : std::next(it);
    }
    headers.emplace(kAcceptLanguageName, kAcceptLanguage);
    request->SetHeaderMap(headers);
    // False lets the load go on with the rewritten headers.
    return false;
}

bool SimpleHandler::OnBeforeMenu(CefRefPtr<CefBrowser> /*browser*/, const CefMenuInfo& /*menuInfo*/) { return true; }

CefRefPtr<CefBrowser> SimpleHandler::GetBrowser()
{
    std::lock_guard<CefCriticalSection> guard(m_lock);
    return m_browser;
}

void SimpleHandler::CloseAllBrowsers(bool force)
{
    // Off the UI thread the task holds this, so the handler outlives the post.
    if (!cef_currently_on(TID_UI)) {
        cef_post_task(TID_UI, new CloseAllBrowsersTask(this, force));
        return;
    }
    std::lock_guard<CefCriticalSection> guard(m_lock);
    // Over a copy: a close may come back into OnBeforeClose (the lock is
    // recursive) and unlist the browser before it returns.
    const std::vector<CefRefPtr<CefBrowser>> browsers(m_browserList.begin(), m_browserList.end());
    for (const CefRefPtr<CefBrowser>& browser : browsers) {
        browser->CloseBrowser();
    }
}

void SimpleHandler::NotifyOwner(LJSON& message)
{
    // The owner receives one string variant holding the compact JSON.
    LVariantList list;
    list.push_back(LVariant(std::u16string(message.ToString())));
    LMemoryStream stream(8192);
    // Under the lock, so the owner cannot be detached (and deleted) halfway.
    std::lock_guard<CefCriticalSection> guard(m_lock);
    if (m_owner != nullptr) {
        m_owner->UserMessage(2, list, stream);
    }
}

void SimpleHandler::DetachOwner()
{
    std::lock_guard<CefCriticalSection> guard(m_lock);
    m_owner = nullptr;
}

CefString SimpleHandler::OriginOf(const CefString& url)
{
    size_t colon = 0;
    while (colon < url.size() && IsSchemeChar(url[colon], colon == 0)) {
        ++colon;
    }
    // The scheme must be followed directly by "://", so "about:blank" and "data:..." give "".
    if (colon == 0 || colon + 2 >= url.size() || url[colon] != u':' || url[colon + 1] != u'/' ||
        url[colon + 2] != u'/') {
        return CefString();
    }
    CefString scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), AsciiLower);
    const size_t start = colon + 3;
    // The authority ends at the first '/', '?', '#' or backslash, or at the end of the text.
    size_t end = url.find_first_of(u"/?#\\", start);
    if (end == CefString::npos) {
        end = url.size();
    }
    CefString authority = url.substr(start, end - start);
    // The last '@' is used, so user information that itself holds '@' is dropped whole.
    const size_t at = authority.rfind(u'@');
    if (at != CefString::npos) {
        authority.erase(0, at + 1);
    }
    CefString host;
    CefString port;
    // A bracketed host keeps its brackets; a port is taken only after "]:", so "[::1]:8080" gives
    // "[::1]" and "8080", while "[::1]x" is rejected.
    if (!authority.empty() && authority[0] == u'[') {
        const size_t close = authority.find(u']');
        if (close == CefString::npos) {
            return CefString();
        }
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != u':') {
                return CefString();
            }
            port = authority.substr(close + 2);
        }
    } else {
        const size_t portColon = authority.find(u':');
        host = authority.substr(0, portColon);
        if (portColon != CefString::npos) {
            port = authority.substr(portColon + 1);
        }
    }
    if (host.empty()) {
        return CefString();
    }
    std::transform(host.begin(), host.end(), host.begin(), AsciiLower);
    if (port.empty()) {
        port = DefaultPort(scheme);
    } else {
        port = CanonicalPort(port);
        if (port.empty()) {
            return CefString();
        }
    }
    CefString origin = scheme + u"://" + host;
    if (!port.empty()) {
        origin += u":" + port;
    }
    return origin;
}
