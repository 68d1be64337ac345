/*
 * Modal dialogs built from a registered layout. DoModal creates a hidden top-level window and its
 * child controls, then sends WM_INITDIALOG. It shows and focuses the dialog as the layout says and
 * runs its own GetMessageW loop until EndDialog sets m_endRequested. Because the end flag, the
 * result and the loop thread id are atomic, EndDialog can come from any thread and wake the loop
 * with a posted WM_NULL. The control list, kept in layout order, serves both Tab navigation and
 * FindDlgItem, and it is emptied whenever DoModal returns.
 */
#include "platform/afx/AfxDialog.h"

#include "platform/afx/AfxDraw.h"
#include "platform/win32/types/Ids.h"
#include "platform/win32/x11/WinGdi.h"

#include <algorithm>
#include <optional>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // Returns when there is no dialog or control already has a window, so repeated UpdateData
    // calls bind it only once.
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr || control.m_hWnd != 0)
        return;
    if (CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id))
        control.SubclassWindow(item->m_hWnd);
}

CDialog::CDialog(UINT templateId, CWnd* parentWnd) : m_nIDTemplate(templateId), m_pParentWnd(parentWnd) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal()
{
    // A dialog whose window already exists, for example one run again from inside its own loop, is
    // refused.
    if (m_hWnd != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const std::optional<afx::DialogLayout> layout = afx::FindDialogLayout(m_nIDTemplate);
    if (!layout) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    // Reset, so that one dialog object can be run again after an earlier DoModal ended.
    m_endRequested = false;
    m_modalResult = -1;
    // The guard empties m_controls on every return, so a later run never sees the handles of
    // destroyed controls.
    struct LeaveModal {
        CDialog& dialog;
        ~LeaveModal() { dialog.m_controls.clear(); }
    } leave{*this};

    // A modal dialog is a top-level window, made hidden.
    const DWORD style = layout->style & ~(WS_VISIBLE | WS_CHILD);
    const HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : 0;
    if (!CreateEx(layout->exStyle,
                  afx::DialogWindowClass(),
                  layout->caption.c_str(),
                  style,
                  afx::DialogUnitsToPixelsX(layout->x),
                  afx::DialogUnitsToPixelsY(layout->y),
                  afx::DialogUnitsToPixelsX(layout->cx),
                  afx::DialogUnitsToPixelsY(layout->cy),
                  owner,
                  nullptr)) {
        return -1;
    }
    // Keeps the failed control's error across DestroyWindow, which may overwrite the last error.
    if (!CreateControls(*layout)) {
        const DWORD error = GetLastError();
        DestroyWindow();
        SetLastError(error);
        return -1;
    }
    if ((layout->style & DS_CENTER) != 0)
        CentreWindow();
    // OnInitDialog runs synchronously here, before the window is shown, so it can set up controls
    // or end the dialog at once.
    const LRESULT focusFirst = SendMessage(WM_INITDIALOG, 0, 0);
    // m_hWnd is checked again because OnInitDialog may have destroyed the window.
    if (!m_endRequested && m_hWnd != 0 && (layout->style & WS_VISIBLE) != 0) {
        ShowFromLayout();
        // TRUE from OnInitDialog gives the first control the keyboard focus,
        // once the dialog is on the screen (a hidden window cannot take it).
        if (focusFirst != 0 && !m_endRequested && m_hWnd != 0 && !m_controls.empty())
            ::SetFocus(m_controls.front().second);
    }
    if (!m_endRequested)
        RunModalLoop();
    // Stays -1 when the loop ended by destruction, WM_QUIT or a GetMessageW failure without
    // EndDialog.
    const INT_PTR result = m_modalResult;
    if (m_hWnd != 0)
        DestroyWindow();
    return result;
}

bool CDialog::CreateControls(const afx::DialogLayout& layout)
{
    for (const afx::DialogControl& control : layout.controls) {
        LPCWSTR className = control.className.empty() ? afx::DefaultWindowClass() : control.className.c_str();
        HWND hwnd = CreateWindowExW(control.exStyle,
                                    className,
                                    control.text.c_str(),
                                    control.style | WS_CHILD,
                                    afx::DialogUnitsToPixelsX(control.x),
                                    afx::DialogUnitsToPixelsY(control.y),
                                    afx::DialogUnitsToPixelsX(control.cx),
                                    afx::DialogUnitsToPixelsY(control.cy),
                                    m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(control.id)),
                                    nullptr,
                                    nullptr);
        // One failed control stops creation; the ones already made are children of the dialog and
        // go with it when DoModal destroys it.
        if (hwnd == 0)
            return false;
        // Layout order is kept: it is the Tab order, and the first entry gets the initial focus.
        m_controls.emplace_back(control.id, hwnd);
    }
    return true;
}

