// DestroyWindow, and windows destroyed from outside: a parent of another
// process destroyed takes our children with it on the server, and the
// DestroyNotify that follows becomes WM_DESTROY and WM_NCDESTROY here.
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <algorithm>

namespace win32::detail {

namespace {

// The windows of the subtree that this thread owns, parents first, marked as
// being destroyed; and the X windows to destroy (the subtree's own top and
// the owned top-level windows, which are not X children).
struct Doomed {
    std::vector<HWND> windows;
    std::vector<HWND> xTops;
    std::vector<HDC> ownDCs;
};

Doomed MarkSubtree(ThreadState& t, HWND hwnd)
{
    Doomed doomed;
    std::lock_guard lock(WindowTableMutex());
    for (HWND w : SubtreeLocked(hwnd)) {
        WindowEntry* e = FindWindowLocked(w);
        if (e->ownerTid != t.tid)
            continue;
        e->destroying = true;
        doomed.windows.push_back(w);
        if (w == hwnd || !e->child)
            doomed.xTops.push_back(w);
    }
    return doomed;
}

// Drops what the thread keeps about the windows, and their entries.
void Forget(ThreadState& t, Doomed& doomed)
{
    ForgetTimers(t, doomed.windows);
    auto gone = [&](HWND w) {
        return std::find(doomed.windows.begin(), doomed.windows.end(), w) != doomed.windows.end();
    };
    if (gone(t.capture)) {
        if (x11::Connection* c = t.openConnection())
            XUngrabPointer(c->display(), CurrentTime);
        t.capture = 0;
    }
    if (gone(t.pointerWindow))
        t.pointerWindow = 0;
    if (gone(t.lastClick.hwnd))
        t.lastClick = ClickRecord{};
    {
        std::lock_guard lock(WindowTableMutex());
        for (HWND w : doomed.windows) {
            if (WindowEntry* e = FindWindowLocked(w)) {
                if (e->ownDC != nullptr)
                    doomed.ownDCs.push_back(e->ownDC);
                EraseWindowLocked(w);
            }
        }
    }
    for (HDC dc : doomed.ownDCs)
        FreeOwnDC(dc);
    t.queue->FailSentTo(doomed.windows);
}

}  // namespace

void RunDestroySequence(ThreadState& t, HWND hwnd, bool destroyOnServer)
{
    Doomed doomed = MarkSubtree(t, hwnd);
    // The entries go and the X windows are destroyed even when a procedure
    // throws.
    struct Finish {
        ThreadState& t;
        Doomed& doomed;
        bool destroyOnServer;
        ~Finish()
        {
            Forget(t, doomed);
            x11::Connection* c = t.openConnection();
            if (destroyOnServer && c != nullptr) {
                for (HWND w : doomed.xTops)
                    XDestroyWindow(c->display(), w);
                XFlush(c->display());
            }
        }
    } finish{t, doomed, destroyOnServer};
    for (HWND w : doomed.windows)
        CallProcedure(w, WM_DESTROY, 0, 0);
    for (auto it = doomed.windows.rbegin(); it != doomed.windows.rend(); ++it)
        CallProcedure(*it, WM_NCDESTROY, 0, 0);
}

void OnDestroyNotify(ThreadState& t, const XDestroyWindowEvent& event)
{
    const auto hwnd = static_cast<HWND>(event.window);
    bool ours = WithWindow(hwnd, [&](WindowEntry* e) {
        return e != nullptr && e->ownerTid == t.tid && !e->destroying && event.serial >= e->createSerial;
    });
    if (!ours) {
        MarkForeignDead(t, event.window, event.serial);
        return;
    }
    // The server reports inferiors first; climb to the highest of our windows
    // that is gone, so that WM_DESTROY reaches parents before children.
    x11::Connection* c = t.openConnection();
    HWND top = hwnd;
    for (;;) {
        HWND parent = WithWindow(top, [&](WindowEntry* e) {
            if (e == nullptr || !e->child)
                return HWND{0};
            WindowEntry* p = FindWindowLocked(e->parent);
            return p != nullptr && p->ownerTid == t.tid && !p->destroying ? e->parent : HWND{0};
        });
        if (parent == 0 || c == nullptr || ExistsOnServer(c->display(), parent))
            break;
        top = parent;
    }
    RunDestroySequence(t, top, false);
}

void OnConnectionLost(ThreadState& t)
{
    std::vector<HWND> tops;
    {
        std::lock_guard lock(WindowTableMutex());
        for (HWND w : WindowsOfThreadLocked(t.tid)) {
            const WindowEntry* e = FindWindowLocked(w);
            const WindowEntry* parent = e->child ? FindWindowLocked(e->parent) : nullptr;
            if (parent == nullptr || parent->ownerTid != t.tid)
                tops.push_back(w);
        }
    }
    for (HWND w : tops) {
        if (IsWindowOfThread(w, t.tid))
            RunDestroySequence(t, w, false);
    }
}

void ForgetThreadWindows(ThreadState& t)
{
    Doomed doomed;
    {
        std::lock_guard lock(WindowTableMutex());
        doomed.windows = WindowsOfThreadLocked(t.tid);
        for (HWND w : doomed.windows)
            FindWindowLocked(w)->destroying = true;
    }
    Forget(t, doomed);
}

}  // namespace win32::detail

using namespace win32::detail;

BOOL DestroyWindow(HWND hwnd)
{
    ThreadState& t = ThreadState::Current();
    enum class State { missing, otherThread, destroying, ok };
    State state = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr)
            return State::missing;
        if (e->ownerTid != t.tid)
            return State::otherThread;
        return e->destroying ? State::destroying : State::ok;
    });
    switch (state) {
    case State::missing:
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    case State::otherThread:
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    case State::destroying:
        return TRUE;
    case State::ok:
        break;
    }
    RunDestroySequence(t, hwnd, true);
    return TRUE;
}
