// The procedure of the framework's window classes and their registration.
#include "platform/afx/AfxFailure.h"
#include "platform/afx/AfxHandleMap.h"
#include "platform/afx/AfxWnd.h"

#include <exception>

namespace {

constexpr const char16_t* kDefaultClass = u"AfxWnd";
// The name the original platform gives its dialog class.
constexpr const char16_t* kDialogClass = u"#32770";

bool RegisterFrameworkClass(LPCWSTR name)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The window's object; the one that waits for its window, on the window's
// first message.
CWnd* ObjectOf(HWND hwnd, UINT message)
{
    if (CWnd* wnd = afx::detail::FindPermanent(hwnd))
        return wnd;
    if (message != WM_NCCREATE)
        return nullptr;
    CWnd* wnd = afx::detail::TakeWindowBeingCreated();
    return wnd != nullptr && wnd->Attach(hwnd) ? wnd : nullptr;
}

}  // namespace

namespace afx {

LPCWSTR DefaultWindowClass()
{
    [[maybe_unused]] static const bool registered = RegisterFrameworkClass(kDefaultClass);
    return kDefaultClass;
}

LPCWSTR DialogWindowClass()
{
    [[maybe_unused]] static const bool registered = RegisterFrameworkClass(kDialogClass);
    return kDialogClass;
}

}  // namespace afx

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = ObjectOf(hwnd, message);
    if (wnd == nullptr)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    {
        afx::detail::CurrentMessageScope current(MSG{hwnd, message, wParam, lParam, 0, POINT{0, 0}});
        try {
            result = wnd->WindowProc(message, wParam, lParam);
        } catch (const std::exception& e) {
            afx::ReportFailure("AfxWndProc", e.what());
            result = 0;
        } catch (...) {
            afx::ReportFailure("AfxWndProc", "An unknown exception error!");
            result = 0;
        }
    }
    // The last message of the window. The object may have been deleted by
    // its handler, so it is looked up again.
    if (message == WM_NCDESTROY) {
        if (afx::detail::FindPermanent(hwnd) == wnd)
            wnd->OnWindowGone();
        afx::detail::RetireTemporary(hwnd);
    }
    return result;
}
