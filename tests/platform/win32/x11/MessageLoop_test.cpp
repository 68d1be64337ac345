#include "platform/win32/types/Ids.h"
#include "platform/win32/x11/WinUser.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using wintest::Count;
using wintest::Log;
using wintest::MakeWindow;
using wintest::Messages;

namespace {

class MessageLoopTest : public wintest::WindowFixture {};

// Index of the first and last record of a message in the log.
int First(UINT message)
{
    for (size_t i = 0; i < Log().size(); ++i) {
        if (Log()[i].message == message)
            return static_cast<int>(i);
    }
    return -1;
}

int Last(UINT message)
{
    for (size_t i = Log().size(); i-- > 0;) {
        if (Log()[i].message == message)
            return static_cast<int>(i);
    }
    return -1;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(MessageLoopTest, TimersNeverOvertakeQueuedPostedMessages)
{
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    wintest::ForeignClient other;
    wintest::AllowFromOthers allowed{WM_USER + 1};
    ASSERT_NE(SetTimer(hwnd, 1, USER_TIMER_MINIMUM, nullptr), 0u);
    Log().clear();
    constexpr int kPosts = 2000;
    for (int i = 0; i < kPosts; ++i)
        ASSERT_TRUE(PostMessageW(hwnd, WM_USER, static_cast<WPARAM>(i), 0));
    // Posts of another client travel through the server.
    for (int i = 0; i < 200; ++i)
        other.SendClientMessage(hwnd, "L_WIN32_POST", WM_USER + 1, i, 0);
    Sleep(3 * USER_TIMER_MINIMUM);
    ASSERT_TRUE(wintest::PumpUntil([&] { return Count(WM_TIMER, hwnd) >= 1; }));
    EXPECT_EQ(Count(WM_USER, hwnd), static_cast<size_t>(kPosts));
    EXPECT_EQ(Count(WM_USER + 1, hwnd), 200u);
    EXPECT_GT(First(WM_TIMER), Last(WM_USER));
    EXPECT_GT(First(WM_TIMER), Last(WM_USER + 1));
    for (int i = 0; i < kPosts; ++i)
        ASSERT_EQ(Log()[static_cast<size_t>(i)].wParam, static_cast<WPARAM>(i));
}

TEST_F(MessageLoopTest, ALateTimerGivesOneMessage)
{
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    // Ten periods late (a period long enough that this loop cannot take one).
    ASSERT_NE(SetTimer(hwnd, 4, 50, nullptr), 0u);
    Sleep(500);
    MSG msg;
    int timers = 0;
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER)
            ++timers;
    }
    EXPECT_EQ(timers, 1);
}

