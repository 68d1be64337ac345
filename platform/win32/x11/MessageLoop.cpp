// GetMessageW and PeekMessageW: what a thread's loop takes, in Win32's order.
//   1. messages sent to the thread (served here, never returned);
//   2. posted messages and input, in the order they arrived;
//   3. the quit request;
//   4. WM_PAINT for a window with something invalid;
//   5. WM_TIMER for a due timer, only when nothing above is waiting;
//   6. otherwise sleep in poll() on the X connection and the wake-up
//      eventfd, until the next timer is due.
// Xlib's queue is always drained before sleeping: events it has already read
// from the socket would not wake poll().
#include "platform/win32/types/Ids.h"
#include "platform/win32/x11/WindowLayer.h"

#include <poll.h>

namespace win32::detail {

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MSG{hwnd, message, wParam, lParam, GetTickCount(), POINT{0, 0}};
}

void CollectArrivals(ThreadState& t)
{
    t.queue->ClearWake();
    for (const MSG& msg : t.queue->TakePosted())
        t.pending.push_back(QueuedMessage{msg});
    if (x11::Connection* c = t.openConnection()) {
        // XPending reads the socket only when Xlib's queue is empty, and then
        // reads all there is; the events read are handled from the queue.
        // What arrives meanwhile wakes poll(), and what a handler's requests
        // read is caught by WaitForArrivals.
        Display* display = c->display();
        t.xDrained = false;
        if (!c->broken() && XPending(display) > 0) {
            t.xDrainedRequest = NextRequest(display);
            t.xDrained = true;
            // What was read is one batch: refusals and answers made while
            // handling it go out in one write at its end.
            do {
                XEvent event;
                XNextEvent(display, &event);
                HandleXEvent(t, event);
            } while (!c->broken() && XEventsQueued(display, QueuedAlready) > 0);
            FlushReplies(t);
        } else if (!c->broken()) {
            t.xDrainedRequest = NextRequest(display);
            t.xDrained = true;
        }
    }
    if (t.connectionLost() && !t.lossHandled) {
        t.lossHandled = true;
        OnConnectionLost(t);
    }
    NoteForeignDeaths(t);
}

