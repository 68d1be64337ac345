// The X side of visible pages: Chromium's app windows taken as they are
// made, found by their title and held inside the browsers' view windows.
//
// Every window Chromium makes on the root is taken at once, before Chromium
// maps it: a thread with a connection of its own watches the root's children
// being made, asks the server which process made each (the X-Resource
// extension, which the client cannot forge), and moves those of Chromium's
// process into a hidden parking window. A thread of its own, because Chromium
// maps a window soon after making it: the engine's thread may be busy then. A window mapped there is never viewable, and a window manager
// never sees it (its map is no request on the root). The windows wait there
// until a browser's view holds them or Chromium closes them. Windows of
// other processes are never touched.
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
// Used on the engine's UI thread only (the taking thread is its own). X
// errors (a window that died with its controller, say) are trapped and never
// end the host.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cef::detail {

class PageWindows {
public:
    PageWindows() = default;
    ~PageWindows();
    PageWindows(const PageWindows&) = delete;
    PageWindows& operator=(const PageWindows&) = delete;

    // Opens the connection and starts watching the root; false when there is
    // no display. Open before Chromium starts, so that none of its windows
    // is made unseen.
    bool Open();
    // The process whose windows are taken (Chromium's browser process).
    void SetOwner(long pid) { owner_.store(pid, std::memory_order_release); }
    // Whether windows are taken at creation (the server has the X-Resource
    // extension); without it they are found on the root as they appear.
    bool TakesAtCreation() const { return clientIds_; }
    // window was taken before it was ever mapped: no window manager knows it.
    bool TakenUnseen(Window window) const;
    bool IsOpen() const { return display_ != nullptr; }
    // The connection's descriptor for poll(), -1 when closed.
    int Fd() const;
    // Events already read into the connection's queue (by a round trip),
    // which poll() on the descriptor no longer sees.
    bool HasQueuedEvents() const;

    // A window of process pid whose title (_NET_WM_NAME or WM_NAME) is
    // exactly title: among the windows taken, then among the top-level ones
    // two levels below the root (a window manager frames them; all windows
    // are there without X-Resource); 0 when there is none yet.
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

    // Handles what has arrived: Chromium's new windows (taken), map and
    // configure requests of held windows and button presses (focus, then
    // replay).
    void ProcessEvents();

    // The most windows taken at a time; further ones are left alone.
    static constexpr size_t kMaxTaken = 256;

private:
    void Guard(Window view);
    bool ViewSize(Window view, int* width, int* height);
    // The taking thread: watches the root until the stop pipe is written.
    void WatchRoot();
    // A new child of the root: parked when Chromium's process made it.
    void Take(Window window);
    bool TitleIs(Window window, const std::string& title);

    Display* display_ = nullptr;
    Window parking_ = 0;
    Atom netWmPid_ = 0;
    Atom netWmName_ = 0;
    Atom utf8String_ = 0;
    bool clientIds_ = false;
    std::atomic<long> owner_{-1};
    // The taking thread's connection, the thread, and its stop pipe.
    Display* taker_ = nullptr;
    std::thread takerThread_;
    int takerStop_[2] = {-1, -1};
    // The windows taken, each with whether it was taken before any map.
    mutable std::mutex takenMutex_;
    std::map<Window, bool> taken_;
    // Each guarded view and the window held in it.
    std::map<Window, Window> held_;
};

}  // namespace cef::detail
