#include "platform/afx/AfxDialog.h"

#include "platform/win32/Ids.h"

#include <optional>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr || control.m_hWnd != 0) return;
    if (CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id)) control.SubclassWindow(item->m_hWnd);
}

CDialog::CDialog(UINT templateId, CWnd* parentWnd) : m_nIDTemplate(templateId), m_pParentWnd(parentWnd) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    if (m_hWnd != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const std::optional<afx::DialogLayout> layout = afx::FindDialogLayout(m_nIDTemplate);
    if (!layout) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    m_endRequested = false;
    m_modalResult = -1;
    struct LeaveModal {
        CDialog& dialog;
        ~LeaveModal() { dialog.m_controls.clear(); }
    } leave{*this};

    // A modal dialog is a top-level window, made hidden.
    const DWORD style = layout->style & ~(WS_VISIBLE | WS_CHILD);
    const HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : 0;
    if (!CreateEx(layout->exStyle, afx::DialogWindowClass(), layout->caption.c_str(), style,
                  afx::DialogUnitsToPixelsX(layout->x), afx::DialogUnitsToPixelsY(layout->y),
                  afx::DialogUnitsToPixelsX(layout->cx), afx::DialogUnitsToPixelsY(layout->cy), owner, nullptr)) {
        return -1;
    }
    if (!CreateControls(*layout)) {
        const DWORD error = GetLastError();
        DestroyWindow();
        SetLastError(error);
        return -1;
    }
    const LRESULT focusFirst = SendMessage(WM_INITDIALOG, 0, 0);
    if (!m_endRequested && m_hWnd != 0 && (layout->style & WS_VISIBLE) != 0) {
        ShowFromLayout();
        // TRUE from OnInitDialog gives the first control the keyboard focus,
        // once the dialog is on the screen (a hidden window cannot take it).
        if (focusFirst != 0 && !m_endRequested && m_hWnd != 0 && !m_controls.empty())
            ::SetFocus(m_controls.front().second);
    }
    if (!m_endRequested) RunModalLoop();
    const INT_PTR result = m_modalResult;
    if (m_hWnd != 0) DestroyWindow();
    return result;
}

bool CDialog::CreateControls(const afx::DialogLayout& layout) {
    for (const afx::DialogControl& control : layout.controls) {
        LPCWSTR className = control.className.empty() ? afx::DefaultWindowClass() : control.className.c_str();
        HWND hwnd = CreateWindowExW(control.exStyle, className, control.text.c_str(), control.style | WS_CHILD,
                                    afx::DialogUnitsToPixelsX(control.x), afx::DialogUnitsToPixelsY(control.y),
                                    afx::DialogUnitsToPixelsX(control.cx), afx::DialogUnitsToPixelsY(control.cy),
                                    m_hWnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(control.id)), nullptr,
                                    nullptr);
        if (hwnd == 0) return false;
        m_controls.emplace_back(control.id, hwnd);
    }
    return true;
}

void CDialog::ShowFromLayout() {
    // The frame is painted before the window reaches the screen, as the
    // original platform does: the window is marked visible, gets its first
    // WM_NCPAINT, and is shown only when it is still meant to be visible.
    // A dialog that hides itself on its first frame paint is never mapped.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | WS_VISIBLE);
    SendMessage(WM_NCPAINT, 1, 0);
    if (m_hWnd == 0 || m_endRequested) return;
    if ((GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
}

void CDialog::RunModalLoop() {
    m_loopThread = GetCurrentThreadId();
    struct LeaveLoop {
        std::atomic<DWORD>& thread;
        ~LeaveLoop() { thread = 0; }
    } leave{m_loopThread};
    MSG msg{};
    while (!m_endRequested) {
        // Destroyed without EndDialog.
        if (m_hWnd == 0) return;
        const BOOL got = GetMessageW(&msg, 0, 0, 0);
        if (got == 0) {
            // The quit request belongs to the loop outside.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got == -1) return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CDialog::EndDialog(int result) {
    m_modalResult = result;
    m_endRequested = true;
    // Wake the modal loop so that it sees the request: the call may come
    // from another thread, or from a message sent to this one, which the
    // loop serves without returning from GetMessageW.
    const DWORD loopThread = m_loopThread;
    if (loopThread != 0) PostThreadMessageW(loopThread, WM_NULL, 0, 0);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    return CWnd::DefWindowProc(message, wParam, lParam);
}

HWND CDialog::FindDlgItem(int id) const {
    for (const auto& [controlId, hwnd] : m_controls) {
        if (controlId == id && ::GetParent(hwnd) == m_hWnd) return hwnd;
    }
    return CWnd::FindDlgItem(id);
}
