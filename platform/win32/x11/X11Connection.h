// One thread's connection to the X server: the display, the atoms of the
// window layer's client messages, the hidden window that receives replies to
// cross-process sends, and cursors.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <memory>

namespace win32::x11 {

struct Atoms {
    Atom post;       // a posted message: l[0] message, l[1] wParam, l[2] lParam
    Atom send;       // a sent message: as posted, l[3] sequence, l[4] reply window
    Atom reply;      // the answer to a send: l[0] sequence, l[1..2] result low/high
    Atom netWmName;  // window titles in UTF-8
    Atom utf8String;
};

class Connection {
public:
    // Opens the display named by DISPLAY; nullptr when there is none or the
    // server refuses.
    static std::unique_ptr<Connection> Open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    Window root() const { return root_; }
    int fd() const { return ConnectionNumber(display_); }
    const Atoms& atoms() const { return atoms_; }

    // The server connection was lost; nothing more may be asked of it.
    bool broken() const { return broken_; }

    // The InputOnly window whose client messages reach this thread alone.
    Window ReplyWindow();

    // A cursor of the standard cursor font, made once per connection.
    Cursor FontCursor(unsigned shape);

private:
    explicit Connection(Display* display);
    static void OnConnectionLost(Display* display, void* self);

    Display* display_;
    Window root_;
    Atoms atoms_{};
    Window replyWindow_ = 0;
    std::map<unsigned, Cursor> cursors_;
    bool broken_ = false;
};

}  // namespace win32::x11
