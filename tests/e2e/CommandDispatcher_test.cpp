// Host windows inside the controller's windows: opening and loading by object
// id, following the parent's size, closing, and the watchdog's end of a
// helper whose engine runs.
#include "tests/e2e/host_test_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace e2e {
namespace {

constexpr const char* kLoadedPage = R"(<!DOCTYPE html>
<html><body><p>loaded</p>
<script>onload = function () { alert('{"command":1}'); };</script>
</body></html>)";

class HostWindowTest : public HostPageTest {
protected:
    void SetUp() override
    {
        HostPageTest::SetUp();
        server().Page("/loaded.html", "text/html", kLoadedPage);
    }

    // Loads the page that alerts {"command":1} in the object's host window and
    // waits for that event.
    bool Load(const std::u16string& objectId)
    {
        controller().LoadUrl(objectId, server().Url("/loaded.html"));
        return controller().WaitForEvent(objectId, u"{\"command\":1}");
    }
    // A host window for the object id (as text) showing the page; 0 when it
    // could not be made or the page gave no event.
    HWND OpenLoaded(const std::u16string& objectId, int width = 640, int height = 480)
    {
        const HWND window = OpenHostWindow(u"\"" + objectId + u"\"", width, height);
        return window != 0 && Load(objectId) ? window : 0;
    }
};

// Makes the page report its size as {"command":1,"width":W,"height":H}.
constexpr const char16_t* kSizeScript = u"alert(JSON.stringify({command: 1, width: innerWidth, height: innerHeight}))";

std::u16string SizeEvent(int width, int height)
{
    return u"{\"command\":1,\"width\":" + Decimal(width) + u",\"height\":" + Decimal(height) + u"}";
}

bool HasClientSize(HWND window, int width, int height)
{
    RECT r{};
    return GetClientRect(window, &r) && r.right - r.left == width && r.bottom - r.top == height;
}

// The object id 7 sent as a number and then as text names one host window;
// the page's event comes back with the id as text, byte for byte.
TEST_F(HostWindowTest, NumberIdOpensAndTextIdLoads)
{
    const HWND window = OpenHostWindow(u"7", 640, 480);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(HasClientSize(window, 640, 480));

    HostMessage event;
    controller().LoadUrl(u"7", server().Url("/loaded.html"));
    ASSERT_TRUE(controller().WaitForEvent(u"7", u"{\"command\":1}", 30000, &event));
    EXPECT_EQ(event.process, host());
    EXPECT_EQ(event.text, u"{\"command\":206,\"objectid\":\"7\",\"data\":\"{\\\"command\\\":1}\"}");
    EXPECT_EQ(ChildWindows(parent()), std::vector<HWND>{window});
}

// Resizing the controller's window resizes the host window, the browser's
// window inside it and the page.
TEST_F(HostWindowTest, HostWindowAndPageFollowTheParentsSize)
{
    const HWND window = OpenLoaded(u"size", 640, 480);
    ASSERT_NE(window, 0u);
    controller().ExecuteJS(u"size", kSizeScript);
    ASSERT_TRUE(controller().WaitForEvent(u"size", SizeEvent(640, 480)));

    const Clock::time_point moved = Clock::now();
    ::MoveWindow(parent(), 0, 0, 500, 360, TRUE);
    ASSERT_TRUE(controller().PumpUntil([&] { return HasClientSize(window, 500, 360); }, 2000));
    const double hostSeconds = SecondsBetween(moved, Clock::now());
    const std::vector<HWND> views = ChildWindows(window);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(controller().PumpUntil([&] { return HasClientSize(views[0], 500, 360); }, 2000));

    // The page learns its size from the browser's window; ask until it tells
    // the new one.
    Clock::time_point asked;
    const bool pageFollowed = controller().PumpUntil(
        [&] {
            if (SecondsBetween(asked, Clock::now()) > 0.25) {
                controller().ExecuteJS(u"size", kSizeScript);
                asked = Clock::now();
            }
            const std::vector<std::u16string> events = controller().Events(u"size");
            return std::find(events.begin(), events.end(), SizeEvent(500, 360)) != events.end();
        },
        10000);
    EXPECT_TRUE(pageFollowed);
    RecordProperty("host_window_follow_ms", static_cast<int>(hostSeconds * 1000));
    RecordProperty("page_follow_ms", static_cast<int>(SecondsBetween(moved, Clock::now()) * 1000));
}

