// Browsers against a real headless Chromium and a loopback server of the
// test's own: creation as a child window, alerts, scripts, request headers,
// resizing, menus, dialogs and closing. Needs an X display (Xvfb).
#include "engine/CefClient.h"
#include "engine/CefEngine.h"
#include "platform/win32/x11/WinUser.h"
#include "lib/base/text/LString.h"
#include "lib/core/logging/GeneralLogger.h"

#include "tests/engine/engine_test_support.h"
#include "tests/engine/engine_window_support.h"
#include "tests/support/eventually.h"
#include "tests/support/input_lock.h"
#include "tests/support/wide_text.h"
#include "tests/support/x11_display.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char16_t* const kLanguage = u"zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4";

using testsupport::Wide;

// Compares two header names ignoring the case of ASCII letters only. The sizes are checked first,
// so std::equal never reads past the end of b. For example, "accept-language" and
// "Accept-Language" compare equal, while code units outside 'A'..'Z' must match exactly.
bool SameAsciiCase(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               // Adding 32 moves 'A'..'Z' onto 'a'..'z' and leaves every other code unit as it is,
               // so only ASCII capitals are folded.
               auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// A copy of one alert as OnJSAlert received it. Tests check frameUrl and frameIsMain to tell which
// frame raised the alert.
struct AlertSeen {
    std::u16string message;
    std::u16string frameUrl;
    bool frameIsMain = false;
};

// Records every callback; answers alerts true unless they start with "plain".
class TestClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefJSDialogHandler,
                   public CefRequestHandler,
                   public CefMenuHandler {
public:
    // The client implements all four handler interfaces itself, so each getter hands back this
    // object.
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override
    {
        // exchange(false) reads and clears the flag in one atomic step, so the getter throws on
        // the first call after the flag is set and returns normally after that. The exception test
        // waits for the flag to read false to know the throw happened.
        if (throwForDialog.exchange(false))
            throw std::bad_alloc();
        return this;
    }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefMenuHandler> GetMenuHandler() override { return this; }

    // Counts creations and keeps the browser for Browser() and TearDown. It also stamps createdAt,
    // which Open subtracts from its own timestamp to get the creation time. onUiThread is ANDed
    // here and in the other callbacks, so it stays true only while every one of them ran on the UI
    // thread.
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override
    {
        std::lock_guard lock(mutex);
        ++created;
        onUiThread = onUiThread && cef_currently_on(TID_UI);
        this->browser = browser;
        createdAt = Clock::now();
        // Only the focus test sets focusView. It records whether GetFocus reported the view right
        // after SetFocus, before anything else could move the focus.
        if (focusView) {
            // As the host's handler does.
            SetFocus(browser->GetWindowHandle());
            focusWasSet = GetFocus() == browser->GetWindowHandle();
        }
    }
    // Counts the call and returns false, so the close goes on to OnBeforeClose.
    bool DoClose(CefRefPtr<CefBrowser>) override
    {
        std::lock_guard lock(mutex);
        ++doClose;
        return false;
    }
    // closedAfterDoClose is true when as many DoClose calls as closes have been seen, so each
    // close was preceded by its DoClose. Clearing browser makes Browser() return null, and
    // TearDown then skips this client.
    void OnBeforeClose(CefRefPtr<CefBrowser>) override
    {
        std::lock_guard lock(mutex);
        onUiThread = onUiThread && cef_currently_on(TID_UI);
        ++closed;
        closedAfterDoClose = doClose == closed;
        browser = nullptr;
    }
    // Every alert is recorded, including those the handler declines. rfind(u"plain", 0) is 0 only
    // when the message starts with "plain", so "plain port ?3" returns false (left to the engine)
    // and "same ?3" returns true.
    bool OnJSAlert(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, const CefString& message) override
    {
        std::lock_guard lock(mutex);
        onUiThread = onUiThread && cef_currently_on(TID_UI);
        alerts.push_back({message, frame->GetURL(), frame->IsMain()});
        return message.rfind(u"plain", 0) != 0;
    }
    // Removes every Accept-Language key, whatever its case, and then adds kLanguage. One value
    // remains even when the page set its own, as the fetch with 'fr' does. The header edit runs
    // outside the lock; only the counters are guarded. The return value is true for any URL that
    // contains "/blocked", and the headers test expects the server never to see that path.
    bool OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefRequest> request, CefString&,
                              CefRefPtr<CefStreamReader>&, CefRefPtr<CefResponse>, int) override
    {
        CefRequest::HeaderMap headers;
        request->GetHeaderMap(headers);
        // erase returns the iterator after the removed entry, so the loop advances only when
        // nothing was erased. Adjacent duplicates are therefore all removed.
        for (auto it = headers.begin(); it != headers.end();)
            it = SameAsciiCase(it->first, u"Accept-Language") ? headers.erase(it) : std::next(it);
        // kLanguage is the single Accept-Language value every request is meant to carry. The
        // headers test expects exactly this text at the server, and the locale test expects
        // navigator.language to read "zh-CN".
        headers.emplace(u"Accept-Language", kLanguage);
        request->SetHeaderMap(headers);
        std::lock_guard lock(mutex);
        onUiThread = onUiThread && cef_currently_on(TID_UI);
        ++requests;
        return request->GetURL().find(u"/blocked") != std::u16string::npos;
    }
    bool OnBeforeMenu(CefRefPtr<CefBrowser>, const CefMenuInfo&) override
    {
        std::lock_guard lock(mutex);
        ++menuAsked;
        return true;
    }

    // Read under the lock because OnBeforeClose may clear browser from the engine's thread at the
    // same time.
    CefRefPtr<CefBrowser> Browser()
    {
        std::lock_guard lock(mutex);
        return browser;
    }
    // The first alert, after those already taken, that satisfies match.
    // A short timeoutMs makes one try of an outer wait that asks again.
    bool WaitForAlert(const std::function<bool(const AlertSeen&)>& match, AlertSeen* seen = nullptr,
                      int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()))
    {
        // Eventually repeats the lambda until it returns true or the time runs out. The loop
        // advances taken past every alert it looks at, matching or not. An alert passed over
        // therefore counts as taken too, and a later wait will not see it unless taken is reset,
        // as the headers test does.
        return testsupport::Eventually(
            [&] {
                std::lock_guard lock(mutex);
                for (; taken < alerts.size(); ++taken) {
                    if (match(alerts[taken])) {
                        if (seen != nullptr)
                            *seen = alerts[taken];
                        // The return skips the loop's own increment, so the matched alert is
                        // marked taken here. This is also why taken - 1 indexes the match
                        // afterwards.
                        ++taken;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::milliseconds(timeoutMs));
    }
    // Matches the whole message exactly; a prefix is not enough.
    bool WaitForAlertText(const std::u16string& text,
                          int timeoutMs = static_cast<int>(testsupport::kEventuallyLimit.count()))
    {
        return WaitForAlert([&](const AlertSeen& a) { return a.message == text; }, nullptr, timeoutMs);
    }
    // Takes a reference to one of this client's own counters, as in client->Count(client->closed),
    // so the read happens under the mutex that the callbacks hold while writing.
    int Count(const int& counter)
    {
        std::lock_guard lock(mutex);
        return counter;
    }

    // Guards the fields below except throwForDialog, which is atomic because the test thread sets
    // it and the engine's thread exchanges it.
    std::mutex mutex;
    CefRefPtr<CefBrowser> browser;
    int created = 0;
    int doClose = 0;
    int closed = 0;
    int requests = 0;
    int menuAsked = 0;
    // Starts true and only ever turns false.
    bool onUiThread = true;
    bool closedAfterDoClose = false;
    bool focusView = false;
    bool focusWasSet = false;
    std::atomic<bool> throwForDialog{false};
    Clock::time_point createdAt;
    std::vector<AlertSeen> alerts;
    // Index of the first alert that WaitForAlert has not yet consumed.
    size_t taken = 0;

    // Supplies the reference counting that CefRefPtr needs to hold this client.
    IMPLEMENT_REFCOUNTING(TestClient);
};

using enginetest::MakeParent;

// The X parent of a window, as the server knows it.
Window ServerParent(Window window)
{
    // Opens a display connection of its own, so the parent comes from the X server itself. It
    // returns 0 when there is no display or XQueryTree fails. The children array is allocated by
    // XQueryTree and freed here.
    Display* display = xtest::OpenDisplay();
    if (display == nullptr)
        return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        parent = 0;
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return parent;
}

// One engine and one HTTP server serve the whole suite. Pages registered by one test stay on the
// server for the tests that follow.
class EngineBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a Chromium path or a DISPLAY, the engine is not started: started_ stays false
        // and server_ stays null.
        if (enginetest::ChromiumPath().empty() || std::getenv("DISPLAY") == nullptr)
            return;
        // The server is created before CefInitialize and deleted only after cef_shutdown in
        // TearDownTestSuite.
        server_ = new enginetest::HttpServer();
        started_ = CefInitialize(enginetest::DefaultSettings(), nullptr);
    }
    static void TearDownTestSuite()
    {
        // Shuts the engine down only if CefInitialize succeeded, and resets the flag for any later
        // suite.
        if (started_)
            cef_shutdown();
        started_ = false;
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ENGINETEST_REQUIRE_CHROMIUM();
        ENGINETEST_REQUIRE_DISPLAY();
        // Reached only when Chromium and a display are present, so a false started_ here means
        // CefInitialize failed.
        ASSERT_TRUE(started_) << "the engine did not start";
    }
    // Closes each browser that is still open and waits for its OnBeforeClose before the parent
    // windows are destroyed. Clients whose browsers already closed return null from Browser() and
    // are skipped.
    void TearDown() override
    {
        for (CefRefPtr<TestClient>& client : clients_) {
            if (CefRefPtr<CefBrowser> browser = client->Browser()) {
                browser->CloseBrowser();
                EXPECT_TRUE(testsupport::Eventually([&] { return client->Count(client->closed) == 1; }));
            }
        }
        for (HWND parent : parents_)
            DestroyWindow(parent);
    }

    // A browser of width x height in a new parent window, once created.
    CefRefPtr<TestClient> Open(const std::u16string& url, int width = 800, int height = 600,
                               long long* creationMs = nullptr, CefRefPtr<TestClient> client = nullptr)
    {
        // The parent is 20 pixels larger than the browser in each direction, so 800x600 gives an
        // 820x620 parent with the browser at 0,0.
        HWND parent = MakeParent(width + 20, height + 20);
        EXPECT_NE(parent, 0u);
        parents_.push_back(parent);
        // Tests that need flags set before creation, such as focusView or throwForDialog, pass
        // their own client; otherwise a fresh one is made.
        if (client.get() == nullptr)
            client = new TestClient();
        // Kept so TearDown can close this browser.
        clients_.push_back(client);
        CefWindowInfo info;
        info.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
        info.x = 0;
        info.y = 0;
        info.width = width;
        info.height = height;
        info.parent = parent;
        CefBrowserSettings settings;
        settings.size = sizeof settings;
        // Taken just before CreateBrowser. The creation time reported is createdAt minus this
        // value.
        Clock::time_point asked = Clock::now();
        EXPECT_TRUE(CefBrowser::CreateBrowser(info, client.get(), url, settings));
        // Chromium under the sanitizers on a busy machine can take a while to
        // come up; without a browser the calling test cannot go on.
        if (!testsupport::Eventually([&] { return client->Count(client->created) == 1; })) {
            ADD_FAILURE() << "OnAfterCreated never came";
            // Throwing ends the calling test body at once, after the failure has been recorded.
            throw std::runtime_error("no browser was created");
        }
        if (creationMs != nullptr)
            *creationMs = std::chrono::duration_cast<std::chrono::milliseconds>(client->createdAt - asked).count();
        // Holds only the parent from the latest Open, so tests that open several browsers see the
        // last one.
        parentOf_ = parent;
        return client;
    }

    // Shared by every test in the suite; null when the engine was not started.
    static enginetest::HttpServer* server_;
    static bool started_;
    std::vector<CefRefPtr<TestClient>> clients_;
    std::vector<HWND> parents_;
    HWND parentOf_ = 0;
};

