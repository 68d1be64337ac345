/*
 * Drives two X connections: display_, used on the engine's UI thread to find, hold, resize, park
 * and focus Chromium's windows and to answer the redirected requests of held windows, and taker_,
 * used only by the WatchRoot thread to move new root children into the parking window. The threads
 * share taken_ under takenMutex_ and owner_ as an atomic; held_ is touched on the UI thread only.
 * Open must run first, and the calls that talk to the server return early without display_. Most X
 * calls run inside an XErrorTrap whose Sync tells whether a request failed.
 */
#include "engine/windows/PageWindows.h"

#include "engine/windows/WindowQueries.h"
#include "platform/win32/x11/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace cef::detail {

PageWindows::~PageWindows()
{
    // One byte on the stop pipe wakes the thread's poll and ends WatchRoot; joining first keeps
    // the thread off taker_ once it is closed.
    if (takerThread_.joinable()) {
        const char stop = 1;
        ssize_t written = write(takerStop_[1], &stop, 1);
        (void)written;
        takerThread_.join();
    }
    // The pipe descriptors are closed even when the thread never started: pipe2 may succeed while
    // the second XOpenDisplay fails.
    if (taker_ != nullptr)
        XCloseDisplay(taker_);
    for (int fd : takerStop_) {
        if (fd >= 0)
            close(fd);
    }
    if (display_ == nullptr)
        return;
    {
        win32::x11::XErrorTrap trap(display_);
        // Destroying the parking window also destroys every window still parked inside it.
        if (parking_ != 0)
            XDestroyWindow(display_, parking_);
        trap.Sync();
    }
    XCloseDisplay(display_);
}

bool PageWindows::Open()
{
    // A second Open keeps the connection already made.
    if (display_ != nullptr)
        return true;
    win32::x11::InitializeXlib();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        return false;
    netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
    // clientIds_ here only says whether the server can name a window's process; it is set again
    // below from whether the taking thread runs.
    clientIds_ = HasClientIds(display_);
    // Never mapped: what it holds is not viewable. Its children's ends are
    // reported here; the root's new children go to the taking thread.
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from managing the parking window.
    attributes.override_redirect = True;
    attributes.event_mask = SubstructureNotifyMask;
    parking_ = XCreateWindow(display_,
                             DefaultRootWindow(display_),
                             -100,
                             -100,
                             1,
                             1,
                             0,
                             CopyFromParent,
                             InputOutput,
                             CopyFromParent,
                             CWOverrideRedirect | CWEventMask,
                             &attributes);
    // The parking window must exist on the server before the other connection reparents windows
    // into it.
    XSync(display_, False);
    // The steps run in order and stop at the first failure; without the pipe no second connection
    // is opened.
    if (clientIds_ && pipe2(takerStop_, O_CLOEXEC) == 0 && (taker_ = XOpenDisplay(nullptr)) != nullptr) {
        // The root's new children are reported from here on.
        XSelectInput(taker_, DefaultRootWindow(taker_), SubstructureNotifyMask);
        // The selection is in effect before the thread starts, so no root child made after Open
        // returns is missed.
        XSync(taker_, False);
        try {
            // A thread that cannot be started leaves takerThread_ not joinable, and windows are
            // then only looked for on the root.
            takerThread_ = std::thread([this] { WatchRoot(); });
        } catch (const std::exception&) {
            takerThread_ = std::thread();
        }
    }
    // Without the thread, windows are found on the root as they appear.
    clientIds_ = takerThread_.joinable();
    return true;
}

int PageWindows::Fd() const { return display_ == nullptr ? -1 : ConnectionNumber(display_); }

bool PageWindows::HasQueuedEvents() const { return display_ != nullptr && XEventsQueued(display_, QueuedAlready) > 0; }

bool PageWindows::TitleIs(Window window, const std::string& title)
{
    std::string text;
    if (ReadText(display_, window, netWmName_, utf8String_, title.size(), &text) && text == title)
        return true;
    return ReadText(display_, window, XA_WM_NAME, XA_STRING, title.size(), &text) && text == title;
}

