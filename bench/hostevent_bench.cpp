// Time from comCefOpenURL to the page's first event, with the real browser
// host and headless Chromium: a page whose onload alerts {"command":1,...}.
//
//   warm window   the host window already shows a page; a new address loads
//   fresh window  a new host window in a helper whose engine already runs
//   fresh helper  a new helper: its first address starts the engine
//
// Each figure is the median of several runs. Needs an X display and
// Chromium. Options: --runs N (warm runs; the fresh ones take a third).
//
// The baseline, in the same run: bare Chromium started with the host's
// switches and profile rules and driven by the benchmark itself over the
// same pipe protocol (Target.createTarget, Page.navigate to the same page,
// the page's first Page.javascriptDialogOpening). "fresh helper" is set
// against a fresh Chromium's first page event, "warm window" against a
// navigation in an already open bare target.
//
// Then the same loads with pages drawn inside the controller's window
// (visible) beside headless pages (LHOST_ENGINE_HEADLESS=1), and the time
// from a script's DOM change to its pixels in the controller's window, read
// back with XGetImage.
#include "tests/e2e/host_controller.h"
#include "tests/e2e/host_observation.h"
#include "tests/engine/engine_test_support.h"
#include "engine/ChromiumProcess.h"
#include "lib/core/LJSON.h"

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using e2e::Clock;
using e2e::HostController;

constexpr const char* kPage = R"(<!DOCTYPE html><html><body><p>bench</p>
<script>onload = function () {
  alert(JSON.stringify({command: 1, path: location.pathname}));
};</script></body></html>)";

constexpr int kEventTimeoutMs = 60000;

struct Series {
    const char* name;
    std::vector<double> ms;
};

// A fresh page path each load, so that every event names its own load.
std::string NextPath(enginetest::HttpServer& server)
{
    static int count = 0;
    const std::string path = "/bench/" + std::to_string(++count) + ".html";
    server.Page(path, "text/html", kPage);
    return path;
}

std::u16string EventFor(const std::string& path)
{
    return u"{\"command\":1,\"path\":\"" + e2e::Wide(path) + u"\"}";
}

// Loads a new page in the host window and returns the milliseconds to its
// event; a negative value when no event came.
double TimeLoad(HostController& controller, enginetest::HttpServer& server, const std::u16string& objectId)
{
    const std::string path = NextPath(server);
    const Clock::time_point sent = Clock::now();
    controller.LoadUrl(objectId, server.Url(path));
    e2e::HostMessage event;
    if (!controller.WaitForEvent(objectId, EventFor(path), kEventTimeoutMs, &event))
        return -1;
    return std::chrono::duration<double, std::milli>(event.at - sent).count();
}

// Opens a host window for the object id in a new parent and pumps until
// the helper has made it.
bool OpenWindow(HostController& controller, const std::u16string& objectId)
{
    const HWND parent = controller.MakeParent(800, 600);
    if (parent == 0)
        return false;
    controller.Open(u"\"" + objectId + u"\"", parent);
    return controller.PumpUntil([&] { return !e2e::ChildWindows(parent).empty(); }, 10000);
}

bool Record(Series& series, double ms)
{
    if (ms < 0) {
        std::fprintf(stderr, "%s: no event within %d ms\n", series.name, kEventTimeoutMs);
        return false;
    }
    series.ms.push_back(ms);
    return true;
}

