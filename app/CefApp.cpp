#include "app/CefApp.h"

#include "app/CefDlg.h"
#include "lib/core/GeneralLogger.h"

#include <memory>

CCefApp theApp;

namespace {

// Stands where the browser host windows are made: until they are built in,
// a comCefProcessOpen makes nothing and says so.
class CNoHostWindowFactory : public CHostWindowFactory {
public:
    std::unique_ptr<CHostWindow> Create(HWND, const std::u16string& objectId) override
    {
        Log(2, u"comCefProcessOpen", u"Host windows are not available: " + objectId);
        return nullptr;
    }
};

std::unique_ptr<CHostWindowFactory> MakeHostWindowFactory(LProcCommunSend&)
{
    return std::make_unique<CNoHostWindowFactory>();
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
