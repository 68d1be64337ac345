/*
 * Keeps the one application object in an atomic pointer and drives it: AfxWinMain runs
 * InitInstance, then the message loop in Run, then ExitInstance; any exception is reported and
 * gives -1.
 */
#include "platform/afx/AfxApp.h"

#include "platform/afx/AfxFailure.h"

#include <atomic>
#include <exception>

namespace {

std::atomic<CWinApp*> g_app{nullptr};

}  // namespace

CWinApp::CWinApp(LPCWSTR) { g_app.store(this); }

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    // Clears the pointer only while it still names this object, so destroying an older object
    // leaves a newer one registered.
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run()
{
    MSG msg{};
    BOOL got = FALSE;
    while ((got = GetMessageW(&msg, 0, 0, 0)) != 0) {
        if (got == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Only WM_QUIT sets the code; after a GetMessageW failure the earlier code is kept.
    if (got == 0)
        m_exitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinApp::ExitInstance() { return m_exitCode; }

void CWinApp::SetRegistryKey(LPCWSTR) {}

CWinApp* AfxGetApp() { return g_app.load(); }

void AfxEnableControlContainer() {}

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return -1;
    try {
        if (!app->InitInstance())
            return app->ExitInstance();
        return app->Run();
    } catch (const std::exception& e) {
        afx::ReportFailure("AfxWinMain", e.what());
    } catch (...) {
        afx::ReportFailure("AfxWinMain", "An unknown exception error!");
    }
    return -1;
}
