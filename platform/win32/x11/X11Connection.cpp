#include "platform/win32/x11/X11Connection.h"

#include "platform/win32/x11/XErrorTrap.h"

#include <time.h>

#include <cstdlib>

namespace win32::x11 {

std::unique_ptr<Connection> Connection::Open()
{
    InitializeXlib();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return nullptr;
    // A server busy with many clients connecting at once refuses some of
    // them (its listen queue is short); a few quick retries get through.
    constexpr int kAttempts = 4;
    for (int attempt = 1;; ++attempt) {
        if (Display* display = XOpenDisplay(name))
            return std::unique_ptr<Connection>(new Connection(display));
        if (attempt == kAttempts)
            return nullptr;
        timespec pause{0, 20'000'000L * attempt};
        nanosleep(&pause, nullptr);
    }
}

Connection::Connection(Display* display) : display_(display), root_(DefaultRootWindow(display))
{
    XSetIOErrorExitHandler(display_, &Connection::OnConnectionLost, this);
    // One round trip for all atoms.
    char* names[] = {const_cast<char*>("L_WIN32_POST"),
                     const_cast<char*>("L_WIN32_SEND"),
                     const_cast<char*>("L_WIN32_REPLY"),
                     const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("UTF8_STRING")};
    Atom values[5] = {};
    XInternAtoms(display_, names, 5, False, values);
    atoms_ = Atoms{values[0], values[1], values[2], values[3], values[4]};
}

Connection::~Connection()
{
    // Closing the connection makes the server destroy this thread's windows
    // and free its cursors and GCs.
    XCloseDisplay(display_);
}

void Connection::OnConnectionLost(Display*, void* self) { static_cast<Connection*>(self)->broken_ = true; }

Window Connection::ReplyWindow()
{
    if (replyWindow_ == 0 && !broken_) {
        XSetWindowAttributes attributes{};
        replyWindow_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    }
    return replyWindow_;
}

Cursor Connection::FontCursor(unsigned shape)
{
    auto it = cursors_.find(shape);
    if (it != cursors_.end())
        return it->second;
    Cursor cursor = broken_ ? 0 : XCreateFontCursor(display_, shape);
    cursors_.emplace(shape, cursor);
    return cursor;
}

}  // namespace win32::x11
