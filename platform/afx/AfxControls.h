// The static text and push button controls, as window classes for dialog
// layouts, and their objects. A static control shows its text (with
// SS_PATHELLIPSIS, a text too long for it as an ellipsis and its end); a
// button shows
// its text and, clicked or pressed with Space while it has the focus, sends
// WM_COMMAND (its id, BN_CLICKED) to its parent. A disabled button
// (WS_DISABLED, see CWnd::EnableWindow) takes no clicks and is drawn grey.
#pragma once

#include "platform/afx/AfxString.h"
#include "platform/afx/AfxWnd.h"

#include <string>

// The class names of the controls in dialog layouts.
constexpr char16_t WC_STATICW[] = u"Static";
constexpr char16_t WC_BUTTONW[] = u"Button";

constexpr WORD BN_CLICKED = 0;

constexpr DWORD SS_PATHELLIPSIS = 0x00008000;

namespace afx {

// Register the classes once per process; their names.
LPCWSTR StaticClass();
LPCWSTR ButtonClass();

// The text a static control or button shows: set with the first message
// (lParam an LPCWSTR), read with the second (lParam a std::u16string*).
constexpr UINT kSetControlText = WM_USER + 0x7F10;
constexpr UINT kGetControlText = WM_USER + 0x7F11;

}  // namespace afx

class CStatic : public CWnd {
public:
    // The shown text, and the window's title.
    void SetWindowText(LPCWSTR text);
    std::u16string GetWindowText() const;
};

class CButton : public CWnd {
public:
    void SetWindowText(LPCWSTR text);
    std::u16string GetWindowText() const;
};
