/*
 * Hosts one browser engine instance inside a frame window and relays page messages to the
 * controller as JSON. LoadURL drives the lifecycle. The process's first call starts the engine
 * once, after checking its build revision. A window's first call creates the handler and then the
 * browser. Later calls reach the browser through the handler. ExecuteJS, OnSize and LoadURL all
 * act only once the handler reports a browser. The destructor detaches and closes through the same
 * handler.
 */
#include "app/WebBrowser.h"

#include "app/ClientApp.h"
#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/json/LJSON.h"
#include "lib/base/text/LString.h"
#include "lib/window/channel/ProcCommunSend.h"
#include "engine/CefEngine.h"
#include "platform/win32/x11/WinUser.h"

#include <exception>

namespace {

// The engine revision this system is built against.
constexpr int kEngineRevision = 832;
// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP
constexpr DWORD kBrowserStyle = 0x56010000;

// True until the first LoadURL of the process; main thread only.
bool g_enginePending = true;

}  // namespace

LWebBrowser::LWebBrowser(HWND parent, const std::u16string& objectId, LProcCommunSend* sender)
    : LFrameObject(parent, true), m_sender(sender), m_objectId(objectId)
{
    Create();
}

LWebBrowser::~LWebBrowser()
{
    try {
        if (m_handler.get() != nullptr) {
            // First: an alert on its way must not reach a window being
            // deleted.
            m_handler->DetachOwner();
            m_handler->CloseAllBrowsers(true);
            m_handler = nullptr;
        }
    } catch (const std::exception& e) {
        // A destructor must not throw, so any failure during teardown is logged and swallowed.
        LOG_EXCEPTION(e);
    }
}

void LWebBrowser::StartEngine()
{
    // Cleared before the revision check, so a refused or failed start is never retried by later
    // windows.
    g_enginePending = false;
    const int revision = cef_build_revision();
    if (revision != kEngineRevision) {
        Log(2,
            u"LWebBrowser::LoadURL",
            u"The browser engine's build revision " + LStringW(revision) + u" is not " + LStringW(kEngineRevision) +
                u"; the engine is not started");
        return;
    }
    CefSettings settings;
    settings.size = sizeof(CefSettings);
    // The engine runs its own UI thread, so the main thread keeps its own message loop; browser
    // creation and callbacks arrive from that other thread.
    settings.multi_threaded_message_loop = true;
    settings.locale = u"zh-CN";
    settings.log_severity = LOGSEVERITY_DISABLE;
    CefRefPtr<CefApp> application(new ClientApp());
    if (!CefInitialize(settings, application)) {
        Log(2, u"LWebBrowser::LoadURL", u"The browser engine could not be started");
    }
}

void LWebBrowser::CreateBrowser(const char16_t* url)
{
    // The browser starts at this window's client size; a client rectangle of 0,0,800,600 gives
    // width 800 and height 600.
    RECT r{};
    ::GetClientRect(GetHandle(), &r);
    CefWindowInfo info;
    info.style = kBrowserStyle;
    info.x = r.left;
    info.y = r.top;
    info.width = r.right - r.left;
    info.height = r.bottom - r.top;
    info.parent = GetHandle();
    // The handler exists before the browser does, so a non-null handler marks creation as started
    // even while GetBrowser still returns null.
    m_handler = new SimpleHandler(this);
    CefBrowserSettings settings;
    settings.size = sizeof(CefBrowserSettings);
    // Asynchronous: the browser is reported to the handler later, on the
    // engine's UI thread.
    CefBrowser::CreateBrowser(info, m_handler.get(), url != nullptr ? url : u"", settings);
}

void LWebBrowser::LoadURL(const char16_t* url)
{
    // Only the first call per window creates; a call while creation is pending falls through and
    // its url is dropped.
    if (m_handler.get() == nullptr) {
        if (g_enginePending) {
            StartEngine();
        }
        CreateBrowser(url);
    }
    // Asked again right after the creation: the engine may already have
    // made the browser.
    if (CefRefPtr<CefBrowser> browser = m_handler->GetBrowser()) {
        // On the first call, this loads the same url the browser was just created with.
        browser->GetMainFrame()->LoadURL(url != nullptr ? url : u"");
        browser->SetFocus(true);
    }
}

void LWebBrowser::ExecuteJS(const char16_t* code)
{
    if (m_handler.get() == nullptr) {
        return;
    }
    if (CefRefPtr<CefBrowser> browser = m_handler->GetBrowser()) {
        CefRefPtr<CefFrame> frame = browser->GetMainFrame();
        frame->ExecuteJavaScript(code != nullptr ? code : u"", frame->GetURL(), 0);
    }
}

void LWebBrowser::OnSize()
{
    if (m_handler.get() == nullptr) {
        return;
    }
    if (CefRefPtr<CefBrowser> browser = m_handler->GetBrowser()) {
        RECT r{};
        ::GetClientRect(GetHandle(), &r);
        ::MoveWindow(browser->GetWindowHandle(), 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

void LWebBrowser::OnUserMessage(int command, LVariantList* params, LMemoryStream* /*stream*/)
{
    // The logged text is the literal "NULL".
    if (command != kPageMessage) {
        Log(2, u"LWebBrowser::OnUserMessage", u"NULL");
        return;
    }
    std::u16string text;
    if (params != nullptr && !params->empty()) {
        // Only the first parameter is used; null or empty params send empty data.
        text = params->front().ToWString();
    }
    LJSON event;
    event.Item("command")->SetInt(comJSONEvent);
    event.Item("objectid")->SetString(m_objectId);
    event.Item("data")->SetString(text);
    const std::u16string compact = event.ToString();
    if (IsLogLevelEnabled(1)) {
        Log(0, u"LWebBrowser::OnUserMessage:comJSONEvent", compact);
    }
    // Without a sender, the event is built and logged but not sent.
    if (m_sender != nullptr) {
        m_sender->SendString(compact);
    }
}