TEST_F(MessageLoopTest, TimerIdsAreThirtyTwoBitValues)
{
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    EXPECT_EQ(SetTimer(hwnd, static_cast<UINT_PTR>(-1), 20, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(SetTimer(hwnd, 0xFFFFFFFFu, USER_TIMER_MINIMUM, nullptr), 0xFFFFFFFFu) << "the same timer, restarted";
    Sleep(5 * USER_TIMER_MINIMUM);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0xFFFFFFFFu);
    EXPECT_TRUE(KillTimer(hwnd, static_cast<UINT_PTR>(-1)));
    EXPECT_FALSE(KillTimer(hwnd, 0xFFFFFFFFu)) << "there was one timer";
}

// Timer 7 (400 ms) starts, then a marker (100 ms). When the marker comes, a
// reference timer of 350 ms starts and then 7 is set again to 400 ms. The
// reference is due after the first start of 7 would have been (at least
// 100 + 350 ms after it) and before the restarted 7 (a longer period,
// started later). Due timers come earliest due first, however late the loop
// gets to them, so the order alone shows the restart: marker, reference, 7.
TEST_F(MessageLoopTest, ReplacingATimerRestartsIt)
{
    constexpr UINT_PTR kReplaced = 7, kMarker = 8, kReference = 9;
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    wintest::SetHook([hwnd](HWND target, UINT message, WPARAM id, LPARAM, LRESULT*) {
        if (target != hwnd || message != WM_TIMER)
            return false;
        if (id == kMarker) {
            KillTimer(hwnd, kMarker);
            EXPECT_NE(SetTimer(hwnd, kReference, 350, nullptr), 0u);
            EXPECT_NE(SetTimer(hwnd, kReplaced, 400, nullptr), 0u);
        } else if (id != kReplaced) {
            KillTimer(hwnd, id);
        }
        return true;
    });
    std::vector<WPARAM> ids;
    // A round in which 7 came before the marker (the thread stopped for more
    // than 300 ms between the two starts) shows nothing: it runs again.
    for (int round = 0; round < 5; ++round) {
        Log().clear();
        ASSERT_NE(SetTimer(hwnd, kReplaced, 400, nullptr), 0u);
        ASSERT_NE(SetTimer(hwnd, kMarker, 100, nullptr), 0u);
        ASSERT_TRUE(wintest::PumpUntil(
            [&] {
                const std::vector<wintest::Record> timers = wintest::Records(WM_TIMER, hwnd);
                return timers.size() >= 2 && timers.back().wParam == kReplaced;
            },
            20000));
        KillTimer(hwnd, kReplaced);
        ids.clear();
        for (const wintest::Record& r : wintest::Records(WM_TIMER, hwnd))
            ids.push_back(r.wParam);
        if (ids.front() == kMarker)
            break;
    }
    EXPECT_EQ(ids, (std::vector<WPARAM>{kMarker, kReference, kReplaced}));
}

TEST_F(MessageLoopTest, TimerCallsOnlyForRegisteredCallbacks)
{
    static int calls = 0;
    calls = 0;
    TIMERPROC proc = [](HWND, UINT, UINT_PTR, DWORD) { ++calls; };
    TIMERPROC forged = [](HWND, UINT, UINT_PTR, DWORD) { calls += 100; };
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    ASSERT_NE(SetTimer(hwnd, 5, USER_TIMER_MINIMUM, proc), 0u);
    ASSERT_TRUE(wintest::PumpUntil([] { return calls > 0; }));
    EXPECT_EQ(Count(WM_TIMER, hwnd), 0u) << "the callback takes it";

    // A WM_TIMER whose lParam names another function (a post from anywhere)
    // reaches the window procedure instead.
    KillTimer(hwnd, 5);
    calls = 0;
    MSG msg{hwnd, WM_TIMER, 5, reinterpret_cast<LPARAM>(forged), 0, {}};
    DispatchMessageW(&msg);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Count(WM_TIMER, hwnd), 1u);
}

