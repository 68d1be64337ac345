// The host windows of the running browser host: each object id gets an
// LWebBrowser that sends its page events through the dialog's sender.
#pragma once

#include "app/CommandDispatcher.h"
#include "app/WebBrowser.h"

#include <memory>
#include <string>

class LProcCommunSend;

// An LWebBrowser as the dispatcher drives it; deleting it deletes the window.
class CWebBrowserHostWindow : public CHostWindow {
public:
    CWebBrowserHostWindow(HWND parent, const std::u16string& objectId, LProcCommunSend* sender);

    void LoadURL(const std::u16string& url) override;
    void ExecuteJS(const std::u16string& code) override;

    LWebBrowser& GetBrowser() { return *m_browser; }

private:
    std::unique_ptr<LWebBrowser> m_browser;
};

class CWebBrowserFactory : public CHostWindowFactory {
public:
    // sender is not owned and must outlive every window made.
    explicit CWebBrowserFactory(LProcCommunSend& sender) : m_sender(sender) {}

    // Always a host window: also one whose window could not be created (for
    // parent 0, or a handle that is no window), so that it is listed and
    // can be closed like any other.
    std::unique_ptr<CHostWindow> Create(HWND parent, const std::u16string& objectId) override;

private:
    LProcCommunSend& m_sender;
};
