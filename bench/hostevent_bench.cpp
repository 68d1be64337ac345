// Time to a page's first event with the real browser host, side by side
// with bare Chromium: a page whose onload alerts {"command":1,...}.
//
//   from start    a new helper, timed from its own start to its first
//                 page's event (its first address starts the engine)
//   fresh helper  the same load, timed from comCefOpenURL
//   fresh window  a new host window in a helper whose engine already runs
//   warm window   the first window already shows a page; a new address loads
//
// The peer: bare Chromium started with the host's switches and profile
// rules and driven by the benchmark itself over the same pipe protocol
// (Target.createTarget, Page.navigate to the same page, the page's first
// Page.javascriptDialogOpening), headless for the host's headless pages
// (LHOST_ENGINE_HEADLESS=1) and headful for its visible ones. Both sides are
// warmed alike (a first page, a second page target, then the warm loads in
// the first, which has the focus: the host gives its browser the focus with
// each address, the bare side gives it once), both wait on their events
// (the controller on its messages, the bare side on the pipe), and their
// rounds are interleaved, the side that goes first turning. Each round gives
// one ratio a figure; the report has the median ratio and its range. A
// second bare peer pauses each of its pages' requests to add the
// Accept-Language header, as the host's request handler does: against it,
// the host's figures leave out what Chromium spends on the pauses.
//
// Then the time from a script's DOM change to its pixels in the controller's
// window, beside the same on bare headful Chromium's own window, read back
// with XGetImage. Needs an X display and Chromium.
// Options: --runs N (rounds, 5 by default; each has 9 warm loads a side).
#include "app/SimpleHandler.h"
#include "tests/e2e/host_controller.h"
#include "tests/e2e/host_observation.h"
#include "tests/engine/engine_test_support.h"
#include "engine/chromium/ChromiumProcess.h"
#include "lib/core/json/LJSON.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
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
// How often both sides look at the window's pixels while they wait for a
// colour. Both poll alike: the controller's own waits end on a thread
// timer, whose shortest period (10 ms) would leave the host's figures a
// multiple of it.
constexpr int kPixelPollMs = 5;

struct Series {
    const char* name;
    std::vector<double> ms;
};

double MsSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// A fresh page path each load, so that every event names its own load.
std::string NextPath(enginetest::HttpServer& server)
{
    static int count = 0;
    const std::string path = "/bench/" + std::to_string(++count) + ".html";
    server.Page(path, "text/html", kPage);
    return path;
}

std::u16string EventFor(const std::string& path) { return u"{\"command\":1,\"path\":\"" + e2e::Wide(path) + u"\"}"; }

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
    std::printf("%-36s median %8.1f ms   min %8.1f   max %8.1f   runs %zu\n",
                series.name,
                median,
                sorted.front(),
                sorted.back(),
                n);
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

// Looks at the window's middle every kPixelPollMs until it shows colour,
// calling between() before each look; the milliseconds since sent, or -1.
double WaitForColour(Display* display, Window window, int width, int height, unsigned long colour,
                     Clock::time_point sent, const std::function<void()>& between)
{
    while (Clock::now() < sent + std::chrono::milliseconds(kEventTimeoutMs)) {
        between();
        if (CentrePixel(display, window, width, height) == colour)
            return MsSince(sent);
        usleep(kPixelPollMs * 1000);
    }
    return -1;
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
        // The controller's messages and heartbeat go on meanwhile.
        const double ms = WaitForColour(display, parent, kWidth, kHeight, colour, sent, [&] { controller.Pump(); });
        ok = ms >= 0;
        if (ok)
            series.ms.push_back(ms);
    }
    XCloseDisplay(display);
    return ok;
}

// ---- Bare Chromium -------------------------------------------------------------

// Chromium on its pipe, spoken to directly.
class BareChromium {
public:
    // Starts Chromium as the engine does, headful or headless, and opens one
    // page; false with a note on standard error when that fails. With
    // pauseRequests every page's requests wait for this side to add the
    // host's Accept-Language header, as the host's request handler has them
    // wait.
    bool Start(bool visible, bool pauseRequests = false)
    {
        m_pauseRequests = pauseRequests;
        m_visible = visible;
        cef::ChromiumLaunchOptions options;
        options.locale = "zh-CN";
        options.visible = visible;
        std::string error;
        if (!m_process.Launch(options, &error)) {
            std::fprintf(stderr, "bare Chromium did not start: %s\n", error.c_str());
            return false;
        }
        m_first = OpenPage();
        return !m_first.empty();
    }

