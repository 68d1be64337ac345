// Cursors: the arrow of the standard cursor font, defined on the window under
// the pointer when a procedure asks for it (WM_SETCURSOR).
#include "platform/win32/x11/WindowLayer.h"

#include <X11/cursorfont.h>

// Holds a shape number from the X cursor font.
struct HCURSOR__ {
    unsigned shape;
};

namespace win32::detail {

namespace {

// One shared object for the arrow; every IDC_ARROW load returns its address.
HCURSOR__ kArrow{XC_left_ptr};

void Define(ThreadState& t, HWND hwnd, HCURSOR cursor)
{
    // openConnection is used here, so a cursor can be defined even before this thread has any
    // connection. A null cursor removes the definition, and the window then shows its parent's
    // cursor.
    x11::Connection* c = t.openConnection();
    if (c == nullptr || hwnd == 0)
        return;
    if (cursor == nullptr) {
        XUndefineCursor(c->display(), hwnd);
    } else {
        XDefineCursor(c->display(), hwnd, c->FontCursor(cursor->shape));
    }
}

}  // namespace

// The class cursor applies only to windows owned by the calling thread. A class with no cursor
// returns FALSE and the window is left unchanged.
BOOL SetClassCursor(HWND hwnd)
{
    ThreadState& t = ThreadState::Current();
    HCURSOR cursor = WithWindow(
        hwnd, [&](WindowEntry* e) { return e != nullptr && e->ownerTid == t.tid ? e->windowClass->cursor : nullptr; });
    if (cursor == nullptr)
        return FALSE;
    Define(t, hwnd, cursor);
    t.cursor = cursor;
    return TRUE;
}

}  // namespace win32::detail

using namespace win32::detail;

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    // Only the arrow with no instance is known; every other request fails.
    if (instance == nullptr && name == IDC_ARROW)
        return &kArrow;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    ThreadState& t = ThreadState::Current();
    HCURSOR previous = t.cursor;
    t.cursor = cursor;
    // The cursor is remembered in every case, but it is defined on the window under the pointer
    // only when this thread owns that window.
    if (IsWindowOfThread(t.pointerWindow, t.tid))
        Define(t, t.pointerWindow, cursor);
    return previous;
}
