#include "platform/win32/x11/XErrorTrap.h"

#include <mutex>

namespace win32::x11 {

namespace {

thread_local XErrorTrap* tInnermostTrap = nullptr;

// Untrapped BadWindow errors since the last take, in a fixed array: the error
// handler must not allocate, and nothing here needs freeing when a thread ends.
constexpr size_t kMaxUntrapped = 256;
thread_local BadWindowError tUntrappedBadWindows[kMaxUntrapped];
thread_local size_t tUntrappedCount = 0;

// A lost server connection must not end the process: the connection is
// marked broken (X11Connection.cpp) and the window layer stops using it.
int IgnoreIOError(Display*) { return 0; }

}  // namespace

// Xlib calls this on the thread that read the error, with the display
// unlocked; it must not make requests.
int HandleXError(Display* display, XErrorEvent* event)
{
    for (XErrorTrap* trap = tInnermostTrap; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display && event->serial >= trap->firstSerial_) {
            if (trap->error_ == 0)
                trap->error_ = event->error_code;
            return 0;
        }
    }
    if (event->error_code == BadWindow && tUntrappedCount < kMaxUntrapped) {
        tUntrappedBadWindows[tUntrappedCount++] = BadWindowError{event->resourceid, event->serial};
    }
    return 0;
}

void InitializeXlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(HandleXError);
        XSetIOErrorHandler(IgnoreIOError);
    });
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), firstSerial_(NextRequest(display)), outer_(tInnermostTrap)
{
    tInnermostTrap = this;
}

XErrorTrap::~XErrorTrap() { tInnermostTrap = outer_; }

bool XErrorTrap::Sync()
{
    XSync(display_, False);
    return error_ == 0;
}

std::vector<BadWindowError> TakeUntrappedBadWindows()
{
    std::vector<BadWindowError> errors(tUntrappedBadWindows, tUntrappedBadWindows + tUntrappedCount);
    tUntrappedCount = 0;
    return errors;
}

}  // namespace win32::x11
