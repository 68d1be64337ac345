// Test connections to the X display. The server refuses some connections
// while many clients connect at once (its listen queue is short), so opening
// retries a few times before giving up.
#pragma once

#include <cstdlib>
#include <time.h>

// Declared as Xlib declares them, so that this header does not bring Xlib's
// macros (None, Bool, Status...) in front of other headers.
typedef struct _XDisplay Display;
extern "C" Display* XOpenDisplay(const char* name);
extern "C" int XCloseDisplay(Display* display);

namespace xtest {

// A connection of the caller's own (XCloseDisplay it); NULL when there is no
// display.
inline Display* OpenDisplay()
{
    if (std::getenv("DISPLAY") == nullptr)
        return nullptr;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        timespec pause{0, 20'000'000L};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

// Whether the display can be reached; asked once per process.
inline bool HasDisplay()
{
    static const bool available = [] {
        Display* display = OpenDisplay();
        if (display != nullptr)
            XCloseDisplay(display);
        return display != nullptr;
    }();
    return available;
}

}  // namespace xtest
