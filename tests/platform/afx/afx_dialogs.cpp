/*
 * Implements the scripted test dialog. RegisterTestLayouts installs the two test layouts once per
 * process, and each ScriptedDialog calls it on construction, so its template is always found. The
 * dialog counts and records what it receives and hands each step to the std::function hook a test
 * set, if any.
 */
#include "afx_dialogs.h"

namespace afxtest {

void RegisterTestLayouts()
{
    // A function-local static runs the lambda once, so later calls register nothing.
    [[maybe_unused]] static const bool registered = [] {
        afx::DialogLayout layout;
        layout.style = WS_POPUP | WS_VISIBLE;
        layout.cx = 197;
        layout.cy = 118;
        afx::RegisterDialogLayout(kVisibleTemplate, layout);
        // Same size; only the visibility bit differs.
        layout.style = WS_POPUP;
        afx::RegisterDialogLayout(kHiddenTemplate, layout);
        return true;
    }();
}

BEGIN_MESSAGE_MAP(ScriptedDialog, CDialog)
    ON_WM_TIMER()
    ON_MESSAGE(kEndWith, &ScriptedDialog::OnEndWith)
    ON_MESSAGE(kUserStep, &ScriptedDialog::OnUserStep)
END_MESSAGE_MAP()

ScriptedDialog::ScriptedDialog(UINT templateId) : CDialog(templateId) { RegisterTestLayouts(); }

BOOL ScriptedDialog::OnInitDialog()
{
    ++initCalls;
    // The base's initialization runs before onInit, whose result replaces the base's.
    CDialog::OnInitDialog();
    window = m_hWnd;
    return onInit ? onInit(*this) : TRUE;
}

LRESULT ScriptedDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Counted before the base dispatches; hideOnFramePaint hides the dialog from inside a frame
    // paint.
    if (message == WM_NCPAINT) {
        ++framePaints;
        if (hideOnFramePaint)
            ShowWindow(SW_HIDE);
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void ScriptedDialog::OnTimer(UINT_PTR id)
{
    timerIds.push_back(id);
    if (onTimer)
        onTimer(*this, id);
}

LRESULT ScriptedDialog::OnEndWith(WPARAM wParam, LPARAM)
{
    // wParam is read as signed before narrowing, so a negative result posted in wParam stays
    // negative.
    EndDialog(static_cast<int>(static_cast<INT_PTR>(wParam)));
    return 0;
}

LRESULT ScriptedDialog::OnUserStep(WPARAM, LPARAM)
{
    if (onUser)
        onUser(*this);
    return 0;
}

}  // namespace afxtest
