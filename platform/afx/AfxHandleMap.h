// Internals of CWnd: the process-wide map from window handles to the objects
// that own them, the object whose window the calling thread is creating, and
// the message being handled. They know CWnd by pointer alone; the calling
// thread's stand-in objects, which are made and held as CWnd objects, are
// kept with CWnd itself (AfxWnd.cpp).
#pragma once

#include "platform/win32/x11/WinUser.h"

#include <vector>

class CWnd;

namespace afx::detail {

// The owner of the window; nullptr when none.
CWnd* FindPermanent(HWND hwnd);
// False when the window already has an owner.
bool InsertPermanent(HWND hwnd, CWnd* wnd);
// Removes the entry when it is wnd's.
void ErasePermanent(HWND hwnd, const CWnd* wnd);
// The windows that have owners, at the moment of the call.
std::vector<HWND> PermanentHandles();

// While it lives, the next WM_NCCREATE of a framework window on this thread
// binds that window to wnd.
class CreationScope {
public:
    explicit CreationScope(CWnd* wnd);
    ~CreationScope();
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;

private:
    CWnd* previous_;
};
// The object waiting for its window on this thread, taken (once).
CWnd* TakeWindowBeingCreated();

// Makes msg the calling thread's current message while it lives.
class CurrentMessageScope {
public:
    explicit CurrentMessageScope(const MSG& msg);
    ~CurrentMessageScope();
    CurrentMessageScope(const CurrentMessageScope&) = delete;
    CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

private:
    MSG previous_;
};
const MSG* CurrentMessage();

}  // namespace afx::detail
