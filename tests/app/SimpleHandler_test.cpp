// The engine client: its handlers against stand-in browsers and frames, and
// against the real engine (headless Chromium) with loopback servers of the
// test's own for pages, frames of two origins and the request headers.
#include "app/ClientApp.h"
#include "app/SimpleHandler.h"

#include "hostwin_test_support.h"
#include "tests/support/eventually.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// This binary's browsers run headless, display or not: there an alert that the
// handler leaves to the engine is answered at once, where a shown page would
// wait for the user at Chromium's dialog. Set before any test starts the engine.
const bool g_headlessPages = setenv("LHOST_ENGINE_HEADLESS", "1", 1) == 0;

using hostwintest::EventText;
using hostwintest::Wide;

// The Accept-Language value the handler puts on every request. The engine test at the end expects
// the same string in narrow form.
const std::u16string kLanguage = u"zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4";

// ---- Stand-ins for the engine's browsers and frames ------------------------------

class FakeBrowser;

// LoadURL only replaces the stored address, and GetBrowser returns nullptr, so these frames lead
// back to no browser.
class FakeFrame : public CefFrame {
public:
    FakeFrame(CefString url, bool isMain) : m_url(std::move(url)), m_isMain(isMain) {}
    void LoadURL(const CefString& url) override { m_url = url; }
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    CefString GetURL() override { return m_url; }
    CefString GetIdentifier() override { return u"frame"; }
    bool IsMain() override { return m_isMain; }
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }

private:
    CefString m_url;
    bool m_isMain;

    IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeBrowser : public CefBrowser {
public:
    // The window is no window of this process: giving it the focus does
    // nothing.
    explicit FakeBrowser(CefString mainUrl = u"", HWND window = 0x7FFFFFF0u)
        : m_main(new FakeFrame(std::move(mainUrl), true)), m_window(window)
    {}
    CefRefPtr<CefFrame> GetMainFrame() override { return m_main; }
    HWND GetWindowHandle() override { return m_window; }
    CefRefPtr<CefClient> GetClient() override { return nullptr; }
    void SetFocus(bool) override {}
    void CloseBrowser() override { ++closeAsked; }

    std::atomic<int> closeAsked{0};

private:
    CefRefPtr<CefFrame> m_main;
    HWND m_window;

    IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// Counts its destruction and the closes it sees.
std::atomic<int> g_handlersDestroyed{0};

// Records whether OnBeforeClose ran on the engine's UI thread before handing off to the base. It
// counts only after the base returns, so closed == 1 means the base's unlisting has finished.
class CountingHandler : public SimpleHandler {
public:
    explicit CountingHandler(LWebBrowser* owner) : SimpleHandler(owner) {}
    // The tests that use this reset the counter first, then expect exactly one destruction.
    ~CountingHandler() override { ++g_handlersDestroyed; }

    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override
    {
        closedOnUiThread = cef_currently_on(TID_UI);
        SimpleHandler::OnBeforeClose(browser);
        ++closed;
    }

    std::atomic<int> closed{0};
    std::atomic<bool> closedOnUiThread{false};
};

// Raises the logger's level for the test's duration.
class LogLevelOne {
public:
    LogLevelOne() { SetLogLevel(1); }
    ~LogLevelOne() { SetLogLevel(0); }
};

// ---- Without the engine --------------------------------------------------------------

TEST(SimpleHandlerOriginTest, OriginsOfAddresses)
{
    struct Case {
        const char16_t* url;
        const char16_t* origin;
    };
    // An origin here is the lowercased scheme and host plus the port, which is always shown for
    // http, https and wss (80 or 443 by default). Leading zeros are dropped, so 0080 gives 80.
    // Userinfo up to the @ is dropped, while a fragment ends the authority before any @. A scheme
    // with no known default gets no port. The result is empty without a host, or when the port is
    // out of range or not a number, or the bracket is unclosed, or the scheme starts with a digit.
    const Case cases[] = {
        {u"http://127.0.0.1:8080/a/b.html?x#y", u"http://127.0.0.1:8080"},
        {u"http://example.com/", u"http://example.com:80"},
        {u"http://example.com:80/", u"http://example.com:80"},
        {u"http://example.com:0080", u"http://example.com:80"},
        {u"https://Example.COM/x", u"https://example.com:443"},
        {u"HTTPS://example.com:8443?q", u"https://example.com:8443"},
        {u"http://user:pw@host:81/p", u"http://host:81"},
        {u"http://evil.com@host:81/p", u"http://host:81"},
        {u"http://host#@evil.com/", u"http://host:80"},
        {u"http://[::1]:9000/x", u"http://[::1]:9000"},
        {u"http://[::1]/x", u"http://[::1]:80"},
        {u"wss://h/s", u"wss://h:443"},
        {u"custom://h/s", u"custom://h"},
        // No host, or not an address: the origin of no frame.
        {u"about:blank", u""},
        {u"about:srcdoc", u""},
        {u"data:text/html,<p>x</p>", u""},
        {u"file:///tmp/page.html", u""},
        {u"", u""},
        {u"://host/", u""},
        {u"http:/host/", u""},
        {u"http://:80/", u""},
        {u"http://host:99999/", u""},
        {u"http://host:8x/", u""},
        {u"http://[::1/", u""},
        {u"1http://host/", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimpleHandler::OriginOf(c.url), std::u16string(c.origin))
            << std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url));
    }
}