void CDialog::ShowFromLayout()
{
    // The frame is painted before the window reaches the screen, as the
    // original platform does: the window is marked visible, gets its first
    // WM_NCPAINT, and is shown only when it is still meant to be visible.
    // A dialog that hides itself on its first frame paint is never mapped.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | WS_VISIBLE);
    // The first frame paint may hide or end the dialog, hence the checks that follow.
    SendMessage(WM_NCPAINT, 1, 0);
    if (m_hWnd == 0 || m_endRequested)
        return;
    if ((GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0)
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
}

void CDialog::CentreWindow()
{
    RECT own{};
    if (!::GetWindowRect(m_hWnd, &own))
        return;
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    RECT area{};
    const HWND owner = ::GetParent(m_hWnd);
    // A hidden or empty owner (a program's invisible main window) gives no
    // place: the screen does.
    const bool ownerPlace = owner != 0 && ::IsWindowVisible(owner) && ::GetWindowRect(owner, &area) &&
                            area.right - area.left > 1 && area.bottom - area.top > 1;
    if (!ownerPlace) {
        int screenWidth = 0;
        int screenHeight = 0;
        if (!afx::draw::ScreenSize(&screenWidth, &screenHeight))
            return;
        area = RECT{0, 0, screenWidth, screenHeight};
    }
    // Centred in the area and clamped at 0: a dialog 300 px wide on an owner at x 100 that is 200
    // px wide gives 100 + (200 - 300) / 2 = 50.
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    ::MoveWindow(m_hWnd, std::max(0, x), std::max(0, y), width, height, FALSE);
}

bool CDialog::TakeDialogKey(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || m_hWnd == 0)
        return false;
    // Only Tab pressed in the dialog itself or in one of its direct children is taken; other
    // windows of the thread keep their Tab.
    if (msg.hwnd != m_hWnd && ::GetParent(msg.hwnd) != m_hWnd)
        return false;
    std::vector<HWND> stops;
    for (const auto& [id, hwnd] : m_controls) {
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        if ((style & WS_TABSTOP) != 0 && (style & WS_DISABLED) == 0 && ::IsWindowVisible(hwnd))
            stops.push_back(hwnd);
    }
    if (stops.empty())
        return true;
    // Shift is read from the live key state, not from the message.
    const bool back = (GetAsyncKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0;
    const auto at = std::find(stops.begin(), stops.end(), ::GetFocus());
    size_t next = 0;
    if (at == stops.end()) {
        // When the focus is on none of the stops, Tab goes to the first one and Shift+Tab to the
        // last.
        next = back ? stops.size() - 1 : 0;
    } else {
        const auto index = static_cast<size_t>(at - stops.begin());
        // Wraps round: with 3 stops, Tab from index 2 goes to 0, and Shift+Tab from index 0 goes
        // to 2.
        next = back ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
    }
    ::SetFocus(stops[next]);
    return true;
}

void CDialog::EraseBackground()
{
    afx::draw::Canvas canvas(m_hWnd);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    canvas.Fill(client, afx::draw::kFaceColor);
}

void CDialog::RunModalLoop()
{
    // Records the loop's thread so that EndDialog can post to it; the guard sets it back to 0 on
    // any return.
    m_loopThread = GetCurrentThreadId();
    struct LeaveLoop {
        std::atomic<DWORD>& thread;
        ~LeaveLoop() { thread = 0; }
    } leave{m_loopThread};
    MSG msg{};
    while (!m_endRequested) {
        // Destroyed without EndDialog.
        if (m_hWnd == 0)
            return;
        // Takes every message of the thread, so other windows and timers keep running while the
        // dialog is up.
        const BOOL got = GetMessageW(&msg, 0, 0, 0);
        if (got == 0) {
            // The quit request belongs to the loop outside.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (got == -1)
            return;
        if (TakeDialogKey(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void CDialog::EndDialog(int result)
{
    // The result is stored before the flag, so a loop that sees the flag also sees this result.
    m_modalResult = result;
    m_endRequested = true;
    // Wake the modal loop so that it sees the request: the call may come
    // from another thread, or from a message sent to this one, which the
    // loop serves without returning from GetMessageW.
    const DWORD loopThread = m_loopThread;
    if (loopThread != 0)
        PostThreadMessageW(loopThread, WM_NULL, 0, 0);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // Whether the dialog ends depends on the data exchange; the base UpdateData always gives TRUE.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        // The paint pair only validates the region; the face colour is drawn by the WM_ERASEBKGND
        // handler sent next.
        if (BeginPaint(m_hWnd, &paint) != nullptr)
            EndPaint(m_hWnd, &paint);
        SendMessage(WM_ERASEBKGND, 0, 0);
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        EraseBackground();
        return TRUE;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

HWND CDialog::FindDlgItem(int id) const
{
    for (const auto& [controlId, hwnd] : m_controls) {
        // A listed control counts only while it is still a child of this dialog; otherwise the
        // base search is used.
        if (controlId == id && ::GetParent(hwnd) == m_hWnd)
            return hwnd;
    }
    return CWnd::FindDlgItem(id);
}
