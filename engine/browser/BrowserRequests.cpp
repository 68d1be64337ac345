// Request interception: each paused request goes to the request handler and
// on as it set it (or fails), and the session's language header follows the
// one the handler set.
#include "engine/browser/BrowserHost.h"

#include "lib/core/logging/GeneralLogger.h"
#include "engine/browser/BrowserSupport.h"
#include "engine/core/EngineCore.h"
#include "engine/devtools/ProtocolMessage.h"
#include "engine/LogSources.h"

namespace cef::detail {

namespace {

// Folds only ASCII A–Z, so "Accept-Language" and "accept-language" match while other characters
// must be equal. Strings of different lengths never match.
bool SameNameIgnoringCase(const CefString& a, const CefString& b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

// ---- Requests (UI thread) -----------------------------------------------------------

void BrowserHost::OnRequestPaused(const CefString& session, LJSON* params)
{
    // Without an id the paused request cannot be answered, so nothing is sent for it.
    CefString requestId = StringMember(params, "requestId");
    if (requestId.empty())
        return;
    LJSON* request = Member(params, "request");
    CefRequest::HeaderMap headers;
    if (LJSON* list = Member(request, "headers")) {
        // Only string-valued members become headers, told by the low byte of the type; other kinds
        // are dropped.
        for (LJSON* header = list->FirstChild(); !header->IsInvalid(); header = header->Next()) {
            if ((header->GetType() & 0xFF) == jtString)
                headers.emplace(header->GetName(), header->AsString());
        }
    }
    CefRefPtr<CefRequest> cefRequest =
        new CefRequest(StringMember(request, "url"), StringMember(request, "method"), std::move(headers));
    CefString redirectUrl;
    CefRefPtr<CefStreamReader> stream;
    CefRefPtr<CefResponse> response = new CefResponse();
    bool cancel = false;
    // The handler is asked only when there is a client that has one. A throw is logged by Guarded
    // and leaves cancel false, so the request goes on.
    if (CefRefPtr<CefRequestHandler> handler = client_.get() ? client_->GetRequestHandler() : nullptr) {
        CefRefPtr<CefBrowser> self(this);
        Guarded(u"OnBeforeResourceLoad",
                [&] { cancel = handler->OnBeforeResourceLoad(self, cefRequest, redirectUrl, stream, response, 0); });
    }
    Engine& engine = Engine::Current();
    // A cancelled request is failed with "Aborted" and never continued.
    if (cancel) {
        engine.Send(session, "Fetch.failRequest", [&](LJSON& p) {
            p.Item("requestId")->SetString(requestId);
            p.Item("errorReason")->SetString("Aborted");
        });
        return;
    }
    if (stream.get() != nullptr)
        Log(2, kBrowserSource, u"A resource stream from the request handler is not supported; the request goes on");
    // The header map is read back after the handler, so its edits are what Chromium gets.
    CefRequest::HeaderMap finalHeaders;
    cefRequest->GetHeaderMap(finalHeaders);
    FollowLanguageHeader(session, finalHeaders);
    // A refused continuation would leave the request paused for ever.
    CefRefPtr<BrowserHost> self(this);
    // Runs when the continue gets its reply. The captured self keeps the host alive until then. A
    // null result means an error, and the request is then failed with "Failed" unless the page is
    // no longer open.
    ReplyHandler onRefused = [self, session, requestId](LJSON* result, const std::string& error) {
        // A page closing meanwhile takes its paused requests with it.
        if (result != nullptr || self->state_ != State::Open)
            return;
        Log(2, kBrowserSource, u"A request could not go on as the handler set it: " + FromUtf8(error));
        Engine::Current().Send(session, "Fetch.failRequest", [&](LJSON& p) {
            p.Item("requestId")->SetString(requestId);
            p.Item("errorReason")->SetString("Failed");
        });
    };
    engine.Send(
        session,
        "Fetch.continueRequest",
        [&](LJSON& p) {
            p.Item("requestId")->SetString(requestId);
            // A redirect sends only the new url: the header list, and so any header edits by the
            // handler, are left out.
            if (!redirectUrl.empty()) {
                p.Item("url")->SetString(redirectUrl);
                return;
            }
            LJSON* list = p.Item("headers");
            list->SetArray();
            // Every header goes as a name/value pair in the handler's final map order.
            for (const auto& [name, value] : finalHeaders) {
                LJSON* entry = list->AddArrayItem();
                entry->Item("name")->SetString(name);
                entry->Item("value")->SetString(value);
            }
        },
        std::move(onRefused));
}

// The first header named accept-language, in any case, decides; with none, the session keeps its
// earlier value.
void BrowserHost::FollowLanguageHeader(const CefString& session, const CefRequest::HeaderMap& headers)
{
    static const CefString kName = u"accept-language";
    for (const auto& [name, value] : headers) {
        if (SameNameIgnoringCase(name, kName)) {
            SetLanguageHeader(session, value);
            return;
        }
    }
}

void BrowserHost::SetLanguageHeader(const CefString& session, const CefString& value)
{
    // try_emplace adds the value only for a new session. A known session whose value is unchanged
    // sends nothing.
    auto [it, added] = languageHeaders_.try_emplace(session, value);
    if (!added && it->second == value)
        return;
    it->second = value;
    // WebSocket handshakes never pause in the Fetch domain; the session's
    // extra headers reach them. The Network domain applies those only while
    // it is enabled.
    Engine& engine = Engine::Current();
    // Network.enable goes out only once per session, with its first value, and before the headers
    // it makes effective.
    if (added)
        engine.Send(session, "Network.enable", ParamsBuilder());
    engine.Send(session, "Network.setExtraHTTPHeaders", [&](LJSON& p) {
        // The extra headers set holds only Accept-Language, with the value taken as the handler
        // left it.
        p.Item("headers")->Item("Accept-Language")->SetString(value);
    });
}

}  // namespace cef::detail
