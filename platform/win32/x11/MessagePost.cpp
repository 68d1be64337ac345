// PostMessageW and PostThreadMessageW. Within the process a post goes onto
// the owner thread's queue and wakes it; to another process's window it is a
// client message "L_WIN32_POST" that the server hands to the client that
// created the window.
//
// Telling a dead foreign window from a live one costs a round trip, so it is
// paid once per window: the first post checks the window under an error trap
// and asks the server for the window's DestroyNotify; later posts go out
// unchecked and fail once that notification (or the BadWindow error of an
// unchecked post) has come in.
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <atomic>
#include <cstdio>

namespace win32::detail {

namespace {

constexpr auto kDeathCheckInterval = std::chrono::milliseconds(1);

BOOL PostToForeign(ThreadState& t, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    x11::Connection* c = t.connection();
    if (c == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Display* display = c->display();
    // A DestroyNotify of the window already on the socket or in Xlib's queue.
    // Looking costs a read from the socket, so a thread that posts in a burst
    // looks once a millisecond; the loop takes in such news anyway.
    const Clock::time_point now = Clock::now();
    if (now - t.lastDeathCheck >= kDeathCheckInterval) {
        t.lastDeathCheck = now;
        XEvent destroyed;
        if (XCheckTypedWindowEvent(display, hwnd, DestroyNotify, &destroyed)) {
            MarkForeignDead(t, hwnd, destroyed.xdestroywindow.serial);
        }
    }
    NoteForeignDeaths(t);

    // Cross-process values are 32 bits, as on the original platform.
    XClientMessageEvent event = MakeClientMessage(hwnd,
                                                  c->atoms().post,
                                                  static_cast<long>(message),
                                                  static_cast<long>(static_cast<uint32_t>(wParam)),
                                                  static_cast<long>(static_cast<int32_t>(lParam)),
                                                  0,
                                                  0);
    auto it = t.foreign.find(hwnd);
    if (it != t.foreign.end() && it->second.watched && !it->second.dead) {
        XSendEvent(display, hwnd, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
        XFlush(display);
        return TRUE;
    }
    // Not watched, or known dead: the id may meanwhile name a new window, so
    // ask the server, and watch the window from here on.
    const bool waitedOn = it != t.foreign.end() && it->second.sendWaiters > 0;
    if (it != t.foreign.end() && !waitedOn)
        t.foreign.erase(it);
    const unsigned long watchSerial = NextRequest(display);
    {
        x11::XErrorTrap trap(display);
        if (!waitedOn)
            XSelectInput(display, hwnd, StructureNotifyMask);
        XSendEvent(display, hwnd, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
        if (!trap.Sync()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    if (waitedOn)
        return TRUE;
    LimitForeignWindows(t, display);
    ForeignWindow& watch = t.foreign[hwnd];
    watch.watched = true;
    watch.watchSerial = watchSerial;
    return TRUE;
}

}  // namespace

void LimitForeignWindows(ThreadState& t, Display* display)
{
    // Beyond this many, the idle ones are dropped and checked again on their
    // next post.
    constexpr size_t kMaxWatchedWindows = 64;
    if (t.foreign.size() < kMaxWatchedWindows)
        return;
    for (auto it = t.foreign.begin(); it != t.foreign.end();) {
        if (it->second.sendWaiters > 0) {
            ++it;
            continue;
        }
        if (it->second.watched && !it->second.dead)
            XSelectInput(display, it->first, NoEventMask);
        it = t.foreign.erase(it);
    }
}

namespace {

// One bit per message from WM_USER to 0xFFFF: whether it is taken from other
// processes. Read for every foreign event, so without a lock.
constexpr UINT kLastFilteredMessage = 0xFFFF;
std::atomic<uint64_t> g_allowedFromOthers[(kLastFilteredMessage - WM_USER) / 64 + 1];

bool IsFilterable(UINT message) { return message >= WM_USER && message <= kLastFilteredMessage; }

}  // namespace

bool AcceptsFromOtherProcess(UINT message)
{
    if (!IsFilterable(message))
        return false;
    const UINT bit = message - WM_USER;
    return (g_allowedFromOthers[bit / 64].load(std::memory_order_relaxed) >> (bit % 64) & 1) != 0;
}

XClientMessageEvent MakeClientMessage(Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.window = target;
    event.message_type = type;
    event.format = 32;
    event.data.l[0] = l0;
    event.data.l[1] = l1;
    event.data.l[2] = l2;
    event.data.l[3] = l3;
    event.data.l[4] = l4;
    return event;
}

void OnPostedClientMessage(ThreadState& t, const XClientMessageEvent& event)
{
    const auto hwnd = static_cast<HWND>(event.window);
    const auto message = static_cast<UINT>(event.data.l[0]);
    if (!AcceptsFromOtherProcess(message) || !IsWindowOfThread(hwnd, t.tid))
        return;
    if (t.incomingPosts >= kMaxIncomingPosts) {
        if (!t.incomingPostsOverflowLogged) {
            t.incomingPostsOverflowLogged = true;
            std::fprintf(stderr,
                         "lhost: more than %zu posts from other processes wait on thread %u; "
                         "further ones are dropped until the queue drains\n",
                         kMaxIncomingPosts,
                         static_cast<unsigned>(t.tid));
        }
        return;
    }
    auto wParam = static_cast<WPARAM>(static_cast<uint32_t>(event.data.l[1]));
    auto lParam = static_cast<LPARAM>(static_cast<int32_t>(event.data.l[2]));
    QueuedMessage queued{MakeMessage(hwnd, message, wParam, lParam)};
    queued.fromOtherProcess = true;
    t.pending.push_back(queued);
    ++t.incomingPosts;
}

void MarkForeignDead(ThreadState& t, XID window, unsigned long serial)
{
    auto it = t.foreign.find(window);
    if (it != t.foreign.end() && it->second.watched && serial >= it->second.watchSerial)
        it->second.dead = true;
}

void NoteForeignDeaths(ThreadState& t)
{
    for (const x11::BadWindowError& error : x11::TakeUntrappedBadWindows()) {
        MarkForeignDead(t, error.window, error.serial);
    }
}

}  // namespace win32::detail

using namespace win32::detail;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == 0)
        return PostThreadMessageW(ThreadState::Current().tid, message, wParam, lParam);
    struct Target {
        bool found;
        std::shared_ptr<ThreadQueue> owner;
    };
    Target target = WithWindow(hwnd, [](WindowEntry* e) {
        return Target{e != nullptr, e != nullptr ? e->owner : nullptr};
    });
    if (target.found) {
        if (target.owner->Post(MakeMessage(hwnd, message, wParam, lParam)))
            return TRUE;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostToForeign(ThreadState::Current(), hwnd, message, wParam, lParam);
}

BOOL ChangeWindowMessageFilter(UINT message, DWORD action)
{
    if (!IsFilterable(message) || (action != MSGFLT_ADD && action != MSGFLT_REMOVE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const UINT bit = message - WM_USER;
    const uint64_t mask = uint64_t{1} << (bit % 64);
    if (action == MSGFLT_ADD) {
        g_allowedFromOthers[bit / 64].fetch_or(mask, std::memory_order_relaxed);
    } else {
        g_allowedFromOthers[bit / 64].fetch_and(~mask, std::memory_order_relaxed);
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> queue = FindThreadQueue(threadId);
    if (queue == nullptr || !queue->Post(MakeMessage(0, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}
