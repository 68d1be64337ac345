// Windows of other threads: posts, sends both ways, windows and threads that
// go away while a sender waits.
#include "platform/win32/types/Ids.h"
#include "platform/win32/x11/MessageQueue.h"
#include "platform/win32/x11/WinUser.h"
#include "tests/support/eventually.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using wintest::Count;
using wintest::Log;
using wintest::MakeWindow;

namespace {

constexpr UINT kAdd = WM_USER + 1;     // returns wParam + lParam
constexpr UINT kRecord = WM_USER + 2;  // posted, recorded
constexpr UINT kBlock = WM_USER + 3;   // waits until released; wParam 1: then destroys the window
constexpr UINT kCall = WM_USER + 4;    // runs the thread's call

// A thread with one window and a message loop. What its window receives is
// recorded; handlers run on that thread.
class GuiThread {
public:
    using Handler = std::function<bool(GuiThread&, UINT, WPARAM, LPARAM, LRESULT*)>;

    explicit GuiThread(Handler handler = nullptr) : handler_(std::move(handler))
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            tid_ = GetCurrentThreadId();
            hwnd_ = CreateWindowExW(0, ClassName(), u"", WS_VISIBLE, 0, 0, 50, 50, 0, nullptr, nullptr, this);
            ready.set_value();
            MSG msg;
            while (!exitNow_ && GetMessageW(&msg, 0, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        started.wait();
    }

    ~GuiThread()
    {
        if (thread_.joinable()) {
            Release();
            PostThreadMessageW(tid_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }

    HWND hwnd() const { return hwnd_; }
    DWORD tid() const { return tid_; }

    wintest::Record LastOf(UINT message)
    {
        std::lock_guard lock(mutex_);
        auto it =
            std::find_if(received_.rbegin(), received_.rend(), [&](const auto& r) { return r.message == message; });
        return it != received_.rend() ? *it : wintest::Record{};
    }
    std::vector<wintest::Record> Received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    size_t CountOf(UINT message)
    {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(
            std::count_if(received_.begin(), received_.end(), [&](const auto& r) { return r.message == message; }));
    }
    bool WaitFor(UINT message, size_t n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testsupport::kEventuallyLimit, [&] {
            return static_cast<size_t>(std::count_if(
                       received_.begin(), received_.end(), [&](const auto& r) { return r.message == message; })) >= n;
        });
    }

    // Lets a kBlock handler return.
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The loop ends after the current message, without retrieving more.
    void ExitAfterThisMessage() { exitNow_ = true; }
    void Join() { thread_.join(); }

    std::function<LRESULT()> call;

private:
    static LPCWSTR ClassName()
    {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"LTestGuiThread";
            return RegisterClassW(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        return u"LTestGuiThread";
    }

    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<GuiThread*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<GuiThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self == nullptr)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        return self->Handle(hwnd, message, wParam, lParam);
    }

    LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        EXPECT_EQ(GetCurrentThreadId(), tid_) << "procedures run on the window's thread";
        {
            std::lock_guard lock(mutex_);
            received_.push_back(wintest::Record{hwnd, message, wParam, lParam});
            changed_.notify_all();
        }
        LRESULT result = 0;
        if (handler_ && handler_(*this, message, wParam, lParam, &result))
            return result;
        switch (message) {
        case kAdd:
            return static_cast<LRESULT>(wParam) + lParam;
        case kBlock: {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return released_; });
            released_ = false;
            lock.unlock();
            if (wParam == 1)
                DestroyWindow(hwnd);
            return 0;
        }
        case kCall:
            return call ? call() : 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    Handler handler_;
    std::thread thread_;
    std::atomic<HWND> hwnd_{0};
    std::atomic<DWORD> tid_{0};
    std::atomic<bool> exitNow_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<wintest::Record> received_;
    bool released_ = false;
};

// Whether n sends from other threads wait at the thread's queue, in time.
bool SendsWaitAt(DWORD tid, size_t n)
{
    return testsupport::Eventually([&] { return win32::detail::SentMessagesWaiting(tid) == n; });
}

class MessageThreadTest : public wintest::WindowFixture {};

TEST_F(MessageThreadTest, PostsFromEachThreadKeepTheirOrder)
{
    GuiThread gui;
    constexpr int kEach = 500;
    auto post = [&](WPARAM sender) {
        for (int i = 0; i < kEach; ++i)
            ASSERT_TRUE(PostMessageW(gui.hwnd(), kRecord, sender, i));
    };
    std::thread other(post, 1);
    post(0);
    other.join();
    ASSERT_TRUE(gui.WaitFor(kRecord, 2 * kEach));
    LPARAM next[2] = {0, 0};
    for (const auto& r : gui.Received()) {
        if (r.message != kRecord)
            continue;
        ASSERT_EQ(r.lParam, next[r.wParam]++);
    }
}

TEST_F(MessageThreadTest, TwoLoopsPostingBackAndForthNeverMissAWakeUp)
{
    // Each post finds the other loop asleep in poll() or on its way there: one
    // lost wake-up stops the exchange.
    constexpr UINT kPing = WM_USER + 5;
    constexpr WPARAM kExchanges = 4000;
    std::atomic<HWND> peers[2] = {0, 0};
    auto bounce = [&peers](int self) {
        return [&peers, self](GuiThread&, UINT message, WPARAM left, LPARAM, LRESULT*) {
            if (message == kPing && left > 0) {
                EXPECT_TRUE(PostMessageW(peers[1 - self], kPing, left - 1, 0));
            }
            return false;
        };
    };
    GuiThread a(bounce(0));
    GuiThread b(bounce(1));
    peers[0] = a.hwnd();
    peers[1] = b.hwnd();
    ASSERT_TRUE(PostMessageW(a.hwnd(), kPing, kExchanges, 0));
    EXPECT_TRUE(a.WaitFor(kPing, kExchanges / 2 + 1));
    EXPECT_TRUE(b.WaitFor(kPing, kExchanges / 2));
}

TEST_F(MessageThreadTest, SendWaitsForTheOwnerThreadsResult)
{
    GuiThread gui;
    EXPECT_EQ(SendMessageW(gui.hwnd(), kAdd, 40, 2), 42);
    EXPECT_EQ(SendMessageW(gui.hwnd(), kAdd, 0, -7), -7);
    EXPECT_EQ(gui.CountOf(kAdd), 2u);
}

TEST_F(MessageThreadTest, SentMessagesAreServedBeforePostedOnes)
{
    GuiThread gui;
    ASSERT_TRUE(PostMessageW(gui.hwnd(), kBlock, 0, 0));
    ASSERT_TRUE(gui.WaitFor(kBlock, 1));
    ASSERT_TRUE(PostMessageW(gui.hwnd(), kRecord, 0, 0));
    std::thread sender([&] { EXPECT_EQ(SendMessageW(gui.hwnd(), kAdd, 1, 1), 2); });
    // The send waits behind the blocked handler, as the post does.
    EXPECT_TRUE(SendsWaitAt(gui.tid(), 1));
    gui.Release();
    sender.join();
    ASSERT_TRUE(gui.WaitFor(kRecord, 1));
    std::vector<UINT> order;
    for (const auto& r : gui.Received()) {
        if (r.message >= WM_USER)
            order.push_back(r.message);
    }
    EXPECT_EQ(order, (std::vector<UINT>{kBlock, kAdd, kRecord}));
}

TEST_F(MessageThreadTest, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    GuiThread a, b;
    std::atomic<int> results{0};
    // Each one sends to the other while the other is sending to it.
    a.call = [&] { return SendMessageW(b.hwnd(), kAdd, 1, 2); };
    b.call = [&] { return SendMessageW(a.hwnd(), kAdd, 3, 4); };
    std::thread toA([&] { results += static_cast<int>(SendMessageW(a.hwnd(), kCall, 0, 0)); });
    std::thread toB([&] { results += static_cast<int>(SendMessageW(b.hwnd(), kCall, 0, 0)); });
    toA.join();
    toB.join();
    EXPECT_EQ(results, 3 + 7);

    // The calling thread takes part too: it has a window that a sends to.
    HWND mine = MakeWindow(0, 0, 0, 10, 10);
    wintest::SetHook([](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != kAdd)
            return false;
        *result = 100;
        return true;
    });
    a.call = [&] { return SendMessageW(mine, kAdd, 0, 0) + 1; };
    EXPECT_EQ(SendMessageW(a.hwnd(), kCall, 0, 0), 101);
}