    // A new page target, attached with its page events on; its session or "".
    std::string OpenPage()
    {
        LJSON reply;
        if (!Call("", "Target.createTarget", R"({"url":"about:blank"})", &reply))
            return std::string();
        const std::string target = reply.Find("result")->Find("targetId")->AsString().ToUTF8();
        if (!Call("", "Target.attachToTarget", "{\"targetId\":\"" + target + "\",\"flatten\":true}", &reply))
            return std::string();
        const std::string session = reply.Find("result")->Find("sessionId")->AsString().ToUTF8();
        if (session.empty() || !Call(session, "Page.enable", "{}", &reply))
            return std::string();
        m_targets[session] = target;
        if (m_pauseRequests &&
            !Call(session, "Fetch.enable", R"({"patterns":[{"urlPattern":"*","requestStage":"Request"}]})", &reply))
            return std::string();
        return session;
    }
    const std::string& FirstPage() const { return m_first; }

    // Gives the page the focus, as the host gives its browser the focus on
    // each load: headless by focus emulation, headful as the tab shown.
    bool Focus(const std::string& session)
    {
        LJSON reply;
        if (!m_visible)
            return Call(session, "Emulation.setFocusEmulationEnabled", R"({"enabled":true})", &reply);
        return Call("", "Target.activateTarget", "{\"targetId\":\"" + m_targets[session] + "\"}", &reply);
    }

    // Navigates the page and waits for the dialog of its alert, which it
    // then accepts. The milliseconds from the navigation, or -1.
    double Load(const std::string& session, const std::u16string& url, const std::u16string& expected)
    {
        const Clock::time_point sent = Clock::now();
        Send(session, "Page.navigate", "{\"url\":\"" + LStringW(url).ToUTF8() + "\"}");
        const Clock::time_point deadline = sent + std::chrono::milliseconds(kEventTimeoutMs);
        for (;;) {
            LJSON message;
            if (!Next(deadline, &message))
                return -1;
            if (std::u16string(message.Find("method")->AsString()) == u"Page.javascriptDialogOpening" &&
                std::u16string(message.Find("params")->Find("message")->AsString()) == expected) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                Send(session, "Page.handleJavaScriptDialog", R"({"accept":true})");
                return ms;
            }
        }
    }

    void Stop() { m_process.Shutdown(R"({"id":999999,"method":"Browser.close"})"); }

    // Runs a script in the page without waiting for its answer.
    void Evaluate(const std::string& session, const std::string& expression)
    {
        Send(session, "Runtime.evaluate", "{\"expression\":\"" + expression + "\"}");
    }
    pid_t Pid() const { return m_process.Pid(); }

private:
    // Lets a paused request go on with the request's headers and the
    // host's Accept-Language.
    void ContinueWithLanguage(LJSON& paused)
    {
        LJSON* params = paused.Find("params");
        LJSON continued;
        continued.Item("requestId")->SetString(params->Find("requestId")->AsString());
        LJSON* headers = continued.Item("headers");
        headers->SetArray();
        LJSON* requestHeaders = params->Find("request")->Find("headers");
        for (LJSON* header = requestHeaders->FirstChild(); !header->IsInvalid(); header = header->Next()) {
            LJSON* entry = headers->AddArrayItem();
            entry->Item("name")->SetString(header->GetName());
            entry->Item("value")->SetString(header->AsString());
        }
        LJSON* language = headers->AddArrayItem();
        language->Item("name")->SetString("Accept-Language");
        language->Item("value")->SetString(SimpleHandler::kAcceptLanguage);
        LJSON* session = paused.Find("sessionId");
        Send(session->IsInvalid() ? std::string() : session->AsString().ToUTF8(),
             "Fetch.continueRequest",
             continued.ToStringA());
    }

    void Send(const std::string& session, const char* method, const std::string& params)
    {
        std::string message =
            "{\"id\":" + std::to_string(++m_id) + ",\"method\":\"" + method + "\",\"params\":" + params;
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
    // A paused request is let go on at once and not returned.
    bool Next(Clock::time_point deadline, LJSON* message)
    {
        for (;;) {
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
            if (!parsed || std::u16string(message->Find("method")->AsString()) != u"Fetch.requestPaused")
                return parsed;
            ContinueWithLanguage(*message);
        }
    }

    cef::ChromiumProcess m_process;
    std::string m_first;
    bool m_pauseRequests = false;
    bool m_visible = false;
    std::map<std::string, std::string> m_targets;  // by session
    std::vector<std::string> m_queue;
    int m_id = 0;
};

// One round's figures of one side, each in ms.
struct Round {
    double fromStart = -1;
    double freshLoad = -1;
    double freshWindow = -1;
    std::vector<double> warm;
};

constexpr int kWarmLoads = 9;

