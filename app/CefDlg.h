// The browser host's one dialog: hidden for the whole run, it owns the
// single-instance guard, both ends of the channel to the controller, the
// command dispatcher with its host windows, and the heartbeat watchdog.
#pragma once

#include "app/CommandDispatcher.h"
#include "app/Watchdog.h"
#include "lib/core/threads/MutexObject.h"
#include "lib/window/channel/ProcCommun.h"
#include "platform/afx/AfxDialog.h"

#include <memory>
#include <string>

// Makes the host windows the dispatcher lists; they send their page events
// through sender, which outlives them.
using HostWindowFactoryMaker = std::unique_ptr<CHostWindowFactory> (*)(LProcCommunSend& sender);

class CCefDlg : public CDialog, public LProcCommunNotifyEvent {
public:
    static constexpr UINT IDD = 102;
    static constexpr UINT_PTR kWatchdogTimer = 1;
    static constexpr UINT kWatchdogPeriodMs = 500;
    // The result of a dialog whose channel endpoints could not be made.
    static constexpr int kEndpointFailure = 1;

    // Registers the dialog's template: a hidden-from-the-start popup of
    // 197 x 118 dialog units with no controls.
    static void RegisterTemplate();

    explicit CCefDlg(HostWindowFactoryMaker makeFactory);
    // Runs the shutdown steps when they have not run, then drops the
    // endpoints.
    ~CCefDlg() override;

    // The modal loop; whatever ended it, the host windows are deleted, the
    // engine is shut down and the endpoints are withdrawn before it returns.
    INT_PTR DoModal() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    void OnProcString(int process, std::u16string text) override;

    DECLARE_MESSAGE_MAP()

private:
    // The dialog's sender as the dispatcher sees it.
    class CChannelSender : public CCommandSender {
    public:
        explicit CChannelSender(LProcCommunSend& sender) : m_sender(sender) {}
        void SendString(const std::u16string& text) override { m_sender.SendString(text); }

    private:
        LProcCommunSend& m_sender;
    };

    // Deletes every host window in ascending id order and shuts the engine
    // down; only the first call does anything.
    void ShutDown();
    // Deletes the dispatcher and the endpoints, the receiver last, so that
    // its window is withdrawn from the channel's area.
    void ReleaseEndpoints();

    HostWindowFactoryMaker m_makeFactory;
    std::unique_ptr<LProcCommunIncept> m_receiver;
    std::unique_ptr<LProcCommunSend> m_sender;
    LMutexObject m_mutex;
    CWatchdog m_watchdog;
    DWORD m_processId = 0;
    std::unique_ptr<CChannelSender> m_channel;
    std::unique_ptr<CHostWindowFactory> m_factory;
    std::unique_ptr<CCommandDispatcher> m_dispatcher;
    bool m_shutDown = false;
};
