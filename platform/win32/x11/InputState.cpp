// The state of the input devices now: keys held down, the pointer capture,
// the keyboard focus.
#include "platform/win32/x11/Input.h"
#include "platform/win32/x11/XErrorTrap.h"

using namespace win32::detail;

SHORT GetAsyncKeyState(int virtualKey)
{
    win32::x11::Connection* c = ThreadState::Current().connection();
    // Virtual keys outside 1 to 255, or no connection, give 0.
    if (c == nullptr || virtualKey <= 0 || virtualKey > 0xFF)
        return 0;
    char keys[32] = {};
    XQueryKeymap(c->display(), keys);
    // The keymap has one bit per keycode: keycode 50 is bit 2 of byte 6. Only the down bit 0x8000
    // is ever reported.
    for (KeySym keysym : KeysymsOfVirtualKey(static_cast<UINT>(virtualKey))) {
        KeyCode code = XKeysymToKeycode(c->display(), keysym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0)
            return static_cast<SHORT>(0x8000);
    }
    return 0;
}

HWND SetCapture(HWND hwnd)
{
    ThreadState& t = ThreadState::Current();
    win32::x11::Connection* c = t.connection();
    // Only a window of the calling thread can take the capture; anything else returns 0 and leaves
    // the capture as it was.
    if (c == nullptr || !IsWindowOfThread(hwnd, t.tid))
        return 0;
    HWND previous = GetCapture();
    // All pointer events then go to this window, as with a Win32 capture. A
    // grab the server refuses (the window is not viewable) is ignored.
    XGrabPointer(c->display(),
                 hwnd,
                 False,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync,
                 GrabModeAsync,
                 None,
                 None,
                 CurrentTime);
    // Recorded even when the server refused the grab.
    t.capture = hwnd;
    return previous;
}

BOOL ReleaseCapture()
{
    ThreadState& t = ThreadState::Current();
    if (t.capture != 0) {
        if (win32::x11::Connection* c = t.openConnection()) {
            XUngrabPointer(c->display(), CurrentTime);
            XFlush(c->display());
        }
        t.capture = 0;
    }
    // Succeeds even when nothing was captured.
    return TRUE;
}

HWND GetCapture()
{
    ThreadState& t = ThreadState::Current();
    // A captured window that has since gone, or moved to another thread, reads as no capture.
    return IsWindowOfThread(t.capture, t.tid) ? t.capture : 0;
}

HWND SetFocus(HWND hwnd)
{
    ThreadState& t = ThreadState::Current();
    win32::x11::Connection* c = t.connection();
    if (c == nullptr)
        return 0;
    HWND previous = GetFocus();
    // Focus goes back to the pointer root only when one of this thread's windows held it.
    if (hwnd == 0) {
        if (previous != 0) {
            XSetInputFocus(c->display(), PointerRoot, RevertToPointerRoot, CurrentTime);
            XFlush(c->display());
        }
        return previous;
    }
    if (!IsWindowOfThread(hwnd, t.tid)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    win32::x11::XErrorTrap trap(c->display());
    XSetInputFocus(c->display(), hwnd, RevertToParent, CurrentTime);
    // A window that is not viewable cannot take the focus (BadMatch).
    if (!trap.Sync()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return previous;
}

HWND GetFocus()
{
    ThreadState& t = ThreadState::Current();
    win32::x11::Connection* c = t.connection();
    if (c == nullptr)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(c->display(), &focus, &revert);
    auto hwnd = static_cast<HWND>(focus);
    // Focus held by a window outside this thread reads as 0.
    return IsWindowOfThread(hwnd, t.tid) ? hwnd : 0;
}
