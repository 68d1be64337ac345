// Per-thread trapping of X protocol errors. Xlib reports errors
// asynchronously, through one process-wide handler; the handler files each
// error with the innermost trap of the calling thread that covers the
// request, and keeps untrapped errors from ending the process.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace win32::x11 {

// Enables Xlib's thread support and installs the process-wide error handlers,
// once, before any connection is opened.
void InitializeXlib();

// Catches the errors of the requests made on one display from its
// construction on. Traps nest; they belong to the thread that made them.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has handled every request made so far; true when
    // none of those since the trap began failed.
    bool Sync();

    // The first error code caught so far (0: none), without waiting.
    unsigned char error() const { return error_; }

private:
    friend int HandleXError(Display* display, XErrorEvent* event);

    Display* display_;
    unsigned long firstSerial_;
    unsigned char error_ = 0;
    XErrorTrap* outer_;
};

// A BadWindow error that arrived outside any trap (a post to a window that
// died meanwhile): the window, and the serial of the failed request.
struct BadWindowError {
    XID window;
    unsigned long serial;
};

// The untrapped BadWindow errors this thread received since the last call.
std::vector<BadWindowError> TakeUntrappedBadWindows();

}  // namespace win32::x11
