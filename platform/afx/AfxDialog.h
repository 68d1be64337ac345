// Modal dialogs. DoModal makes the dialog's window from the layout
// registered under its template id (AfxDialogLayout.h), hidden, with the
// layout's controls; sends WM_INITDIALOG, which reaches OnInitDialog before
// DoModal goes on; shows the window when the layout asks for it (and gives
// the first control the keyboard focus when OnInitDialog returned TRUE); then
// runs the calling thread's message loop (every window of the thread, timers
// included) until EndDialog. It destroys the window and returns the value
// given to EndDialog.
//
// EndDialog called inside OnInitDialog ends the dialog at once: no message
// is taken from the queue and the window is never shown.
//
// A dialog with DS_CENTER in its layout is centred on its owner, or on the
// screen when it has no shown owner. The dialog paints its face colour
// (WM_PAINT sends WM_ERASEBKGND, which the base answers by filling the
// client area). In the modal loop Tab and Shift+Tab move the keyboard focus
// to the next and the previous of the dialog's shown, enabled WS_TABSTOP
// controls, in layout order, round the end.
#pragma once

#include "platform/afx/AfxDialogLayout.h"
#include "platform/afx/AfxWnd.h"

#include <atomic>
#include <utility>
#include <vector>

// Command ids of the default buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The dialog style that centres it.
constexpr DWORD DS_CENTER = 0x0800;
// Sent by a dialog's WM_PAINT before anything else draws; the base fills
// the client area with the face colour and answers TRUE.
constexpr UINT WM_ERASEBKGND = 0x0014;

class CDialog;

// Passed to DoDataExchange: which dialog, and whether data goes from the
// controls to the object (TRUE) or the other way (FALSE).
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds control, once, to the dialog's child window with the id: the window's
// messages then reach control's WindowProc. Nothing happens when control is
// bound already or the dialog has no such child.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parentWnd = nullptr);
    ~CDialog() override;

    // The result given to EndDialog. -1 when the dialog could not be made
    // (ERROR_RESOURCE_NAME_NOT_FOUND for a template id without a layout),
    // when its window was destroyed without EndDialog, or when the loop met
    // WM_QUIT (which is posted again for the loop outside).
    virtual INT_PTR DoModal();
    // Ends the modal loop with the result after the message being handled.
    // May be called from any thread.
    void EndDialog(int result);

    // The base runs the data exchange towards the controls and returns TRUE.
    virtual BOOL OnInitDialog();
    // IDOK: the data exchange towards the object, then EndDialog(IDOK).
    virtual void OnOK();
    // IDCANCEL and WM_CLOSE: EndDialog(IDCANCEL).
    virtual void OnCancel();

    // DoDataExchange with the direction; TRUE.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

protected:
    // The base binds nothing.
    virtual void DoDataExchange(CDataExchange* pDX);
    // WM_CLOSE becomes the IDCANCEL command, as dialogs do.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    HWND FindDlgItem(int id) const override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    bool CreateControls(const afx::DialogLayout& layout);
    void ShowFromLayout();
    void CentreWindow();
    void RunModalLoop();
    // Tab and Shift+Tab for the dialog's windows; true when taken.
    bool TakeDialogKey(const MSG& msg);
    void EraseBackground();

    std::atomic<bool> m_endRequested{false};
    std::atomic<int> m_modalResult{-1};
    // The thread running the modal loop, 0 outside it; EndDialog wakes it.
    std::atomic<DWORD> m_loopThread{0};
    std::vector<std::pair<int, HWND>> m_controls;

    DECLARE_MESSAGE_MAP()
};
