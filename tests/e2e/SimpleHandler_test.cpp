// What pages send and receive through the browser host: alerts that become
// events, scripts from the controller, the language header of every request,
// and which frames may speak for the page.
#include "tests/e2e/host_test_fixture.h"

#include "engine/core/EngineCore.h"
#include "lib/core/json/LJSON.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace e2e {
namespace {

using HostPageEventTest = HostPageTest;

// A helper whose engine runs headless: there an alert that nobody handles is
// answered at once, where a shown page waits for the user at Chromium's own
// dialog.
class HostHeadlessPageTest : public HostPageTest {
protected:
    void SetUp() override
    {
        const char* name = cef::detail::Engine::kHeadlessVariable;
        const char* before = std::getenv(name);
        const std::string saved = before == nullptr ? std::string() : std::string(before);
        setenv(name, "1", 1);
        HostPageTest::SetUp();
        if (before == nullptr)
            unsetenv(name);
        else
            setenv(name, saved.c_str(), 1);
    }
};

constexpr const char* kFixedLanguage = "zh-CN,zh;q=0.8,en;q=0.6,zh-TW;q=0.4";

// The paths the server was asked for, for failure messages.
std::string SeenPaths(enginetest::HttpServer& server)
{
    std::string paths;
    for (const enginetest::SeenRequest& request : server.Seen())
        paths += " " + request.path;
    return "requests:" + paths;
}

// Alerts whose command reads as 1 or more become one event each, re-printed
// compact; the others (command 0, text that is not JSON) go to the engine's
// own dialog handling, which headless answers them, and the page goes on.
TEST_F(HostHeadlessPageTest, AlertsWithACommandBecomeEventsAndTheOthersDoNot)
{
    server().Page("/alerts.html", "text/html", R"(<!DOCTYPE html>
<html><body><script>
onload = function () {
  alert('{"command":1}');
  alert('{"command":"2"}');
  alert('{"command":0}');
  alert('plain text');
  alert('{ "command" : 3 , "a" : [ 1, 2 ] }');
  alert('{"command":4,"text":"quote \\" backslash \\\\ \u4e2d\u6587"}');
  alert('{"command":99}');
};
</script></body></html>)");
    ASSERT_NE(OpenHostWindow(u"\"alerts\""), 0u);
    controller().LoadUrl(u"alerts", server().Url("/alerts.html"));
    ASSERT_TRUE(controller().WaitForEvent(u"alerts", u"{\"command\":99}"));

    const std::vector<std::u16string> events = controller().Events(u"alerts");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], u"{\"command\":1}");
    EXPECT_EQ(events[1], u"{\"command\":\"2\"}");
    EXPECT_EQ(events[2], u"{\"command\":3,\"a\":[1,2]}");
    // Quotes, backslashes and Chinese text survive the trip through two JSON
    // printings.
    LJSON fourth;
    ASSERT_TRUE(fourth.Load(events[3]));
    EXPECT_EQ(fourth.Find("command")->AsInt(), 4);
    EXPECT_EQ(std::u16string(fourth.Find("text")->AsString()), u"quote \" backslash \\ 中文");
    EXPECT_EQ(events[4], u"{\"command\":99}");
    // The event's own text, byte for byte.
    EXPECT_EQ(controller().Received()[1].text,
              u"{\"command\":206,\"objectid\":\"alerts\",\"data\":\"{\\\"command\\\":1}\"}");

    // The engine's own dialog handling took the other two.
    EXPECT_EQ(CountLogEntries(0, u"engine alert", u"{\"command\":0}"), 1);
    EXPECT_EQ(CountLogEntries(0, u"engine alert", u"plain text"), 1);
}

