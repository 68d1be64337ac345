/*
 * Implements the probe windows' message maps and handlers and a test control class. ProbeBase's
 * map binds CWnd's handlers and two messages, and Probe's map adds its own entries on top, so
 * dispatch through the chain of maps can be checked. Handlers only count, record or call the
 * optional hooks. ControlClass registers, on first use, a Win32 class whose procedure records the
 * messages it answers in ControlSeen.
 */
#include "afx_probe.h"

#include "platform/win32/types/Ids.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace afxtest {

// Entries that bind CWnd's own handlers: the class has none of its own.
BEGIN_MESSAGE_MAP(ProbeBase, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_MESSAGE(kBaseOnly, &ProbeBase::OnBaseOnly)
    ON_MESSAGE(kShadowed, &ProbeBase::OnShadowed)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(Probe, ProbeBase)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_MESSAGE(kPing, &Probe::OnPing)
    ON_MESSAGE(kShadowed, &Probe::OnShadowed)
    ON_MESSAGE(kThrow, &Probe::OnThrow)
    ON_COMMAND(kProbeCommand, &Probe::OnProbeCommand)
END_MESSAGE_MAP()

int Probe::OnCreate(LPCREATESTRUCT)
{
    ++creates;
    // Read during WM_CREATE, to show m_hWnd is already set then.
    createdWindow = m_hWnd;
    // -1 makes the creation fail; 0 lets it go on.
    return createResult;
}

void Probe::OnDestroy()
{
    ++destroys;
    // The hook comes last so nothing touches the probe after a hook that deletes it.
    if (onDestroy != nullptr)
        onDestroy(this);
}

void Probe::OnTimer(UINT_PTR id) { timers.push_back(id); }

LRESULT Probe::OnPing(WPARAM wParam, LPARAM lParam)
{
    pings.push_back(Ping{GetCurrentThreadId(), wParam, lParam});
    if (onPing != nullptr)
        onPing(this);
    // Returns wParam + lParam, so 5 and 6 give 11.
    return static_cast<LRESULT>(wParam + static_cast<WPARAM>(lParam));
}

LRESULT Probe::OnThrow(WPARAM, LPARAM) { throw std::runtime_error("handler failed"); }

namespace {

LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_SIZE:
    case WM_NCPAINT:
    case WM_DESTROY:
    case WM_NCDESTROY:
        // Lifecycle messages go to DefWindowProcW so creation, sizing and destruction work
        // normally.
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        ControlSeen().push_back(message);
        return 77;
    }
}

}  // namespace

std::vector<UINT>& ControlSeen()
{
    // A function-local static shared by every test in the process.
    static std::vector<UINT> seen;
    return seen;
}

LPCWSTR ControlClass()
{
    // Registered on the first call only; later calls reuse the result.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &ControlProc;
        wc.lpszClassName = u"AfxTestControl";
        return RegisterClassW(&wc) != 0;
    }();
    // Checked on each call, so a failed registration shows in every test using the class.
    EXPECT_TRUE(registered);
    return u"AfxTestControl";
}

}  // namespace afxtest
