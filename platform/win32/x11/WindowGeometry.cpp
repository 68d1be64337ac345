// Sizes, positions and coordinates. Our windows keep a logical size (which
// may be 0 x 0 while the X window is 1 x 1); foreign windows are asked of the
// server. Points are translated by the server, so screen coordinates may be
// negative.
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <algorithm>

namespace win32::detail {

// Records the server's position for the thread's own windows and turns a changed size into a
// WM_SIZE queued in pending; events about foreign windows or other threads' windows change
// nothing.
void OnConfigureNotify(ThreadState& t, const XConfigureEvent& event)
{
    const auto hwnd = static_cast<HWND>(event.window);
    struct Change {
        bool resized;
        int width, height;
    };
    Change change = WithWindow(hwnd, [&](WindowEntry* e) {
        // Older than our own latest move: that move overrides it.
        if (e == nullptr || e->ownerTid != t.tid || event.serial < e->lastMoveSerial)
            return Change{false, 0, 0};
        e->x = event.x;
        e->y = event.y;
        int width = event.width, height = event.height;
        // The size asked for, as the server can hold it (at least 1 x 1).
        if (width == std::max(e->requestedWidth, 1) && height == std::max(e->requestedHeight, 1)) {
            // Example: a window asked to be 0 x 0 is held at 1 x 1; a report of 1 x 1 matches
            // max(0, 1), so the logical size stays 0 x 0 and no WM_SIZE follows.
            width = e->requestedWidth;
            height = e->requestedHeight;
        }
        if (width == e->width && height == e->height)
            return Change{false, 0, 0};
        // The requested size is set to the reported one, so an earlier request no longer alters
        // later reports.
        e->width = e->requestedWidth = width;
        e->height = e->requestedHeight = height;
        return Change{true, width, height};
    });
    if (change.resized) {
        LPARAM size = MAKELPARAM(static_cast<WORD>(change.width), static_cast<WORD>(change.height));
        t.pending.push_back(QueuedMessage{MakeMessage(hwnd, WM_SIZE, SIZE_RESTORED, size)});
    }
}

// Grows the window's invalid rectangle by the exposed area, clipped to the logical size.
void OnExpose(ThreadState& t, const XExposeEvent& event)
{
    WithWindow(static_cast<HWND>(event.window), [&](WindowEntry* e) {
        if (e == nullptr || e->ownerTid != t.tid)
            return;
        RECT area{
            event.x, event.y, std::min(event.x + event.width, e->width), std::min(event.y + event.height, e->height)};
        // An area wholly outside the logical size is ignored: for a 0 x 0 window held at 1 x 1, an
        // expose of 0,0 to 1,1 clips to right 0 and bottom 0.
        if (area.left >= area.right || area.top >= area.bottom)
            return;
        if (!e->invalid) {
            e->invalid = true;
            e->invalidRect = area;
        } else {
            RECT& r = e->invalidRect;
            r = RECT{std::min(r.left, area.left),
                     std::min(r.top, area.top),
                     std::max(r.right, area.right),
                     std::max(r.bottom, area.bottom)};
        }
    });
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

// Asks the server for a foreign window's size.
bool ServerSize(Display* display, HWND hwnd, int* width, int* height)
{
    win32::x11::XErrorTrap trap(display);
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    Status status = XGetGeometry(display, hwnd, &root, &x, &y, &w, &h, &border, &depth);
    // An X error caught by the trap, or a zero status, gives false and leaves width and height
    // untouched.
    if (!trap.Sync() || status == 0)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// Translates a point between a window and the root, either way.
BOOL Translate(HWND hwnd, POINT* point, bool toScreen)
{
    if (point == nullptr || hwnd == 0) {
        SetLastError(point == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    win32::x11::Connection* c = ThreadState::Current().connection();
    if (c == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    win32::x11::XErrorTrap trap(c->display());
    // Window to root for ClientToScreen, root to window for ScreenToClient.
    Window from = toScreen ? hwnd : c->root();
    Window to = toScreen ? c->root() : hwnd;
    int x = 0, y = 0;
    Window child;
    Bool sameScreen = XTranslateCoordinates(c->display(), from, to, point->x, point->y, &x, &y, &child);
    // XTranslateCoordinates returns False when the two windows are on different screens; that,
    // like an X error, is reported as a bad handle.
    if (!trap.Sync() || !sameScreen) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *point = POINT{x, y};
    return TRUE;
}

bool LogicalSize(HWND hwnd, int* width, int* height)
{
    return WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr)
            return false;
        *width = e->width;
        *height = e->height;
        return true;
    });
}

}  // namespace

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int width = 0, height = 0;
    // Windows in the table answer with their logical size, which may be 0 x 0, without a round
    // trip; only others are asked of the server.
    if (!LogicalSize(hwnd, &width, &height)) {
        win32::x11::Connection* c = ThreadState::Current().connection();
        if (hwnd == 0 || c == nullptr || !ServerSize(c->display(), hwnd, &width, &height)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

// No frame is added: a 200 x 100 client whose origin is at screen (50, -10) gives {50, -10, 250,
// 90}.
BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT client;
    POINT origin{0, 0};
    if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &origin))
        return FALSE;
    *rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) { return Translate(hwnd, point, true); }

BOOL ScreenToClient(HWND hwnd, POINT* point) { return Translate(hwnd, point, false); }

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    ThreadState& t = ThreadState::Current();
    win32::x11::Connection* c = t.connection();
    if (c == nullptr || hwnd == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Display* display = c->display();
    // Positions are clamped to the signed 16-bit range X uses for them, sizes to 0 to 32767.
    x = std::clamp(x, -32768, 32767);
    y = std::clamp(y, -32768, 32767);
    width = std::clamp(width, 0, 32767);
    height = std::clamp(height, 0, 32767);
    struct Moved {
        bool found;
        bool mine;
        bool resized;
        std::shared_ptr<ThreadQueue> owner;
    };
    Moved moved = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr)
            return Moved{false, false, false, nullptr};
        Moved m{true, e->ownerTid == t.tid, false, e->owner};
        // A move by any thread sets the requested size, so the owner's later ConfigureNotify can
        // map a 1 x 1 report back to a 0 size.
        e->requestedWidth = width;
        e->requestedHeight = height;
        if (m.mine) {
            // The ConfigureNotify of this request then reports no change.
            e->lastMoveSerial = NextRequest(display);
            m.resized = width != e->width || height != e->height;
            e->x = x;
            e->y = y;
            e->width = width;
            e->height = height;
        }
        // The X window never gets a zero size, which the server rejects; the logical size keeps
        // the 0.
        XMoveResizeWindow(display, hwnd, x, y, std::max(width, 1), std::max(height, 1));
        SyncMapStateLocked(display, *e);
        if (repaint && width > 0 && height > 0) {
            e->invalid = true;
            e->invalidRect = RECT{0, 0, width, height};
        }
        return m;
    });
    if (!moved.found) {
        // Another process's window (the engine's, say): only the request.
        win32::x11::XErrorTrap trap(display);
        XMoveResizeWindow(display, hwnd, x, y, std::max(width, 1), std::max(height, 1));
        if (!trap.Sync()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return TRUE;
    }
    XFlush(display);
    // A window of another thread of this process now has an invalid area, so that thread's queue
    // is woken to notice it.
    if (!moved.mine && repaint)
        moved.owner->Wake();
    // Only the calling thread's own windows get WM_SIZE here, called directly once the table lock
    // is released; other threads' windows learn of the size through their own ConfigureNotify.
    if (moved.resized) {
        CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    }
    return TRUE;
}