void WaitForArrivals(ThreadState& t, int timeoutMs)
{
    pollfd fds[2] = {{t.queue->wakeFd(), POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (x11::Connection* c = t.openConnection()) {
        Display* display = c->display();
        // Xlib may hold events that poll() would not report: look unless
        // CollectArrivals has just looked and nothing has gone out since.
        FlushReplies(t);
        const bool unchanged =
            t.xDrained && NextRequest(display) == t.xDrainedRequest && XEventsQueued(display, QueuedAlready) == 0;
        t.xDrained = false;
        if (!unchanged && XPending(display) > 0)
            return;
        if (!c->broken()) {
            fds[1].fd = c->fd();
            count = 2;
        }
    }
    if (poll(fds, count, timeoutMs) > 0 && (fds[0].revents & POLLIN) != 0)
        t.queue->ClearWake(true);
}

bool MessageFilter::AcceptsMessage(UINT message) const
{
    return (min == 0 && max == 0) || (message >= min && message <= max);
}

bool MessageFilter::AcceptsWindow(HWND window) const
{
    if (hwnd == 0)
        return true;
    if (hwnd == static_cast<HWND>(-1))
        return window == 0;
    std::lock_guard lock(WindowTableMutex());
    return IsSelfOrDescendantLocked(window, hwnd);
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

void AskForCursor(HWND hwnd, UINT mouseMessage)
{
    CallProcedure(hwnd, WM_SETCURSOR, hwnd, MAKELPARAM(HTCLIENT, static_cast<WORD>(mouseMessage)));
}

// The first queued message that passes the filter. Cursor requests before it
// are carried out when removing.
bool TakeQueued(ThreadState& t, const MessageFilter& filter, bool remove, MSG* out)
{
    for (size_t i = 0; i < t.pending.size(); ++i) {
        const QueuedMessage& queued = t.pending[i];
        if (queued.cursor == QueuedMessage::CursorRequest::askOnly) {
            if (remove && filter.AcceptsWindow(queued.msg.hwnd)) {
                HWND hwnd = queued.msg.hwnd;
                t.pending.erase(t.pending.begin() + static_cast<std::ptrdiff_t>(i));
                AskForCursor(hwnd, WM_MOUSEMOVE);
                // The procedure may have changed the queue: start again.
                i = static_cast<size_t>(-1);
            }
            continue;
        }
        if (!filter.Accepts(queued.msg))
            continue;
        QueuedMessage taken = queued;
        if (remove) {
            t.pending.erase(t.pending.begin() + static_cast<std::ptrdiff_t>(i));
            if (taken.fromOtherProcess && --t.incomingPosts == 0)
                t.incomingPostsOverflowLogged = false;
            if (taken.cursor == QueuedMessage::CursorRequest::askFirst)
                AskForCursor(taken.msg.hwnd, taken.msg.message);
        }
        *out = taken.msg;
        return true;
    }
    return false;
}

bool TakePaint(ThreadState& t, const MessageFilter& filter, MSG* out)
{
    if (!filter.AcceptsMessage(WM_PAINT))
        return false;
    std::lock_guard lock(WindowTableMutex());
    for (HWND hwnd : WindowsOfThreadLocked(t.tid)) {
        const WindowEntry* e = FindWindowLocked(hwnd);
        if (!e->invalid || !e->visible || e->destroying || e->width == 0 || e->height == 0)
            continue;
        if (filter.hwnd != 0 && !IsSelfOrDescendantLocked(hwnd, filter.hwnd))
            continue;
        *out = MakeMessage(hwnd, WM_PAINT, 0, 0);
        return true;
    }
    return false;
}

bool Retrieve(ThreadState& t, const MessageFilter& filter, bool remove, bool wait, MSG* out)
{
    for (;;) {
        CollectArrivals(t);
        if (ServeSentMessages(t))
            continue;
        if (TakeQueued(t, filter, remove, out))
            return true;
        if (t.quitPosted && filter.AcceptsMessage(WM_QUIT)) {
            *out = MakeMessage(0, WM_QUIT, static_cast<WPARAM>(t.quitCode), 0);
            if (remove)
                t.quitPosted = false;
            return true;
        }
        if (TakePaint(t, filter, out))
            return true;
        if (TakeDueTimer(t, filter, remove, out))
            return true;
        if (!wait)
            return false;
        WaitForArrivals(t, MillisecondsToNextTimer(t));
    }
}

bool IsFilterWindowValid(HWND hwnd, DWORD tid)
{
    return hwnd == 0 || hwnd == static_cast<HWND>(-1) || IsWindowOfThread(hwnd, tid);
}

}  // namespace

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    ThreadState& t = ThreadState::Current();
    if (msg == nullptr || !IsFilterWindowValid(hwnd, t.tid)) {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Retrieve(t, MessageFilter{hwnd, filterMin, filterMax}, true, true, msg);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    ThreadState& t = ThreadState::Current();
    if (msg == nullptr || !IsFilterWindowValid(hwnd, t.tid)) {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool remove = (removeFlags & PM_REMOVE) != 0;
    return Retrieve(t, MessageFilter{hwnd, filterMin, filterMax}, remove, false, msg) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg)
{
    return msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (msg == nullptr)
        return 0;
    ThreadState& t = ThreadState::Current();
    // A timer callback runs only when it is the one this thread's timer has:
    // lParam may come from another process.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        TIMERPROC proc = FindTimerProc(t, msg->hwnd, static_cast<uint32_t>(msg->wParam));
        if (proc != nullptr && reinterpret_cast<LPARAM>(proc) == msg->lParam) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
            return 0;
        }
    }
    if (msg->hwnd == 0)
        return 0;
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    ThreadState& t = ThreadState::Current();
    t.quitPosted = true;
    t.quitCode = exitCode;
}
