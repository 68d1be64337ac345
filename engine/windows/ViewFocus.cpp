#include "engine/windows/ViewFocus.h"

#include "platform/win32/x11/WindowLayer.h"
#include "platform/win32/x11/X11Connection.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <X11/Xlib.h>

namespace cef::detail {

namespace {

Display* ThreadDisplay()
{
    win32::x11::Connection* connection = win32::detail::ThreadState::Current().connection();
    return connection == nullptr || connection->broken() ? nullptr : connection->display();
}

}  // namespace

ViewFocusGuard::ViewFocusGuard()
{
    Display* display = ThreadDisplay();
    if (display == nullptr)
        return;
    Window focus = 0;
    XGetInputFocus(display, &focus, &revert_);
    before_ = focus;
    known_ = true;
}

bool ViewFocusGuard::GiveBackFrom(HWND view)
{
    // A view that somehow had the focus already does not keep it either: the
    // keys then follow the pointer, as when nothing holds the focus.
    if (before_ == static_cast<unsigned long>(view) || before_ == None)
        return MoveFrom(view, PointerRoot, RevertToPointerRoot);
    return MoveFrom(view, before_, revert_);
}

bool ViewFocusGuard::PassOnFrom(HWND view, unsigned long window)
{
    return window != 0 && MoveFrom(view, window, RevertToParent);
}

bool ViewFocusGuard::MoveFrom(HWND view, unsigned long to, int revert)
{
    Display* display = ThreadDisplay();
    if (!known_ || display == nullptr || view == 0)
        return false;
    Window now = 0;
    int nowRevert = 0;
    XGetInputFocus(display, &now, &nowRevert);
    if (now != static_cast<Window>(view))
        return false;
    // The window may have gone meanwhile: the server then keeps the focus
    // where it is, and the trap takes the error.
    win32::x11::XErrorTrap trap(display);
    XSetInputFocus(display, static_cast<Window>(to), revert, CurrentTime);
    return trap.Sync();
}

}  // namespace cef::detail
