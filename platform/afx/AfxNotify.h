// WM_NOTIFY: what a control tells its parent. lParam points at a structure
// that begins with NMHDR (the control's window, its id and the notification
// code); wParam carries the control id. The parent's answer is the message's
// result.
//
//   ON_NOTIFY(TVN_SELCHANGEDW, 19000, &CMyDlg::OnSelChanged)
//   void CMyDlg::OnSelChanged(NMHDR* header, LRESULT* result);
//
// ON_NOTIFY is only written inside a message map (AfxMessageMap.h), whose
// lookup reads the header below to match the entry; so the map builds on
// this file and not the other way round.
#pragma once

#include "platform/win32/x11/WinUser.h"

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

// Notifications common to the controls.
constexpr UINT NM_RCLICK = static_cast<UINT>(-5);

// void memberFxn(NMHDR* header, LRESULT* result): the notification with that
// code from the control with that id; the result starts at 0.
#define ON_NOTIFY(code, id, memberFxn)                                                                  \
    {WM_NOTIFY,                                                                                         \
     static_cast<UINT>(id),                                                                             \
     [](::CWnd& afxWindow, WPARAM, LPARAM afxL) -> LRESULT {                                            \
         LRESULT afxResult = 0;                                                                         \
         (static_cast<ThisClass&>(afxWindow).*(memberFxn))(reinterpret_cast<NMHDR*>(afxL), &afxResult); \
         return afxResult;                                                                              \
     },                                                                                                 \
     static_cast<UINT>(code)},
