// Injected input through XTest, loaded at run time: the injected events change
// the server's pointer and key state as a user's would. The injector holds the
// display's input lock for its whole life and releases every button and
// modifier it may have left down when it goes.
#pragma once

// Xlib defines None, Bool and Status as macros: include this header after
// gtest and the system's own headers.
#include "tests/support/input_lock.h"
#include "tests/support/x11_display.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>

namespace xtest {

class Injector {
public:
    Injector() : m_display(OpenDisplay())
    {
        m_library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (m_library != nullptr) {
            m_motion = reinterpret_cast<MotionFn>(dlsym(m_library, "XTestFakeMotionEvent"));
            m_button = reinterpret_cast<ButtonFn>(dlsym(m_library, "XTestFakeButtonEvent"));
            m_key = reinterpret_cast<KeyFn>(dlsym(m_library, "XTestFakeKeyEvent"));
        }
    }
    ~Injector()
    {
        if (Usable()) {
            for (unsigned b = 1; b <= 3; ++b)
                m_button(m_display, b, False, 0);
            for (KeySym k : {XK_Shift_L, XK_Control_L, XK_Alt_L})
                Key(k, false);
            XSync(m_display, False);
        }
        if (m_display != nullptr)
            XCloseDisplay(m_display);
        if (m_library != nullptr)
            dlclose(m_library);
    }
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    bool Usable() const
    {
        return m_display != nullptr && m_motion != nullptr && m_button != nullptr && m_key != nullptr;
    }

    void MoveTo(int x, int y)
    {
        m_motion(m_display, -1, x, y, 0);
        XSync(m_display, False);
    }
    void Button(unsigned button, bool down)
    {
        m_button(m_display, button, down ? True : False, 0);
        XSync(m_display, False);
    }
    void Key(KeySym keysym, bool down)
    {
        m_key(m_display, XKeysymToKeycode(m_display, keysym), down ? True : False, 0);
        XSync(m_display, False);
    }
    // A press and release of the key.
    void Tap(KeySym keysym)
    {
        Key(keysym, true);
        Key(keysym, false);
    }

private:
    using MotionFn = int (*)(Display*, int, int, int, unsigned long);
    using ButtonFn = int (*)(Display*, unsigned, Bool, unsigned long);
    using KeyFn = int (*)(Display*, unsigned, Bool, unsigned long);

    // Taken first, released last.
    InputLock m_lock;
    Display* m_display;
    void* m_library = nullptr;
    MotionFn m_motion = nullptr;
    ButtonFn m_button = nullptr;
    KeyFn m_key = nullptr;
};

}  // namespace xtest
