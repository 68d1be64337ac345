// Device contexts: a GC on a window's drawable. CS_OWNDC windows keep one
// for their lifetime; others get one per GetDC, freed by ReleaseDC. Every
// live device context is registered, so that a stale or unknown one is
// refused instead of reaching the server.
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <cmath>

// One device context: the connection it draws through, the drawable it draws on (a window, or the
// root window for GetDC(0)) and the GC it owns.
struct HDC__ {
    Display* display;
    Drawable drawable;
    GC gc;
    bool own;  // belongs to a CS_OWNDC window and goes with it
};

namespace win32::detail {

namespace {

// Every HDC handed out and not yet freed; the mutex guards the set and every use of a member's
// display while the set holds it.
struct Registry {
    std::mutex mutex;
    std::set<HDC> live;
};

Registry& DeviceContexts()
{
    // Allocated once and never deleted, so no static destructor tears the registry down while
    // other threads may still reach it.
    static auto* registry = new Registry;
    return *registry;
}

// The GC is made with no values set, so it starts with the server's default graphics state; the
// new context is registered before any caller can see it.
HDC MakeDC(Display* display, Drawable drawable, bool own)
{
    HDC dc = new HDC__{display, drawable, XCreateGC(display, drawable, 0, nullptr), own};
    Registry& registry = DeviceContexts();
    std::lock_guard lock(registry.mutex);
    registry.live.insert(dc);
    return dc;
}

// Runs f with the device context under the registry lock when it is live
// (its display then stays open); returns f's result, or fallback.
template <class F, class R>
R WithLiveDC(HDC dc, R fallback, F&& f)
{
    Registry& registry = DeviceContexts();
    std::lock_guard lock(registry.mutex);
    // f is given the registry so that it can erase the context with Free while the same lock is
    // still held.
    return registry.live.count(dc) != 0 ? f(registry) : fallback;
}

// The caller must hold the registry lock; the context leaves the set before its memory goes, so no
// other thread finds it half-freed.
void Free(Registry& registry, HDC dc)
{
    registry.live.erase(dc);
    XFreeGC(dc->display, dc->gc);
    delete dc;
}

// The pixels per inch along one side of the screen.
int PixelsPerInch(int pixels, int millimetres)
{
    // A screen that reports no size falls back to 96; otherwise, for example, 2560 pixels over 600
    // mm gives 65024 / 600 = 108.37, rounded to 108.
    if (pixels <= 0 || millimetres <= 0)
        return 96;
    return static_cast<int>(std::lround(pixels * 25.4 / millimetres));
}

// The window's own device context when it has one, made on first use.
HDC OwnDC(ThreadState& t, Display* display, HWND hwnd)
{
    // First look without making anything, so the common case of an existing own DC takes no server
    // request.
    HDC existing = WithWindow(hwnd, [](WindowEntry* e) { return e != nullptr ? e->ownDC : nullptr; });
    if (existing != nullptr)
        return existing;
    // Made outside the window lock because MakeDC takes the registry lock and talks to the server.
    HDC made = MakeDC(display, hwnd, true);
    // A second caller may have stored its own DC meanwhile; the first one stored wins, and the
    // window must still belong to this thread.
    HDC kept = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr || e->ownerTid != t.tid)
            return HDC{nullptr};
        if (e->ownDC == nullptr)
            e->ownDC = made;
        return e->ownDC;
    });
    // The loser, or the context made for a window that has gone, is freed, so the caller gets
    // either the stored DC or nullptr.
    if (kept != made)
        FreeOwnDC(made);
    return kept;
}

}  // namespace

// A context that is not registered (freed already or never made) is left alone.
void FreeOwnDC(HDC dc)
{
    WithLiveDC(dc, false, [&](Registry& registry) {
        Free(registry, dc);
        return true;
    });
}

