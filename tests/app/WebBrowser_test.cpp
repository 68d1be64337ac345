// The browser host window: page messages to controller events, the host
// window factory, and, with the real engine (headless Chromium), the engine
// start, browser creation, addresses, scripts, resizing and closing.
#include "app/HostWindowFactory.h"
#include "app/WebBrowser.h"

#include "hostwin_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using hostwintest::ControllerWindow;
using hostwintest::EventText;

// The kind-2 entries among records.
std::vector<LLogRecord> Errors(const std::vector<LLogRecord>& records)
{
    std::vector<LLogRecord> errors;
    for (const LLogRecord& record : records) {
        // Kind 2 marks the error entries, as the command test below expects for refused commands;
        // kind 0 is the event entry logged at level one.
        if (record.kind == 2)
            errors.push_back(record);
    }
    return errors;
}

RECT ClientRectOf(HWND window)
{
    RECT r{};
    // The return value is not checked; callers use only widths and heights, and a client
    // rectangle's left and top are 0.
    GetClientRect(window, &r);
    return r;
}

// ---- Without the engine ----------------------------------------------------------

class WebBrowserTest : public jsontest::DocumentTest {
protected:
    void SetUp() override
    {
        // The base setup runs before the display requirement, so every test here starts with the
        // base fixture's state, m_log among it, in place.
        jsontest::DocumentTest::SetUp();
        ENGINETEST_REQUIRE_DISPLAY();
    }
};

TEST_F(WebBrowserTest, PageMessagesBecomeEventsWithTheFirstValueAsData)
{
    struct Case {
        const char* what;
        LVariantList params;
        std::u16string data;
    };
    // Each case pairs the values a page sends with the event data expected. Only the first value
    // is used, a number becomes its decimal text ("7"), and no values give empty data.
    const Case cases[] = {
        {"no values", {}, u""},
        {"one text", {LVariant(u"{\"command\":1,\"t\":\"a\\\"b\"}")}, u"{\"command\":1,\"t\":\"a\\\"b\"}"},
        {"two texts", {LVariant(u"first"), LVariant(u"second")}, u"first"},
        {"a number", {LVariant(7)}, u"7"},
        {"Chinese", {LVariant(u"中文")}, u"中文"},
    };
    hostwintest::EventChannel channel;
    ControllerWindow parent(300, 200);
    LWebBrowser window(parent.Handle(), u"Id 7", channel.Sender());
    ASSERT_NE(window.GetHandle(), 0u);
    std::vector<std::u16string> expected;
    for (const Case& c : cases) {
        // A copy is made because OnUserMessage takes a pointer to a list it may change, and cases
        // is const.
        LVariantList params = c.params;
        LMemoryStream stream(8192);
        window.OnUserMessage(LWebBrowser::kPageMessage, &params, &stream);
        // All cases share one channel, so expected grows by one per case and the pump waits until
        // that many events have arrived.
        expected.push_back(EventText(u"Id 7", c.data));
        ASSERT_TRUE(channel.PumpUntilCount(expected.size())) << c.what;
    }
    EXPECT_EQ(channel.Received(), expected);
    EXPECT_EQ(channel.Received()[0], u"{\"command\":206,\"objectid\":\"Id 7\",\"data\":\"\"}");
    // The data string is escaped once more inside the event. The page's \" becomes \\\" in the
    // event text, and the wrapper carries command 206 and the object id.
    EXPECT_EQ(channel.Received()[1],
              u"{\"command\":206,\"objectid\":\"Id 7\",\"data\":\"{\\\"command\\\":1,\\\"t\\\":\\\"a\\\\\\\"b\\\"}\"}");
    // Nothing is logged below level 1.
    EXPECT_TRUE(m_log.Take().empty());
}

// The same setup as WebBrowserTest, under its own suite name.
class WebBrowserThreadTest : public WebBrowserTest {};

TEST_F(WebBrowserThreadTest, PageMessagesFromAnotherThreadArriveOnTheWindowsThread)
{
    hostwintest::EventChannel channel;
    ControllerWindow parent(300, 200);
    LWebBrowser window(parent.Handle(), u"7", channel.Sender());
    // The worker calls UserMessage, not OnUserMessage, and has finished before any pumping. The
    // event can therefore arrive only through the window's own thread, as the test thread pumps
    // its messages.
    std::thread engine([&] {
        LVariantList params{LVariant(u"{\"command\":2}")};
        LMemoryStream stream(8192);
        window.UserMessage(LWebBrowser::kPageMessage, params, stream);
    });
    engine.join();
    ASSERT_TRUE(channel.PumpUntilCount(1));
    EXPECT_EQ(channel.Received(), std::vector<std::u16string>{EventText(u"7", u"{\"command\":2}")});
}

