// Windows, messages, timers and input: the Win32 window layer the system is
// written against, carried by the X server.
//
// A window handle is the X window id. Windows made here belong to the thread
// that created them: their procedure runs on that thread only, from its
// message loop or from a send. Windows of other processes ("foreign" windows)
// can be queried, moved, posted and sent to, and be parents of our windows.
// Written by hand from what the system uses; nothing here comes from a
// platform SDK.
#pragma once

#include "platform/win32/types/LastError.h"
#include "platform/win32/types/Types.h"

using ATOM = WORD;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;

struct HCURSOR__;
struct HICON__;
struct HBRUSH__;
struct HMENU__;
using HCURSOR = HCURSOR__*;
using HICON = HICON__*;
using HBRUSH = HBRUSH__*;
using HMENU = HMENU__*;

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

// --- Messages ---------------------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE kinds, WM_SETCURSOR hit-test code, wheel step.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WORD HTCLIENT = 1;
constexpr int WHEEL_DELTA = 120;

// Key and button state bits of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual keys.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F24 = 0x87;

// --- Styles and commands ----------------------------------------------------

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// Indexes of GetWindowLongPtrW / SetWindowLongPtrW.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// Timer periods are clamped to this range, in milliseconds.
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// --- Packing helpers --------------------------------------------------------

// Resource and atom names passed where a text pointer is expected.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }
inline LPCWSTR MAKEINTATOM(ATOM atom) { return MAKEINTRESOURCEW(atom); }
#define IDC_ARROW MAKEINTRESOURCEW(32512)

constexpr DWORD MAKELONG(WORD low, WORD high) { return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(MAKELONG(low, high)); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(MAKELONG(low, high)); }

// Points in lParam are signed 16-bit halves; screen points may be negative.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l))); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<SHORT>(HIWORD(w)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }

// --- Structures -------------------------------------------------------------

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// cbSize is 48 on the original 32-bit platform; RegisterClassExW accepts
// that value as well as sizeof(WNDCLASSEXW).
struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};
constexpr UINT WNDCLASSEXW_SIZE_32 = 48;

// lParam of WM_NCCREATE and WM_CREATE, valid during the call.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

// --- Window classes ---------------------------------------------------------

// Class names are compared without regard to ASCII case; a second class of
// the same name fails with ERROR_CLASS_ALREADY_EXISTS. The result is the
// class atom, 0 on failure.
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
// Fails with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while
// windows of the class exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// --- Windows ----------------------------------------------------------------

// Creates a window on the calling thread. WM_NCCREATE, WM_CREATE and WM_SIZE
// reach the procedure before it returns; with WS_VISIBLE the window is then
// shown and gets its first WM_NCPAINT. A window of size 0 x 0 reports that
// size (the X window is 1 x 1 and stays unmapped). Failures return 0 with
// ERROR_CANNOT_FIND_WND_CLASS, ERROR_TLW_WITH_WSCHILD (a child without a
// parent), ERROR_INVALID_WINDOW_HANDLE (a parent that does not exist),
// ERROR_NOT_ENOUGH_MEMORY, or ERROR_NOT_SUPPORTED when no X display can be
// reached.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);

// Sends WM_DESTROY (parent first, then children) and WM_NCDESTROY (children
// first), then removes the windows. A handle that is not a window of this
// process gives FALSE with ERROR_INVALID_WINDOW_HANDLE and touches nothing;
// another thread's window gives FALSE with ERROR_ACCESS_DENIED.
BOOL DestroyWindow(HWND hwnd);

// TRUE for a live window of this process or of any other X client.
BOOL IsWindow(HWND hwnd);
// The window and all its ancestors are shown.
BOOL IsWindowVisible(HWND hwnd);
// The parent of a child window, the owner of an owned top-level window, else 0.
HWND GetParent(HWND hwnd);

// WM_CLOSE destroys the window, WM_SETCURSOR sets the class cursor, WM_PAINT
// validates, WM_NCCREATE allows the creation; everything else gives 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Windows of this process only; other handles give 0 with ERROR_ACCESS_DENIED
// (a foreign window) or ERROR_INVALID_WINDOW_HANDLE.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);

// SW_HIDE hides, the SW_SHOW... commands show. Returns whether the window was
// visible before. Showing a hidden window of this thread sends WM_NCPAINT.
BOOL ShowWindow(HWND hwnd, int command);

// --- Geometry ---------------------------------------------------------------

// (0, 0, width, height): windows of this process from their logical size,
// foreign windows from the server.
BOOL GetClientRect(HWND hwnd, RECT* rect);
// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Screen coordinates may be negative (a window left of or above the root).
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);

// Moves and resizes. A window of the calling thread gets WM_SIZE before this
// returns (when its size changed); windows of other threads and processes
// are moved through the server and their owners see the change later.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// --- Messages ---------------------------------------------------------------

// Order of retrieval: sent messages are served first (never returned), then
// posted messages and input in arrival order, then the quit request, then
// WM_PAINT, then WM_TIMER. GetMessageW waits; it returns 0 for WM_QUIT and
// -1 for a bad argument. A filter window includes its child windows.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Character messages are not generated; returns TRUE for key messages.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);

// Returns at once. A window of this process: its owner thread's queue. A
// foreign window: a client message carrying the message and the low 32 bits
// of wParam and lParam. FALSE with ERROR_INVALID_WINDOW_HANDLE for a window
// that no longer exists; hwnd 0 posts to the calling thread.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Waits until the receiver's procedure has run and returns its result,
// serving messages sent to this thread meanwhile. Returns 0 at once when the
// target is gone, and 0 when it goes away during the wait.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Which messages the process takes from other processes. Any client of the
// display can post or send to our windows, and many messages carry pointers
// (a control's text, a tree item) that would name addresses in our memory,
// or steer the program (WM_CLOSE, WM_TIMER). So nothing from another process
// reaches a window procedure unless the process allowed that message here;
// the rest are dropped when posted and answered 0 when sent. Only messages
// whose values are plain numbers may be allowed, from WM_USER to 0xFFFF;
// others fail with ERROR_INVALID_PARAMETER. Process-wide, for every thread.
constexpr DWORD MSGFLT_ADD = 1;
constexpr DWORD MSGFLT_REMOVE = 2;
BOOL ChangeWindowMessageFilter(UINT message, DWORD action);

// --- Timers -----------------------------------------------------------------

// Per window and id, on the monotonic clock; replacing an id restarts it.
// Ids are 32-bit values: (UINT_PTR)-1 and 0xFFFFFFFF name the same timer, and
// WM_TIMER carries the id zero-extended. One WM_TIMER per timer however late,
// and only when nothing else is waiting. Windows of the calling thread only
// (ERROR_ACCESS_DENIED otherwise). hwnd 0 makes a thread timer with a new id.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- Input ------------------------------------------------------------------

// High bit set when the key is down now (anywhere on the display).
SHORT GetAsyncKeyState(int virtualKey);

HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// The keyboard focus among the calling thread's windows.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Only the system's arrow cursor (instance NULL, IDC_ARROW) is available.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Sets the cursor of the window under the pointer; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);

// --- Common controls --------------------------------------------------------

// Nothing to load here; TRUE for a well-formed request.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
