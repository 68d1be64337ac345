#include "app/CCefApp.h"

#include "app/CefDlg.h"
#include "app/HostWindowFactory.h"

#include <memory>

CCefApp theApp;

namespace {

std::unique_ptr<CHostWindowFactory> MakeHostWindowFactory(LProcCommunSend& sender)
{
    return std::make_unique<CWebBrowserFactory>(sender);
}

}  // namespace

BOOL CCefApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    CWinAppEx::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(u"Local AppWizard-Generated Applications");

    CCefDlg::RegisterTemplate();
    CCefDlg dialog(&MakeHostWindowFactory);
    // The receiver's window hangs below the main window, so it is set before
    // the dialog initialises.
    m_pMainWnd = &dialog;
    dialog.DoModal();
    return FALSE;
}
