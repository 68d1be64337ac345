/*
 * Binds window objects to window handles. A process-wide permanent map leads from a handle to the
 * object that owns it, and each thread keeps temporary objects for handles that no object owns.
 * CreateEx, Attach and SubclassWindow put an object into the permanent map; Detach, the destructor
 * and OnWindowGone take it out, and CWinApp::m_pMainWnd is cleared when its window ends. Messages
 * reach WindowProc, which tries the message map and falls back to DefWindowProc: the former
 * procedure of a subclassed window, else DefWindowProcW. Temporary objects of ended windows are
 * retired but kept until the thread ends, so pointers from FromHandle stay valid.
 */
#include "platform/afx/AfxWnd.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxHandleMap.h"
#include "platform/win32/x11/WinGdi.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// A stand-in holds a handle and nothing else; the thread keeps it until it
// ends, so that a pointer handed out stays valid. Its destructor leaves the
// window alone: the window is not in the permanent map.
struct TemporaryMap {
    // Each object sits behind a unique_ptr, so its address stays the same when the map rehashes.
    std::unordered_map<HWND, std::unique_ptr<CWnd>> objects;
    // Stand-ins of windows that ended; they hold no handle.
    std::vector<std::unique_ptr<CWnd>> retired;
    // Clearing m_hWnd first makes each ~CWnd skip its destroy branch, so ending the thread never
    // destroys a window.
    ~TemporaryMap()
    {
        for (auto& entry : objects)
            entry.second->m_hWnd = 0;
    }
};

// Each thread has its own map, and the map is destroyed when that thread exits.
thread_local TemporaryMap t_temporary;

// The calling thread's stand-in for a window without an owner.
CWnd* TemporaryFor(HWND hwnd)
{
    // operator[] adds an empty slot on the first lookup, so repeated calls for one handle give the
    // same object.
    std::unique_ptr<CWnd>& slot = t_temporary.objects[hwnd];
    if (slot == nullptr) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

// The main window pointer must not outlive the window object.
void ForgetAsMainWindow(const CWnd* wnd)
{
    if (CWinApp::m_pMainWnd == wnd)
        CWinApp::m_pMainWnd = nullptr;
}

WNDPROC ProcedureOf(HWND hwnd) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)); }

void SetProcedure(HWND hwnd, WNDPROC proc) { SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)); }

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Only an object that the permanent map names for its handle destroys the window; a temporary
    // or detached object skips this.
    if (m_hWnd != 0 && afx::detail::FindPermanent(m_hWnd) == this) {
        const HWND hwnd = m_hWnd;
        // When DestroyWindow fails, the former procedure is put back before Detach, because Detach
        // clears m_pfnSuper.
        if (!::DestroyWindow(hwnd)) {
            const DWORD error = GetLastError();
            // Another thread's window: let it go, with its own procedure back,
            // and leave the destruction to its owner thread.
            if (m_pfnSuper != nullptr)
                SetProcedure(hwnd, m_pfnSuper);
            Detach();
            // Only ERROR_ACCESS_DENIED, the error for another thread's window, gets a WM_CLOSE
            // posted; other errors just let the window go.
            if (error == ERROR_ACCESS_DENIED)
                ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        // Inside the window's own destruction DestroyWindow does nothing;
        // the object must not stay in the map past its deletion.
        if (m_hWnd != 0)
            Detach();
    }
    ForgetAsMainWindow(this);
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (hwnd == 0)
        return nullptr;
    // A window with an owning object gives that object; any other handle gets the calling thread's
    // temporary object.
    if (CWnd* wnd = afx::detail::FindPermanent(hwnd))
        return wnd;
    return TemporaryFor(hwnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) { return afx::detail::FindPermanent(hwnd); }

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parentWnd, UINT id)
{
    // The rect becomes position and size: {10, 20, 110, 70} gives x 10, y 20, width 100, height
    // 50.
    return CreateEx(0,
                    className,
                    windowName,
                    style | WS_CHILD,
                    rect.left,
                    rect.top,
                    rect.right - rect.left,
                    rect.bottom - rect.top,
                    parentWnd != nullptr ? parentWnd->GetSafeHwnd() : 0,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)));
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param)
{
    // An object that already holds a window fails with ERROR_INVALID_PARAMETER and creates
    // nothing.
    if (m_hWnd != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (className == nullptr)
        className = afx::DefaultWindowClass();
    HWND hwnd = 0;
    {
        // While the scope lasts, this object is the one waiting for its window, and AfxWndProc
        // attaches it on WM_NCCREATE.
        afx::detail::CreationScope scope(this);
        hwnd = CreateWindowExW(
            exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu, nullptr, param);
    }
    // With a framework class the object is already attached here; with another class m_hWnd is
    // still 0 and SubclassWindow binds it.
    if (hwnd == 0)
        return FALSE;
    // A class of its own: the window's messages reach the object only from now.
    if (m_hWnd == 0 && !SubclassWindow(hwnd)) {
        ::DestroyWindow(hwnd);
        return FALSE;
    }
    // TRUE only if the object holds the new handle after creation.
    return m_hWnd == hwnd ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (m_hWnd == 0)
        return FALSE;
    // Only the WS_DISABLED bit of the style changes, and the whole client area is repainted.
    const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    const BOOL wasDisabled = (style & WS_DISABLED) != 0 ? TRUE : FALSE;
    SetWindowLongPtrW(
        m_hWnd, GWL_STYLE, enable ? (style & ~static_cast<LONG_PTR>(WS_DISABLED)) : (style | WS_DISABLED));
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    // An object without a window counts as disabled.
    return m_hWnd != 0 && (GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == 0)
        return FALSE;
    const HWND hwnd = m_hWnd;
    if (::DestroyWindow(hwnd))
        return TRUE;
    const DWORD error = GetLastError();
    // A handle that no longer names a window is dropped, so the object does not keep it.
    if (!IsWindow(hwnd))
        Detach();
    // Restores the error from DestroyWindow, which IsWindow or Detach could otherwise overwrite.
    SetLastError(error);
    return FALSE;
}

BOOL CWnd::Attach(HWND hwnd)
{
    // InsertPermanent can refuse the handle, and then the object stays unbound.
    if (hwnd == 0 || m_hWnd != 0 || !afx::detail::InsertPermanent(hwnd, this))
        return FALSE;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND hwnd = m_hWnd;
    if (hwnd != 0)
        afx::detail::ErasePermanent(hwnd, this);
    m_hWnd = 0;
    // With m_pfnSuper cleared, a detached object's DefWindowProc uses DefWindowProcW.
    m_pfnSuper = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (hwnd == 0 || m_hWnd != 0)
        return FALSE;
    // Only windows of this process have a procedure to replace.
    const WNDPROC former = ProcedureOf(hwnd);
    // ProcedureOf gives nullptr for a window with no procedure to replace, and that window is not
    // attached.
    if (former == nullptr || !Attach(hwnd))
        return FALSE;
    // A window already on AfxWndProc keeps m_pfnSuper null, so DefWindowProc goes to
    // DefWindowProcW instead of calling AfxWndProc again.
    if (former != &AfxWndProc) {
        SetProcedure(hwnd, &AfxWndProc);
        m_pfnSuper = former;
    }
    return TRUE;
}

HWND CWnd::UnsubclassWindow()
{
    // The procedure goes back before Detach, which clears m_pfnSuper.
    if (m_hWnd != 0 && m_pfnSuper != nullptr)
        SetProcedure(m_hWnd, m_pfnSuper);
    return Detach();
}

void CWnd::OnWindowGone()
{
    Detach();
    ForgetAsMainWindow(this);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed window's unhandled messages go to its former procedure through CallWindowProcW.
    if (m_pfnSuper != nullptr)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const afx::MessageEntry* entry = afx::FindMessageEntry(GetMessageMap(), message, wParam, lParam);
    if (entry == nullptr)
        return FALSE;
    *result = entry->handler(*this, wParam, lParam);
    return TRUE;
}

const afx::MessageMap* CWnd::GetThisMessageMap()
{
    static const afx::MessageEntry entries[] = {{0, 0, nullptr}};
    static const afx::MessageMap map{nullptr, entries};
    return &map;
}

const afx::MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

const MSG* CWnd::GetCurrentMessage() { return afx::detail::CurrentMessage(); }

LRESULT CWnd::Default()
{
    // The current message is set by CurrentMessageScope in AfxWndProc, so this reads it only while
    // a message is being dispatched there.
    const MSG* msg = GetCurrentMessage();
    return DefWindowProc(msg->message, msg->wParam, msg->lParam);
}

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }

void CWnd::OnDestroy() { Default(); }

void CWnd::OnTimer(UINT_PTR) { Default(); }

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

void CWnd::GetClientRect(RECT* rect) const
{
    // When the call fails, the caller gets an empty rect.
    if (!::GetClientRect(m_hWnd, rect))
        *rect = RECT{0, 0, 0, 0};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint)
{
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

void CWnd::SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }

// A window without a parent gives nullptr, because FromHandle(0) returns nullptr.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

int CWnd::GetDlgCtrlID() const { return static_cast<int>(GetWindowLongPtrW(m_hWnd, GWLP_ID)); }

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(FindDlgItem(id)); }

HWND CWnd::FindDlgItem(int id) const
{
    if (m_hWnd == 0)
        return 0;
    // Only windows in the permanent map are searched; a child must have WS_CHILD, this parent and
    // the id.
    for (HWND hwnd : afx::detail::PermanentHandles()) {
        const bool child = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
        if (child && ::GetParent(hwnd) == m_hWnd && GetWindowLongPtrW(hwnd, GWLP_ID) == id)
            return hwnd;
    }
    return 0;
}

// Declared with the application object; it looks into the window object,
// as the window's end clears the pointer here.
CWnd* AfxGetMainWnd()
{
    // A stand-in whose window ended holds no handle: no main window then.
    CWnd* main = CWinApp::m_pMainWnd;
    // A main window whose handle was cleared counts as no main window.
    return main != nullptr && main->m_hWnd != 0 ? main : nullptr;
}

namespace afx {

namespace detail {

void RetireTemporary(HWND hwnd)
{
    auto it = t_temporary.objects.find(hwnd);
    if (it == t_temporary.objects.end())
        return;
    // The object is cleared and moved to retired, so pointers to it stay valid; erasing the slot
    // means a window that reuses the handle gets a new object.
    it->second->m_hWnd = 0;
    t_temporary.retired.push_back(std::move(it->second));
    t_temporary.objects.erase(it);
}

}  // namespace detail

void ForgetWindowHandle(HWND hwnd)
{
    CWnd* main = CWinApp::m_pMainWnd;
    // The check is by handle, because the main window may be a temporary object that is not in the
    // permanent map.
    if (main != nullptr && main->m_hWnd == hwnd)
        CWinApp::m_pMainWnd = nullptr;
    afx::detail::RetireTemporary(hwnd);
}

}  // namespace afx