TEST(SimpleHandlerTest, EveryRequestLeavesWithExactlyOneLanguageHeader)
{
    using Headers = CefRequest::HeaderMap;
    const Headers cases[] = {
        {},
        {{u"Accept-Language", u"fr"}},
        {{u"accept-language", u"fr"}, {u"ACCEPT-LANGUAGE", u"de"}, {u"Accept-language", u"it"}},
        {{u"Accept-Language", u"fr"}, {u"Accept-Language", u"de"}},
        {{u"Accept-Languages", u"keep"}, {u"X-Accept-Language", u"keep"}},
    };
    // Each case gets a Referer, which must pass through unchanged. Every casing of
    // Accept-Language, however many times it appears, must be replaced by exactly one header with
    // kLanguage. Names that only contain the word stay as they are.
    for (const Headers& given : cases) {
        Headers headers = given;
        headers.emplace(u"Referer", u"http://127.0.0.1/");
        CefRefPtr<CefRequest> request = new CefRequest(u"http://127.0.0.1/x", u"GET", headers);
        CefRefPtr<SimpleHandler> handler = new SimpleHandler(nullptr);
        CefString redirect;
        CefRefPtr<CefStreamReader> stream;
        // The load goes ahead untouched apart from the headers: the call returns false, with no
        // redirect and no stream.
        EXPECT_FALSE(handler->OnBeforeResourceLoad(nullptr, request, redirect, stream, nullptr, 0));
        EXPECT_TRUE(redirect.empty());
        EXPECT_EQ(stream.get(), nullptr);

        Headers sent;
        request->GetHeaderMap(sent);
        Headers expected;
        for (const auto& [name, value] : headers) {
            // Only ASCII letters are lowercased, which is enough for the header names in these
            // cases.
            std::u16string lower = name;
            for (char16_t& c : lower)
                c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
            if (lower != u"accept-language")
                expected.emplace(name, value);
        }
        expected.emplace(u"Accept-Language", kLanguage);
        EXPECT_EQ(sent, expected) << given.size() << " given headers";
    }
}

TEST(SimpleHandlerTest, ClientAppAnswersDirectAndHandsItselfOut)
{
    CefRefPtr<ClientApp> app = new ClientApp();
    EXPECT_EQ(app->GetProxyHandler().get(), static_cast<CefProxyHandler*>(app.get()));
    CefProxyInfo info;
    info.UseNamedServer(u"proxy:3128");
    // The answer is direct even though a named server was set beforehand.
    app->GetProxyForUrl(u"http://example.com/", info);
    EXPECT_TRUE(info.IsDirect());
    // The list is left alone when there is none to hand over.
    EXPECT_EQ(info.proxyList, u"proxy:3128");
}