Window PageWindows::Find(const std::string& title, long pid)
{
    if (display_ == nullptr)
        return 0;
    win32::x11::XErrorTrap trap(display_);
    if (clientIds_) {
        // Only owner_'s windows are ever taken.
        if (pid != owner_.load(std::memory_order_acquire))
            return 0;
        // The ids are copied under the lock so that the title round trips run without holding it
        // and the taking thread is not held up.
        std::vector<Window> taken;
        {
            std::lock_guard lock(takenMutex_);
            for (const auto& entry : taken_)
                taken.push_back(entry.first);
        }
        for (Window window : taken) {
            if (TitleIs(window, title))
                return window;
        }
        // One that could not be taken (it went through its map first, or the
        // taking thread fell behind) is looked for on the root as well.
    }
    // A match needs both _NET_WM_PID equal to pid and the exact title.
    auto matches = [&](Window window) {
        long owner = 0;
        return ReadCardinal(display_, window, netWmPid_, &owner) && owner == pid && TitleIs(window, title);
    };
    // Each root child and each of its children is tried, so a window inside a window manager's
    // frame is found too.
    for (Window top : Children(display_, DefaultRootWindow(display_))) {
        if (matches(top))
            return top;
        for (Window inner : Children(display_, top)) {
            if (matches(inner))
                return inner;
        }
    }
    trap.Sync();
    return 0;
}

void PageWindows::WatchRoot()
{
    for (;;) {
        // Events XPending has already read into the queue are no longer seen by poll, so the queue
        // is drained before each wait.
        while (XPending(taker_) > 0) {
            XEvent event;
            XNextEvent(taker_, &event);
            // Only direct, non-override-redirect children of the root are taken.
            if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(taker_) &&
                !event.xcreatewindow.override_redirect) {
                Take(event.xcreatewindow.window);
            } else if (event.type == DestroyNotify) {
                std::lock_guard lock(takenMutex_);
                taken_.erase(event.xdestroywindow.window);
            }
        }
        pollfd fds[2] = {{ConnectionNumber(taker_), POLLIN, 0}, {takerStop_[0], POLLIN, 0}};
        // An interrupted poll is retried; any other poll error ends the thread.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // A stop byte, or an error or hang-up on the connection, ends the thread.
        if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0)
            return;
    }
}

void PageWindows::Take(Window window)
{
    // owner is read once, so every check below uses the same value; until SetOwner it is -1 and
    // nothing is taken.
    const long owner = owner_.load(std::memory_order_acquire);
    {
        std::lock_guard lock(takenMutex_);
        // The lock is released before the X round trips, so the UI thread is not held up while
        // they run.
        if (owner <= 0 || taken_.size() >= kMaxTaken || taken_.count(window) != 0)
            return;
    }
    // A window that has gone meanwhile fails one of these, trapped.
    win32::x11::XErrorTrap trap(taker_);
    if (ClientPid(taker_, window) != owner)
        return;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(taker_, window, &attributes) == 0 || attributes.c_class != InputOutput)
        return;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The parent is needed below to tell whether a window manager has already framed the window.
    if (XQueryTree(taker_, window, &root, &parent, &children, &count) == 0)
        return;
    if (children != nullptr)
        XFree(children);
    // Mapped already, or framed by a window manager that had its map request:
    // it was on the screen for a moment.
    const bool unseen = attributes.map_state == IsUnmapped && parent == root;
    XReparentWindow(taker_, window, parking_, 0, 0);
    // When any request failed, say the window went meanwhile, nothing is recorded.
    if (!trap.Sync())
        return;
    std::lock_guard lock(takenMutex_);
    taken_[window] = unseen;
}

bool PageWindows::TakenUnseen(Window window) const
{
    std::lock_guard lock(takenMutex_);
    auto it = taken_.find(window);
    return it != taken_.end() && it->second;
}

bool PageWindows::ViewSize(Window view, int* width, int* height)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, view, &attributes) == 0)
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

void PageWindows::Guard(Window view)
{
    // The view's children ask here to be mapped, moved or resized; a press
    // on the view first comes here (synchronous grab) and goes on after.
    XSelectInput(display_, view, SubstructureRedirectMask | SubstructureNotifyMask);
    XGrabButton(
        display_, AnyButton, AnyModifier, view, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None, None);
}