TEST_F(WebBrowserTest, EventsAreLoggedAtLevelOneAndOtherCommandsAreErrors)
{
    hostwintest::EventChannel channel;
    ControllerWindow parent(300, 200);
    LWebBrowser window(parent.Handle(), u"L", channel.Sender());
    LVariantList params{LVariant(u"{\"command\":1}")};
    LMemoryStream stream(8192);

    // Level 1 is set only around this call, so its event entry is the only entry. Back at level 0,
    // the refused commands below still log their errors.
    SetLogLevel(1);
    window.OnUserMessage(LWebBrowser::kPageMessage, &params, &stream);
    SetLogLevel(0);
    LLogRecord entry = OnlyEntry();
    EXPECT_EQ(entry.kind, 0);
    EXPECT_EQ(entry.source, u"LWebBrowser::OnUserMessage:comJSONEvent");
    EXPECT_EQ(entry.text, EventText(u"L", u"{\"command\":1}"));

    // Every command other than kPageMessage is refused with an error entry whose text is NULL, and
    // it sends no event. This includes 206, which is the number the events themselves carry.
    for (int command : {0, 1, 3, 206}) {
        window.OnUserMessage(command, &params, &stream);
        entry = OnlyEntry();
        EXPECT_EQ(entry.kind, 2);
        EXPECT_EQ(entry.source, u"LWebBrowser::OnUserMessage");
        EXPECT_EQ(entry.text, u"NULL");
    }
    // After pumping, the level-one page message is still the only event sent.
    frametest::PumpFor(200);
    EXPECT_EQ(channel.Count(), 1u);
}

TEST_F(WebBrowserTest, FactoryListsWindowlessHostWindowsAndDeletesTheWindows)
{
    hostwintest::EventChannel channel;
    CWebBrowserFactory factory(*channel.Sender());
    ControllerWindow parent(320, 240);

    // Parent handle 0 gives a host window whose browser has no window handle, and making it logs
    // nothing.
    std::unique_ptr<CHostWindow> windowless = factory.Create(0, u"none");
    ASSERT_NE(windowless, nullptr);
    EXPECT_EQ(static_cast<CWebBrowserHostWindow&>(*windowless).GetBrowser().GetHandle(), 0u);
    EXPECT_TRUE(m_log.Take().empty());
    // A script for a window without a browser goes nowhere.
    windowless->ExecuteJS(u"alert(1)");
    windowless.reset();

    // With a real parent, the browser window keeps the object id and takes the parent's full
    // 320x240 client area.
    std::unique_ptr<CHostWindow> hosted = factory.Create(parent.Handle(), u"7");
    ASSERT_NE(hosted, nullptr);
    LWebBrowser& browser = static_cast<CWebBrowserHostWindow&>(*hosted).GetBrowser();
    const HWND window = browser.GetHandle();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(browser.GetObjectId(), u"7");
    EXPECT_EQ(browser.GetParentHandle(), parent.Handle());
    const RECT own = ClientRectOf(window);
    EXPECT_EQ(own.right - own.left, 320);
    EXPECT_EQ(own.bottom - own.top, 240);
    // Deleting the host window destroys the browser's window.
    hosted.reset();
    EXPECT_FALSE(IsWindow(window));
    // Only errors are checked here, so other entries may have been logged.
    EXPECT_TRUE(Errors(m_log.Take()).empty());
}