enginetest::HttpServer* EngineBrowserTest::server_ = nullptr;
bool EngineBrowserTest::started_ = false;

TEST_F(EngineBrowserTest, CreatesOneChildWindowAndDeliversAlertTextsExactly)
{
    // Two alerts in a row: the second comes only when the first was answered.
    server_->Page("/alert.html",
                  "text/html; charset=utf-8",
                  "<html><head><title>T</title></head><body><script>"
                  "alert(JSON.stringify({command:1,text:'\xE4\xB8\xAD\xE6\x96\x87 \"q\" \\\\ end'}));"
                  "alert('second');"
                  "</script></body></html>");
    long long creationMs = 0;
    CefRefPtr<TestClient> client = Open(server_->Url("/alert.html"), 800, 600, &creationMs);
    std::printf("[ engine  ] first browser created after %lld ms\n", creationMs);
    CefRefPtr<CefBrowser> browser = client->Browser();
    ASSERT_TRUE(browser.get() != nullptr);
    HWND view = browser->GetWindowHandle();
    ASSERT_NE(view, 0u);
    // The view's parent as the X server knows it must be the parent window, compared directly as
    // an X Window id.
    EXPECT_EQ(ServerParent(view), static_cast<Window>(parentOf_));
    RECT rect{};
    ASSERT_TRUE(GetClientRect(view, &rect));
    // The view's client area must match the requested 800x600 exactly.
    EXPECT_EQ(rect.right, 800);
    EXPECT_EQ(rect.bottom, 600);

    AlertSeen first;
    // A match that accepts anything takes the first alert recorded.
    ASSERT_TRUE(client->WaitForAlert([](const AlertSeen&) { return true; }, &first));
    // JSON.stringify escapes the quotes and the backslash. For example, the C++ "\\\\" in the page
    // becomes one backslash in the JS string and two characters again in the JSON text, matching
    // the "\\\\" expected here.
    EXPECT_EQ(first.message, Wide("{\"command\":1,\"text\":\"\xE4\xB8\xAD\xE6\x96\x87 \\\"q\\\" \\\\ end\"}"));
    EXPECT_TRUE(first.frameIsMain);
    EXPECT_EQ(first.frameUrl, server_->Url("/alert.html"));
    // The second alert can only come once the handler has answered the first.
    EXPECT_TRUE(client->WaitForAlertText(u"second"));
    EXPECT_EQ(browser->GetMainFrame()->GetURL(), server_->Url("/alert.html"));
    EXPECT_EQ(client->Count(client->created), 1);
    // The test expects exactly one OnBeforeMenu call by this point, though nothing opened a menu.
    EXPECT_EQ(client->Count(client->menuAsked), 1);

    // A second browser is quicker: Chromium is up.
    long long secondMs = 0;
    // The second browser has its own client and parent; only its creation time is printed.
    Open(server_->Url("/alert.html"), 400, 300, &secondMs);
    std::printf("[ engine  ] next browser created after %lld ms\n", secondMs);
    // The lock is held to the end of the test; only the first client's onUiThread is checked.
    std::lock_guard lock(client->mutex);
    EXPECT_TRUE(client->onUiThread);
}