double Median(const Series& series)
{
    std::vector<double> sorted = series.ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n == 0 ? 0 : n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void Report(const Series& series)
{
    if (series.ms.empty()) {
        std::printf("%-14s no runs\n", series.name);
        return;
    }
    std::vector<double> sorted = series.ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = Median(series);
    std::printf("%-14s median %8.1f ms   min %8.1f   max %8.1f   runs %zu\n", series.name, median, sorted.front(),
                sorted.back(), n);
}

// ---- Visible pages beside headless ones ----------------------------------------

// A fresh helper's first load and then warm loads, with the helper's pages
// visible or headless (the helper inherits the setting).
bool MeasureMode(bool visible, enginetest::HttpServer& server, int runs, Series& fresh, Series& warm)
{
    if (visible)
        unsetenv("LHOST_ENGINE_HEADLESS");
    else
        setenv("LHOST_ENGINE_HEADLESS", "1", 1);
    bool ok = true;
    const int helpers = std::max(3, runs / 3);
    for (int helper = 0; helper < helpers && ok; ++helper) {
        HostController controller;
        if (!controller.IsReady() || !controller.StartHost()) {
            std::fprintf(stderr, "the browser host did not start: %s\n", controller.LastError().c_str());
            return false;
        }
        ok = OpenWindow(controller, u"mode") && Record(fresh, TimeLoad(controller, server, u"mode"));
        for (int i = 0; ok && i < runs / helpers + (helper < runs % helpers ? 1 : 0); ++i)
            ok = Record(warm, TimeLoad(controller, server, u"mode"));
    }
    unsetenv("LHOST_ENGINE_HEADLESS");
    return ok;
}

void ReportRatio(const char* what, const Series& visible, const Series& headless)
{
    if (visible.ms.empty() || headless.ms.empty())
        return;
    std::printf("%-28s visible %8.1f ms   headless %8.1f ms   visible/headless %.2f\n", what, Median(visible),
                Median(headless), Median(visible) / Median(headless));
}

constexpr const char* kColourPage = R"(<!DOCTYPE html><html><head><style>
html, body { margin: 0; height: 100%; background: rgb(0, 0, 255); }
</style></head><body><script>onload = function () { alert('{"command":1,"colour":1}'); };</script></body></html>)";

