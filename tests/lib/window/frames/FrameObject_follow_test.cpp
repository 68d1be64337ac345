// Frame windows inside windows of other clients: creation, parent following,
// device context, timers, the class name, destruction from outside and the
// window procedure's error entries.
#include "frameobject_test_support.h"
#include "tests/support/exact_text.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/paths/Utils.h"
#include "lib/window/frames/FrameObject.h"
#include "platform/win32/x11/WinGdi.h"

#include <sys/prctl.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

using testsupport::Exact;

using frametest::Peer;
using frametest::PumpFor;
using frametest::PumpWaiting;
using frametest::PumpUntil;
using frametest::RawClient;
using frametest::RecordingFrame;

// ---- Helper process -------------------------------------------------------------

// "parent x y w h": a mapped window of that process; prints its id.
// "frame": a frame window inside a window of that process; prints the frame's id.
int RunPeer(const std::string& command)
{
    std::istringstream words(command);
    std::string mode;
    words >> mode;
    RawClient client;
    if (client.display() == nullptr)
        return 2;
    if (mode == "parent") {
        int x = 0, y = 0, w = 0, h = 0;
        words >> x >> y >> w >> h;
        frametest::PeerSay(std::to_string(client.CreateWindow(x, y, w, h)));
        frametest::PeerWaitForEnd();
        return 0;
    }
    if (mode == "frame") {
        LFrameObject frame(client.CreateWindow(0, 0, 50, 40), true);
        if (!frame.Create())
            return 3;
        frametest::PeerSay(std::to_string(frame.GetHandle()));
        frametest::PeerWaitForEnd();
        return 0;
    }
    return 1;
}

// Runs before the tests when this process is a helper.
const bool g_isPeer = [] {
    const char* command = std::getenv(frametest::kPeerVariable);
    if (command == nullptr)
        return false;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(RunPeer(command));
}();

HWND ReadHandle(Peer& peer)
{
    const std::string line = peer.ReadLine();
    return line.empty() ? 0 : static_cast<HWND>(std::stoul(line));
}

bool SameRect(const RECT& r, int l, int t, int rr, int b)
{
    return r.left == l && r.top == t && r.right == rr && r.bottom == b;
}

class FrameObjectTest : public ::testing::Test {
protected:
    void SetUp() override { FRAMETEST_REQUIRE_DISPLAY(); }
    void TearDown() override { frametest::PumpWaiting(); }
};

// ---- Following the parent -----------------------------------------------------------

TEST_F(FrameObjectTest, FollowsParentOfAnotherProcess)
{
    Peer peer("parent 100 100 300 200");
    const HWND parent = ReadHandle(peer);
    ASSERT_NE(parent, 0u);
    RawClient mover;

    RecordingFrame frame(parent, true);
    EXPECT_TRUE(SameRect(frame.GetClientRect(), 0, 0, 300, 200));
    EXPECT_TRUE(SameRect(frame.GetScreenRect(), 100, 100, 400, 300));
    ASSERT_TRUE(frame.Create());
    // WM_CREATE and WM_SIZE reach the object while its window is made.
    ASSERT_EQ(frame.calls.size(), 2u);
    EXPECT_EQ(frame.calls[0].what, "Create");
    EXPECT_EQ(frame.calls[1].what, "Size");
    EXPECT_EQ(frame.FindInFrameMap(), &frame);
    RECT own{};
    ASSERT_TRUE(GetClientRect(frame.GetHandle(), &own));
    EXPECT_TRUE(SameRect(own, 0, 0, 300, 200));

    // A resize: exactly one OnSize, and the window takes the new size.
    frame.calls.clear();
    const auto start = frametest::Clock::now();
    mover.MoveResize(parent, 100, 100, 360, 240);
    ASSERT_TRUE(PumpUntil([&] { return frame.Count("Size") == 1; }));
    const auto followMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(frametest::Clock::now() - start).count();
    RecordProperty("follow_ms", static_cast<int>(followMs));
    PumpFor(100);
    EXPECT_EQ(frame.Count("Size"), 1u);
    EXPECT_TRUE(SameRect(frame.GetClientRect(), 0, 0, 360, 240));
    EXPECT_TRUE(SameRect(frame.GetScreenRect(), 100, 100, 460, 340));
    ASSERT_TRUE(GetClientRect(frame.GetHandle(), &own));
    EXPECT_TRUE(SameRect(own, 0, 0, 360, 240));

    // A move without a resize: one OnSize, only the screen rectangle changes.
    frame.calls.clear();
    mover.MoveResize(parent, 130, 90, 360, 240);
    ASSERT_TRUE(PumpUntil([&] { return frame.Count("Size") == 1; }));
    PumpFor(100);
    EXPECT_EQ(frame.Count("Size"), 1u);
    EXPECT_TRUE(SameRect(frame.GetClientRect(), 0, 0, 360, 240));
    EXPECT_TRUE(SameRect(frame.GetScreenRect(), 130, 90, 490, 330));

    // The cached conversions use the offset of the two rectangles.
    EXPECT_EQ(frame.ClientToScreen(LPoint(5, 6)), LPoint(135, 96));
    EXPECT_EQ(frame.ScreenToClient(LPoint(135, 96)), LPoint(5, 6));
    EXPECT_TRUE(SameRect(frame.ClientToScreen(LRect(1, 2, 3, 4)), 131, 92, 133, 94));
    EXPECT_TRUE(SameRect(frame.ScreenToClient(LRect(131, 92, 133, 94)), 1, 2, 3, 4));
}

