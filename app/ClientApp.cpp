/*
 * Fills the engine's proxy answer from the stored type, adding the list only when non-empty.
 */
#include "app/ClientApp.h"

void ClientApp::GetProxyForUrl(const CefString& /*url*/, CefProxyInfo& proxyInfo)
{
    proxyInfo.proxyType = static_cast<cef_proxy_type_t>(m_proxyType);
    if (!m_proxyList.empty()) {
        proxyInfo.proxyList = m_proxyList;
    }
}