// The pixel at the middle of the window, 0xRRGGBB.
unsigned long CentrePixel(Display* display, HWND window, int width, int height)
{
    XImage* image = XGetImage(display, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// From the script that changes the page's colour (sent over the channel) to
// that colour in the controller's window, the median of count changes.
bool MeasurePixels(enginetest::HttpServer& server, int count, Series& series)
{
    unsetenv("LHOST_ENGINE_HEADLESS");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    HostController controller;
    bool ok = controller.IsReady() && controller.StartHost();
    constexpr int kWidth = 800;
    constexpr int kHeight = 600;
    const HWND parent = ok ? controller.MakeParent(kWidth, kHeight) : 0;
    ok = parent != 0;
    if (ok) {
        server.Page("/bench/colour.html", "text/html", kColourPage);
        controller.Open(u"\"pixels\"", parent);
        controller.LoadUrl(u"pixels", server.Url("/bench/colour.html"));
        ok = controller.WaitForEvent(u"pixels", u"{\"command\":1,\"colour\":1}", kEventTimeoutMs);
    }
    const unsigned long colours[2] = {0xff0000, 0x00ff00};
    for (int i = 0; ok && i < count; ++i) {
        const unsigned long colour = colours[i % 2];
        const std::u16string css = colour == 0xff0000 ? u"rgb(255, 0, 0)" : u"rgb(0, 255, 0)";
        const Clock::time_point sent = Clock::now();
        controller.ExecuteJS(u"pixels", u"document.body.style.background = '" + css + u"'");
        Clock::time_point seen;
        ok = controller.PumpUntil(
            [&] {
                if (CentrePixel(display, parent, kWidth, kHeight) != colour)
                    return false;
                seen = Clock::now();
                return true;
            },
            kEventTimeoutMs);
        if (ok)
            series.ms.push_back(std::chrono::duration<double, std::milli>(seen - sent).count());
    }
    XCloseDisplay(display);
    return ok;
}

bool MeasureVisibleBesideHeadless(enginetest::HttpServer& server, int runs)
{
    Series visibleFresh{"visible fresh helper", {}};
    Series visibleWarm{"visible warm window", {}};
    Series headlessFresh{"headless fresh helper", {}};
    Series headlessWarm{"headless warm window", {}};
    Series pixels{"DOM change to pixels", {}};
    // Interleaved, so that a busy moment of the machine falls on both modes.
    bool ok = true;
    for (int round = 0; round < 2 && ok; ++round) {
        ok = MeasureMode(true, server, runs / 2, visibleFresh, visibleWarm) &&
             MeasureMode(false, server, runs / 2, headlessFresh, headlessWarm);
    }
    ok = ok && MeasurePixels(server, 20, pixels);
    Report(visibleFresh);
    Report(headlessFresh);
    Report(visibleWarm);
    Report(headlessWarm);
    Report(pixels);
    ReportRatio("comCefOpenURL, fresh helper", visibleFresh, headlessFresh);
    ReportRatio("comCefOpenURL, warm window", visibleWarm, headlessWarm);
    return ok;
}

// ---- Bare Chromium -------------------------------------------------------------

// Chromium on its pipe with one page target, spoken to directly.
class BareChromium {
public:
    // Starts Chromium as the engine does and opens one page; false with a
    // note on standard error when that fails.
    bool Start()
    {
        cef::ChromiumLaunchOptions options;
        options.locale = "zh-CN";
        options.extraArguments = {"--disable-features=IsolateOrigins,site-per-process",
                                  "--disable-site-isolation-trials"};
        std::string error;
        if (!m_process.Launch(options, &error)) {
            std::fprintf(stderr, "bare Chromium did not start: %s\n", error.c_str());
            return false;
        }
        LJSON reply;
        if (!Call("", "Target.createTarget", R"({"url":"about:blank"})", &reply))
            return false;
        const std::string target = reply.Find("result")->Find("targetId")->AsString().ToUTF8();
        if (!Call("", "Target.attachToTarget", "{\"targetId\":\"" + target + "\",\"flatten\":true}", &reply))
            return false;
        m_session = reply.Find("result")->Find("sessionId")->AsString().ToUTF8();
        return !m_session.empty() && Call(m_session, "Page.enable", "{}", &reply);
    }

    // Navigates the page and waits for the dialog of its alert, which it
    // then accepts. The milliseconds from the navigation, or -1.
    double Load(const std::u16string& url, const std::u16string& expected)
    {
        const Clock::time_point sent = Clock::now();
        Send(m_session, "Page.navigate", "{\"url\":\"" + LStringW(url).ToUTF8() + "\"}");
        const Clock::time_point deadline = sent + std::chrono::milliseconds(kEventTimeoutMs);
        for (;;) {
            LJSON message;
            if (!Next(deadline, &message))
                return -1;
            if (std::u16string(message.Find("method")->AsString()) == u"Page.javascriptDialogOpening" &&
                std::u16string(message.Find("params")->Find("message")->AsString()) == expected) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                Send(m_session, "Page.handleJavaScriptDialog", R"({"accept":true})");
                return ms;
            }
        }
    }

    void Stop() { m_process.Shutdown(R"({"id":999999,"method":"Browser.close"})"); }

private:
    void Send(const std::string& session, const char* method, const std::string& params)
    {
        std::string message = "{\"id\":" + std::to_string(++m_id) + ",\"method\":\"" + method +
                              "\",\"params\":" + params;
        if (!session.empty())
            message += ",\"sessionId\":\"" + session + "\"";
        m_process.Pipe().Send(message + "}");
        m_process.Pipe().FlushFor(1000);
    }

    // Sends and waits for the answer, which *reply receives.
    bool Call(const std::string& session, const char* method, const std::string& params, LJSON* reply)
    {
        Send(session, method, params);
        const int id = m_id;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kEventTimeoutMs);
        while (Next(deadline, reply)) {
            if (reply->Find("id")->AsInt() == id && reply->Find("error")->IsInvalid())
                return true;
            if (reply->Find("id")->AsInt() == id)
                break;
        }
        std::fprintf(stderr, "bare Chromium: %s failed\n", method);
        return false;
    }

    // The next message from Chromium, waiting until deadline.
    bool Next(Clock::time_point deadline, LJSON* message)
    {
        while (m_queue.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{m_process.Pipe().ReadFd(), POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
            if (!m_process.Pipe().ReadAvailable(m_queue) && m_queue.empty())
                return false;
        }
        const bool parsed = message->Load(m_queue.front().c_str());
        m_queue.erase(m_queue.begin());
        return parsed;
    }

    cef::ChromiumProcess m_process;
    std::string m_session;
    std::vector<std::string> m_queue;
    int m_id = 0;
};

double Median(const Series& series)
{
    std::vector<double> sorted = series.ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// The bare series: `fresh` new Chromiums timed from their start to the first
// page's event, and `warm` further navigations in their open targets.
bool RunBareChromium(enginetest::HttpServer& server, int fresh, int warm, Series& bareFresh, Series& bareWarm)
{
    bool ok = true;
    for (int run = 0; run < fresh && ok; ++run) {
        const std::string path = NextPath(server);
        const Clock::time_point started = Clock::now();
        BareChromium chromium;
        ok = chromium.Start();
        const double navigation = ok ? chromium.Load(server.Url(path), EventFor(path)) : -1;
        const double total =
            navigation < 0 ? -1 : std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        ok = ok && Record(bareFresh, total);
        for (int i = 0; ok && i < warm / fresh + (run < warm % fresh ? 1 : 0); ++i) {
            const std::string next = NextPath(server);
            ok = Record(bareWarm, chromium.Load(server.Url(next), EventFor(next)));
        }
        chromium.Stop();
    }
    return ok;
}

void ReportAgainstBare(const char* what, const Series& host, const Series& bare)
{
    const double bareMedian = Median(bare);
    if (host.ms.empty() || bare.ms.empty() || bareMedian <= 0)
        return;
    std::printf("%-14s host/bare Chromium %.2fx (medians %.1f / %.1f ms)\n", what, Median(host) / bareMedian,
                Median(host), bareMedian);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(3, std::atoi(argv[i + 1]));
    const int freshRuns = std::max(3, runs / 3);
    // Without what it needs the benchmark is skipped, not failed, so that the
    // others still run.
    if (std::getenv("DISPLAY") == nullptr) {
        std::printf("hostevent_bench skipped: it needs an X display\n");
        return 0;
    }
    if (enginetest::ChromiumPath().empty()) {
        std::printf("hostevent_bench skipped: it needs Chromium (the chromium package, or LHOST_CHROMIUM)\n");
        return 0;
    }
    enginetest::HttpServer server;
    Series warm{"warm window", {}};
    Series freshWindow{"fresh window", {}};
    Series freshHelper{"fresh helper", {}};
    bool ok = true;
    for (int helper = 0; helper < freshRuns && ok; ++helper) {
        HostController controller;
        if (!controller.IsReady() || !controller.StartHost()) {
            std::fprintf(stderr, "the browser host did not start: %s\n", controller.LastError().c_str());
            return 1;
        }
        ok = OpenWindow(controller, u"first") && Record(freshHelper, TimeLoad(controller, server, u"first"));
        const std::u16string second = u"second";
        ok = ok && OpenWindow(controller, second) && Record(freshWindow, TimeLoad(controller, server, second));
        // The warm runs are spread over the helpers.
        for (int i = 0; ok && i < runs / freshRuns + (helper < runs % freshRuns ? 1 : 0); ++i)
            ok = Record(warm, TimeLoad(controller, server, u"first"));
        // The controller's end lets the helper's watchdog end it.
    }
    Series bareWarm{"bare warm", {}};
    Series bareFresh{"bare fresh", {}};
    ok = ok && RunBareChromium(server, freshRuns, runs, bareFresh, bareWarm);
    Report(warm);
    Report(freshWindow);
    Report(freshHelper);
    Report(bareWarm);
    Report(bareFresh);
    ReportAgainstBare("warm window", warm, bareWarm);
    ReportAgainstBare("fresh helper", freshHelper, bareFresh);
    ok = ok && MeasureVisibleBesideHeadless(server, runs);
    return ok ? 0 : 1;
}
