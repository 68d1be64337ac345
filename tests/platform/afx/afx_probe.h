// A window class for the framework's tests: it records what its message map
// hands it, and its base class has a map of its own.
#pragma once

#include "platform/afx/AfxWnd.h"

#include <vector>

namespace afxtest {

constexpr UINT kPing = WM_USER + 2;       // handled by Probe
constexpr UINT kBaseOnly = WM_USER + 20;  // handled by ProbeBase only
constexpr UINT kShadowed = WM_USER + 21;  // handled by both; Probe's wins
constexpr UINT kThrow = WM_USER + 22;     // Probe's handler throws
constexpr UINT kUnmapped = WM_USER + 99;  // nobody handles it
constexpr UINT kProbeCommand = 7;

class ProbeBase : public CWnd {
protected:
    LRESULT OnBaseOnly(WPARAM, LPARAM) { return 11; }
    LRESULT OnShadowed(WPARAM, LPARAM) { return 1; }
    DECLARE_MESSAGE_MAP()
};

class Probe : public ProbeBase {
public:
    struct Ping {
        DWORD thread;
        WPARAM wParam;
        LPARAM lParam;
    };

    int createResult = 0;
    int creates = 0;
    int destroys = 0;
    int commands = 0;
    HWND createdWindow = 0;
    std::vector<UINT_PTR> timers;
    std::vector<Ping> pings;
    // Called at the end of OnDestroy; may delete the probe.
    void (*onDestroy)(Probe* probe) = nullptr;
    // Called at the end of OnPing.
    void (*onPing)(Probe* probe) = nullptr;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    LRESULT OnPing(WPARAM wParam, LPARAM lParam);
    LRESULT OnShadowed(WPARAM, LPARAM) { return 2; }
    LRESULT OnThrow(WPARAM, LPARAM);
    void OnProbeCommand() { ++commands; }
    DECLARE_MESSAGE_MAP()
};

// A window class of its own, as a control's would be: its procedure answers
// 77 to every message but those of creation, size, frame paint and
// destruction, and records them in ControlSeen().
LPCWSTR ControlClass();
std::vector<UINT>& ControlSeen();

}  // namespace afxtest
