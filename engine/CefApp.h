// The application object handed to the engine at start-up, and the proxy
// question it answers.
#pragma once

#include "engine/CefBase.h"

enum cef_proxy_type_t {
    PROXY_TYPE_DIRECT = 0,
    // proxyList holds "host:port" entries separated by ';'.
    PROXY_TYPE_NAMED = 1,
    // proxyList holds a proxy script's answer ("PROXY host:port; DIRECT").
    PROXY_TYPE_PAC_STRING = 2,
};

struct CefProxyInfo {
    cef_proxy_type_t proxyType = PROXY_TYPE_DIRECT;
    CefString proxyList;

    void UseDirect()
    {
        proxyType = PROXY_TYPE_DIRECT;
        proxyList.clear();
    }
    void UseNamedServer(const CefString& list)
    {
        proxyType = PROXY_TYPE_NAMED;
        proxyList = list;
    }
    bool IsDirect() const { return proxyType == PROXY_TYPE_DIRECT; }
};

class CefProxyHandler : public virtual CefBase {
public:
    // Fills proxyInfo for url. The engine asks once, at start-up, and uses
    // the answer for every address.
    virtual void GetProxyForUrl(const CefString& url, CefProxyInfo& proxyInfo) = 0;
};

class CefApp : public virtual CefBase {
public:
    virtual CefRefPtr<CefProxyHandler> GetProxyHandler() { return nullptr; }
};