TEST_F(FrameObjectTest, WithoutFollowingIsEmptyAndStill)
{
    RawClient client;
    const HWND parent = client.CreateWindow(10, 10, 200, 100);
    RecordingFrame frame(parent, false);
    ASSERT_TRUE(frame.Create());
    ASSERT_NE(frame.GetHandle(), 0u);
    EXPECT_EQ(frame.GetParentHandle(), parent);
    EXPECT_TRUE(SameRect(frame.GetClientRect(), 0, 0, 0, 0));
    RECT own{1, 1, 1, 1};
    ASSERT_TRUE(GetClientRect(frame.GetHandle(), &own));
    EXPECT_TRUE(SameRect(own, 0, 0, 0, 0));
    EXPECT_EQ(frame.GetDC(), nullptr);
    EXPECT_EQ(frame.GetDpi().cx, 0);
    EXPECT_EQ(frame.GetDpi().cy, 0);

    // The parent timer id is refused: nothing starts following.
    frame.SetTimer(LFrameObject::kFollowTimerId, 10);
    frame.calls.clear();
    client.MoveResize(parent, 40, 40, 250, 150);
    PumpFor(150);
    EXPECT_EQ(frame.Count("Size"), 0u);
    EXPECT_EQ(frame.Count("Timer"), 0u);
    EXPECT_TRUE(SameRect(frame.GetClientRect(), 0, 0, 0, 0));
}

TEST_F(FrameObjectTest, FollowingWindowKeepsItsDeviceContext)
{
    RawClient client;
    RecordingFrame frame(client.CreateWindow(0, 0, 64, 48), true);
    EXPECT_EQ(frame.GetDC(), nullptr);  // no window yet
    EXPECT_EQ(frame.GetDpi().cx, 0);
    ASSERT_TRUE(frame.Create());
    HDC dc = frame.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(frame.GetDC(), dc);
    const LSize dpi = frame.GetDpi();
    EXPECT_GT(dpi.cx, 0);
    EXPECT_EQ(dpi.cx, GetDeviceCaps(dc, LOGPIXELSX));
    EXPECT_EQ(dpi.cy, GetDeviceCaps(dc, LOGPIXELSY));
}

TEST_F(FrameObjectTest, CreateNeedsAParentAndRunsOnce)
{
    RecordingFrame orphan;
    EXPECT_FALSE(orphan.Create());
    EXPECT_EQ(orphan.GetHandle(), 0u);
    EXPECT_EQ(orphan.GetParentHandle(), 0u);
    EXPECT_TRUE(orphan.calls.empty());
    orphan.SetTimer(3, 10);  // no window: nothing
    orphan.KillTimer(3);
    orphan.SetFocus();
    EXPECT_FALSE(orphan.IsFocused());

    // A parent that no longer exists: logged, no window, no handler call.
    RawClient client;
    const HWND dead = client.CreateWindow(0, 0, 20, 20, false);
    client.Destroy(dead);  // the id stays unused while client lives
    RecordingFrame lost(dead, false);
    EXPECT_FALSE(lost.Create());
    EXPECT_EQ(lost.GetHandle(), 0u);
    EXPECT_TRUE(lost.calls.empty());
    const LLogRecord record = frametest::LastLogRecord();
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.source, u"LFrameObject::Create");
    EXPECT_EQ(record.text, Exact(SysErrorMessage(ERROR_INVALID_WINDOW_HANDLE)));

    RecordingFrame frame(client.CreateWindow(0, 0, 20, 20), true);
    ASSERT_TRUE(frame.Create());
    const HWND first = frame.GetHandle();
    EXPECT_TRUE(frame.Create());
    EXPECT_EQ(frame.GetHandle(), first);
    EXPECT_EQ(frame.Count("Create"), 1u);
}

