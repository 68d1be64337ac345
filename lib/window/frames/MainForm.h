// LMainForm: a hidden top-level window with a message loop of its own, for a
// program that runs without a dialog or document window. The window is the
// process's main window while it exists, never becomes visible, and reports
// its creation, destruction and timer ticks to three virtual handlers. When
// the window ends (WM_NCDESTROY) the process has no main window any more.
//
// One form is current per process: the form constructed last. The window
// procedure always acts on the current form, not on an object bound to the
// window. The form, its window, its handlers and the loop belong to the
// thread that calls Run; the current-form pointer has no lock.
#pragma once

#include "platform/win32/x11/WinUser.h"

class LMainForm {
public:
    // The window class of the form's window.
    static constexpr const char16_t* kClassName = u"OstrelMainForm";

    // Becomes the current form.
    LMainForm();
    // Stops being the current form when it still is; the window, if any, is
    // not destroyed.
    virtual ~LMainForm();

    LMainForm(const LMainForm&) = delete;
    LMainForm& operator=(const LMainForm&) = delete;

    // ---- Handlers (every default does nothing) ------------------------------

    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnTimer(unsigned /*timerId*/) {}

    // ---- Window -------------------------------------------------------------

    // Destroys the window when it exists.
    void DestroyWindow();
    // Timers of the window (no callback procedure); nothing without a window.
    void SetTimer(unsigned id, unsigned milliseconds);
    void KillTimer(unsigned id);
    HWND GetHandle() const { return m_window; }

    // Registers the class, creates the hidden, zero-sized window and runs the
    // calling thread's message loop until GetMessageW gives 0, a WM_QUIT or
    // WM_CLOSE is fetched (neither is dispatched), or the window is gone. The
    // window is not destroyed here. Without a current form nothing is
    // created: the failure is logged and Run returns.
    static void Run();

    // The window procedure of the class.
    static LRESULT _WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The current form; nullptr when none.
    static LMainForm* Current();

private:
    HWND m_window = 0;
};
