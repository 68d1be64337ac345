// SendMessageW: the procedure runs on the window's own thread while the
// sender waits, serving the messages sent to it meanwhile (so two threads or
// processes sending to each other do not deadlock).
//   - a window of the calling thread: a direct call;
//   - another thread's window: a request on that thread's queue;
//   - another process's window: a client message "L_WIN32_SEND" with a
//     sequence number and our reply window; the receiver answers with
//     "L_WIN32_REPLY". The wait ends with 0 when the window is destroyed
//     (its owner may have died).
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <cstdio>

namespace win32::detail {

namespace {

void Reply(ThreadState& t, const XClientMessageEvent& request, LRESULT result)
{
    x11::Connection* c = t.openConnection();
    if (c == nullptr)
        return;
    auto value = static_cast<uint64_t>(result);
    auto replyWindow = static_cast<Window>(static_cast<uint32_t>(request.data.l[4]));
    XClientMessageEvent reply = MakeClientMessage(replyWindow,
                                                  c->atoms().reply,
                                                  request.data.l[3],
                                                  static_cast<long>(value & 0xFFFFFFFFu),
                                                  static_cast<long>(value >> 32),
                                                  0,
                                                  0);
    // The sender may be gone: the error then arrives untrapped and is ignored.
    // The answers of a batch go out together (FlushReplies): a flood of sends
    // answered one write each would make this thread slower than the flood,
    // and what it has not read piles up on the way.
    XSendEvent(c->display(), replyWindow, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    t.repliesUnflushed = true;
}

void ServeForeign(ThreadState& t, const XClientMessageEvent& request)
{
    const auto hwnd = static_cast<HWND>(request.window);
    const auto message = static_cast<UINT>(request.data.l[0]);
    LRESULT result = 0;
    if (IsWindowOfThread(hwnd, t.tid) && AcceptsFromOtherProcess(message)) {
        auto wParam = static_cast<WPARAM>(static_cast<uint32_t>(request.data.l[1]));
        auto lParam = static_cast<LPARAM>(static_cast<int32_t>(request.data.l[2]));
        try {
            result = CallProcedure(hwnd, message, wParam, lParam);
        } catch (...) {
            Reply(t, request, 0);
            throw;
        }
    }
    Reply(t, request, result);
}

void ServeLocal(ThreadState& t, SentRequest& request)
{
    LRESULT result = 0;
    if (IsWindowOfThread(request.hwnd, t.tid)) {
        try {
            result = CallProcedure(request.hwnd, request.message, request.wParam, request.lParam);
        } catch (...) {
            request.Complete(0);
            throw;
        }
    }
    request.Complete(result);
}

LRESULT SendToThread(ThreadState& t, const std::shared_ptr<ThreadQueue>& owner, HWND hwnd, UINT message, WPARAM wParam,
                     LPARAM lParam)
{
    auto request = std::make_shared<SentRequest>();
    request->hwnd = hwnd;
    request->message = message;
    request->wParam = wParam;
    request->lParam = lParam;
    request->sender = t.queue;
    if (!owner->PushSent(request)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    while (!request->done.load(std::memory_order_acquire)) {
        CollectArrivals(t);
        if (ServeSentMessages(t))
            continue;
        if (request->done.load(std::memory_order_acquire))
            break;
        WaitForArrivals(t, -1);
    }
    return request->result;
}

LRESULT SendToForeign(ThreadState& t, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    x11::Connection* c = t.connection();
    if (c == nullptr || hwnd == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Display* display = c->display();
    uint32_t sequence = t.nextSendSequence++;
    if (t.nextSendSequence == 0)
        t.nextSendSequence = 1;
    Window replyWindow = c->ReplyWindow();

    // What is known of a window of this id that died concerns an earlier
    // window: the id may have been given out again.
    if (auto old = t.foreign.find(hwnd); old != t.foreign.end() && old->second.dead && old->second.sendWaiters == 0) {
        t.foreign.erase(old);
    }
    LimitForeignWindows(t, display);
    ForeignWindow& watch = t.foreign[hwnd];
    ++watch.sendWaiters;
    struct Unwatch {
        ThreadState& t;
        HWND hwnd;
        uint32_t sequence;
        ~Unwatch()
        {
            t.awaitedReplies.erase(sequence);
            t.replies.erase(sequence);
            auto it = t.foreign.find(hwnd);
            if (it != t.foreign.end() && --it->second.sendWaiters == 0 && (it->second.dead || !it->second.watched)) {
                t.foreign.erase(it);
            }
        }
    } unwatch{t, hwnd, sequence};

    XClientMessageEvent event = MakeClientMessage(hwnd,
                                                  c->atoms().send,
                                                  static_cast<long>(message),
                                                  static_cast<long>(static_cast<uint32_t>(wParam)),
                                                  static_cast<long>(static_cast<int32_t>(lParam)),
                                                  static_cast<long>(sequence),
                                                  static_cast<long>(replyWindow));
    if (watch.dead) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Every send selects the window's structure events again and takes news
    // of it only from then on. The id may name a new window since the last
    // send (a restarted peer often gets the ids of its predecessor): the new
    // window carries no selection of ours, and the old window's DestroyNotify
    // may still be unread. Both are older than this request's serial.
    const unsigned long watchSerial = NextRequest(display);
    {
        x11::XErrorTrap trap(display);
        XSelectInput(display, hwnd, StructureNotifyMask);
        XSendEvent(display, hwnd, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
        if (!trap.Sync()) {
            watch.dead = true;
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    watch.watched = true;
    watch.watchSerial = watchSerial;
    t.awaitedReplies.insert(sequence);
    for (;;) {
        if (auto it = t.replies.find(sequence); it != t.replies.end())
            return it->second;
        auto it = t.foreign.find(hwnd);
        if (it == t.foreign.end() || it->second.dead || t.openConnection() == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        CollectArrivals(t);
        if (ServeSentMessages(t))
            continue;
        if (t.replies.count(sequence) != 0 || t.foreign[hwnd].dead)
            continue;
        WaitForArrivals(t, -1);
    }
}

}  // namespace

void FlushReplies(ThreadState& t)
{
    if (!t.repliesUnflushed)
        return;
    t.repliesUnflushed = false;
    if (x11::Connection* c = t.openConnection())
        XFlush(c->display());
}

bool ServeSentMessages(ThreadState& t)
{
    bool served = false;
    for (;;) {
        if (std::shared_ptr<SentRequest> request = t.queue->TakeSent()) {
            ServeLocal(t, *request);
        } else if (!t.incomingSends.empty()) {
            XClientMessageEvent event = t.incomingSends.front();
            t.incomingSends.pop_front();
            // Its answer goes out before the procedure of the next one runs,
            // which may take long.
            struct Flush {
                ThreadState& t;
                ~Flush() { FlushReplies(t); }
            } flush{t};
            ServeForeign(t, event);
        } else {
            t.incomingOverflowLogged = false;
            return served;
        }
        served = true;
    }
}

void OnSentClientMessage(ThreadState& t, const XClientMessageEvent& event)
{
    const auto message = static_cast<UINT>(event.data.l[0]);
    if (!AcceptsFromOtherProcess(message) || !IsWindowOfThread(static_cast<HWND>(event.window), t.tid)) {
        Reply(t, event, 0);
        return;
    }
    if (t.incomingSends.size() >= kMaxIncomingSends) {
        // A flood from some client of the display: it is answered at once and
        // reported once per burst, and the queue stays bounded.
        if (!t.incomingOverflowLogged) {
            t.incomingOverflowLogged = true;
            std::fprintf(stderr,
                         "lhost: more than %zu sends from other processes wait on thread %u; "
                         "further ones are answered 0 until the queue drains\n",
                         kMaxIncomingSends,
                         static_cast<unsigned>(t.tid));
        }
        Reply(t, event, 0);
        return;
    }
    t.incomingSends.push_back(event);
}

void OnReplyClientMessage(ThreadState& t, const XClientMessageEvent& event)
{
    // Only replies someone on this thread waits for are kept.
    auto sequence = static_cast<uint32_t>(event.data.l[0]);
    if (t.awaitedReplies.count(sequence) == 0)
        return;
    uint64_t value =
        static_cast<uint32_t>(event.data.l[1]) | (static_cast<uint64_t>(static_cast<uint32_t>(event.data.l[2])) << 32);
    t.replies[sequence] = static_cast<LRESULT>(value);
}

}  // namespace win32::detail

using namespace win32::detail;

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadState& t = ThreadState::Current();
    struct Target {
        bool found;
        DWORD ownerTid;
        std::shared_ptr<ThreadQueue> owner;
    };
    Target target = WithWindow(hwnd, [](WindowEntry* e) {
        return e != nullptr ? Target{true, e->ownerTid, e->owner} : Target{false, 0, nullptr};
    });
    if (target.found && target.ownerTid == t.tid)
        return CallProcedure(hwnd, message, wParam, lParam);
    if (target.found)
        return SendToThread(t, target.owner, hwnd, message, wParam, lParam);
    return SendToForeign(t, hwnd, message, wParam, lParam);
}
