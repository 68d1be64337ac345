// Dialogs for the framework's tests: layouts registered under test template
// ids, and a dialog whose steps a test scripts.
#pragma once

#include "platform/afx/AfxDialog.h"

#include <functional>
#include <vector>

namespace afxtest {

// WS_POPUP | WS_VISIBLE, 197 x 118 dialog units, no controls.
constexpr UINT kVisibleTemplate = 9101;
// The same without WS_VISIBLE.
constexpr UINT kHiddenTemplate = 9102;
// Never registered.
constexpr UINT kMissingTemplate = 9199;
// Registers the two layouts above (once).
void RegisterTestLayouts();

// wParam: the result for EndDialog.
constexpr UINT kEndWith = WM_USER + 30;
// Runs the dialog's onUser step.
constexpr UINT kUserStep = WM_USER + 31;

class ScriptedDialog : public CDialog {
public:
    explicit ScriptedDialog(UINT templateId = kVisibleTemplate);

    // After the base's OnInitDialog; its result is OnInitDialog's.
    std::function<BOOL(ScriptedDialog&)> onInit;
    std::function<void(ScriptedDialog&, UINT_PTR)> onTimer;
    std::function<void(ScriptedDialog&)> onUser;
    bool hideOnFramePaint = false;

    HWND window = 0;  // the window, recorded in OnInitDialog
    int initCalls = 0;
    int framePaints = 0;
    std::vector<UINT_PTR> timerIds;

    BOOL OnInitDialog() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id);
    LRESULT OnEndWith(WPARAM wParam, LPARAM lParam);
    LRESULT OnUserStep(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

}  // namespace afxtest