// A script the controller sends runs in the page; its alert comes back.
TEST_F(HostPageEventTest, ControllerScriptsReportThroughAlerts)
{
    server().Page("/script.html",
                  "text/html",
                  R"(<!DOCTYPE html><html><body><p id="p">page</p>
<script>onload = function () { alert('{"command":1}'); };</script></body></html>)");
    ASSERT_NE(OpenHostWindow(u"\"js\""), 0u);
    controller().LoadUrl(u"js", server().Url("/script.html"));
    ASSERT_TRUE(controller().WaitForEvent(u"js", u"{\"command\":1}"));

    controller().ExecuteJS(
        u"js", u"alert(JSON.stringify({command: 5, sum: 2 + 3, text: document.getElementById('p').textContent}))");
    ASSERT_TRUE(controller().WaitForEvent(u"js", u"{\"command\":5,\"sum\":5,\"text\":\"page\"}"));
    EXPECT_EQ(controller().Events(u"js").size(), 2u);
}

// The document, a script, an iframe, fetches that set the header themselves
// (in either letter case) and a WebSocket handshake all go out with exactly
// one Accept-Language, the fixed one.
TEST_F(HostPageEventTest, EveryRequestCarriesOneFixedAcceptLanguage)
{
    server().Page("/headers.html", "text/html", R"(<!DOCTYPE html>
<html><head><script src="/sub.js"></script></head><body>
<iframe src="/frame.html"></iframe>
<script>
onload = async function () {
  await fetch('/fetch-upper', {headers: {'Accept-Language': 'fr'}});
  await fetch('/fetch-lower', {headers: {'accept-language': 'fr'}});
  await new Promise(function (done) {
    new WebSocket('ws://' + location.host + '/socket').onclose = done;
  });
  alert('{"command":1,"loaded":' + sub + '}');
};
</script></body></html>)");
    server().Page("/sub.js", "application/javascript", "var sub = 1;");
    server().Page("/frame.html", "text/html", "<!DOCTYPE html><p>frame</p>");
    server().Page("/fetch-upper", "text/plain", "upper");
    server().Page("/fetch-lower", "text/plain", "lower");
    ASSERT_NE(OpenHostWindow(u"\"headers\""), 0u);
    controller().LoadUrl(u"headers", server().Url("/headers.html"));
    ASSERT_TRUE(controller().WaitForEvent(u"headers", u"{\"command\":1,\"loaded\":1}")) << SeenPaths(server());

    for (const char* path : {"/headers.html", "/sub.js", "/frame.html", "/fetch-upper", "/fetch-lower", "/socket"})
        EXPECT_TRUE(server().HasSeen(path)) << path;
    for (const enginetest::SeenRequest& request : server().Seen())
        EXPECT_EQ(request.Values("accept-language"), std::vector<std::string>{kFixedLanguage}) << request.path;
}

// A helper whose Chromium dies can show no page again: it reaps Chromium,
// logs the loss and ends through its usual shutdown, heartbeats or not, so
// that the controller can start a working one.
TEST_F(HostPageEventTest, HostEndsWhenItsChromiumDies)
{
    server().Page("/alive.html", "text/html", R"(<script>alert('{"command":1}');</script>)");
    ASSERT_NE(OpenHostWindow(u"\"dies\""), 0u);
    controller().LoadUrl(u"dies", server().Url("/alive.html"));
    ASSERT_TRUE(controller().WaitForEvent(u"dies", u"{\"command\":1}"));
    std::vector<ProcessInfo> chromium;
    for (const ProcessInfo& process : DescendantsOf(host()))
        if (process.parent == host() && process.commandLine.find("--remote-debugging-pipe") != std::string::npos)
            chromium.push_back(process);
    ASSERT_EQ(chromium.size(), 1u);
    const std::string profile = enginetest::ProfileOf(chromium[0].pid);
    ASSERT_FALSE(profile.empty());

    ASSERT_EQ(kill(chromium[0].pid, SIGKILL), 0);
    ASSERT_TRUE(controller().WaitForExit(host(), 15000)) << "the helper outlived its Chromium";
    EXPECT_TRUE(EndedCleanly(controller().Process(host())));
    EXPECT_TRUE(controller().PumpUntil([&] { return !IsAlive(chromium[0]); }, 5000));
    EXPECT_FALSE(std::filesystem::exists(profile)) << profile;
    const std::vector<LogEntry> entries = HostLog();
    const long lost = std::count_if(entries.begin(), entries.end(), [](const LogEntry& entry) {
        return entry.kind == 2 && entry.source == u"Engine" &&
               entry.text.rfind(u"Chromium has gone (killed by signal 9)", 0) == 0;
    });
    EXPECT_EQ(lost, 1);
}