// A window that never had an address: scripts, resizing and deleting do not
// start the engine or make a browser.
TEST_F(WebBrowserTest, WithoutAnAddressNothingTouchesTheEngine)
{
    // The count is taken first, so Chromium children left by earlier tests in this process are not
    // counted against this one.
    const size_t chromiumBefore = enginetest::ChromiumChildren().size();
    hostwintest::EventChannel channel;
    ControllerWindow parent(300, 200);
    {
        LWebBrowser window(parent.Handle(), u"idle", channel.Sender());
        window.ExecuteJS(u"alert('{\"command\":1}')");
        // Resizing the parent to 500x400 makes the browser window follow, its client right
        // reaching 500, yet no handler is made.
        MoveWindow(parent.Handle(), 0, 0, 500, 400, TRUE);
        ASSERT_TRUE(frametest::PumpUntil([&] { return ClientRectOf(window.GetHandle()).right == 500; }));
        EXPECT_EQ(window.GetHandler().get(), nullptr);
    }
    // The window is deleted at the end of the block above, so these checks see what its destructor
    // did.
    frametest::PumpFor(100);
    EXPECT_EQ(enginetest::ChromiumChildren().size(), chromiumBefore);
    EXPECT_EQ(channel.Count(), 0u);
    // Any entry at all, error or not, fails the test.
    for (const LLogRecord& record : m_log.Take())
        ADD_FAILURE() << "logged: " << LStringW(record.source).ToUTF8() << ": " << LStringW(record.text).ToUTF8();
}

// The entries logged since ring slot start.
std::vector<LLogRecord> LoggedSince(int start)
{
    LFileLogger* logger = LFileLogger::GetInstance();
    std::vector<LLogRecord> records;
    // Walks the ring from start up to the logger's current write index, wrapping at kRingSize. If
    // the index has come round to start again, the loop returns nothing.
    for (int slot = start; slot != logger->GetRingIndex(); slot = (slot + 1) % LFileLogger::kRingSize) {
        records.push_back(logger->GetRingRecord(slot));
    }
    return records;
}

int CountFrom(const std::vector<LLogRecord>& records, const std::u16string& source)
{
    // Counts only kind-2 entries from the given source.
    return static_cast<int>(std::count_if(
        records.begin(), records.end(), [&](const LLogRecord& r) { return r.kind == 2 && r.source == source; }));
}

// What goes wrong when the engine cannot start, in a process whose first
// address this is; "" when all is as it should be.
std::string FailedStartProblems()
{
    // setenv with overwrite 1 replaces any LHOST_CHROMIUM for the rest of the process, and the
    // caller runs this in a child process.
    setenv("LHOST_CHROMIUM", "/nonexistent/chromium", 1);
    const int start = LFileLogger::GetInstance()->GetRingIndex();
    LWebBrowser first(0, u"1", nullptr);
    first.LoadURL(u"about:blank");
    // firstCall holds what the first LoadURL logged. afterFirst marks where the entries from the
    // second window and from the repeated first call begin.
    const std::vector<LLogRecord> firstCall = LoggedSince(start);
    const int afterFirst = LFileLogger::GetInstance()->GetRingIndex();
    LWebBrowser second(0, u"2", nullptr);
    second.LoadURL(u"about:blank");
    // The first window loads again too, so a retry from either a new or an existing window would
    // appear in later.
    first.LoadURL(u"about:blank");
    const std::vector<LLogRecord> later = LoggedSince(afterFirst);

    std::string problems;
    if (CountFrom(firstCall, u"CefInitialize") != 1)
        problems += "the engine was not asked once; ";
    const bool reported = std::any_of(firstCall.begin(), firstCall.end(), [](const LLogRecord& r) {
        return r.kind == 2 && r.source == u"LWebBrowser::LoadURL" &&
               r.text == u"The browser engine could not be started";
    });
    if (!reported)
        problems += "the failed start left no error entry; ";
    if (CountFrom(later, u"CefInitialize") != 0 || CountFrom(later, u"LWebBrowser::LoadURL") != 0)
        problems += "the start was tried again; ";
    // Browser-pending means the handler exists but holds no browser.
    if (first.GetHandler().get() == nullptr || first.GetHandler()->GetBrowser().get() != nullptr)
        problems += "the window is not browser-pending; ";
    return problems;
}