TEST_F(FrameObjectTest, CreateWithAParentTakesItOnlyWhenThereIsNoneAndAlwaysTheFollowing)
{
    RawClient client;
    const HWND first = client.CreateWindow(0, 0, 120, 80);
    const HWND second = client.CreateWindow(0, 0, 60, 40);

    // No parent yet: the given one is taken, and following starts.
    RecordingFrame adopted;
    ASSERT_TRUE(adopted.Create(first, true));
    EXPECT_EQ(adopted.GetParentHandle(), first);
    EXPECT_EQ(GetParent(adopted.GetHandle()), first);
    ASSERT_TRUE(PumpUntil([&] { return SameRect(adopted.GetClientRect(), 0, 0, 120, 80); }));
    EXPECT_NE(adopted.GetDC(), nullptr);

    // A parent given at construction stays; the following flag is replaced
    // by the one given here, either way.
    RecordingFrame kept(first, true);
    ASSERT_TRUE(kept.Create(second, false));
    EXPECT_EQ(kept.GetParentHandle(), first);
    EXPECT_EQ(GetParent(kept.GetHandle()), first);
    EXPECT_EQ(kept.GetDC(), nullptr);

    RecordingFrame followed(second, false);
    ASSERT_TRUE(followed.Create(first, true));
    EXPECT_EQ(followed.GetParentHandle(), second);
    ASSERT_TRUE(PumpUntil([&] { return SameRect(followed.GetClientRect(), 0, 0, 60, 40); }));
    EXPECT_NE(followed.GetDC(), nullptr);

    // Without a parent anywhere nothing is made.
    RecordingFrame orphan;
    EXPECT_FALSE(orphan.Create(0, true));
    EXPECT_EQ(orphan.GetHandle(), 0u);
}

TEST_F(FrameObjectTest, PaintGoesToOnPaintWithThePaintContext)
{
    RawClient client;
    RecordingFrame frame(client.CreateWindow(0, 0, 60, 60), true);
    ASSERT_TRUE(frame.Create());
    // Let the first exposure of the new window arrive and be painted, also on
    // a loaded machine, before the counted paint.
    // A loaded server may expose the window more than once (the map, then the
    // parent's own exposure), so wait until a whole pause passes without one.
    PumpUntil([&] { return frame.Count("Paint") >= 1; });
    for (int quiet = 0; quiet < 20; ++quiet) {
        const size_t before = frame.Count("Paint");
        PumpFor(100);
        if (frame.Count("Paint") == before)
            break;
    }
    frame.calls.clear();
    ASSERT_TRUE(InvalidateRect(frame.GetHandle(), nullptr, TRUE));
    ASSERT_TRUE(UpdateWindow(frame.GetHandle()));
    ASSERT_EQ(frame.Count("Paint"), 1u);
    EXPECT_EQ(frame.Only({"Paint"})[0].value, 1u);
    PumpFor(30);
    EXPECT_EQ(frame.Count("Paint"), 1u);  // validated by the paint
}

// ---- Timers ---------------------------------------------------------------------

TEST_F(FrameObjectTest, TimersReachOnTimerUntilKilled)
{
    RawClient client;
    const HWND parent = client.CreateWindow(0, 0, 80, 60);
    RecordingFrame frame(parent, true);
    ASSERT_TRUE(frame.Create());

    frame.SetTimer(7, 10);
    ASSERT_TRUE(PumpUntil([&] { return frame.Count("Timer") >= 2; }));
    for (const frametest::Call& c : frame.Only({"Timer"}))
        EXPECT_EQ(c.value, 7u);
    frame.KillTimer(7);
    PumpWaiting();
    const size_t ticks = frame.Count("Timer");
    PumpFor(100);
    EXPECT_EQ(frame.Count("Timer"), ticks);

    // Asking for the parent timer's id neither records it nor replaces the
    // 10 ms parent timer with a slow one.
    frame.SetTimer(LFrameObject::kFollowTimerId, 5000);
    frame.calls.clear();
    client.MoveResize(parent, 0, 0, 90, 70);
    ASSERT_TRUE(PumpUntil([&] { return frame.Count("Size") == 1; }));
    EXPECT_EQ(frame.Count("Timer"), 0u);
}

