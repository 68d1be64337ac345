#include "app/CefDlg.h"

#include "lib/core/logging/GeneralLogger.h"
#include "platform/afx/AfxDialogLayout.h"
#include "platform/afx/AfxMessageMap.h"
#include "engine/CefEngine.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/Ids.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/RuntimeDirectory.h"

#include <exception>

namespace {

constexpr const char16_t* kInstanceName = u"vorlane cef";
constexpr const char16_t* kReceiveName = u"vorlane cef -Process";
constexpr const char16_t* kSendName = u"vorlane cef -Interface";

LStringW Widened(const std::string& utf8)
{
    LStringW text;
    text.FromUTF8(utf8.data(), static_cast<int>(utf8.size()));
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CCefDlg, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void CCefDlg::RegisterTemplate()
{
    afx::DialogLayout layout;
    layout.style = 0x90000048;    // WS_POPUP | WS_VISIBLE | DS_SETFONT | DS_FIXEDSYS
    layout.exStyle = 0x08040000;  // WS_EX_NOACTIVATE | WS_EX_APPWINDOW
    layout.x = 0;
    layout.y = 0;
    layout.cx = 197;
    layout.cy = 118;
    afx::RegisterDialogLayout(IDD, layout);
}

CCefDlg::CCefDlg(HostWindowFactoryMaker makeFactory) : CDialog(IDD), m_makeFactory(makeFactory) {}

CCefDlg::~CCefDlg()
{
    try {
        ShutDown();
        ReleaseEndpoints();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
    }
}

INT_PTR CCefDlg::DoModal()
{
    const INT_PTR result = CDialog::DoModal();
    ShutDown();
    ReleaseEndpoints();
    return result;
}

LRESULT CCefDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        // The template makes the dialog visible; it is hidden again from its
        // first frame paint on.
        if (message == WM_NCPAINT) {
            ShowWindow(SW_HIDE);
        }
        return CDialog::WindowProc(message, wParam, lParam);
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
        return 0;
    }
}

BOOL CCefDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // One browser host per user session: a second one leaves at once,
    // without touching the channel of the first.
    if (!m_mutex.Create(kInstanceName)) {
        // Only a name that exists means another host; a mutex that could not
        // be made at all (no private folder for named objects, say) is
        // reported as what it is.
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            Log(2, u"CCefDlg::OnInitDialog", u"进程已存在：vorlane cef");
        } else {
            LStringW text = u"CreateMutexW() failed with error " + SysErrorMessage(error);
            if (const std::string problem = win32::RuntimeDirectoryProblem(); !problem.empty()) {
                text += u" (" + Widened(problem) + u")";
            }
            Log(2, u"CCefDlg::OnInitDialog", text);
        }
        EndDialog(0);
        return TRUE;
    }
    m_processId = GetCurrentProcessId();
    // A controller that looks for the areas in another folder (another
    // XDG_RUNTIME_DIR, say) never finds this host: the log says where it is.
    const LStringW folder = Widened(win32::UserRuntimeDirectoryPath());
    LogAtLevel(0, 0, u"CCefDlg::OnInitDialog", u"Named objects in " + folder);
    try {
        // With no parent the receiver's window becomes a child of the main
        // window, which is this dialog.
        m_receiver = std::make_unique<LProcCommunIncept>(kReceiveName, this, 0);
        m_sender = std::make_unique<LProcCommunSend>(kSendName);
        if (!m_sender->IsConnected()) {
            Log(0,
                u"CCefDlg::OnInitDialog",
                u"No controller is listening on \"" + LStringW(kSendName) + u"\" in " + folder +
                    u"; the start announcement is lost unless the controller asks again");
        }
        m_channel = std::make_unique<CChannelSender>(*m_sender);
        m_factory = m_makeFactory(*m_sender);
        m_dispatcher = std::make_unique<CCommandDispatcher>(*m_factory, *m_channel, m_watchdog, m_processId);
        // Lost without a trace when the controller is not listening yet; it
        // can ask with comCefProcessInit.
        m_dispatcher->SendProcessInit();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
        EndDialog(kEndpointFailure);
        return TRUE;
    }
    m_watchdog.Stamp();
    SetTimer(kWatchdogTimer, kWatchdogPeriodMs);
    LogAtLevel(3, 0, u"CCefDlg::OnInitDialog", u"end!");
    return TRUE;
}

void CCefDlg::OnTimer(UINT_PTR)
{
    try {
        // A host whose engine has lost Chromium can show no page again: it
        // ends as the watchdog ends it, and the controller starts another.
        if (m_watchdog.IsExpired() || cef_engine_has_died()) {
            ShutDown();
            EndDialog(0);
        }
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
    }
}

void CCefDlg::OnProcString(int, std::u16string text)
{
    if (m_dispatcher && !m_shutDown) {
        m_dispatcher->OnProcString(text);
    }
}

void CCefDlg::ShutDown()
{
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    if (m_dispatcher) {
        m_dispatcher->DeleteAllHostWindows();
    }
    // Also when no page was ever loaded: it does nothing then.
    cef_shutdown();
}

void CCefDlg::ReleaseEndpoints()
{
    m_dispatcher.reset();
    m_factory.reset();
    m_channel.reset();
    m_sender.reset();
    m_receiver.reset();
}