TEST(SimpleHandlerTest, HandsItselfOutForEveryHandlerItImplements)
{
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(nullptr);
    SimpleHandler* self = handler.get();
    // Each getter hands out the same object, seen through the interface it asks for.
    EXPECT_EQ(handler->GetLifeSpanHandler().get(), static_cast<CefLifeSpanHandler*>(self));
    EXPECT_EQ(handler->GetLoadHandler().get(), static_cast<CefLoadHandler*>(self));
    EXPECT_EQ(handler->GetRequestHandler().get(), static_cast<CefRequestHandler*>(self));
    EXPECT_EQ(handler->GetDisplayHandler().get(), static_cast<CefDisplayHandler*>(self));
    EXPECT_EQ(handler->GetMenuHandler().get(), static_cast<CefMenuHandler*>(self));
    EXPECT_EQ(handler->GetJSDialogHandler().get(), static_cast<CefJSDialogHandler*>(self));
    // With a null browser, OnBeforeMenu returns true and DoClose returns false.
    EXPECT_TRUE(handler->OnBeforeMenu(nullptr, CefMenuInfo()));
    EXPECT_FALSE(handler->DoClose(nullptr));
}

TEST(SimpleHandlerTest, TheFirstBrowserIsTheMainOneUntilItCloses)
{
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(nullptr);
    EXPECT_EQ(handler->GetBrowser().get(), nullptr);
    CefRefPtr<FakeBrowser> first = new FakeBrowser();
    CefRefPtr<FakeBrowser> second = new FakeBrowser();
    // Only the first browser to be created becomes the main one, and a second creation does not
    // replace it.
    handler->OnAfterCreated(first.get());
    handler->OnAfterCreated(second.get());
    EXPECT_EQ(handler->GetBrowser().get(), static_cast<CefBrowser*>(first.get()));

    // Another browser object (even one like it) is not the listed one.
    CefRefPtr<FakeBrowser> stranger = new FakeBrowser();
    handler->OnBeforeClose(stranger.get());
    EXPECT_EQ(handler->GetBrowser().get(), static_cast<CefBrowser*>(first.get()));
    // A count of 1 means only this test holds the stranger: the handler took no reference to it.
    EXPECT_EQ(stranger->GetRefCt(), 1);

    handler->OnBeforeClose(second.get());
    EXPECT_EQ(handler->GetBrowser().get(), static_cast<CefBrowser*>(first.get()));
    // Closing a browser that is not the main one releases the handler's reference to it.
    EXPECT_EQ(second->GetRefCt(), 1);
    // The main browser goes too: nothing keeps it (and, through it, the
    // handler) alive after it closed.
    handler->OnBeforeClose(first.get());
    EXPECT_EQ(handler->GetBrowser().get(), nullptr);
    EXPECT_EQ(first->GetRefCt(), 1);
}

TEST(SimpleHandlerTest, ReleasingTheLastReferenceDestroysTheHandlerOnceWithItsBrowsers)
{
    g_handlersDestroyed = 0;
    CefRefPtr<FakeBrowser> browser = new FakeBrowser();
    {
        CefRefPtr<SimpleHandler> handler = new CountingHandler(nullptr);
        handler->OnAfterCreated(browser.get());
        // Three references to one browser: the test's own, the handler's list entry, and the
        // handler's main-browser slot.
        EXPECT_EQ(browser->GetRefCt(), 3);  // ours, the list's, the main browser's
    }
    EXPECT_EQ(g_handlersDestroyed.load(), 1);
    // Dropping the handler destroys it exactly once and releases both of its references, leaving
    // only the test's.
    EXPECT_EQ(browser->GetRefCt(), 1);
}

