// The application object handed to the browser engine at its start: it
// answers the engine's proxy question, always with a direct connection.
#pragma once

#include "engine/CefApp.h"

class ClientApp : public CefApp, public CefProxyHandler {
public:
    ClientApp() = default;

    CefRefPtr<CefProxyHandler> GetProxyHandler() override { return this; }
    // Direct; the list is handed over only when there is one.
    void GetProxyForUrl(const CefString& url, CefProxyInfo& proxyInfo) override;

private:
    int m_proxyType = PROXY_TYPE_DIRECT;
    CefString m_proxyList;

    IMPLEMENT_REFCOUNTING(ClientApp);
};