TEST_F(MessageThreadTest, ASendReturnsZeroWhenTheWindowGoesWhileItWaits)
{
    GuiThread gui;
    // The gui thread blocks, a send queues up behind, then the window goes
    // before the send is served.
    ASSERT_TRUE(PostMessageW(gui.hwnd(), kBlock, 1, 0));
    ASSERT_TRUE(gui.WaitFor(kBlock, 1));
    std::promise<LRESULT> result;
    std::future<LRESULT> answer = result.get_future();
    std::thread sender([&] { result.set_value(SendMessageW(gui.hwnd(), kAdd, 5, 5)); });
    EXPECT_TRUE(SendsWaitAt(gui.tid(), 1));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "it waits";
    gui.Release();
    sender.join();
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(gui.CountOf(kAdd), 0u);
}

TEST_F(MessageThreadTest, ASendReturnsZeroWhenTheOwnerThreadEnds)
{
    GuiThread gui([](GuiThread& self, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (message == kBlock)
            self.ExitAfterThisMessage();
        return false;
    });
    HWND hwnd = gui.hwnd();
    ASSERT_TRUE(PostMessageW(hwnd, kBlock, 0, 0));
    ASSERT_TRUE(gui.WaitFor(kBlock, 1));
    std::promise<LRESULT> result;
    std::thread sender([&] { result.set_value(SendMessageW(hwnd, kAdd, 5, 5)); });
    // Queued before the thread ends, so that the end is what answers it.
    EXPECT_TRUE(SendsWaitAt(gui.tid(), 1));
    gui.Release();
    gui.Join();
    sender.join();
    EXPECT_EQ(result.get_future().get(), 0);
    EXPECT_EQ(gui.CountOf(kAdd), 0u);

    // Its windows went with it: they are no longer ours. (The server may
    // give the id to another client's window from now on.)
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST_F(MessageThreadTest, OtherThreadsWindowsAreMovedButNotDestroyedOrTimed)
{
    GuiThread gui;
    SetLastError(0);
    EXPECT_EQ(SetTimer(gui.hwnd(), 1, 100, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(gui.hwnd()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(gui.hwnd()));

    // A move from here reaches the owner as one WM_SIZE, later; zero sizes
    // are kept as they were asked for. Once the WM_SIZE is there, the server
    // has carried out the move, so a post of another client through the
    // server comes after every event of the move: any second WM_SIZE would
    // be there before it.
    wintest::ForeignClient other;
    wintest::AllowFromOthers allow({kRecord});
    size_t before = gui.CountOf(WM_SIZE);
    size_t marks = 0;
    struct Step {
        int width, height;
    };
    for (Step s : {Step{120, 40}, Step{0, 0}, Step{30, 20}}) {
        SCOPED_TRACE(s.width);
        ASSERT_TRUE(MoveWindow(gui.hwnd(), 0, 0, s.width, s.height, FALSE));
        ASSERT_TRUE(gui.WaitFor(WM_SIZE, ++before));
        other.SendClientMessage(gui.hwnd(), "L_WIN32_POST", kRecord, 0, 0);
        ASSERT_TRUE(gui.WaitFor(kRecord, ++marks));
        EXPECT_EQ(gui.CountOf(WM_SIZE), before);
        EXPECT_EQ(gui.LastOf(WM_SIZE).lParam, MAKELPARAM(static_cast<WORD>(s.width), static_cast<WORD>(s.height)));
        RECT rect{};
        EXPECT_TRUE(GetClientRect(gui.hwnd(), &rect));
        EXPECT_EQ(rect.right, s.width);
    }
    EXPECT_EQ(Count(WM_SIZE), 0u) << "nothing reached this thread";
}

TEST_F(MessageThreadTest, InvalidatingAnotherThreadsWindowWakesItsLoop)
{
    GuiThread gui;
    ASSERT_TRUE(gui.WaitFor(WM_PAINT, 1)) << "its first exposure";
    // Once that paint is over (the thread is back in its loop to serve this),
    // a new invalidation needs a new paint.
    SendMessageW(gui.hwnd(), kAdd, 0, 0);
    ASSERT_TRUE(InvalidateRect(gui.hwnd(), nullptr, FALSE));
    EXPECT_TRUE(gui.WaitFor(WM_PAINT, 2));
}

}  // namespace