// Alerts against stand-in frames: which are handed over, which the engine
// keeps. Without an owner a handled alert is still swallowed.
TEST(SimpleHandlerTest, AlertsAreHandledOnlyFromTheMainFrameAndItsOrigin)
{
    struct Case {
        const char16_t* frameUrl;  // nullptr: the main frame
        const char16_t* message;
        bool handled;
    };
    const Case cases[] = {
        {nullptr, u"{\"command\":1}", true},
        {nullptr, u"{\"command\":\"2\"}", true},
        {nullptr, u"{\"COMMAND\":7}", true},
        {nullptr, u"{\"command\":0}", false},
        {nullptr, u"{\"command\":-3}", false},
        {nullptr, u"{\"other\":1}", false},
        {nullptr, u"plain text", false},
        {nullptr, u"", false},
        {u"http://127.0.0.1:8000/frame.html", u"{\"command\":1}", true},
        {u"HTTP://127.0.0.1:8000/other/path?x", u"{\"command\":1}", true},
        {u"http://127.0.0.1:8000/frame.html", u"{\"command\":0}", false},
        {u"http://127.0.0.1:8001/frame.html", u"{\"command\":1}", false},
        {u"https://127.0.0.1:8000/frame.html", u"{\"command\":1}", false},
        {u"http://localhost:8000/frame.html", u"{\"command\":1}", false},
        {u"about:blank", u"{\"command\":1}", false},
        {u"data:text/html,x", u"{\"command\":1}", false},
    };
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(u"http://127.0.0.1:8000/index.html");
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(nullptr);
    for (const Case& c : cases) {
        CefRefPtr<CefFrame> frame =
            c.frameUrl == nullptr ? browser->GetMainFrame() : CefRefPtr<CefFrame>(new FakeFrame(c.frameUrl, false));
        EXPECT_EQ(handler->OnJSAlert(browser.get(), frame, c.message), c.handled)
            << (c.frameUrl != nullptr ? "frame" : "main") << " " << LStringW(c.message).ToUTF8();
    }
}

// A page whose address has no host (a file, say) trusts no frame but itself.
TEST(SimpleHandlerTest, AMainFrameWithoutAnOriginTrustsNoOtherFrame)
{
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(u"file:///tmp/page.html");
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(nullptr);
    CefRefPtr<CefFrame> sibling = new FakeFrame(u"file:///tmp/frame.html", false);
    // The main frame speaks for itself. The sibling is refused even though its origin is empty
    // too, so an empty origin matches no other frame.
    EXPECT_TRUE(handler->OnJSAlert(browser.get(), browser->GetMainFrame(), u"{\"command\":1}"));
    EXPECT_FALSE(handler->OnJSAlert(browser.get(), sibling, u"{\"command\":1}"));
}

class SimpleHandlerLogTest : public jsontest::DocumentTest {};

TEST_F(SimpleHandlerLogTest, AlertsAreLoggedAtLevelOneWhereverTheyComeFrom)
{
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(u"http://127.0.0.1:8000/");
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(nullptr);
    CefRefPtr<CefFrame> stranger = new FakeFrame(u"http://127.0.0.1:9000/", false);

    handler->OnJSAlert(browser.get(), browser->GetMainFrame(), u"{\"command\":1}");
    // At the default level even a handed-over alert writes nothing.
    EXPECT_TRUE(m_log.Take().empty());

    LogLevelOne level;
    // The frame's origin differs (port 9000), so the alert stays with the engine. It is logged all
    // the same, with its text unchanged, non-ASCII included.
    handler->OnJSAlert(browser.get(), stranger, u"{\"command\":1} 中文");
    const LLogRecord entry = OnlyEntry();
    EXPECT_EQ(entry.kind, 0);
    EXPECT_EQ(entry.source, u"OnJSAlert");
    EXPECT_EQ(entry.text, u"{\"command\":1} 中文");
}

// ---- With a host window as the owner, no engine ---------------------------------

class SimpleHandlerOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { ENGINETEST_REQUIRE_DISPLAY(); }
};

TEST_F(SimpleHandlerOwnerTest, DetachedOwnerIsNeverReached)
{
    hostwintest::EventChannel channel;
    hostwintest::ControllerWindow parent(300, 200);
    LWebBrowser owner(parent.Handle(), u"owner", channel.Sender());
    ASSERT_NE(owner.GetHandle(), 0u);
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(&owner);

    LJSON message;
    message.Load(u"{ \"command\" : 1, \"text\" : \"a \\\"b\\\"\" }");
    // The event reaches the channel through the owner, with the message reserialized compactly:
    // the spaces go and the escaped quotes stay.
    handler->NotifyOwner(message);
    ASSERT_TRUE(channel.PumpUntilCount(1));
    EXPECT_EQ(channel.Received()[0], EventText(u"owner", u"{\"command\":1,\"text\":\"a \\\"b\\\"\"}"));

    handler->DetachOwner();
    handler->NotifyOwner(message);
    // An alert is still swallowed, and reaches nobody.
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(u"http://127.0.0.1/");
    EXPECT_TRUE(handler->OnJSAlert(browser.get(), browser->GetMainFrame(), u"{\"command\":1}"));
    // The pause gives any event sent after the detach time to arrive, so that the count of 1
    // proves none did.
    frametest::PumpFor(200);
    EXPECT_EQ(channel.Count(), 1u);
}

