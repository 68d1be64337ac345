// Time from comCefOpenURL to the page's first event, with the real browser
// host and headless Chromium: a page whose onload alerts {"command":1,...}.
//
//   warm window   the host window already shows a page; a new address loads
//   fresh window  a new host window in a helper whose engine already runs
//   fresh helper  a new helper: its first address starts the engine
//
// Each figure is the median of several runs. Needs an X display and
// Chromium. Options: --runs N (warm runs; the fresh ones take a third).
#include "tests/e2e/host_controller.h"
#include "tests/e2e/host_observation.h"
#include "tests/engine/engine_test_support.h"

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

void Report(const Series& series)
{
    if (series.ms.empty()) {
        std::printf("%-14s no runs\n", series.name);
        return;
    }
    std::vector<double> sorted = series.ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("%-14s median %8.1f ms   min %8.1f   max %8.1f   runs %zu\n", series.name, median, sorted.front(),
                sorted.back(), n);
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
    Report(warm);
    Report(freshWindow);
    Report(freshHelper);
    return ok ? 0 : 1;
}
