// The X side of visible pages: Chromium's app windows found by their title
// and held inside the browsers' view windows.
//
// It has an X connection of its own, apart from the one the view windows were
// made on, because it redirects the structure requests of the views'
// children: Chromium's attempts to map, move or resize its window inside a
// view come here as requests, and the window is kept at the view's origin and
// size. The same connection grabs the mouse buttons on each view (a press
// gives Chromium's window the keyboard focus and is then replayed to it).
// Keys go to Chromium's window untouched: the page's own script keeps the
// browser's commands off them.
//
// Used on the engine's UI thread only. X errors (a window that died with its
// controller, say) are trapped and never end the host.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <string>
#include <vector>

namespace cef::detail {

class PageWindows {
public:
    PageWindows() = default;
    ~PageWindows();
    PageWindows(const PageWindows&) = delete;
    PageWindows& operator=(const PageWindows&) = delete;

    // Opens the connection; false when there is no display.
    bool Open();
    bool IsOpen() const { return display_ != nullptr; }
    // The connection's descriptor for poll(), -1 when closed.
    int Fd() const;
    // Events already read into the connection's queue (by a round trip),
    // which poll() on the descriptor no longer sees.
    bool HasQueuedEvents() const;

    // A top-level window of process pid whose title (_NET_WM_NAME or
    // WM_NAME) is exactly title, searched two levels below the root (a
    // window manager frames them); 0 when there is none yet.
    Window Find(const std::string& title, long pid);

    // Moves window into view at 0,0 with the view's size and maps it; the
    // view's guards are put in place once. Repeat until IsHeld says so.
    void Hold(Window window, Window view);
    // window is view's mapped child.
    bool IsHeld(Window window, Window view);
    // The view's position on the screen and its size; false when it has gone.
    bool ScreenRect(Window view, int* x, int* y, int* width, int* height);
    // Gives window the view's new size.
    void Resize(Window window, int width, int height);
    // Moves window out of view into a hidden parking window, so that it
    // survives the view's end while its page closes.
    void Park(Window window);
    // Gives window the keyboard focus.
    void Focus(Window window);
    // The view no longer exists: forgets it and its window.
    void Forget(Window view);

    // Handles what has arrived: map and configure requests of held windows
    // and button presses (focus, then replay).
    void ProcessEvents();

private:
    void Guard(Window view);
    bool ViewSize(Window view, int* width, int* height);

    Display* display_ = nullptr;
    Window parking_ = 0;
    Atom netWmPid_ = 0;
    Atom netWmName_ = 0;
    Atom utf8String_ = 0;
    // Each guarded view and the window held in it.
    std::map<Window, Window> held_;
};

}  // namespace cef::detail
