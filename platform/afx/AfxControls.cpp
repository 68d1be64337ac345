/*
 * Window procedures for the static text and push button classes. Each control keeps a heap
 * std::u16string in GWLP_USERDATA. The string is made on WM_NCCREATE from the creation title and
 * freed on WM_NCDESTROY, and HandleText answers the private get and set text messages for both
 * classes. The static paints its face colour and text. The button paints a frame, a focus ring and
 * centred text, and posts BN_CLICKED to its parent.
 */
#include "platform/afx/AfxControls.h"

#include "platform/afx/AfxDraw.h"
#include "platform/win32/x11/WinGdi.h"

namespace {

// The control's text lives beside its window from WM_NCCREATE to
// WM_NCDESTROY.
std::u16string* TextOf(HWND hwnd) { return reinterpret_cast<std::u16string*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// True only for the two text messages, which it answers; for creation and destruction it returns
// false, so the procedure still passes them to DefWindowProcW.
bool HandleText(HWND hwnd, UINT message, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* text = new std::u16string(create != nullptr && create->lpszName != nullptr ? create->lpszName : u"");
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(text));
        return false;
    }
    std::u16string* text = TextOf(hwnd);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete text;
        return false;
    }
    // Before WM_NCCREATE or after WM_NCDESTROY there is no string, so the text messages go
    // unanswered.
    if (text == nullptr)
        return false;
    if (message == afx::kSetControlText) {
        const auto* value = reinterpret_cast<LPCWSTR>(lParam);
        *text = value != nullptr ? value : u"";
        // Asks for a repaint with the new text; both paint handlers fill the whole client area
        // themselves.
        InvalidateRect(hwnd, nullptr, FALSE);
        return true;
    }
    if (message == afx::kGetControlText) {
        if (auto* out = reinterpret_cast<std::u16string*>(lParam))
            *out = *text;
        return true;
    }
    return false;
}

bool Enabled(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_DISABLED) == 0; }

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HandleText(hwnd, message, lParam))
        return TRUE;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps{};
        // The paint pair only validates the area; the drawing is done afterwards through a Canvas
        // on the window.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        afx::draw::Canvas canvas(hwnd);
        RECT client{};
        GetClientRect(hwnd, &client);
        canvas.Fill(client, afx::draw::kFaceColor);
        if (const std::u16string* text = TextOf(hwnd)) {
            const bool pathEllipsis = (GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_PATHELLIPSIS) != 0;
            // Text starts 2 px in and is clipped 2 px before the right edge; with SS_PATHELLIPSIS
            // it is first shortened to right - 2, e.g. 96 px in a control 100 px wide.
            const int right = client.right - 2;
            canvas.Text(2, 2, pathEllipsis ? afx::draw::FitTextEnd(*text, right - 2) : *text, 0x000000, right);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Click(HWND hwnd)
{
    if (!Enabled(hwnd))
        return;
    const HWND parent = GetParent(hwnd);
    // The control's id, cut to the 16 bits that WM_COMMAND's wParam carries.
    const auto id = static_cast<WORD>(GetWindowLongPtrW(hwnd, GWLP_ID));
    // Posted, not sent, so the parent handles the click after the button's own message has
    // returned.
    if (parent != 0)
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(hwnd));
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HandleText(hwnd, message, lParam))
        return TRUE;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        afx::draw::Canvas canvas(hwnd);
        RECT client{};
        GetClientRect(hwnd, &client);
        const bool enabled = Enabled(hwnd);
        canvas.Fill(client, 0xE4E4E4);
        canvas.Frame(client, enabled ? 0x404040 : 0xA0A0A0);
        if (GetFocus() == hwnd)
            canvas.Frame({2, 2, client.right - 2, client.bottom - 2}, 0x3070D0);
        if (const std::u16string* text = TextOf(hwnd)) {
            const int width = afx::draw::TextWidth(*text);
            // Centred, but never closer than 2 px to the left edge: 40 px of text in a 100 px
            // button starts at (100 - 40) / 2 = 30.
            const int x = std::max(2, (client.right - width) / 2);
            const int y = std::max(0, (client.bottom - afx::draw::LineHeight()) / 2);
            canvas.Text(x, y, *text, enabled ? 0x000000 : 0xA0A0A0, client.right - 2);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (Enabled(hwnd))
            SetFocus(hwnd);
        return 0;
    case WM_LBUTTONUP: {
        RECT client{};
        GetClientRect(hwnd, &client);
        const int x = GET_X_LPARAM(lParam);
        const int y = GET_Y_LPARAM(lParam);
        // The release must land inside the client area, so letting go off the button gives no
        // click.
        if (x >= 0 && y >= 0 && x < client.right && y < client.bottom)
            Click(hwnd);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE || wParam == VK_RETURN)
            Click(hwnd);
        // Escape on a button posts command 2 (IDCANCEL) to the parent, with no control handle in
        // lParam.
        if (wParam == VK_ESCAPE) {
            const HWND parent = GetParent(hwnd);
            if (parent != 0)
                PostMessageW(parent, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Repaints so that the focus ring appears or goes.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

bool Register(LPCWSTR name, WNDPROC proc)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0;
}

std::u16string ControlText(HWND hwnd)
{
    std::u16string text;
    if (hwnd != 0)
        ::SendMessageW(hwnd, afx::kGetControlText, 0, reinterpret_cast<LPARAM>(&text));
    return text;
}

void SetControlText(HWND hwnd, LPCWSTR text)
{
    if (hwnd == 0)
        return;
    ::SendMessageW(hwnd, afx::kSetControlText, 0, reinterpret_cast<LPARAM>(text));
    ::SetWindowTextW(hwnd, text != nullptr ? text : u"");
}

}  // namespace

namespace afx {

LPCWSTR StaticClass()
{
    // The function-local static registers the class once per process, on the first call, under C++
    // static initialization.
    [[maybe_unused]] static const bool registered = Register(WC_STATICW, &StaticProc);
    return WC_STATICW;
}

LPCWSTR ButtonClass()
{
    [[maybe_unused]] static const bool registered = Register(WC_BUTTONW, &ButtonProc);
    return WC_BUTTONW;
}

}  // namespace afx

void CStatic::SetWindowText(LPCWSTR text) { SetControlText(m_hWnd, text); }
std::u16string CStatic::GetWindowText() const { return ControlText(m_hWnd); }
void CButton::SetWindowText(LPCWSTR text) { SetControlText(m_hWnd, text); }
std::u16string CButton::GetWindowText() const { return ControlText(m_hWnd); }