TEST_F(EngineBrowserTest, ExecuteJavaScriptRunsInThePageWithTheLocale)
{
    server_->Page("/plain.html", "text/html", "<html><head><title>Plain</title></head><body>x</body></html>");
    CefRefPtr<TestClient> client = Open(server_->Url("/plain.html"));
    CefRefPtr<CefFrame> frame = client->Browser()->GetMainFrame();
    // Waits for the main frame to report the page's URL before sending scripts to it.
    ASSERT_TRUE(testsupport::Eventually([&] { return frame->GetURL() == server_->Url("/plain.html"); }));
    // Until the page has its title the script may run in the blank page.
    bool ran = testsupport::Eventually([&] {
        frame->ExecuteJavaScript(u"alert(document.title + ':' + navigator.language)", frame->GetURL(), 0);
        return client->WaitForAlert(
            [](const AlertSeen& a) { return a.message.rfind(u"Plain:", 0) == 0; }, nullptr, 300);
    });
    ASSERT_TRUE(ran);
    AlertSeen last;
    {
        std::lock_guard lock(client->mutex);
        // WaitForAlert moved taken past the match, so the match sits at taken - 1.
        last = client->alerts[client->taken - 1];
    }
    EXPECT_EQ(last.message, u"Plain:zh-CN");
    // A script that throws is dropped; the page goes on.
    frame->ExecuteJavaScript(u"throw new Error('x')", u"bad\nalert('injected')", 0);
    // An empty script URL is accepted; this alert shows that the page still runs after the thrown
    // error.
    frame->ExecuteJavaScript(u"alert('after')", u"", 0);
    EXPECT_TRUE(client->WaitForAlertText(u"after"));
    std::lock_guard lock(client->mutex);
    for (const AlertSeen& a : client->alerts)
        EXPECT_NE(a.message, u"injected");
}