// ---- Window class -------------------------------------------------------------------

TEST_F(FrameObjectTest, OneClassNamePerProcess)
{
    RawClient client;
    RecordingFrame a(client.CreateWindow(0, 0, 30, 30), true);
    RecordingFrame b(client.CreateWindow(40, 0, 30, 30), false);
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(b.Create());
    const std::string name = client.ClassName(a.GetHandle());
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(0, 4), "QVFO");
    EXPECT_EQ(name.find_first_not_of("0123456789", 4), std::string::npos) << name;
    EXPECT_EQ(client.ClassName(b.GetHandle()), name);

    Peer peer("frame");
    const HWND other = ReadHandle(peer);
    ASSERT_NE(other, 0u);
    const std::string otherName = client.ClassName(other);
    EXPECT_EQ(otherName.substr(0, 4), "QVFO");
    EXPECT_NE(otherName, name);
}

// ---- Destruction -----------------------------------------------------------------------

TEST_F(FrameObjectTest, DestroyedWithItsParentFromOutside)
{
    RawClient client;
    const HWND parent = client.CreateWindow(0, 0, 100, 80);
    auto frame = std::make_unique<RecordingFrame>(parent, true);
    ASSERT_TRUE(frame->Create());
    const HWND hwnd = frame->GetHandle();
    frame->SetTimer(4, 1000);
    (void)frame->GetDC();

    frame->calls.clear();
    client.Destroy(parent);
    ASSERT_TRUE(PumpUntil([&] { return frame->Count("Destroy") == 1; }));
    PumpFor(100);
    EXPECT_EQ(frame->Count("Destroy"), 1u);
    EXPECT_EQ(frame->Count("Size"), 0u);  // the vanished parent is not followed
    EXPECT_FALSE(IsWindow(hwnd));
    // The object keeps its stale handle and entry until it is deleted.
    EXPECT_EQ(frame->GetHandle(), hwnd);
    EXPECT_EQ(frame->FindInFrameMap(), frame.get());
    // A timer of the dead window fails: logged as information, still recorded.
    frame->SetTimer(9, 10);
    const LLogRecord record = frametest::LastLogRecord();
    EXPECT_EQ(record.kind, 0);
    EXPECT_EQ(record.source, u"");
    EXPECT_EQ(record.text, Exact(SysErrorMessage(ERROR_INVALID_WINDOW_HANDLE)));
    // Deleting it now destroys nothing further (an X error would end the
    // process).
    frame.reset();
    PumpFor(20);
}

TEST_F(FrameObjectTest, DeletingTheObjectDestroysTheWindowSilently)
{
    struct Counting : LFrameObject {
        using LFrameObject::LFrameObject;
        int* destroys = nullptr;
        void OnDestroy() override { ++*destroys; }
    };
    RawClient client;
    int destroys = 0;
    auto frame = std::make_unique<Counting>(client.CreateWindow(0, 0, 50, 50), true);
    frame->destroys = &destroys;
    ASSERT_TRUE(frame->Create());
    const HWND hwnd = frame->GetHandle();
    frame->SetTimer(1, 50);
    frame->SetTimer(2, 50);
    frame->SetTimer(2, 60);  // recorded twice
    (void)frame->GetDC();
    frame.reset();
    EXPECT_FALSE(IsWindow(hwnd));
    PumpFor(100);
    EXPECT_EQ(destroys, 0);
}

// ---- Error entries of the window procedure -----------------------------------------------

TEST_F(FrameObjectTest, HandlerExceptionsAreLoggedAndDefaulted)
{
    RawClient client;
    RecordingFrame frame(client.CreateWindow(0, 0, 40, 40), false);
    ASSERT_TRUE(frame.Create());
    struct Case {
        std::function<void()> thrower;
        std::u16string text;
    } cases[] = {
        {[] { throw std::runtime_error("boom"); }, u"boom275|wParam:7|lParam:-5"},
        {[] { throw 42; }, u"An unknown exception error! iMsg: 275|wParam:7|lParam:-5"},
    };
    for (const Case& c : cases) {
        frame.throwOnTimer = c.thrower;
        EXPECT_EQ(SendMessageW(frame.GetHandle(), WM_TIMER, 7, -5), 0);
        const LLogRecord record = frametest::LastLogRecord();
        EXPECT_EQ(record.kind, 2);
        EXPECT_EQ(record.source, u"LFrameObject::_WndProc");
        EXPECT_EQ(record.text, c.text);
    }
}

}  // namespace