// Drops every context of a closing display; they are collected under the lock and deleted after it
// is released.
void ForgetDeviceContexts(Display* display)
{
    std::vector<HDC> gone;
    {
        Registry& registry = DeviceContexts();
        std::lock_guard lock(registry.mutex);
        for (auto it = registry.live.begin(); it != registry.live.end();) {
            if ((*it)->display == display) {
                gone.push_back(*it);
                it = registry.live.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The server frees their GCs with the connection.
    for (HDC dc : gone)
        delete dc;
}

}  // namespace win32::detail

using namespace win32::detail;

// GetDC(0) draws on the root window; a window of this process gets its own or a fresh context;
// another process's window is first checked on the server.
HDC GetDC(HWND hwnd)
{
    ThreadState& t = ThreadState::Current();
    win32::x11::Connection* c = t.connection();
    if (c == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (hwnd == 0)
        return MakeDC(c->display(), c->root(), false);
    enum class Kind { foreign, own, common };
    Kind kind = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr)
            return Kind::foreign;
        // Only the owning thread uses a CS_OWNDC window's kept context; any other thread gets a
        // common one that ReleaseDC frees.
        bool ownDC = e->ownerTid == t.tid && (e->windowClass->style & CS_OWNDC) != 0;
        return ownDC ? Kind::own : Kind::common;
    });
    if (kind == Kind::own)
        return OwnDC(t, c->display(), hwnd);
    if (kind == Kind::foreign && !ExistsOnServer(c->display(), hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return MakeDC(c->display(), hwnd, false);
}

// Returns 1 for any live context, freeing only common ones; an own DC stays until FreeOwnDC.
// Returns 0 for a stale or unknown one.
int ReleaseDC(HWND, HDC dc)
{
    return WithLiveDC(dc, 0, [&](Registry& registry) {
        if (!dc->own)
            Free(registry, dc);
        return 1;
    });
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (paint == nullptr)
        return nullptr;
    ThreadState& t = ThreadState::Current();
    struct Invalid {
        bool mine;
        RECT area;
    };
    Invalid invalid = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr || e->ownerTid != t.tid)
            return Invalid{false, {}};
        // A window with nothing marked invalid paints its whole client area, for example {0, 0,
        // 200, 100} for a 200 by 100 window; the flag is cleared before drawing, so a later
        // InvalidateRect marks it again.
        RECT area = e->invalid ? e->invalidRect : RECT{0, 0, e->width, e->height};
        e->invalid = false;
        return Invalid{true, area};
    });
    if (!invalid.mine) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    paint->hdc = GetDC(hwnd);
    paint->rcPaint = invalid.area;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (paint == nullptr || paint->hdc == nullptr)
        return FALSE;
    // Drawing requests are pushed to the server before the context can be freed.
    WithLiveDC(paint->hdc, false, [&](Registry&) {
        XFlush(paint->hdc->display);
        return true;
    });
    ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL)
{
    if (hwnd == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    struct Marked {
        bool found;
        std::shared_ptr<ThreadQueue> owner;
    };
    Marked marked = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr)
            return Marked{false, nullptr};
        // The area is clipped to the client size: {-10, 5, 300, 50} on a 200 by 100 window becomes
        // {0, 5, 200, 50}.
        RECT area = rect != nullptr ? *rect : RECT{0, 0, e->width, e->height};
        area = RECT{std::max(area.left, 0),
                    std::max(area.top, 0),
                    std::min(area.right, e->width),
                    std::min(area.bottom, e->height)};
        // An area that is empty after clipping leaves the invalid state as it was, but the owner
        // is still woken.
        if (area.left < area.right && area.top < area.bottom) {
            RECT& r = e->invalidRect;
            // A second call grows the marked rectangle to the bounding box of both areas.
            r = !e->invalid ? area
                            : RECT{std::min(r.left, area.left),
                                   std::min(r.top, area.top),
                                   std::max(r.right, area.right),
                                   std::max(r.bottom, area.bottom)};
            e->invalid = true;
        }
        return Marked{true, e->owner};
    });
    if (marked.found) {
        // Wakes the owning thread's loop so that it hands out WM_PAINT for the marked area.
        marked.owner->Wake();
        return TRUE;
    }
    // Another process's window: the server exposes it to its owner.
    win32::x11::Connection* c = ThreadState::Current().connection();
    if (c == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // With no rect, zero width and height make XClearArea cover the whole window; the final True
    // asks the server for Expose events.
    RECT area = rect != nullptr ? *rect : RECT{0, 0, 0, 0};
    XClearArea(c->display(),
               hwnd,
               area.left,
               area.top,
               static_cast<unsigned>(std::max(area.right - area.left, 0)),
               static_cast<unsigned>(std::max(area.bottom - area.top, 0)),
               True);
    XFlush(c->display());
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    ThreadState& t = ThreadState::Current();
    enum class State { missing, clean, paint };
    State state = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr || e->ownerTid != t.tid)
            return State::missing;
        bool paint = e->invalid && e->visible && e->width > 0 && e->height > 0;
        return paint ? State::paint : State::clean;
    });
    if (state == State::missing) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The procedure is called directly, not queued, and only when there is something invalid to
    // paint on a shown window of non-zero size.
    if (state == State::paint)
        CallProcedure(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index)
{
    // Only the two pixels-per-inch indexes are answered; every other index, and a stale context,
    // give 0.
    if (index != LOGPIXELSX && index != LOGPIXELSY)
        return 0;
    return WithLiveDC(dc, 0, [&](Registry&) {
        Display* display = dc->display;
        // The display's default screen is measured, whatever screen the drawable is on.
        int screen = DefaultScreen(display);
        return index == LOGPIXELSX ? PixelsPerInch(DisplayWidth(display, screen), DisplayWidthMM(display, screen))
                                   : PixelsPerInch(DisplayHeight(display, screen), DisplayHeightMM(display, screen));
    });
}