// A fresh helper of the mode: its first window's first load, a second
// window's, then the warm loads in the first window.
bool HostRound(bool visible, enginetest::HttpServer& server, Round& round)
{
    if (visible)
        unsetenv("LHOST_ENGINE_HEADLESS");
    else
        setenv("LHOST_ENGINE_HEADLESS", "1", 1);
    HostController controller;
    const Clock::time_point started = Clock::now();
    if (!controller.IsReady() || !controller.StartHost()) {
        std::fprintf(stderr, "the browser host did not start: %s\n", controller.LastError().c_str());
        return false;
    }
    bool ok = OpenWindow(controller, u"first");
    if (ok) {
        round.freshLoad = TimeLoad(controller, server, u"first");
        round.fromStart = round.freshLoad < 0 ? -1 : MsSince(started);
        ok = round.freshLoad >= 0;
    }
    const Clock::time_point opened = Clock::now();
    if (ok && OpenWindow(controller, u"second")) {
        const double load = TimeLoad(controller, server, u"second");
        round.freshWindow = load < 0 ? -1 : MsSince(opened);
        ok = load >= 0;
    }
    for (int i = 0; ok && i < kWarmLoads; ++i) {
        round.warm.push_back(TimeLoad(controller, server, u"first"));
        ok = round.warm.back() >= 0;
    }
    unsetenv("LHOST_ENGINE_HEADLESS");
    // The controller's end lets the helper's watchdog end it.
    return ok;
}

// The same shape on a fresh bare Chromium, its requests paused or not.
bool BareRound(bool visible, bool pauseRequests, enginetest::HttpServer& server, Round& round)
{
    const Clock::time_point started = Clock::now();
    BareChromium chromium;
    bool ok = chromium.Start(visible, pauseRequests);
    std::string path = NextPath(server);
    if (ok) {
        round.freshLoad = chromium.Load(chromium.FirstPage(), server.Url(path), EventFor(path));
        round.fromStart = round.freshLoad < 0 ? -1 : MsSince(started);
        ok = round.freshLoad >= 0;
    }
    if (ok) {
        const Clock::time_point opened = Clock::now();
        const std::string second = chromium.OpenPage();
        path = NextPath(server);
        const double load = second.empty() ? -1 : chromium.Load(second, server.Url(path), EventFor(path));
        round.freshWindow = load < 0 ? -1 : MsSince(opened);
        ok = load >= 0;
    }
    // The first page is behind the second one now; the host's first window
    // gets the focus back with its next address.
    ok = ok && chromium.Focus(chromium.FirstPage());
    for (int i = 0; ok && i < kWarmLoads; ++i) {
        path = NextPath(server);
        round.warm.push_back(chromium.Load(chromium.FirstPage(), server.Url(path), EventFor(path)));
        ok = round.warm.back() >= 0;
    }
    chromium.Stop();
    if (!ok)
        std::fprintf(stderr, "bare Chromium: no page event within %d ms\n", kEventTimeoutMs);
    return ok;
}

double MedianOf(std::vector<double> values) { return Median(Series{"", std::move(values)}); }

// "name  median ratio [min-max]  (medians host / bare ms)" over the rounds.
void ReportPairs(const char* what, const std::vector<double>& host, const std::vector<double>& bare)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < host.size() && i < bare.size(); ++i)
        if (host[i] > 0 && bare[i] > 0)
            ratios.push_back(host[i] / bare[i]);
    if (ratios.empty())
        return;
    std::printf("%-30s host/bare %.2fx [%.2f-%.2f]   medians %8.1f / %8.1f ms   rounds %zu\n",
                what,
                MedianOf(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()),
                MedianOf(host),
                MedianOf(bare),
                ratios.size());
}

// The viewable top-level window of process pid whose title starts with
// title; 0 when there is none.
Window FindTitledWindow(Display* display, pid_t pid, const std::string& title)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool ours =
            XGetWindowProperty(
                display, children[i], pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
                Success &&
            data != nullptr && format == 32 && items == 1 && *reinterpret_cast<long*>(data) == pid;
        if (data != nullptr)
            XFree(data);
        // Chromium keeps its title in _NET_WM_NAME (UTF-8).
        data = nullptr;
        if (ours &&
            XGetWindowProperty(display,
                               children[i],
                               nameAtom,
                               0,
                               256,
                               False,
                               AnyPropertyType,
                               &type,
                               &format,
                               &items,
                               &after,
                               &data) == Success &&
            data != nullptr && format == 8) {
            if (std::string(reinterpret_cast<const char*>(data), items).rfind(title, 0) == 0)
                found = children[i];
        }
        if (data != nullptr)
            XFree(data);
    }
    XFree(children);
    return found;
}