// Closing removes the host window; the id is free again afterwards, and
// commands for it reach nothing until it is opened anew.
TEST_F(HostWindowTest, CloseRemovesTheHostWindow)
{
    const HWND window = OpenLoaded(u"c");
    ASSERT_NE(window, 0u);

    controller().Close(u"c");
    EXPECT_TRUE(controller().PumpUntil([&] { return ChildWindows(parent()).empty(); }, 5000));
    EXPECT_FALSE(IsWindow(window));

    controller().ExecuteJS(u"c", u"alert('{\"command\":2}')");
    controller().PumpFor(500);
    EXPECT_EQ(controller().Events(u"c").size(), 1u);

    EXPECT_NE(OpenLoaded(u"c"), 0u);
    EXPECT_EQ(controller().Events(u"c").size(), 2u);
    EXPECT_FALSE(controller().Process(host())->exited);
}

// Several host windows each keep their own id, and the watchdog's end
// deletes them in ascending order of their ids, whatever order they were
// opened in.
TEST_F(HostWindowTest, HostWindowsKeepTheirIdsAndEndInIdOrder)
{
    const std::vector<std::u16string> ids = {u"b", u"a", u"c"};
    std::map<std::u16string, HWND> windows;
    std::vector<HWND> parents;
    for (const std::u16string& id : ids) {
        windows[id] = OpenLoaded(id, 320, 240);
        ASSERT_NE(windows[id], 0u);
        parents.push_back(parent());
    }
    controller().ExecuteJS(u"a", u"alert('{\"command\":2}')");
    ASSERT_TRUE(controller().WaitForEvent(u"a", u"{\"command\":2}"));
    controller().PumpFor(300);
    EXPECT_EQ(controller().Events(u"a").size(), 2u);
    EXPECT_EQ(controller().Events(u"b").size(), 1u);
    EXPECT_EQ(controller().Events(u"c").size(), 1u);

    DestroyWatch watch(parents);
    controller().StopHeartbeat();
    ASSERT_TRUE(controller().PumpUntil([&] { return watch.Poll().size() >= ids.size(); }, 10000));
    EXPECT_EQ(watch.Poll(), (std::vector<HWND>{windows[u"a"], windows[u"b"], windows[u"c"]}));
    ASSERT_TRUE(controller().WaitForExit(host(), 15000));
    EXPECT_TRUE(EndedCleanly(controller().Process(host())));
}

// With its engine running, a helper whose heartbeat stops deletes its host
// windows within the watchdog's bounds and ends with no Chromium process and
// no profile folder left behind.
TEST_F(HostWindowTest, WatchdogEndsTheEngineWithTheHelper)
{
    const HWND window = OpenLoaded(u"w");
    ASSERT_NE(window, 0u);

    const ProcessInfo chromium = ChromiumOf(host());
    ASSERT_GT(chromium.pid, 0) << "the helper runs no Chromium of its own";
    const std::string profile = enginetest::ProfileOf(chromium.pid);
    ASSERT_FALSE(profile.empty());
    std::vector<ProcessInfo> started = DescendantsOf(host());

    controller().StopHeartbeat();
    const Clock::time_point last = controller().LastHeartbeat();
    ASSERT_TRUE(controller().PumpUntil([&] { return !IsWindow(window); }, 10000));
    const double seconds = SecondsBetween(last, Clock::now());
    RecordProperty("window_gone_after_last_heartbeat_ms", static_cast<int>(seconds * 1000));
    EXPECT_GT(seconds, kWatchdogMinSeconds);
    EXPECT_LT(seconds, kWatchdogMaxSeconds + kObservationSlackSeconds);

    ASSERT_TRUE(controller().WaitForExit(host(), 15000));
    RecordProperty("exit_after_last_heartbeat_ms",
                   static_cast<int>(SecondsBetween(last, controller().Process(host())->exitedAt) * 1000));
    EXPECT_TRUE(EndedCleanly(controller().Process(host())));
    for (const ProcessInfo& process : started)
        EXPECT_FALSE(IsAlive(process)) << process.pid << " " << process.commandLine;
    for (const ProcessInfo& process : LiveProcesses(chromium.pid, profile))
        ADD_FAILURE() << "left behind: " << process.pid << " " << process.commandLine;
    struct stat status;
    EXPECT_NE(stat(profile.c_str(), &status), 0) << profile << " is still there";
}

}  // namespace
}  // namespace e2e