TEST_F(EngineBrowserTest, EveryRequestCarriesTheHeadersTheHandlerSet)
{
    server_->Page("/headers.html",
                  "text/html",
                  "<html><body><img src='/image.png'><iframe src='/frame.html'></iframe><script>"
                  "fetch('/fetched', {headers: {'accept-language': 'fr'}}).then(function (r) { return r.text(); })"
                  ".then(function () { alert('fetched'); });"
                  "fetch('/blocked').catch(function () { alert('blocked failed'); });"
                  "var socket = new WebSocket('ws://' + location.host + '/socket');"
                  "socket.onclose = function () { alert('socket closed'); };"
                  "new Worker('/worker.js').onmessage = function () { alert('worker socket closed'); };"
                  "new SharedWorker('/shared.js').port.onmessage = function (e) { alert('shared ' + e.data); };"
                  "</script></body></html>");
    // A shared worker belongs to no page: it fetches, then opens a socket.
    server_->Page("/shared.js",
                  "text/javascript",
                  "onconnect = function (e) {"
                  "  var port = e.ports[0];"
                  "  fetch('/shared-fetched').then(function () {"
                  "    var s = new WebSocket('ws://' + location.host + '/shared-socket');"
                  "    s.onclose = function () { port.postMessage('socket closed'); };"
                  "  });"
                  "};");
    server_->Page("/shared-fetched", "text/plain", "ok");
    server_->Page("/worker.js",
                  "text/javascript",
                  "var s = new WebSocket('ws://' + location.host + '/worker-socket');"
                  "s.onclose = function () { postMessage('closed'); };");
    server_->Page("/image.png", "image/png", "not really a png");
    server_->Page("/frame.html", "text/html", "<html><body><script>alert('from frame');</script></body></html>");
    server_->Page("/fetched", "text/plain", "ok");
    server_->Page("/blocked", "text/plain", "must not be fetched");
    CefRefPtr<TestClient> client = Open(server_->Url("/headers.html"));
    AlertSeen fromFrame;
    ASSERT_TRUE(client->WaitForAlert([](const AlertSeen& a) { return a.message == u"from frame"; }, &fromFrame));
    EXPECT_FALSE(fromFrame.frameIsMain);
    EXPECT_EQ(fromFrame.frameUrl, server_->Url("/frame.html"));
    // Alerts from frames, fetches, sockets and workers arrive in any order, and each wait consumes
    // the alerts it passes over. Resetting taken makes every wait search from the first alert.
    client->taken = 0;
    EXPECT_TRUE(client->WaitForAlertText(u"fetched"));
    client->taken = 0;
    EXPECT_TRUE(client->WaitForAlertText(u"blocked failed"));
    client->taken = 0;
    EXPECT_TRUE(client->WaitForAlertText(u"socket closed"));
    client->taken = 0;
    EXPECT_TRUE(client->WaitForAlertText(u"worker socket closed"));
    client->taken = 0;
    EXPECT_TRUE(client->WaitForAlertText(u"shared socket closed"));
    // The image raises no alert, so the server's own record is polled instead.
    ASSERT_TRUE(testsupport::Eventually([&] { return server_->HasSeen("/image.png"); }));
    // The handler returned true for /blocked, so the request must never have reached the server.
    EXPECT_FALSE(server_->HasSeen("/blocked"));
    int checked = 0;
    // Only the listed paths are checked; others, such as /shared.js, are skipped.
    for (const enginetest::SeenRequest& request : server_->Seen()) {
        // WebSocket handshakes never pass the request handler, yet carry its
        // header too.
        if (request.path != "/headers.html" && request.path != "/image.png" && request.path != "/frame.html" &&
            request.path != "/fetched" && request.path != "/socket" && request.path != "/worker.js" &&
            request.path != "/worker-socket" && request.path != "/shared-fetched" && request.path != "/shared-socket")
            continue;
        ++checked;
        // Exactly one value, and it must be kLanguage's text. The page's 'fr' was replaced, not
        // added as a second header.
        EXPECT_EQ(request.Values("accept-language"), std::vector<std::string>{"zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4"})
            << request.path;
    }
    // Nine paths are listed, so fewer than nine checks means some listed path was never requested.
    // Repeated requests add to the count.
    EXPECT_GE(checked, 9);
}

