// The application object: one per process, made with static storage before
// main() runs. main() hands control to AfxWinMain, which runs the object's
// InitInstance and, when that returns TRUE, the thread's message loop.
//
//   class CMyApp : public CWinAppEx { BOOL InitInstance() override; };
//   CMyApp theApp;
//   int main() { return AfxWinMain(); }
#pragma once

#include "platform/win32/x11/WinUser.h"

class CWnd;

class CWinApp {
public:
    // Becomes the process's application object.
    explicit CWinApp(LPCWSTR appName = nullptr);
    virtual ~CWinApp();

    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The program's start-up. FALSE ends the program (AfxWinMain returns
    // ExitInstance's code); TRUE runs the message loop. The base returns TRUE.
    virtual BOOL InitInstance();
    // The thread's message loop until WM_QUIT, then ExitInstance.
    virtual int Run();
    // The program's exit code: the WM_QUIT code Run saw, else 0.
    virtual int ExitInstance();

    // Nothing is kept in a registry here; the call is accepted and ignored.
    void SetRegistryKey(LPCWSTR key);

    // The process's main window; child windows made without a parent hang
    // below it. Shared by every thread: set it on the main thread before
    // other threads look at it. It is cleared when the window object goes
    // or its window is destroyed (for a window of another procedure, when
    // that calls afx::ForgetWindowHandle).
    static inline CWnd* m_pMainWnd = nullptr;

protected:
    int m_exitCode = 0;
};

// The same object; the name the application class derives from.
class CWinAppEx : public CWinApp {
public:
    explicit CWinAppEx(LPCWSTR appName = nullptr) : CWinApp(appName) {}
};

// The process's application object; nullptr when there is none.
CWinApp* AfxGetApp();
// The main window; nullptr when there is none or its window has ended.
CWnd* AfxGetMainWnd();
// Controls are plain windows here: nothing to enable.
void AfxEnableControlContainer();

// Runs the application object: InitInstance, then Run when it returned
// TRUE, else ExitInstance. Returns the program's exit code; -1 when there is
// no application object or the application threw (the failure is
// reported).
int AfxWinMain();
