// Keeps the X keyboard focus out of a browser's view: in headless mode it
// goes back where it was, in visible mode on to Chromium's window.
//
// The life-span handler may focus the browser's view window when the browser
// is made. Headless, the view shows nothing and forwards no key, so a focus
// it took would swallow the keys typed for the window that had the focus
// (often the controller's, in another process). The guard records the focus
// before the handler runs and gives it back when the handler moved it to the
// view. Used on the engine's UI thread, whose X connection the view has.
#pragma once

#include "platform/win32/types/Types.h"

namespace cef::detail {

class ViewFocusGuard {
public:
    // Records the current focus; nothing when the thread has no display.
    ViewFocusGuard();
    // When the focus is now on view and was elsewhere before, it goes back
    // there. True when it had to be given back.
    bool GiveBackFrom(HWND view);
    // Visible mode: when the focus is now on view, it goes on to window
    // (Chromium's window inside it), which takes the keys.
    bool PassOnFrom(HWND view, unsigned long window);

private:
    bool MoveFrom(HWND view, unsigned long to, int revert);

    unsigned long before_ = 0;  // the X window that had the focus
    int revert_ = 0;
    bool known_ = false;
};

}  // namespace cef::detail
