// A request the browser is about to send, as the request handler sees it.
#pragma once

#include "engine/CefBase.h"

#include <map>

class CefRequest : public virtual CefBase {
public:
    // Header names to values; a name may appear more than once.
    using HeaderMap = std::multimap<CefString, CefString>;

    CefRequest(CefString url, CefString method, HeaderMap headers)
        : url_(std::move(url)), method_(std::move(method)), headers_(std::move(headers))
    {}

    CefString GetURL() const { return url_; }
    CefString GetMethod() const { return method_; }
    void GetHeaderMap(HeaderMap& headers) const { headers = headers_; }
    // The map becomes the request's whole header list.
    void SetHeaderMap(const HeaderMap& headers) { headers_ = headers; }

private:
    CefString url_;
    CefString method_;
    HeaderMap headers_;

    IMPLEMENT_REFCOUNTING(CefRequest);
};

// A body a request handler could supply in place of the network's.
class CefStreamReader : public virtual CefBase {
public:
    // Reads up to size items of n bytes each into data; returns how many.
    virtual size_t Read(void* data, size_t size, size_t n) = 0;
};

// The response a request handler could describe for a supplied body.
class CefResponse : public virtual CefBase {
public:
    CefResponse() = default;
    int GetStatus() const { return status_; }
    void SetStatus(int status) { status_ = status; }
    CefString GetMimeType() const { return mimeType_; }
    void SetMimeType(const CefString& mimeType) { mimeType_ = mimeType; }

private:
    int status_ = 0;
    CefString mimeType_;

    IMPLEMENT_REFCOUNTING(CefResponse);
};