// The host's handler focuses the new browser's view; headless, the view
// shows nothing and takes no key, so the focus stays where it was.
TEST_F(EngineBrowserTest, HeadlessViewLeavesTheFocusWhereItWas)
{
    // The focus is the display's: tests that inject input or move the focus
    // take turns.
    xtest::InputLock inputLock;
    // A connection of the test's own, used to set and read the X input focus directly.
    Display* display = xtest::OpenDisplay();
    ASSERT_NE(display, nullptr);
    HWND holder = MakeParent(200, 100);
    ASSERT_NE(holder, 0u);
    parents_.push_back(holder);
    // Mapped windows only can take the focus: wait for the map.
    ASSERT_TRUE(testsupport::Eventually([&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, static_cast<Window>(holder), &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }));
    // XSync makes the server handle the focus request before the browser is opened, so the holder
    // has the focus when the handler runs.
    XSetInputFocus(display, static_cast<Window>(holder), RevertToParent, CurrentTime);
    XSync(display, False);
    auto focus = [&] {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        return window;
    };

    CefRefPtr<TestClient> focusing = new TestClient();
    // Set before Open so that OnAfterCreated already sees it and runs the host's SetFocus.
    focusing->focusView = true;
    CefRefPtr<TestClient> client = Open(u"about:blank", 300, 200, nullptr, focusing);
    {
        std::lock_guard lock(client->mutex);
        EXPECT_TRUE(client->focusWasSet) << "the handler's SetFocus did not reach the view";
    }
    // Other tests on the display may move the focus meanwhile; the view must
    // not have it either way.
    const Window view = static_cast<Window>(client->Browser()->GetWindowHandle());
    // Passes once the focus is anywhere but the view, whether it stayed on the holder or another
    // test moved it.
    EXPECT_TRUE(testsupport::Eventually([&] { return focus() != view; })) << "the view kept the focus";
    XCloseDisplay(display);
}

// Headless, a browser's focus is its page's emulated focus: what was asked
// last holds across the page's navigations, to another site as well, however
// often it is asked again. A browser opened later has the real focus, so
// the page's own focus says false unless the emulation holds.
TEST_F(EngineBrowserTest, TheFocusAskedForHoldsAcrossNavigations)
{
    server_->Page("/focus.html",
                  "text/html",
                  "<html><body><script>alert('focus ' + document.hasFocus());</script></body></html>");
    const std::u16string sameSite = server_->Url("/focus.html");
    // The same server reached under the host name localhost, which this test uses as the other
    // site.
    const std::u16string otherSite = Wide("http://localhost:" + std::to_string(server_->Port()) + "/focus.html");
    CefRefPtr<TestClient> client = Open(u"about:blank");
    CefRefPtr<CefBrowser> browser = client->Browser();
    // Opened after the first browser; per the comment above, this one has the real focus.
    CefRefPtr<TestClient> later = Open(u"about:blank");
    // Step refers to sameSite and otherSite, which outlive the loop, so holding references is
    // enough.
    struct Step {
        bool focus;
        const std::u16string& url;
    };
    // The focus alternates between true and false, and the site alternates between same and other,
    // so each state is checked after a change of site and after staying on the same one.
    const Step steps[] = {{true, sameSite},
                          {true, otherSite},
                          {true, sameSite},
                          {false, otherSite},
                          {false, sameSite},
                          {true, sameSite},
                          {true, otherSite}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.focus ? "focused, " : "not focused, ") + LStringW(step.url).ToUTF8());
        browser->SetFocus(step.focus);
        browser->GetMainFrame()->LoadURL(step.url);
        // Consumes the page's own first-script alert. Its value is not checked, since the state
        // may still be settling.
        ASSERT_TRUE(client->WaitForAlert([](const AlertSeen& a) { return a.message.rfind(u"focus ", 0) == 0; }));
        // A page that another renderer shows may take the state a moment
        // after its first script: it is asked until it answers as asked.
        const std::u16string expected = step.focus ? u"now true" : u"now false";
        std::u16string last;
        // Asks again and again, with up to 2 s per try. last keeps the latest answer so that a
        // failure message shows what the page said.
        EXPECT_TRUE(testsupport::Eventually([&] {
            browser->GetMainFrame()->ExecuteJavaScript(u"alert('now ' + document.hasFocus())", u"", 0);
            AlertSeen seen;
            if (client->WaitForAlert([](const AlertSeen& a) { return a.message.rfind(u"now ", 0) == 0; }, &seen, 2000))
                last = seen.message;
            return last == expected;
        })) << LStringW(last).ToUTF8();
    }
}