// The peer of MeasurePixels: headful bare Chromium's own window, from the
// script sent on its pipe to the colour at the window's middle.
bool MeasureBarePixels(enginetest::HttpServer& server, int count, Series& series)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    BareChromium chromium;
    bool ok = chromium.Start(true);
    if (ok) {
        server.Page("/bench/colour.html", "text/html", kColourPage);
        ok =
            chromium.Load(chromium.FirstPage(), server.Url("/bench/colour.html"), u"{\"command\":1,\"colour\":1}") >= 0;
        chromium.Evaluate(chromium.FirstPage(), "document.title = 'lhost-bare-pixels'");
    }
    Window window = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kEventTimeoutMs);
    while (ok && window == 0 && Clock::now() < deadline) {
        window = FindTitledWindow(display, chromium.Pid(), "lhost-bare-pixels");
        if (window == 0)
            usleep(20000);
    }
    XWindowAttributes attributes{};
    ok = ok && window != 0 && XGetWindowAttributes(display, window, &attributes) != 0;
    if (!ok)
        std::fprintf(stderr, "bare Chromium's window was not found\n");
    const unsigned long colours[2] = {0xff0000, 0x00ff00};
    for (int i = 0; ok && i < count; ++i) {
        const unsigned long colour = colours[i % 2];
        const std::string css = colour == 0xff0000 ? "rgb(255, 0, 0)" : "rgb(0, 255, 0)";
        XRaiseWindow(display, window);
        const Clock::time_point sent = Clock::now();
        chromium.Evaluate(chromium.FirstPage(), "document.body.style.background = '" + css + "'");
        const double ms = WaitForColour(display, window, attributes.width, attributes.height, colour, sent, [] {});
        ok = ms >= 0;
        if (ok)
            series.ms.push_back(ms);
        else
            std::fprintf(stderr,
                         "bare Chromium's window never showed %06lx (it shows %06lx)\n",
                         colour,
                         CentrePixel(display, window, attributes.width, attributes.height));
    }
    chromium.Stop();
    XCloseDisplay(display);
    return ok;
}

// The four figures of the host against those of one bare side.
void ReportRounds(const std::vector<Round>& host, const std::vector<Round>& bare)
{
    auto column = [](const std::vector<Round>& all, auto pick) {
        std::vector<double> values;
        for (const Round& round : all)
            values.push_back(pick(round));
        return values;
    };
    ReportPairs("  from the helper's start",
                column(host, [](const Round& r) { return r.fromStart; }),
                column(bare, [](const Round& r) { return r.fromStart; }));
    ReportPairs("  fresh helper (comCefOpenURL)",
                column(host, [](const Round& r) { return r.freshLoad; }),
                column(bare, [](const Round& r) { return r.fromStart; }));
    ReportPairs("  fresh window",
                column(host, [](const Round& r) { return r.freshWindow; }),
                column(bare, [](const Round& r) { return r.freshWindow; }));
    ReportPairs("  warm window",
                column(host, [](const Round& r) { return MedianOf(r.warm); }),
                column(bare, [](const Round& r) { return MedianOf(r.warm); }));
}

// Interleaved rounds of the host, bare Chromium, and bare Chromium pausing
// every request as the host's request handler does (the part of the host's
// time that Chromium spends on the pauses), in one mode; the side that goes
// first turns with each round.
bool MeasureMode(bool visible, enginetest::HttpServer& server, int rounds)
{
    std::vector<Round> host(static_cast<size_t>(rounds));
    std::vector<Round> bare(static_cast<size_t>(rounds));
    std::vector<Round> paused(static_cast<size_t>(rounds));
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
        const size_t r = static_cast<size_t>(i);
        const std::function<bool()> sides[3] = {[&] { return HostRound(visible, server, host[r]); },
                                                [&] { return BareRound(visible, false, server, bare[r]); },
                                                [&] { return BareRound(visible, true, server, paused[r]); }};
        for (int side = 0; side < 3 && ok; ++side)
            ok = sides[(i + side) % 3]();
    }
    std::printf("%s, %d rounds:\n", visible ? "visible / bare headful" : "headless / bare headless", rounds);
    ReportRounds(host, bare);
    std::printf("%s, %d rounds:\n",
                visible ? "visible / bare headful pausing its requests"
                        : "headless / bare headless pausing its requests",
                rounds);
    ReportRounds(host, paused);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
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
    bool ok = MeasureMode(false, server, rounds) && MeasureMode(true, server, rounds);
    Series pixels{"DOM change to pixels (visible host)", {}};
    Series barePixels{"DOM change to pixels (bare headful)", {}};
    ok = ok && MeasurePixels(server, 20, pixels) && MeasureBarePixels(server, 20, barePixels);
    Report(pixels);
    Report(barePixels);
    return ok ? 0 : 1;
}
