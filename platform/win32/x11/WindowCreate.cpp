// CreateWindowExW: the X window on the calling thread's connection, its entry
// in the table, and the creation messages.
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <X11/Xutil.h>

#include <algorithm>

using namespace win32::detail;

namespace {

// The input, exposure, structure and focus events the window asks the server to deliver.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | EnterWindowMask;
constexpr size_t kMaxTitle = 32767;

// X sizes are 16-bit and positions signed 16-bit.
int ClampSize(int v) { return std::clamp(v, 0, 32767); }
// For example, a width of 40000 becomes 32767 and an x of -50000 becomes -32768.
int ClampPosition(int v) { return std::clamp(v, -32768, 32767); }

// A creation that the procedure refused: the window is destroyed as usual
// (WM_DESTROY, WM_NCDESTROY) and CreateWindowExW gives 0.
HWND AbandonCreation(ThreadState& t, HWND hwnd)
{
    RunDestroySequence(t, hwnd, true);
    return 0;
}

}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    // The shared pointer looked up here is stored in the entry, so the class outlives its
    // unregistering while windows use it.
    std::shared_ptr<const WindowClass> windowClass = FindWindowClass(className);
    if (windowClass == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    const bool child = (style & WS_CHILD) != 0;
    if (child && parent == 0) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return 0;
    }
    ThreadState& t = ThreadState::Current();
    win32::x11::Connection* c = t.connection();
    if (c == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    Display* display = c->display();
    // A top-level window's "parent" is its owner; it must exist.
    if (!child && parent != 0 && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // CW_USEDEFAULT in x also resets y, and in width also resets height, both to 0.
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT)
        width = height = 0;
    x = ClampPosition(x);
    y = ClampPosition(y);
    width = ClampSize(width);
    height = ClampSize(height);
    std::u16string title = ReadWideText(windowName, kMaxTitle);

    Window xParent = child ? parent : c->root();
    // The request serial of the creation is recorded before the request goes out and is kept in
    // the entry.
    const unsigned long createSerial = NextRequest(display);
    Window window = 0;
    {
        win32::x11::XErrorTrap trap(display);
        XSetWindowAttributes attributes{};
        attributes.event_mask = kEventMask;
        // The X window is at least 1×1, while the entry keeps the requested size of 0 so the
        // window stays unmapped.
        window = XCreateWindow(display,
                               xParent,
                               x,
                               y,
                               std::max(width, 1),
                               std::max(height, 1),
                               0,
                               CopyFromParent,
                               InputOutput,
                               CopyFromParent,
                               CWEventMask,
                               &attributes);
        // WM_CLASS names the window class, so that others can find our windows.
        std::string name = ToUtf8(windowClass->name);
        XClassHint hint{name.data(), name.data()};
        XSetClassHint(display, window, &hint);
        if (!title.empty())
            SetWindowTitle(*c, window, title);
        // The parent is checked here: a bad one fails only asynchronously.
        if (!trap.Sync()) {
            // The error code is saved before a second trap silences any error from destroying a
            // window that may never have been created. BadAlloc maps to out of memory, and any
            // other error to an invalid handle.
            unsigned char error = trap.error();
            win32::x11::XErrorTrap cleanup(display);
            XDestroyWindow(display, window);
            XFlush(display);
            SetLastError(error == BadAlloc ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }

    const auto hwnd = static_cast<HWND>(window);
    {
        // The entry is inserted before any message is sent so that CallProcedure can find the
        // procedure. WS_VISIBLE is removed so that the later ShowWindow sees a hidden window and
        // sends the first WM_NCPAINT.
        auto e = std::make_unique<WindowEntry>();
        e->hwnd = hwnd;
        e->ownerTid = t.tid;
        e->owner = t.queue;
        e->windowClass = windowClass;
        e->proc = windowClass->proc;
        e->parent = parent;
        e->child = child;
        e->style = style & ~WS_VISIBLE;
        e->exStyle = exStyle;
        e->instance = instance;
        // Only a child window takes its menu argument as its control id.
        e->id = child ? static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu)) : 0;
        e->text = title;
        e->x = x;
        e->y = y;
        e->width = e->requestedWidth = width;
        e->height = e->requestedHeight = height;
        e->createSerial = createSerial;
        std::lock_guard lock(WindowTableMutex());
        InsertWindowLocked(std::move(e));
    }

    // The name and class pointers are passed through unchanged, so an atom stays an atom.
    CREATESTRUCTW create{
        param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    if (CallProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0)
        return AbandonCreation(t, hwnd);
    // The procedure can destroy the window during a message. Each such check returns 0 once the
    // window has left the table.
    if (!IsWindowOfThread(hwnd, t.tid))
        return 0;
    if (CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1)
        return AbandonCreation(t, hwnd);
    struct Size {
        bool alive;
        int width, height;
    };
    // The size is read again because the procedure may have changed it during creation. Clamped
    // sizes fit in a WORD.
    Size size = WithWindow(hwnd, [](WindowEntry* e) {
        return e != nullptr ? Size{true, e->width, e->height} : Size{false, 0, 0};
    });
    if (!size.alive)
        return 0;
    CallProcedure(
        hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(size.width), static_cast<WORD>(size.height)));
    if (!IsWindowOfThread(hwnd, t.tid))
        return 0;
    if ((style & WS_VISIBLE) != 0)
        ShowWindow(hwnd, SW_SHOW);
    XFlush(display);
    return IsWindowOfThread(hwnd, t.tid) ? hwnd : 0;
}
