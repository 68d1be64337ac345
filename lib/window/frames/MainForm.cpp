#include "lib/window/frames/MainForm.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/logging/LogGuard.h"
#include "lib/base/text/LString.h"
#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxWnd.h"

#include <exception>

namespace {

// The form constructed last; the window procedure talks to it.
LMainForm* g_currentForm = nullptr;

}  // namespace

LMainForm::LMainForm() { g_currentForm = this; }

LMainForm::~LMainForm()
{
    // A message reaching the window later must not find a destroyed form.
    if (g_currentForm == this)
        g_currentForm = nullptr;
}

LMainForm* LMainForm::Current() { return g_currentForm; }

void LMainForm::DestroyWindow()
{
    if (m_window != 0)
        ::DestroyWindow(m_window);
}

void LMainForm::SetTimer(unsigned id, unsigned milliseconds)
{
    if (m_window != 0)
        ::SetTimer(m_window, id, milliseconds, nullptr);
}

void LMainForm::KillTimer(unsigned id)
{
    if (m_window != 0)
        ::KillTimer(m_window, id);
}

void LMainForm::Run()
{
    if (g_currentForm == nullptr) {
        Log(2, u"LMainForm::Run", u"No main form has been constructed");
        return;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = &LMainForm::_WndProc;
    wc.lpszClassName = kClassName;
    // A second registration fails with ERROR_CLASS_ALREADY_EXISTS and the
    // class registered first is used.
    RegisterClassW(&wc);

    const HWND hwnd = CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    if (!IsWindow(hwnd))
        return;
    MSG msg{};
    while (GetMessageW(&msg, 0, 0, 0) != 0) {
        if (msg.message == WM_QUIT || msg.message == WM_CLOSE)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (!IsWindow(hwnd))
            break;
    }
}

LRESULT LMainForm::_WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCDESTROY) {
        // The window's last message, whether or not a form still listens:
        // the process has no main window from now on.
        afx::ForgetWindowHandle(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    LMainForm* form = g_currentForm;
    if (form == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // What a handler throws is logged (RunLogged), never passed into the
    // window layer.
    switch (message) {
    case WM_CREATE:
        form->m_window = hwnd;
        CWinApp::m_pMainWnd = CWnd::FromHandle(hwnd);
        RunLogged(u"LMainForm::OnCreate", [form] { form->OnCreate(); });
        return 0;
    case WM_DESTROY:
        RunLogged(u"LMainForm::OnDestroy", [form] { form->OnDestroy(); });
        break;
    case WM_NCPAINT:
        // The first frame paint comes before the window reaches the screen:
        // hiding it here keeps the form invisible.
        ShowWindow(hwnd, SW_HIDE);
        break;
    case WM_TIMER:
        RunLogged(u"LMainForm::OnTimer", [form, wParam] { form->OnTimer(static_cast<unsigned>(wParam)); });
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