// An exception that escapes a handler's getter on the engine's thread is
// logged; the thread goes on serving the other browsers.
TEST_F(EngineBrowserTest, TheEngineThreadOutlivesAnExceptionInItsDispatch)
{
    server_->Page("/throws.html", "text/html", "<html><body><script>alert('never seen');</script></body></html>");
    server_->Page("/after.html", "text/html", "<html><body><script>alert('still served');</script></body></html>");
    CefRefPtr<TestClient> throwing = new TestClient();
    // The first GetJSDialogHandler call will throw; the page's alert needs that handler.
    throwing->throwForDialog = true;
    // Errors logged after this ring index are the ones this test caused.
    int start = LFileLogger::GetInstance()->GetRingIndex();
    Open(server_->Url("/throws.html"), 300, 200, nullptr, throwing);
    // The flag turning false shows that the engine called the getter and the throw happened.
    ASSERT_TRUE(testsupport::Eventually([&] { return !throwing->throwForDialog.load(); }));
    ASSERT_TRUE(testsupport::Eventually([&] { return !enginetest::ErrorsSince(start).empty(); }));
    // The first error logged since start is expected to read std::bad_alloc.
    EXPECT_EQ(enginetest::ErrorsSince(start).front().text, u"std::bad_alloc");
    // A second browser alerting after the throw shows that the engine's thread is still
    // dispatching.
    CefRefPtr<TestClient> client = Open(server_->Url("/after.html"), 300, 200);
    EXPECT_TRUE(client->WaitForAlertText(u"still served"));
    std::lock_guard lock(throwing->mutex);
    // The alert the thrown getter would have handled never reached OnJSAlert.
    EXPECT_TRUE(throwing->alerts.empty());
}

TEST_F(EngineBrowserTest, MovingTheWindowResizesThePage)
{
    server_->Page("/size.html", "text/html", "<html><body>size</body></html>");
    CefRefPtr<TestClient> client = Open(server_->Url("/size.html"), 800, 600);
    CefRefPtr<CefBrowser> browser = client->Browser();
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    // Each try runs the script and waits 200 ms for the exact size text. Answers with an older
    // size are passed over and count as taken.
    auto sizeIs = [&](const std::u16string& expected) {
        return testsupport::Eventually([&] {
            frame->ExecuteJavaScript(u"alert('size ' + innerWidth + 'x' + innerHeight)", u"", 0);
            return client->WaitForAlertText(expected, 200);
        });
    };
    EXPECT_TRUE(sizeIs(u"size 800x600"));
    // Resizes the view window itself, not its parent. The page's innerWidth and innerHeight must
    // then follow to 640x480.
    ASSERT_TRUE(MoveWindow(browser->GetWindowHandle(), 0, 0, 640, 480, TRUE));
    EXPECT_TRUE(sizeIs(u"size 640x480"));
}

TEST_F(EngineBrowserTest, DialogsNeverHangAndTheMenuIsSuppressed)
{
    server_->Page("/dialogs.html",
                  "text/html",
                  "<html><body><script>"
                  "alert('plain text, not handled');"
                  "var c = confirm('sure?'); var p = prompt('name?', 'x');"
                  "alert(JSON.stringify([c, p]));"
                  "</script></body></html>");
    CefRefPtr<TestClient> client = Open(server_->Url("/dialogs.html"));
    // The handler declined this alert because it starts with "plain", and the page still went on
    // to its next line.
    EXPECT_TRUE(client->WaitForAlertText(u"plain text, not handled"));
    // The confirm and prompt were answered as cancelled: confirm gives false and prompt gives
    // null, which JSON.stringify writes as "[false,null]".
    EXPECT_TRUE(client->WaitForAlertText(u"[false,null]"));
    CefRefPtr<CefFrame> frame = client->Browser()->GetMainFrame();
    // A synthetic contextmenu event. Its defaultPrevented must come back true, meaning the menu
    // was suppressed.
    frame->ExecuteJavaScript(u"var e = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});"
                             u"document.body.dispatchEvent(e); alert('menu prevented ' + e.defaultPrevented);",
                             u"",
                             0);
    EXPECT_TRUE(client->WaitForAlertText(u"menu prevented true"));
}