// Page messages from another thread while the owner goes: those parked before
// the detach may still arrive; nothing after it, and nothing touches the
// deleted window. Until the detach the notifier keeps at most kAhead messages
// on their way, as the engine's alerts (one at a time) do: the channel's
// receiver runs on this thread, so with more messages parked than the
// channel has slots every send would wait out its pauses for a slot only
// this thread can free, while the queue grows faster than it drains. The
// test starts with the whole lead parked, its worst case.
TEST(SimpleHandlerThreadTest, NotifyingWhileTheOwnerDetachesNeverReachesItAfterwards)
{
    ENGINETEST_REQUIRE_DISPLAY();
    constexpr int kAhead = 20;
    hostwintest::EventChannel channel;
    hostwintest::ControllerWindow parent(300, 200);
    auto owner = std::make_unique<LWebBrowser>(parent.Handle(), u"racing", channel.Sender());
    ASSERT_NE(owner->GetHandle(), 0u);
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(owner.get());

    std::atomic<bool> stop{false};
    std::atomic<bool> detached{false};
    // Counted before each call, so that no delivered message is missing from
    // the count read at the detach.
    std::atomic<int> sent{0};
    // While the owner is attached, it waits whenever kAhead messages have been sent but not yet
    // received. After the detach it sends freely, since none of those messages must arrive.
    std::thread notifier([&] {
        LJSON message;
        message.Load(u"{\"command\":1}");
        while (!stop) {
            if (!detached && sent - static_cast<int>(channel.Count()) >= kAhead) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            ++sent;
            handler->NotifyOwner(message);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The lead is filled before any pumping, so the detach comes while up to kAhead messages may
    // be parked.
    ASSERT_TRUE(testsupport::Eventually([&] { return sent >= kAhead; }));
    // Pumping until five more than the lead arrive keeps the notifier sending right up to the
    // detach.
    ASSERT_TRUE(frametest::PumpUntil([&] { return channel.Count() >= kAhead + 5; }));
    handler->DetachOwner();
    detached = true;
    owner.reset();
    // Read after the owner is gone, so it counts every message the notifier began before the
    // detach.
    const int sentAtDetach = sent;
    frametest::PumpFor(100);
    // Parked messages have had 100 ms to arrive. From here the count must not grow, neither during
    // the next 200 ms nor after the notifier stops.
    const size_t receivedAfterDetach = channel.Count();
    frametest::PumpFor(200);
    stop = true;
    notifier.join();
    frametest::PumpFor(100);
    // Messages were still sent after the detach, so the unchanged count shows that they reached
    // nothing.
    EXPECT_GT(sent.load(), sentAtDetach);
    EXPECT_EQ(channel.Count(), receivedAfterDetach);
    EXPECT_LE(channel.Count(), static_cast<size_t>(sentAtDetach));
}

// The main thread reads the main browser while the other thread lists and
// unlists browsers.
TEST(SimpleHandlerThreadTest, TheMainBrowserIsReadUnderTheLock)
{
    CefRefPtr<SimpleHandler> handler = new SimpleHandler(nullptr);
    std::atomic<bool> done{false};
    std::thread engine([&] {
        // Each round lists and unlists one new browser, so after 2000 rounds nothing is left as
        // the main browser.
        for (int i = 0; i < 2000; ++i) {
            CefRefPtr<FakeBrowser> browser = new FakeBrowser();
            handler->OnAfterCreated(browser.get());
            handler->OnBeforeClose(browser.get());
        }
        done = true;
    });
    while (!done) {
        handler->GetBrowser();
    }
    engine.join();
    EXPECT_EQ(handler->GetBrowser().get(), nullptr);
}

// ---- With the engine ------------------------------------------------------------------

class SimpleHandlerEngineTest : public jsontest::DocumentTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so log capture is in place before the engine can write
        // anything.
        jsontest::DocumentTest::SetUp();
        HOSTWINTEST_REQUIRE_ENGINE();
        ASSERT_TRUE(hostwintest::EnsureEngine()) << "the engine did not start";
    }

    // A host window in a controller window, with a browser on url.
    std::unique_ptr<LWebBrowser> Open(const std::u16string& objectId, const std::u16string& url)
    {
        auto window = std::make_unique<LWebBrowser>(m_parent.Handle(), objectId, m_channel.Sender());
        window->LoadURL(url.c_str());
        // Returns once the engine has created the browser, so the page may still be loading.
        EXPECT_TRUE(hostwintest::PumpUntilBrowser(*window)) << "OnAfterCreated never came";
        return window;
    }

    enginetest::HttpServer m_server;
    hostwintest::EventChannel m_channel;
    hostwintest::ControllerWindow m_parent{400, 300};
};

TEST_F(SimpleHandlerEngineTest, CommandAlertsBecomeOneEventEachAndOthersStayWithTheEngine)
{
    // Alerts come one at a time: each waits for the answer to the last.
    m_server.Page("/alerts.html",
                  "text/html",
                  "<html><body><script>"
                  "alert('{\"command\":1}');"
                  "alert('{\"command\":0}');"
                  "alert('{\"command\":\"2\"}');"
                  "alert('plain text');"
                  "alert('{ \"command\" : 3, \"a\" : [1, 2] }');"
                  "alert('{\"command\":4,\"end\":true}');"
                  "</script></body></html>");
    auto window = Open(u"A1", m_server.Url("/alerts.html"));
    // Four of the six alerts have a positive command. The extra 300 ms gives any wrongly
    // handed-over alert time to show up before the comparison.
    ASSERT_TRUE(m_channel.PumpUntilCount(4));
    frametest::PumpFor(300);
    const std::vector<std::u16string> expected = {
        EventText(u"A1", u"{\"command\":1}"),
        EventText(u"A1", u"{\"command\":\"2\"}"),
        EventText(u"A1", u"{\"command\":3,\"a\":[1,2]}"),
        EventText(u"A1", u"{\"command\":4,\"end\":true}"),
    };
    EXPECT_EQ(m_channel.Received(), expected);
    // The full form of an event: command 206, the window's objectid, and the alert reserialized
    // compactly as the string data.
    EXPECT_EQ(expected[2], u"{\"command\":206,\"objectid\":\"A1\",\"data\":\"{\\\"command\\\":3,\\\"a\\\":[1,2]}\"}");
    // The plain text reached the parser, which said so.
    bool parserComplained = false;
    for (const LLogRecord& record : m_log.Take()) {
        parserComplained = parserComplained || record.text == u"Error before: plain text";
    }
    EXPECT_TRUE(parserComplained);
}

TEST_F(SimpleHandlerEngineTest, FramesOfTheMainFramesOriginSpeakOthersDoNot)
{
    enginetest::HttpServer other;
    m_server.Page("/frames.html",
                  "text/html",
                  "<html><body>"
                  "<iframe src='/same.html'></iframe>"
                  "<iframe src='" +
                      std::string("http://127.0.0.1:") + std::to_string(other.Port()) +
                      "/other.html'></iframe>"
                      "<script>window.onload = function () { alert('{\"command\":9,\"from\":\"main\"}'); };</script>"
                      "</body></html>");
    m_server.Page("/same.html", "text/html", "<script>alert('{\"command\":5,\"from\":\"same\"}');</script>");
    other.Page("/other.html", "text/html", "<script>alert('{\"command\":6,\"from\":\"other\"}');</script>");
    LogLevelOne level;
    auto window = Open(u"frames", m_server.Url("/frames.html"));
    ASSERT_TRUE(m_channel.PumpUntilContains(u"main"));
    frametest::PumpFor(300);
    std::vector<std::u16string> received = m_channel.Received();
    // The frames' alerts arrive in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(received.begin(), received.end());
    std::vector<std::u16string> expected = {
        EventText(u"frames", u"{\"command\":5,\"from\":\"same\"}"),
        EventText(u"frames", u"{\"command\":9,\"from\":\"main\"}"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);
    // The other frame's alert did come, and was left to the engine.
    EXPECT_TRUE(other.HasSeen("/other.html"));
    bool otherAlertSeen = false;
    for (const LLogRecord& record : m_log.Take()) {
        // The other origin's alert shows up only in the level-one log entry that OnJSAlert writes;
        // the channel never receives it.
        otherAlertSeen =
            otherAlertSeen || (record.source == u"OnJSAlert" && record.text.find(u"other") != std::u16string::npos);
    }
    EXPECT_TRUE(otherAlertSeen);
}

TEST_F(SimpleHandlerEngineTest, EveryRequestCarriesExactlyOneFixedLanguageHeader)
{
    // The page, the image, the frame and two fetches that set their own header, one in each letter
    // case, must each reach the server with only the fixed value.
    m_server.Page("/headers.html",
                  "text/html",
                  "<html><body><img src='/image.png'><iframe src='/frame.html'></iframe><script>"
                  "Promise.all(["
                  "fetch('/upper', {headers: {'Accept-Language': 'fr'}}),"
                  "fetch('/lower', {headers: {'accept-language': 'fr'}})"
                  "]).then(function () { alert('{\"command\":1,\"fetched\":true}'); });"
                  "</script></body></html>");
    m_server.Page("/image.png", "image/png", "not really a png");
    m_server.Page("/frame.html", "text/html", "<html><body>frame</body></html>");
    m_server.Page("/upper", "text/plain", "ok");
    m_server.Page("/lower", "text/plain", "ok");
    auto window = Open(u"headers", m_server.Url("/headers.html"));
    ASSERT_TRUE(m_channel.PumpUntilContains(u"fetched"));
    ASSERT_TRUE(
        frametest::PumpUntil([&] { return m_server.HasSeen("/image.png") && m_server.HasSeen("/frame.html"); }));
    std::vector<std::string> checked;
    for (const enginetest::SeenRequest& request : m_server.Seen()) {
        if (request.path == "/favicon.ico")
            continue;
        checked.push_back(request.path);
        EXPECT_EQ(request.Values("accept-language"), std::vector<std::string>{"zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4"})
            << request.path;
    }
    std::sort(checked.begin(), checked.end());
    // A path may be seen more than once, so duplicates are dropped before the set of paths is
    // compared.
    checked.erase(std::unique(checked.begin(), checked.end()), checked.end());
    EXPECT_EQ(checked, (std::vector<std::string>{"/frame.html", "/headers.html", "/image.png", "/lower", "/upper"}));
}

TEST_F(SimpleHandlerEngineTest, ClosingFromTheMainThreadReturnsAtOnceAndTheHandlerGoesOnce)
{
    g_handlersDestroyed = 0;
    m_server.Page("/close.html", "text/html", "<html><body>close</body></html>");
    // Built directly, without an LWebBrowser, so the handler has no owner and the test holds the
    // only reference outside the engine.
    CefRefPtr<CountingHandler> handler = new CountingHandler(nullptr);
    CefWindowInfo info;
    info.style = 0x56010000;
    info.width = 300;
    info.height = 200;
    info.parent = m_parent.Handle();
    CefBrowserSettings settings;
    settings.size = sizeof settings;
    ASSERT_TRUE(CefBrowser::CreateBrowser(info, handler.get(), m_server.Url("/close.html"), settings));
    ASSERT_TRUE(frametest::PumpUntil([&] { return handler->GetBrowser().get() != nullptr; }));
    HWND view = handler->GetBrowser()->GetWindowHandle();
    EXPECT_NE(view, 0u);

    const auto asked = std::chrono::steady_clock::now();
    // The call must return within 100 ms. OnBeforeClose comes later on the UI thread, and the
    // browser's window is destroyed after that.
    handler->CloseAllBrowsers(true);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
    ASSERT_TRUE(frametest::PumpUntil([&] { return handler->closed == 1; }));
    EXPECT_TRUE(handler->closedOnUiThread);
    EXPECT_EQ(handler->GetBrowser().get(), nullptr);
    EXPECT_TRUE(frametest::PumpUntil([&] { return !IsWindow(view); }));

    // Dropping the test's reference leaves the engine to release the last one. The extra 200 ms
    // pump would catch a second destruction.
    handler = nullptr;
    ASSERT_TRUE(frametest::PumpUntil([&] { return g_handlersDestroyed == 1; }));
    frametest::PumpFor(200);
    EXPECT_EQ(g_handlersDestroyed.load(), 1);
}

}  // namespace
