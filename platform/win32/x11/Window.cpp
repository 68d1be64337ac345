// Window procedures, window data, visibility, titles and parents.
#include "platform/win32/text/Utf8Codec.h"
#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <X11/Xatom.h>

#include <type_traits>

namespace win32::detail {

// Sizes the string from a first EncodeUtf8 call that has no output buffer, then encodes into that
// space and trims to the count the second call reports.
std::string ToUtf8(const std::u16string& text)
{
    std::string out(EncodeUtf8(text.data(), text.size(), nullptr, 0).count, '\0');
    out.resize(EncodeUtf8(text.data(), text.size(), out.data(), out.size()).count);
    return out;
}

// Copies UTF-16 units up to the first zero unit or maxUnits units, whichever comes first. A null
// pointer gives an empty string.
std::u16string ReadWideText(LPCWSTR text, size_t maxUnits)
{
    std::u16string out;
    for (size_t i = 0; text != nullptr && text[i] != 0 && i < maxUnits; ++i)
        out.push_back(text[i]);
    return out;
}

// Writes the UTF-8 title twice, as WM_NAME and as _NET_WM_NAME. Both properties are typed
// UTF8_STRING with 8-bit format and fully replace any earlier value.
void SetWindowTitle(x11::Connection& c, Window window, const std::u16string& title)
{
    std::string utf8 = ToUtf8(title);
    auto* data = reinterpret_cast<const unsigned char*>(utf8.data());
    int length = static_cast<int>(utf8.size());
    XChangeProperty(c.display(), window, XA_WM_NAME, c.atoms().utf8String, 8, PropModeReplace, data, length);
    XChangeProperty(c.display(), window, c.atoms().netWmName, c.atoms().utf8String, 8, PropModeReplace, data, length);
}

// The procedure pointer is fetched inside WithWindow and called after it returns. A window owned
// by another thread, or one missing from the table, yields 0 without any call.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD tid = ThreadState::Current().tid;
    WNDPROC proc =
        WithWindow(hwnd, [&](WindowEntry* e) { return e != nullptr && e->ownerTid == tid ? e->proc : nullptr; });
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

bool IsWindowOfThread(HWND hwnd, DWORD tid)
{
    return WithWindow(hwnd, [&](WindowEntry* e) { return e != nullptr && e->ownerTid == tid; });
}

// Asks the server whether the window exists. The error trap absorbs the BadWindow a missing window
// causes, and its Sync reports failure in that case.
bool ExistsOnServer(Display* display, HWND hwnd)
{
    if (hwnd == 0)
        return false;
    x11::XErrorTrap trap(display);
    XWindowAttributes attributes;
    Status status = XGetWindowAttributes(display, hwnd, &attributes);
    return trap.Sync() && status != 0;
}

// The X window is mapped only while the entry is visible and both requested dimensions are above
// zero. For example, a visible window created with width 0 stays unmapped. xMapped caches the last
// request, so a repeated call with no change sends nothing.
void SyncMapStateLocked(Display* display, WindowEntry& entry)
{
    bool mapped = entry.visible && entry.requestedWidth > 0 && entry.requestedHeight > 0;
    if (mapped == entry.xMapped)
        return;
    if (mapped) {
        XMapWindow(display, entry.hwnd);
    } else {
        XUnmapWindow(display, entry.hwnd);
    }
    entry.xMapped = mapped;
}

}  // namespace win32::detail

using namespace win32::detail;

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// WM_NCCREATE answers TRUE so creation continues. WM_CLOSE destroys the window. Other messages not
// listed here return 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETCURSOR:
        // Only a pointer in the client area (HTCLIENT) applies the class cursor; FALSE lets the
        // caller know nothing was set.
        return LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT ? SetClassCursor(hwnd) : FALSE;
    case WM_PAINT: {
        // The BeginPaint/EndPaint pair runs even with nothing to draw.
        PAINTSTRUCT paint;
        if (BeginPaint(hwnd, &paint) != nullptr)
            EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        return 0;
    }
}

// Windows in the local table answer without a round trip. Any other handle is checked on the
// server through this thread's connection, so X windows of other clients also count.
BOOL IsWindow(HWND hwnd)
{
    if (hwnd == 0)
        return FALSE;
    if (WithWindow(hwnd, [](WindowEntry* e) { return e != nullptr; }))
        return TRUE;
    win32::x11::Connection* c = ThreadState::Current().connection();
    return c != nullptr && ExistsOnServer(c->display(), hwnd) ? TRUE : FALSE;
}

// The table is searched under its mutex, and the server is queried only after the lock is
// released.
BOOL IsWindowVisible(HWND hwnd)
{
    enum class Answer { no, yes, askServer };
    Answer answer = [&] {
        std::lock_guard lock(WindowTableMutex());
        WindowEntry* e = FindWindowLocked(hwnd);
        if (e == nullptr)
            return Answer::askServer;
        // Walk up through our windows; a foreign ancestor counts as shown.
        for (size_t steps = 0; e != nullptr && steps < 4096; ++steps) {
            if (!e->visible)
                return Answer::no;
            if (!e->child)
                return Answer::yes;
            e = FindWindowLocked(e->parent);
        }
        return Answer::yes;
    }();
    if (answer != Answer::askServer)
        return answer == Answer::yes ? TRUE : FALSE;
    win32::x11::Connection* c = ThreadState::Current().connection();
    if (c == nullptr || hwnd == 0)
        return FALSE;
    win32::x11::XErrorTrap trap(c->display());
    XWindowAttributes attributes;
    Status status = XGetWindowAttributes(c->display(), hwnd, &attributes);
    // IsViewable requires the window and all its ancestors to be mapped, not just the window
    // itself.
    return trap.Sync() && status != 0 && attributes.map_state == IsViewable ? TRUE : FALSE;
}

