// The process's window classes and windows. A window is in the table from
// its creation to the end of its destruction; windows that are not in it
// belong to other processes ("foreign" windows).
#pragma once

#include "platform/win32/x11/WinGdi.h"
#include "platform/win32/x11/WinUser.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32::detail {

class ThreadQueue;

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
    HINSTANCE instance = nullptr;
};

// The class named by a text or by an atom (MAKEINTATOM); nullptr when none.
std::shared_ptr<const WindowClass> FindWindowClass(LPCWSTR nameOrAtom);

struct WindowEntry {
    HWND hwnd = 0;
    DWORD ownerTid = 0;
    std::shared_ptr<ThreadQueue> owner;
    std::shared_ptr<const WindowClass> windowClass;
    WNDPROC proc = nullptr;
    HWND parent = 0;  // the parent of a child window, the owner of an owned top-level one
    bool child = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::u16string text;

    // Logical geometry in the parent's client coordinates; the X window is
    // at least 1 x 1 and is mapped only while visible with a non-empty size.
    int x = 0, y = 0, width = 0, height = 0;
    int requestedWidth = 0, requestedHeight = 0;  // the size last asked for by any thread
    bool visible = false;
    bool xMapped = false;
    bool destroying = false;

    // Serials on the owner's connection: creation, and the owner's last move
    // (events older than those are stale).
    unsigned long createSerial = 0;
    unsigned long lastMoveSerial = 0;

    bool invalid = false;
    RECT invalidRect{};
    HDC ownDC = nullptr;
};

// Every field of every entry is guarded by this mutex. Entry pointers are
// valid only while it is held; no procedure runs and no X round trip is made
// under it.
std::mutex& WindowTableMutex();

WindowEntry* FindWindowLocked(HWND hwnd);
WindowEntry* InsertWindowLocked(std::unique_ptr<WindowEntry> entry);
void EraseWindowLocked(HWND hwnd);
std::vector<HWND> WindowsOfThreadLocked(DWORD tid);
// hwnd, then its descendants in the table, parents before children.
std::vector<HWND> SubtreeLocked(HWND hwnd);
bool IsSelfOrDescendantLocked(HWND hwnd, HWND ancestor);
bool ClassHasWindowsLocked(const WindowClass* windowClass);

// Runs f with the entry of hwnd (nullptr when it is not in the table) under
// the table lock, and returns what f returns.
template <class F>
auto WithWindow(HWND hwnd, F&& f)
{
    std::lock_guard lock(WindowTableMutex());
    return f(FindWindowLocked(hwnd));
}

}  // namespace win32::detail