TEST_F(MessageLoopTest, TimerCallsOnWindowsThatAreGoneFail)
{
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    ASSERT_NE(SetTimer(hwnd, 3, 50, nullptr), 0u);
    ASSERT_TRUE(DestroyWindow(hwnd));
    for (HWND h : {hwnd, wintest::DeadWindowId()}) {
        SetLastError(0);
        EXPECT_EQ(SetTimer(h, 3, 50, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(KillTimer(h, 3));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
}

TEST_F(MessageLoopTest, PeekKeepsOrRemovesAndFiltersByWindowAndRange)
{
    HWND a = MakeWindow(0, 0, 0, 10, 10);
    HWND b = MakeWindow(0, 0, 0, 10, 10);
    HWND bChild = MakeWindow(WS_CHILD, 0, 0, 5, 5, b);
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageW(bChild, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessageW(a, WM_USER + 3, 3, 0));
    ASSERT_TRUE(PostMessageW(0, WM_USER + 4, 4, 0));
    MSG msg;
    struct Step {
        const char* what;
        HWND hwnd;
        UINT min, max, flags;
        bool found;
        UINT message;
    };
    const Step steps[] = {
        {"look without removing", 0, 0, 0, PM_NOREMOVE, true, WM_USER + 1},
        {"still there", 0, 0, 0, PM_NOREMOVE, true, WM_USER + 1},
        {"a window includes its children", b, 0, 0, PM_REMOVE, true, WM_USER + 2},
        {"nothing more for b", b, 0, 0, PM_REMOVE, false, 0},
        {"a range", 0, WM_USER + 3, WM_USER + 4, PM_REMOVE, true, WM_USER + 3},
        {"thread messages only", static_cast<HWND>(-1), 0, 0, PM_REMOVE, true, WM_USER + 4},
        {"the first one is left", 0, 0, 0, PM_REMOVE, true, WM_USER + 1},
        {"empty", 0, 0, 0, PM_REMOVE, false, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        BOOL found = PeekMessageW(&msg, s.hwnd, s.min, s.max, s.flags);
        EXPECT_EQ(found != FALSE, s.found);
        if (s.found) {
            EXPECT_EQ(msg.message, s.message);
        }
    }
}

TEST_F(MessageLoopTest, QuitComesAfterPostedMessages)
{
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 0, 0));
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, 0, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER);
    EXPECT_EQ(GetMessageW(&msg, 0, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_EQ(GetMessageW(&msg, 0, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageLoopTest, BadArgumentsAndUnknownThreads)
{
    MSG msg;
    SetLastError(0);
    EXPECT_EQ(GetMessageW(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(GetMessageW(&msg, wintest::DeadWindowId(), 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    EXPECT_EQ(DispatchMessageW(nullptr), 0);
    EXPECT_FALSE(TranslateMessage(nullptr));
}

TEST_F(MessageLoopTest, ClientMessagesOfOtherClientsCarry32BitValuesAndNoPointers)
{
    wintest::ForeignClient other;
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    HWND replies = other.CreateWindow(0, 0, 1, 1, false);
    Log().clear();
    // Only the messages the process allowed are taken from other clients:
    // lower ones could end the program (WM_CLOSE, WM_QUIT, WM_COMMAND), run
    // its timer work (WM_TIMER) or carry addresses (WM_CREATE, WM_NOTIFY),
    // and so could any from WM_USER up that the process did not allow (a
    // control's text, a frame window's ring slot). Sends of them are answered
    // 0 without reaching the window, also with a value that would be an
    // address. Plain values keep their sign (lParam) or their 32 unsigned
    // bits (wParam). Below WM_USER nothing can be allowed.
    wintest::AllowFromOthers allowed{WM_USER + 7, WM_USER + 8, WM_USER + 9};
    EXPECT_FALSE(ChangeWindowMessageFilter(WM_USER - 1, MSGFLT_ADD));
    EXPECT_FALSE(ChangeWindowMessageFilter(WM_CLOSE, MSGFLT_ADD));
    EXPECT_FALSE(ChangeWindowMessageFilter(0x10000, MSGFLT_ADD));
    EXPECT_FALSE(ChangeWindowMessageFilter(WM_USER, 3));
    const UINT refused[] = {WM_CREATE,
                            WM_NOTIFY,
                            WM_CLOSE,
                            WM_QUIT,
                            WM_COMMAND,
                            WM_TIMER,
                            WM_PAINT,
                            WM_USER - 1,
                            WM_USER,
                            0x6BD,
                            0x1132,
                            WM_USER + 0x7F10,
                            0xFFFF,
                            0x10000 + WM_USER + 7};
    long sequence = 1;
    for (UINT message : refused) {
        other.SendClientMessage(hwnd, "L_WIN32_POST", message, message == WM_COMMAND ? 1 : 0, 0x1000);
        other.SendClientMessage(hwnd,
                                "L_WIN32_SEND",
                                message,
                                message == WM_COMMAND ? 2 : 0,
                                0x1000,
                                sequence++,
                                static_cast<long>(replies));
    }
    other.SendClientMessage(hwnd, "L_WIN32_POST", WM_USER + 7, -1, -5);
    other.SendClientMessage(hwnd, "L_WIN32_SEND", WM_USER + 9, 1, 2, sequence++, static_cast<long>(replies));
    other.SendClientMessage(hwnd, "L_WIN32_POST", WM_USER + 8, 0, 0);
    std::vector<long> answers;
    ASSERT_TRUE(wintest::PumpUntil([&] {
        for (long value : other.TakeReplies())
            answers.push_back(value);
        return Count(WM_USER + 8, hwnd) == 1 && answers.size() == std::size(refused) + 1;
    }));
    EXPECT_TRUE(IsWindow(hwnd));
    ASSERT_EQ(Count(WM_USER + 7, hwnd), 1u);
    auto posted = std::find_if(Log().begin(), Log().end(), [](const auto& e) { return e.message == WM_USER + 7; });
    ASSERT_NE(posted, Log().end());
    EXPECT_EQ(posted->wParam, 0xFFFFFFFFu);
    EXPECT_EQ(posted->lParam, -5);
    EXPECT_EQ(Count(WM_USER + 9, hwnd), 1u);
    for (UINT message : refused)
        EXPECT_EQ(Count(message, hwnd), 0u) << message;
    for (long value : answers)
        EXPECT_EQ(value, 0);

    // Refused again once the process takes the permission back.
    ASSERT_TRUE(ChangeWindowMessageFilter(WM_USER + 7, MSGFLT_REMOVE));
    other.SendClientMessage(hwnd, "L_WIN32_POST", WM_USER + 7, 1, 1);
    other.SendClientMessage(hwnd, "L_WIN32_POST", WM_USER + 8, 0, 0);
    ASSERT_TRUE(wintest::PumpUntil([&] { return Count(WM_USER + 8, hwnd) == 2; }));
    EXPECT_EQ(Count(WM_USER + 7, hwnd), 1u);
}

// A flood of sends from another client while the thread is busy: at most
// kMaxIncomingSends wait to be served, the rest are answered 0 at once, and
// the overflow is reported once.
TEST_F(MessageLoopTest, SendsOfOtherClientsBeyondTheQueueCapAreAnsweredAtOnce)
{
    wintest::ForeignClient other;
    wintest::AllowFromOthers allowed{WM_USER + 3};
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    HWND replies = other.CreateWindow(0, 0, 1, 1, false);
    wintest::SetHook([](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_USER + 3)
            return false;
        *result = 1;
        return true;
    });
    constexpr long kCap = 4096;  // win32::detail::kMaxIncomingSends
    // All of them wait at the server before the thread reads any; it may still
    // take them in in more than one batch, serving in between.
    constexpr long kSends = 4 * kCap;
    for (long i = 0; i < kSends; ++i) {
        other.SendClientMessage(hwnd, "L_WIN32_SEND", WM_USER + 3, 0, 0, i + 1, static_cast<long>(replies));
    }
    other.Sync();
    testing::internal::CaptureStderr();
    std::vector<long> answers;
    const bool all = wintest::PumpUntil(
        [&] {
            for (long value : other.TakeReplies())
                answers.push_back(value);
            return static_cast<long>(answers.size()) == kSends;
        },
        30000);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(all) << answers.size();
    const auto served = std::count(answers.begin(), answers.end(), 1);
    const auto refused = std::count(answers.begin(), answers.end(), 0);
    EXPECT_EQ(served + refused, kSends);
    EXPECT_GT(refused, 0);
    // A send is refused only while kCap others wait unserved.
    EXPECT_GE(served, kCap);
    EXPECT_EQ(Count(WM_USER + 3, hwnd), static_cast<size_t>(served));
    const size_t lines = Occurrences(errors, "sends from other processes wait");
    // Once per burst: at least once, and never once per refused send.
    EXPECT_GE(lines, 1u) << errors;
    EXPECT_LE(lines, static_cast<size_t>(kSends / kCap)) << errors;
}

// A flood of allowed posts from another client while the thread is busy: at
// most kMaxIncomingPosts wait in its queue, the rest are dropped, and that is
// reported once per burst.
TEST_F(MessageLoopTest, PostsOfOtherClientsBeyondTheQueueCapAreDropped)
{
    wintest::ForeignClient other;
    wintest::AllowFromOthers allowed{WM_USER + 4, WM_USER + 6};
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    HWND replies = other.CreateWindow(0, 0, 1, 1, false);
    Log().clear();
    constexpr long kCap = 4096;  // win32::detail::kMaxIncomingPosts
    constexpr long kPosts = 4 * kCap;
    other.Flood(hwnd, "L_WIN32_POST", WM_USER + 4, 0, 0, kPosts);
    // Answered once every post before it has been taken in; a post of our
    // own then comes after every foreign one that was kept.
    other.SendClientMessage(hwnd, "L_WIN32_SEND", WM_USER + 6, 0, 0, 1, static_cast<long>(replies));
    testing::internal::CaptureStderr();
    std::vector<long> answers;
    const bool answered = wintest::PumpUntil(
        [&] {
            for (long value : other.TakeReplies())
                answers.push_back(value);
            return !answers.empty();
        },
        30000);
    ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 5, 0, 0));
    const bool drained = wintest::PumpUntil([&] { return Count(WM_USER + 5, hwnd) == 1; });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered && drained);
    const size_t delivered = Count(WM_USER + 4, hwnd);
    // The thread may take the flood in more than one batch, dispatching in
    // between.
    EXPECT_GE(delivered, static_cast<size_t>(kCap));
    EXPECT_LT(delivered, static_cast<size_t>(kPosts));
    const size_t lines = Occurrences(errors, "posts from other processes wait");
    EXPECT_GE(lines, 1u) << errors;
    EXPECT_LE(lines, static_cast<size_t>(kPosts / kCap)) << errors;
}

// A stranger on the display: posts and sends of messages the process does
// not take, half of each, to the window given; then says "flooded". Its
// sends are answered to a window of its own, which it never reads.
int FloodPeer(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return 2;
    const auto target = static_cast<HWND>(std::stoul(args[0]));
    const long count = std::stol(args[1]);
    wintest::ForeignClient stranger;
    const HWND replies = stranger.CreateWindow(0, 0, 1, 1, false);
    constexpr UINT kSetControlText = WM_USER + 0x7F10;
    constexpr UINT kTreeGetItem = 0x113E;
    stranger.Flood(target, "L_WIN32_POST", kSetControlText, 0, 4096, count / 2);
    stranger.Flood(target, "L_WIN32_SEND", kTreeGetItem, 0, 4096, count - count / 2, static_cast<long>(replies));
    wintest::PeerSay("flooded");
    return 0;
}
wintest::PeerMode floodPeer("flood", FloodPeer);

long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// 200,000 posts and sends from a stranger while the thread pumps: they are
// refused in batches, so that when the flood ends the thread answers the
// heartbeat of another client (the controller) within a second. The growth
// of the resident set is recorded as a property of the test.
TEST_F(MessageLoopTest, AFloodOfRefusedMessagesLeavesTheHeartbeatAnswered)
{
    constexpr UINT kHeartbeat = WM_USER + 5;
    wintest::AllowFromOthers allowed{kHeartbeat};
    HWND hwnd = MakeWindow(0, 0, 0, 10, 10);
    wintest::SetHook([](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != kHeartbeat)
            return false;
        *result = 205;
        return true;
    });
    wintest::ForeignClient controller;
    const HWND replies = controller.CreateWindow(0, 0, 1, 1, false);
    const long before = ResidentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    wintest::Peer stranger("flood", std::to_string(hwnd) + " 200000");
    // The thread waits in the layer's own wait meanwhile, as the host does.
    ASSERT_TRUE(wintest::PumpUntil([&] { return stranger.TakeLine() == "flooded"; }, 120000));
    const auto end = std::chrono::steady_clock::now();
    const auto flooding = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
    controller.SendClientMessage(hwnd, "L_WIN32_SEND", kHeartbeat, 0, 0, 1, static_cast<long>(replies));
    std::vector<long> answers;
    ASSERT_TRUE(wintest::PumpUntil(
        [&] {
            for (long value : controller.TakeReplies())
                answers.push_back(value);
            return !answers.empty();
        },
        30000));
    const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - end);
    EXPECT_EQ(answers, std::vector<long>{205});
    // Refused in batches, the flood is read about as fast as it comes and
    // little of it is left once it ends: the answer comes within a second,
    // or, on a machine so loaded that the flood itself took more than four
    // seconds, within a quarter of the flood's time.
    EXPECT_LT(answered.count(), std::max<long long>(1000, flooding.count() / 4))
        << "flood " << flooding.count() << " ms";
    EXPECT_EQ(Count(WM_USER + 0x7F10, hwnd), 0u);
    RecordProperty("heartbeat_ms", static_cast<int>(answered.count()));
    RecordProperty("flood_ms", static_cast<int>(flooding.count()));
    RecordProperty("rss_growth_kb", static_cast<int>(ResidentKilobytes() - before));
}

// A display whose server goes away while the peer runs: the peer's windows
// are destroyed, and its loop, timers and queue go on without the server.
int LostServerPeer(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return 2;
    setenv("DISPLAY", args[0].c_str(), 1);
    bool destroyed = false;
    wintest::SetHook([&](HWND, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (message == WM_NCDESTROY)
            destroyed = true;
        return false;
    });
    HWND hwnd = MakeWindow(WS_VISIBLE, 0, 0, 50, 50);
    if (hwnd == 0 || SetTimer(0, 0, 20, nullptr) == 0)
        return 3;
    wintest::PeerSay("ready");
    MSG msg;
    int ticksAfter = 0;
    while (ticksAfter < 3 && GetMessageW(&msg, 0, 0, 0) > 0) {
        if (msg.message == WM_TIMER && destroyed)
            ++ticksAfter;
        DispatchMessageW(&msg);
    }
    SetLastError(0);
    HWND again = MakeWindow(0, 0, 0, 5, 5);
    wintest::PeerSay("after " + std::to_string(IsWindow(hwnd)) + " " + std::to_string(again) + " " +
                     std::to_string(GetLastError()));
    return 0;
}
wintest::PeerMode lostServer("lost-server", LostServerPeer);

TEST(MessageLoopServerTest, TheLoopOutlivesALostServer)
{
    // A private server, so that losing it disturbs no one else.
    int number = 170;
    struct stat st;
    while (number < 240 && stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0)
        ++number;
    std::string display = ":" + std::to_string(number);
    std::string name = "Xvfb";
    std::vector<char*> argv = {
        name.data(), display.data(), const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t server = -1;
    int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        GTEST_SKIP() << "no Xvfb";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 100 && stat(socket.c_str(), &st) != 0; ++i)
        Sleep(50);

    wintest::Peer peer("lost-server", display);
    EXPECT_EQ(peer.ReadLine(), "ready");
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    EXPECT_EQ(peer.ReadLine(), "after 0 0 " + std::to_string(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(peer.Wait(), 0);
    unlink(socket.c_str());
    unlink(("/tmp/.X" + std::to_string(number) + "-lock").c_str());
}

}  // namespace
