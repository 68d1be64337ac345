/*
 * Wraps each LWebBrowser behind the dispatcher's host-window interface: the factory passes its
 * sender's address into every new window, and the wrapper forwards URLs and scripts as
 * null-terminated text.
 */
#include "app/HostWindowFactory.h"

CWebBrowserHostWindow::CWebBrowserHostWindow(HWND parent, const std::u16string& objectId, LProcCommunSend* sender)
    : m_browser(std::make_unique<LWebBrowser>(parent, objectId, sender))
{}

void CWebBrowserHostWindow::LoadURL(const std::u16string& url) { m_browser->LoadURL(url.c_str()); }

void CWebBrowserHostWindow::ExecuteJS(const std::u16string& code) { m_browser->ExecuteJS(code.c_str()); }

std::unique_ptr<CHostWindow> CWebBrowserFactory::Create(HWND parent, const std::u16string& objectId)
{
    return std::make_unique<CWebBrowserHostWindow>(parent, objectId, &m_sender);
}