// A failed engine start is logged and never tried again; the windows stay
// browser-pending. Run in a process of its own.
TEST(WebBrowserStartTest, AFailedEngineStartIsLoggedAndNeverRetried)
{
    // The threadsafe style runs the death test's body in a freshly started copy of the test
    // binary, so the engine start is that process's first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints its problems and exits 1 if there are any. The parent checks exit code 0
    // and an empty printed list, so a failure shows which problems occurred.
    EXPECT_EXIT(
        {
            const std::string problems = FailedStartProblems();
            std::fprintf(stderr, "problems: [%s]\n", problems.c_str());
            std::exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "problems: \\[\\]");
}

// ---- With the engine ------------------------------------------------------------------

// The engine as the first address of the process finds it.
class WebBrowserEngineStartTest : public jsontest::DocumentTest {
protected:
    void SetUp() override
    {
        jsontest::DocumentTest::SetUp();
        // Tests in this fixture need the real engine; HOSTWINTEST_REQUIRE_ENGINE is checked after
        // the base setup has run.
        HOSTWINTEST_REQUIRE_ENGINE();
    }

    // Each test serves its pages from this server, and events from all windows come back through
    // m_channel.
    enginetest::HttpServer m_server;
    hostwintest::EventChannel m_channel;
};

// A running engine.
class WebBrowserEngineTest : public WebBrowserEngineStartTest {
protected:
    void SetUp() override
    {
        WebBrowserEngineStartTest::SetUp();
        // Unlike the start fixture, these tests need the engine running before they begin.
        ASSERT_TRUE(hostwintest::EnsureEngine()) << "the engine did not start";
    }
};

// Run first in its process (as every test is under CTest), this sees the
// engine start; later in a process it sees no second start.
TEST_F(WebBrowserEngineStartTest, TwoWindowsShareOneEngineStart)
{
    m_server.Page("/one.html", "text/html", "<html><body>one</body></html>");
    m_server.Page("/two.html", "text/html", "<html><body>two</body></html>");
    // This is read before any address is loaded, so it tells whether the first LoadURL below is
    // the one that starts the engine.
    const bool engineWasRunning = hostwintest::EngineRunning();
    ControllerWindow firstParent(400, 300);
    ControllerWindow secondParent(360, 240);
    LWebBrowser first(firstParent.Handle(), u"1", m_channel.Sender());
    LWebBrowser second(secondParent.Handle(), u"2", m_channel.Sender());

    first.LoadURL(m_server.Url("/one.html").c_str());
    // Still not running after an address means this process had already started and shut down the
    // engine.
    if (!engineWasRunning && !hostwintest::EngineRunning()) {
        GTEST_SKIP() << "the engine was started and shut down earlier in this process; run this test on its own";
    }
    // There is one Chromium child after the first address and still one after the second, so both
    // windows share one engine.
    EXPECT_EQ(enginetest::ChromiumChildren().size(), 1u);
    ASSERT_NE(first.GetHandler().get(), nullptr);
    second.LoadURL(m_server.Url("/two.html").c_str());
    ASSERT_TRUE(hostwintest::PumpUntilBrowser(first));
    ASSERT_TRUE(hostwintest::PumpUntilBrowser(second));
    EXPECT_EQ(enginetest::ChromiumChildren().size(), 1u);
    EXPECT_TRUE(frametest::PumpUntil([&] { return m_server.HasSeen("/one.html") && m_server.HasSeen("/two.html"); }));
    // No refused second start, nor any other error.
    EXPECT_TRUE(Errors(m_log.Take()).empty());
    std::printf("[ hostwin ] the engine was %s\n",
                engineWasRunning ? "already running" : "started by the first window");

    // Each browser was made with its own window's client rectangle.
    for (LWebBrowser* window : {&first, &second}) {
        const RECT own = ClientRectOf(window->GetHandle());
        const RECT view = ClientRectOf(window->GetHandler()->GetBrowser()->GetWindowHandle());
        EXPECT_EQ(view.right - view.left, own.right - own.left);
        EXPECT_EQ(view.bottom - view.top, own.bottom - own.top);
    }
}

TEST_F(WebBrowserEngineTest, AnAddressWhileTheBrowserIsPendingIsDroppedLaterOnesLoad)
{
    for (const char* path : {"/first.html", "/second.html", "/third.html"}) {
        m_server.Page(path, "text/html", std::string("<html><body>") + path + "</body></html>");
    }
    ControllerWindow parent(400, 300);
    LWebBrowser window(parent.Handle(), u"quick", m_channel.Sender());
    // Both addresses come before the browser exists. The first is kept for creating the browser,
    // and the second is dropped.
    window.LoadURL(m_server.Url("/first.html").c_str());
    window.LoadURL(m_server.Url("/second.html").c_str());
    ASSERT_TRUE(hostwintest::PumpUntilBrowser(window));
    CefRefPtr<CefBrowser> browser = window.GetHandler()->GetBrowser();
    ASSERT_TRUE(frametest::PumpUntil([&] { return m_server.HasSeen("/first.html"); }));
    // The extra 500 ms gives a late load of the second address time to show before the check that
    // it never came.
    frametest::PumpFor(500);
    EXPECT_FALSE(m_server.HasSeen("/second.html"));
    EXPECT_EQ(browser->GetMainFrame()->GetURL(), m_server.Url("/first.html"));

    // With the browser there, an address loads in its main frame.
    window.LoadURL(m_server.Url("/third.html").c_str());
    EXPECT_TRUE(frametest::PumpUntil([&] { return m_server.HasSeen("/third.html"); }));
    EXPECT_TRUE(frametest::PumpUntil([&] { return browser->GetMainFrame()->GetURL() == m_server.Url("/third.html"); }));
    EXPECT_FALSE(m_server.HasSeen("/second.html"));
}

TEST_F(WebBrowserEngineTest, ScriptsRunInThePageAndTheBrowserFollowsTheWindow)
{
    m_server.Page("/size.html", "text/html", "<html><body>size</body></html>");
    ControllerWindow parent(400, 300);
    LWebBrowser window(parent.Handle(), u"size", m_channel.Sender());
    window.LoadURL(m_server.Url("/size.html").c_str());
    ASSERT_TRUE(hostwintest::PumpUntilBrowser(window));
    CefRefPtr<CefBrowser> browser = window.GetHandler()->GetBrowser();
    ASSERT_TRUE(frametest::PumpUntil([&] { return browser->GetMainFrame()->GetURL() == m_server.Url("/size.html"); }));

    // The page answers with its size; asked until it has the expected one.
    auto pageSizeIs = [&](int width, int height) {
        const std::u16string expected =
            EventText(u"size",
                      u"{\"command\":1,\"size\":\"" +
                          testsupport::Wide(std::to_string(width) + "x" + std::to_string(height)) + u"\"}");
        return frametest::PumpUntil([&] {
            // The alert's JSON text comes back through the channel as event data, which is how the
            // page's size reaches the test.
            window.ExecuteJS(u"alert(JSON.stringify({command: 1, size: innerWidth + 'x' + innerHeight}))");
            const size_t before = m_channel.Count();
            // One try: the outer wait asks again when no answer comes.
            frametest::PumpUntil([&] { return m_channel.Count() > before; }, 300);
            std::vector<std::u16string> received = m_channel.Received();
            // Only the latest event counts, so an answer from before a resize cannot satisfy the
            // wait.
            return !received.empty() && received.back() == expected;
        });
    };
    const RECT own = ClientRectOf(window.GetHandle());
    EXPECT_TRUE(pageSizeIs(own.right - own.left, own.bottom - own.top));

    // The browser's own window must reach 640x480 within 2000 ms, and the page must then report
    // the same inner size.
    ASSERT_TRUE(MoveWindow(parent.Handle(), 0, 0, 640, 480, TRUE));
    EXPECT_TRUE(frametest::PumpUntil(
        [&] {
            const RECT view = ClientRectOf(browser->GetWindowHandle());
            return view.right - view.left == 640 && view.bottom - view.top == 480;
        },
        2000));
    EXPECT_TRUE(pageSizeIs(640, 480));
}

// Deleting the window detaches the handler before anything else: a page
// message that comes later reaches nobody, and the browser closes.
TEST_F(WebBrowserEngineTest, DeletingTheWindowDetachesAndClosesItsBrowser)
{
    m_server.Page("/page.html", "text/html", "<html><body>page</body></html>");
    ControllerWindow parent(400, 300);
    auto window = std::make_unique<LWebBrowser>(parent.Handle(), u"gone", m_channel.Sender());
    window->LoadURL(m_server.Url("/page.html").c_str());
    ASSERT_TRUE(hostwintest::PumpUntilBrowser(*window));
    // Holding the handler here lets it outlive the window, so it can be probed after deletion.
    CefRefPtr<SimpleHandler> handler = window->GetHandler();
    const HWND view = handler->GetBrowser()->GetWindowHandle();

    window.reset();
    // Deleting the window clears the handler's browser, and then the browser's window is
    // destroyed.
    EXPECT_TRUE(frametest::PumpUntil([&] { return handler->GetBrowser().get() == nullptr; }));
    EXPECT_TRUE(frametest::PumpUntil([&] { return !IsWindow(view); }));
    LJSON message;
    message.Load(u"{\"command\":1}");
    // A message through the detached handler must produce no event and no error.
    handler->NotifyOwner(message);
    frametest::PumpFor(200);
    EXPECT_EQ(m_channel.Count(), 0u);
    EXPECT_TRUE(Errors(m_log.Take()).empty());
}

}  // namespace