TEST_F(EngineBrowserTest, ClosingFromTheMainThreadOrDestroyingTheHostEndsInOnBeforeClose)
{
    server_->Page("/close.html", "text/html", "<html><body>close</body></html>");
    CefRefPtr<TestClient> client = Open(server_->Url("/close.html"));
    CefRefPtr<CefBrowser> browser = client->Browser();
    HWND view = browser->GetWindowHandle();
    // Closed from the test's own thread, not from the engine's.
    browser->CloseBrowser();
    EXPECT_TRUE(testsupport::Eventually([&] { return client->Count(client->closed) == 1; }));
    EXPECT_TRUE(testsupport::Eventually([&] { return !IsWindow(view); }));
    // Once closed, the browser no longer reports a window handle.
    EXPECT_EQ(browser->GetWindowHandle(), 0u);
    browser->CloseBrowser();  // closing again does nothing
    // A navigation after the close must neither hang nor bring the browser back; the counts
    // checked below stay at one.
    browser->GetMainFrame()->LoadURL(u"about:blank");
    {
        std::lock_guard lock(client->mutex);
        // DoClose came before OnBeforeClose for this close.
        EXPECT_TRUE(client->closedAfterDoClose);
    }

    CefRefPtr<TestClient> hosted = Open(server_->Url("/close.html"));
    // Destroying the parent alone, without CloseBrowser, must still end in the hosted browser's
    // OnBeforeClose.
    DestroyWindow(parentOf_);
    EXPECT_TRUE(testsupport::Eventually([&] { return hosted->Count(hosted->closed) == 1; }));
    // A browser made and heard from afterwards: whatever the engine and
    // Chromium still had to tell of the closed two has come before its alert.
    server_->Page("/after.html", "text/html", "<html><body><script>alert('after');</script></body></html>");
    // This browser's alert acts as a barrier: any late callbacks for the two closed browsers would
    // have arrived before it.
    CefRefPtr<TestClient> after = Open(server_->Url("/after.html"));
    EXPECT_TRUE(after->WaitForAlertText(u"after"));
    // Each closed browser has had exactly one OnBeforeClose, even after the second CloseBrowser
    // and the late LoadURL.
    EXPECT_EQ(client->Count(client->closed), 1);
    EXPECT_EQ(hosted->Count(hosted->closed), 1);
}

// Frames of the page's origin, of another port, of another host and a
// sandboxed one, all alerting while they load at once: every alert reaches
// the handler (which takes the same-origin one and leaves the others to the
// engine) and none is left open, else the page's own alert never comes.
// Two renderers alerting together is a race that is lost now and then only,
// so the page is loaded several times.
TEST_F(EngineBrowserTest, FramesAlertingAtOnceAreAllAnswered)
{
    // A second server on another port, which gives the cross-port frame its own origin.
    enginetest::HttpServer other;
    ASSERT_GT(other.Port(), 0);
    // The server matches paths with their query: each round has pages of its own.
    auto addPages = [&](const std::string& query) {
        server_->Page("/at-once-same.html" + query, "text/html", "<script>alert('same ' + location.search);</script>");
        other.Page(
            "/at-once-cross.html" + query, "text/html", "<script>alert('plain port ' + location.search);</script>");
        server_->Page(
            "/at-once-site.html" + query, "text/html", "<script>alert('plain site ' + location.search);</script>");
        server_->Page("/at-once-sandboxed.html" + query,
                      "text/html",
                      "<script>alert('plain sandboxed ' + location.search);</script>");
        // The outer page creates four frames: same origin, other port, other host (localhost) and
        // sandboxed (index 3). It then alerts "done" on load. Only the same-origin frame's message
        // lacks the "plain" prefix, so the handler answers only that one.
        server_->Page("/at-once.html" + query,
                      "text/html",
                      "<!DOCTYPE html><html><body><script>\nvar frames = ['/at-once-same.html', 'http://127.0.0.1:" +
                          std::to_string(other.Port()) +
                          "/at-once-cross.html', 'http://localhost:" + std::to_string(server_->Port()) +
                          "/at-once-site.html', '/at-once-sandboxed.html'];\n"
                          "for (var i = 0; i < frames.length; ++i) {\n"
                          "  var f = document.createElement('iframe');\n"
                          "  if (i == 3) f.sandbox = 'allow-scripts allow-modals';\n"
                          "  f.src = frames[i] + location.search;\n"
                          "  document.body.appendChild(f);\n"
                          "}\n"
                          "onload = function () { alert('done ' + location.search); };\n"
                          "</script></body></html>");
    };
    CefRefPtr<TestClient> client = Open(u"about:blank");
    CefRefPtr<CefFrame> mainFrame = client->Browser()->GetMainFrame();
    // Twelve loads of the page, since a lost race shows up only now and then.
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        const std::string query = "?" + std::to_string(round);
        addPages(query);
        mainFrame->LoadURL(server_->Url("/at-once.html" + query));
        // "done" comes only after onload, so every frame had finished loading, with its alert
        // answered.
        ASSERT_TRUE(client->WaitForAlertText(Wide("done " + query))) << "round " << round;
        // Each alert with the address of the frame that raised it, which the
        // host's origin rule relies on.
        const std::pair<std::string, std::u16string> expected[] = {
            {"same " + query, server_->Url("/at-once-same.html" + query)},
            {"plain port " + query, other.Url("/at-once-cross.html" + query)},
            {"plain site " + query,
             Wide("http://localhost:" + std::to_string(server_->Port()) + "/at-once-site.html" + query)},
            {"plain sandboxed " + query, server_->Url("/at-once-sandboxed.html" + query)},
        };
        // Searches all alerts from the start, not from taken, so the order in which frames alerted
        // does not matter. The query in each message keeps earlier rounds from matching.
        std::lock_guard lock(client->mutex);
        for (const auto& [text, url] : expected) {
            const std::u16string message = Wide(text);
            auto seen = std::find_if(
                client->alerts.begin(), client->alerts.end(), [&](const AlertSeen& a) { return a.message == message; });
            ASSERT_NE(seen, client->alerts.end()) << text;
            EXPECT_FALSE(seen->frameIsMain) << text;
            EXPECT_EQ(seen->frameUrl, url) << text;
        }
    }
}