// For an entry in the table this returns the stored parent, which for a top-level window is the
// owner given at creation. For a foreign window it asks the server.
HWND GetParent(HWND hwnd)
{
    struct Found {
        bool found;
        HWND parent;
    };
    Found own = WithWindow(hwnd, [](WindowEntry* e) { return Found{e != nullptr, e != nullptr ? e->parent : 0}; });
    if (own.found)
        return own.parent;
    win32::x11::Connection* c = ThreadState::Current().connection();
    if (c == nullptr || hwnd == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    win32::x11::XErrorTrap trap(c->display());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Status status = XQueryTree(c->display(), hwnd, &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    if (!trap.Sync() || status == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window directly under the root has no Win32 parent, so it yields 0.
    return parent == root ? 0 : static_cast<HWND>(parent);
}

namespace {

// Reads one window value into old and, when newValue is set, replaces it;
// false for an unknown index.
bool AccessWindowLong(WindowEntry& e, int index, const LONG_PTR* newValue, LONG_PTR* old)
{
    // The lambda covers the integer fields. Each field is cast to LONG_PTR on read and cast back
    // to the field's own type on write. The procedure and instance are pointers and need
    // reinterpret_cast, so they are handled separately. old must never be null.
    auto swap = [&](auto& field) {
        *old = static_cast<LONG_PTR>(field);
        if (newValue != nullptr)
            field = static_cast<std::remove_reference_t<decltype(field)>>(*newValue);
    };
    switch (index) {
    case GWLP_WNDPROC:
        *old = reinterpret_cast<LONG_PTR>(e.proc);
        if (newValue != nullptr)
            e.proc = reinterpret_cast<WNDPROC>(*newValue);
        return true;
    case GWLP_HINSTANCE:
        *old = reinterpret_cast<LONG_PTR>(e.instance);
        if (newValue != nullptr)
            e.instance = reinterpret_cast<HINSTANCE>(*newValue);
        return true;
    case GWLP_ID:
        swap(e.id);
        return true;
    case GWL_STYLE:
        swap(e.style);
        return true;
    case GWL_EXSTYLE:
        swap(e.exStyle);
        return true;
    case GWLP_USERDATA:
        swap(e.userData);
        return true;
    default:
        return false;
    }
}

// The entry is looked up without checking which thread owns it, so any thread can read or change
// these values.
LONG_PTR WindowLong(HWND hwnd, int index, const LONG_PTR* newValue)
{
    enum class Result { ok, noWindow, badIndex };
    LONG_PTR old = 0;
    Result result = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr)
            return Result::noWindow;
        return AccessWindowLong(*e, index, newValue, &old) ? Result::ok : Result::badIndex;
    });
    if (result == Result::ok) {
        // Clearing the last error lets a caller tell a stored value of 0 apart from a failure.
        SetLastError(ERROR_SUCCESS);
        return old;
    }
    if (result == Result::badIndex) {
        SetLastError(ERROR_INVALID_INDEX);
    } else {
        // A handle that exists on the server but not in the table belongs to someone else, so it
        // gets access denied rather than invalid handle.
        SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    }
    return 0;
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return WindowLong(hwnd, index, nullptr); }

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) { return WindowLong(hwnd, index, &value); }

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    // Titles longer than 32767 units are cut to that length.
    constexpr size_t kMaxTitle = 32767;
    std::u16string title = ReadWideText(text, kMaxTitle);
    bool own = WithWindow(hwnd, [&](WindowEntry* e) {
        // The text is stored first. The X properties are written only when this thread has a
        // connection; without one the call still succeeds.
        if (e != nullptr)
            e->text = title;
        return e != nullptr;
    });
    if (!own) {
        SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (win32::x11::Connection* c = ThreadState::Current().connection()) {
        SetWindowTitle(*c, hwnd, title);
        XFlush(c->display());
    }
    return TRUE;
}

// Every command except SW_HIDE shows the window. The return value is the previous visibility, not
// success.
BOOL ShowWindow(HWND hwnd, int command)
{
    ThreadState& t = ThreadState::Current();
    win32::x11::Connection* c = t.connection();
    bool show = command != SW_HIDE;
    struct Before {
        bool found;
        bool wasVisible;
        bool mine;
    };
    Before before = WithWindow(hwnd, [&](WindowEntry* e) {
        if (e == nullptr)
            return Before{false, false, false};
        Before b{true, e->visible, e->ownerTid == t.tid};
        // visible and the WS_VISIBLE style bit are kept in step, then the map state is brought in
        // line while the entry is still held.
        e->visible = show;
        e->style = show ? (e->style | WS_VISIBLE) : (e->style & ~WS_VISIBLE);
        if (c != nullptr)
            SyncMapStateLocked(c->display(), *e);
        return b;
    });
    if (!before.found) {
        // A foreign window: only the server request.
        if (c == nullptr || hwnd == 0)
            return FALSE;
        if (show) {
            XMapWindow(c->display(), hwnd);
        } else {
            XUnmapWindow(c->display(), hwnd);
        }
        XFlush(c->display());
        return FALSE;
    }
    if (c != nullptr)
        XFlush(c->display());
    // The first frame paint of a window that becomes visible.
    if (show && !before.wasVisible) {
        // The owning thread calls its procedure directly, while any other thread goes through
        // SendMessageW. wParam 1 names the whole frame.
        if (before.mine) {
            CallProcedure(hwnd, WM_NCPAINT, 1, 0);
        } else {
            SendMessageW(hwnd, WM_NCPAINT, 1, 0);
        }
    }
    return before.wasVisible ? TRUE : FALSE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    // Only the structure size is checked; nothing is initialized.
    return init != nullptr && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