void PageWindows::Hold(Window window, Window view)
{
    if (display_ == nullptr)
        return;
    win32::x11::XErrorTrap trap(display_);
    // A view keeps only its latest window, and its guards are set up only the first time it is
    // seen.
    auto [it, added] = held_.try_emplace(view, window);
    it->second = window;
    if (added)
        Guard(view);
    int width = 0;
    int height = 0;
    // A view that has gone leaves the window where it is.
    if (!ViewSize(view, &width, &height)) {
        trap.Sync();
        return;
    }
    XReparentWindow(display_, window, view, 0, 0);
    // The size is set explicitly because reparenting keeps the window's old size.
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XMapWindow(display_, window);
    trap.Sync();
}

bool PageWindows::IsHeld(Window window, Window view)
{
    if (display_ == nullptr)
        return false;
    win32::x11::XErrorTrap trap(display_);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool inside = XQueryTree(display_, window, &root, &parent, &children, &count) != 0 && parent == view;
    if (children != nullptr)
        XFree(children);
    XWindowAttributes attributes{};
    // IsViewable also needs the view and all its ancestors mapped.
    bool mapped =
        inside && XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
    return trap.Sync() && mapped;
}

bool PageWindows::ScreenRect(Window view, int* x, int* y, int* width, int* height)
{
    if (display_ == nullptr)
        return false;
    win32::x11::XErrorTrap trap(display_);
    Window child = 0;
    bool ok = ViewSize(view, width, height) &&
              XTranslateCoordinates(display_, view, DefaultRootWindow(display_), 0, 0, x, y, &child) != 0;
    return trap.Sync() && ok;
}

void PageWindows::Resize(Window window, int width, int height)
{
    // A zero or negative size is refused before it reaches the server.
    if (display_ == nullptr || window == 0 || width <= 0 || height <= 0)
        return;
    win32::x11::XErrorTrap trap(display_);
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    trap.Sync();
}

void PageWindows::Park(Window window)
{
    if (display_ == nullptr || window == 0)
        return;
    win32::x11::XErrorTrap trap(display_);
    // Clearing the view's entry stops ProcessEvents from mapping or resizing the window inside
    // that view.
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->second == window)
            it->second = 0;
    }
    XReparentWindow(display_, window, parking_, 0, 0);
    // The launcher's window when it was found on the root, say.
    std::lock_guard lock(takenMutex_);
    // Recording it as taken, not unseen, lets Find look for it among the taken windows.
    if (taken_.size() < kMaxTaken)
        taken_.try_emplace(window, false);
    trap.Sync();
}

void PageWindows::Focus(Window window)
{
    if (display_ == nullptr || window == 0)
        return;
    win32::x11::XErrorTrap trap(display_);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    trap.Sync();
}

void PageWindows::Forget(Window view) { held_.erase(view); }

void PageWindows::ProcessEvents()
{
    if (display_ == nullptr)
        return;
    win32::x11::XErrorTrap trap(display_);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
        case DestroyNotify: {
            // Parked windows are children of parking_, whose substructure events arrive on this
            // connection.
            std::lock_guard lock(takenMutex_);
            taken_.erase(event.xdestroywindow.window);
            break;
        }
        case MapRequest: {
            // Only the window the view holds is mapped; any other child's map request is left
            // unanswered.
            auto it = held_.find(event.xmaprequest.parent);
            if (it != held_.end() && it->second == event.xmaprequest.window)
                XMapWindow(display_, event.xmaprequest.window);
            break;
        }
        case ConfigureRequest: {
            // The page's own moves and resizes are refused: the window stays
            // at the view's origin with the view's size.
            auto it = held_.find(event.xconfigurerequest.parent);
            int width = 0;
            int height = 0;
            if (it != held_.end() && it->second == event.xconfigurerequest.window &&
                ViewSize(it->first, &width, &height))
                XMoveResizeWindow(
                    display_, it->second, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
            break;
        }
        case ButtonPress: {
            auto it = held_.find(event.xbutton.window);
            // A press on a view with a held window gives that window the keyboard focus.
            if (it != held_.end() && it->second != 0)
                XSetInputFocus(display_, it->second, RevertToParent, CurrentTime);
            // The synchronous grab freezes the pointer until this call; ReplayPointer sends the
            // press on as if there were no grab, and it runs for every press, held window or not.
            XAllowEvents(display_, ReplayPointer, event.xbutton.time);
            break;
        }
        default:
            break;  // notifications
        }
    }
    // The map and resize requests sent above go out now, not at the next round trip.
    XFlush(display_);
    trap.Sync();
}

}  // namespace cef::detail