// A frame of another site runs in a renderer of its own: its timers go on
// while the page's script keeps the page's renderer busy, and the page's own
// alerts still arrive around that.
TEST_F(EngineBrowserTest, AFrameOfAnotherSiteRunsInItsOwnRenderer)
{
    server_->Page("/isolated-frame.html",
                  "text/html",
                  "<script>var n = 0; setInterval(function () { alert('tick ' + ++n); }, 20);</script>");
    server_->Page("/isolated.html",
                  "text/html",
                  "<html><body><script>\nvar f = document.createElement('iframe');\n"
                  "f.src = 'http://localhost:" +
                      std::to_string(server_->Port()) +
                      "/isolated-frame.html';\n"
                      "document.body.appendChild(f);\n"
                      "</script></body></html>");
    CefRefPtr<TestClient> client = Open(server_->Url("/isolated.html"));
    // Waiting for "tick 3" shows that the frame's timer is running. Ticks 1 and 2 are passed over
    // on the way.
    ASSERT_TRUE(client->WaitForAlertText(u"tick 3"));
    // The page's renderer is busy for 1.5 s between its two alerts.
    const std::u16string busyScript =
        u"alert('busy'); var end = Date.now() + 1500; while (Date.now() < end) {} alert('idle');";
    client->Browser()->GetMainFrame()->ExecuteJavaScript(busyScript, u"", 0);
    // Both waits pass over the ticks that come in between, but the checks below search the whole
    // list, not from taken.
    ASSERT_TRUE(client->WaitForAlertText(u"busy") && client->WaitForAlertText(u"idle"));
    std::lock_guard lock(client->mutex);
    // The first "busy" in the list, and then the first "idle" after it, bound the time the page's
    // renderer was busy.
    auto busy = std::find_if(
        client->alerts.begin(), client->alerts.end(), [](const AlertSeen& a) { return a.message == u"busy"; });
    auto idle = std::find_if(busy, client->alerts.end(), [](const AlertSeen& a) { return a.message == u"idle"; });
    ASSERT_NE(idle, client->alerts.end());
    EXPECT_TRUE(busy->frameIsMain);
    EXPECT_TRUE(idle->frameIsMain);
    // Counts the frame's ticks recorded between the two. With a 20 ms interval over 1500 ms there
    // is room for far more than the five required, even if each tick waits for its answer.
    const long ticks = std::count_if(busy, idle, [](const AlertSeen& a) { return a.message.rfind(u"tick ", 0) == 0; });
    EXPECT_GE(ticks, 5) << "the frame waited for the page's renderer";
}

}  // namespace

namespace {

// Starts and shuts down an engine of its own instead of using the fixture's, because the test
// kills Chromium.
TEST(EngineDeathTest, ChromiumDyingClosesTheBrowsersWithOneError)
{
    ENGINETEST_REQUIRE_CHROMIUM();
    ENGINETEST_REQUIRE_DISPLAY();
    ASSERT_TRUE(CefInitialize(enginetest::DefaultSettings(), nullptr));
    HWND parent = MakeParent(300, 200);
    ASSERT_NE(parent, 0u);
    CefRefPtr<TestClient> client = new TestClient();
    ASSERT_TRUE(enginetest::CreateBrowserIn(parent, 300, 200, client.get(), u"about:blank"));
    ASSERT_TRUE(testsupport::Eventually([&] { return client->Count(client->created) == 1; }));
    // Exactly one Chromium child is expected, so killing it ends the engine's whole Chromium.
    std::vector<pid_t> children = enginetest::ChromiumChildren();
    ASSERT_EQ(children.size(), 1u);
    // Errors logged after this ring index are the ones the death caused.
    int start = LFileLogger::GetInstance()->GetRingIndex();
    EXPECT_FALSE(cef_engine_has_died());
    kill(children[0], SIGKILL);
    EXPECT_TRUE(testsupport::Eventually([&] { return client->Count(client->closed) == 1; }));
    // Reaped at once, before any shutdown: no zombie stays behind.
    EXPECT_TRUE(testsupport::Eventually([&] { return cef_engine_has_died(); }));
    // A zombie keeps its /proc entry, so the entry's absence means the child was already reaped.
    EXPECT_EQ(access(("/proc/" + std::to_string(children[0])).c_str(), F_OK), -1) << "Chromium left as a zombie";
    // Later calls go nowhere, and nothing hangs.
    EXPECT_TRUE(enginetest::CreateBrowserIn(parent, 300, 200, client.get(), u"about:blank"));
    cef_shutdown();
    // cef_shutdown resets the died flag.
    EXPECT_FALSE(cef_engine_has_died());
    EXPECT_EQ(client->Count(client->created), 1);
    std::vector<LLogRecord> errors = enginetest::ErrorsSince(start);
    // The death must produce exactly one error, however many browsers it closed.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text.rfind(u"Chromium has gone (killed by signal 9)", 0), 0u)
        << std::string(errors[0].text.begin(), errors[0].text.end());
    // No Chromium child is left after the shutdown.
    EXPECT_TRUE(enginetest::ChromiumChildren().empty());
    DestroyWindow(parent);
}

}  // namespace