// A page whose frames, from the given addresses, alert during their load;
// with oneByOne each frame is made once the one before it has loaded,
// otherwise all of them load at once. The page itself alerts
// {"command":13} at the end.
std::string FramesPage(const std::vector<std::string>& frames, bool oneByOne)
{
    std::string list;
    for (const std::string& frame : frames)
        list += (list.empty() ? "'" : ", '") + frame + "'";
    std::string page = "<!DOCTYPE html><html><body><script>\nvar frames = [" + list + "];\n";
    if (oneByOne) {
        page += "function next(i) {\n"
                "  if (i == frames.length) { alert('{\"command\":13}'); return; }\n"
                "  var f = document.createElement('iframe');\n"
                "  f.onload = function () { next(i + 1); };\n"
                "  f.src = frames[i];\n"
                "  document.body.appendChild(f);\n"
                "}\n"
                "onload = function () { next(0); };\n";
    } else {
        page += "for (var i = 0; i < frames.length; ++i) {\n"
                "  var f = document.createElement('iframe');\n"
                "  f.src = frames[i];\n"
                "  document.body.appendChild(f);\n"
                "}\n"
                "onload = function () { alert('{\"command\":13}'); };\n";
    }
    return page + "</script></body></html>";
}

// A same-origin frame alerts {"command":11}, a frame of another port
// {"command":12} and one of another host {"command":14}. Each foreign frame
// asks for an image once its alert is over, which shows that the alert was
// raised and dealt with. The helper runs headless, where the engine answers
// the alerts that make no event instead of leaving them to the user.
class HostFramesTest : public HostHeadlessPageTest {
protected:
    // Loads the page and checks what the origin rule lets through.
    void LoadAndCheck(bool oneByOne)
    {
        ASSERT_GT(other_.Port(), 0);
        server().Page("/same.html", "text/html", R"(<script>alert('{"command":11}');</script>)");
        other_.Page("/cross.html", "text/html", R"(<script>alert('{"command":12}');</script><img src="/after.png">)");
        server().Page(
            "/cross-site.html", "text/html", R"(<script>alert('{"command":14}');</script><img src="/after-site.png">)");
        const std::vector<std::string> frames = {"/same.html",
                                                 "http://127.0.0.1:" + std::to_string(other_.Port()) + "/cross.html",
                                                 "http://localhost:" + std::to_string(server().Port()) +
                                                     "/cross-site.html"};
        server().Page("/frames.html", "text/html", FramesPage(frames, oneByOne));
        ASSERT_NE(OpenHostWindow(u"\"frames\""), 0u);
        controller().LoadUrl(u"frames", server().Url("/frames.html"));
        ASSERT_TRUE(controller().WaitForEvent(u"frames", u"{\"command\":13}"))
            << SeenPaths(server()) << "; other " << SeenPaths(other_) << "; events "
            << controller().Events(u"frames").size();

        EXPECT_TRUE(other_.HasSeen("/after.png"));
        EXPECT_TRUE(server().HasSeen("/after-site.png"));
        controller().PumpFor(300);
        EXPECT_EQ(controller().Events(u"frames"),
                  (std::vector<std::u16string>{u"{\"command\":11}", u"{\"command\":13}"}));
        EXPECT_EQ(CountLogEntries(0, u"engine alert", u"{\"command\":12}"), 1);
        EXPECT_EQ(CountLogEntries(0, u"engine alert", u"{\"command\":14}"), 1);
    }

private:
    enginetest::HttpServer other_;
};

// Alerts from the main frame and from frames of its origin speak for the
// page; a frame of another origin (another port, another host) cannot make
// events: its alert goes to the engine's dialog handling and it goes on.
TEST_F(HostFramesTest, OnlyFramesOfThePagesOriginMakeEvents) { LoadAndCheck(true); }

// The same frames loading at once: alerts raised together in several frames
// are all answered, and none leaves the page blocked.
TEST_F(HostFramesTest, FramesAlertingAtOnceAreAllAnswered) { LoadAndCheck(false); }

}  // namespace
}  // namespace e2e
