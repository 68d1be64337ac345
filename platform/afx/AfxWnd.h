// CWnd: the window object that the application and the library build their
// windows on. It owns one window of the window layer (m_hWnd), receives that
// window's messages through its virtual WindowProc, and hands them to the
// member functions its message map names (see AfxMessageMap.h).
//
// Ownership and threads: the window belongs to the thread that created it,
// and every handler runs on that thread. Deleting the object destroys its
// window; destroying the window (DestroyWindow, its parent's destruction)
// detaches the object, which then holds no window. A process-wide map leads
// from a window handle to its object.
#pragma once

#include "platform/afx/AfxGeometry.h"
#include "platform/afx/AfxMessageMap.h"
#include "platform/win32/x11/WinUser.h"

// A window that takes no input (a greyed control).
constexpr DWORD WS_DISABLED = 0x08000000;

class CWnd {
public:
    CWnd();
    // Destroys the window when the object owns one. A window of another
    // thread cannot be destroyed from here: the object lets go of it and
    // asks its owner thread to close it (WM_CLOSE).
    virtual ~CWnd();

    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = 0;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object of a window: the one that owns it, or else a stand-in that
    // only carries the handle (for a window of another process, say). The
    // stand-ins belong to the calling thread and live as long as it does;
    // a second call for the same handle gives the same one. nullptr for 0.
    static CWnd* FromHandle(HWND hwnd);
    // The object that owns the window; nullptr when none does.
    static CWnd* FromHandlePermanent(HWND hwnd);

    // A child window (WS_CHILD is added) of parent with the control id.
    // className NULL is the framework's own window class. FALSE when the
    // window could not be made (the layer's last error says why; without a
    // parent it is ERROR_TLW_WITH_WSCHILD), or when the object has a window.
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parentWnd, UINT id);
    // Any window. For a child window, idOrMenu carries the control id.
    // WM_NCCREATE and WM_CREATE reach the object's WindowProc when the class
    // is the framework's own; a window of another class is subclassed once
    // it exists (its procedure then gets the messages the map leaves).
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();

    // Binds the object to an existing window without taking its messages;
    // FALSE when either already has a partner.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Binds the object to a window of this process and takes its messages:
    // what the map leaves goes to the window's former procedure.
    BOOL SubclassWindow(HWND hwnd);
    // Gives the window its former procedure back and lets it go.
    HWND UnsubclassWindow();

    // The message entry point: the map's handler, or DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // What a window does with a message nobody handled: the former procedure
    // of a subclassed window, else the layer's DefWindowProcW.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    BOOL ShowWindow(int command);
    // Sets or clears WS_DISABLED and repaints; returns whether the window
    // was disabled before.
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    void GetClientRect(RECT* rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    void SetWindowText(LPCWSTR text);
    // nullptr when the window has no parent.
    CWnd* GetParent() const;
    int GetDlgCtrlID() const;
    // The child window with the control id, through FromHandle; nullptr
    // when there is none.
    CWnd* GetDlgItem(int id) const;

    // The message being handled on the calling thread (inside WindowProc).
    static const MSG* GetCurrentMessage();

protected:
    static const ::afx::MessageMap* GetThisMessageMap();
    virtual const ::afx::MessageMap* GetMessageMap() const;

    // Looks the message up in the map; TRUE with *result when an entry
    // handled it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The handle of the child window with the control id, 0 when none.
    virtual HWND FindDlgItem(int id) const;

    // DefWindowProc with the current message.
    LRESULT Default();
    // The handlers that ON_WM_CREATE, ON_WM_DESTROY and ON_WM_TIMER bind when
    // a class has none of its own.
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnTimer(UINT_PTR id);

private:
    friend LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The window is gone: the object lets go of its handle.
    void OnWindowGone();

    WNDPROC m_pfnSuper = nullptr;
};

// The procedure of the framework's window classes: it finds the window's
// object and calls its WindowProc.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

namespace afx {

// The framework's window classes: the default class of CWnd::Create and the
// class of dialogs. Registered on first use; WM_CLASS carries the names.
LPCWSTR DefaultWindowClass();
LPCWSTR DialogWindowClass();

// For the procedure of a window that is no framework window, on its
// WM_NCDESTROY: the calling thread's stand-in object lets go of the handle,
// and the window stops being the main window when it was that.
void ForgetWindowHandle(HWND hwnd);

}  // namespace afx

namespace afx::detail {

// For the framework's window procedure, on a window's WM_NCDESTROY: the
// calling thread's stand-in for the window, if any, lets go of the handle
// (it stays allocated, for pointers handed out) and a later window with the
// same handle gets a new one.
void RetireTemporary(HWND hwnd);

}  // namespace afx::detail
