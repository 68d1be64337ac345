#include "app/CommandDispatcher.h"

#include "app/Watchdog.h"
#include "lib/core/logging/GeneralLogger.h"
#include "lib/core/json/LJSON.h"

#include <exception>
#include <utility>

CCommandDispatcher::CCommandDispatcher(CHostWindowFactory& factory, CCommandSender& sender, CWatchdog& watchdog,
                                       DWORD processId)
    : m_factory(factory), m_sender(sender), m_watchdog(watchdog), m_processId(processId)
{}

CCommandDispatcher::~CCommandDispatcher()
{
    try {
        DeleteAllHostWindows();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
    }
}

void CCommandDispatcher::OnProcString(const std::u16string& text)
{
    try {
        Dispatch(text);
    } catch (const std::exception& e) {
        LOG_EXCEPTION(e);
    }
}

void CCommandDispatcher::Dispatch(const std::u16string& text)
{
    // A text that is not JSON is logged by the parser and leaves a document
    // without members, whose command reads as 0.
    LJSON document;
    document.Load(text);
    // The id is read for every message, also those that do not use it.
    const std::u16string objectId = document.Find("objectid")->AsString();
    const int command = document.Find("command")->AsInt();
    switch (command) {
    case comCefProcessInit:
        if (!m_initAnswered) {
            LogCommand(u"comCefProcessInit", text);
            m_sender.SendString(ProcessInitText(m_processId));
        }
        m_initAnswered = true;
        break;
    case comCefProcessOpen: {
        LogCommand(u"comCefProcessOpen", text);
        // A window handle of the controller travels as a 64-bit number; the
        // handle is its low 32 bits.
        const HWND parent = static_cast<HWND>(static_cast<unsigned long long>(document.Find("HWND")->AsInt64()));
        OpenHostWindow(parent, objectId);
        break;
    }
    case comCefProcessClose:
        LogCommand(u"comCefProcessClose", text);
        CloseHostWindow(objectId);
        break;
    case comCefOpenURL: {
        LogCommand(u"comCefOpenURL", text);
        const std::u16string url = document.Find("url")->AsString();
        if (CHostWindow* window = FindHostWindow(objectId)) {
            window->LoadURL(url);
        }
        break;
    }
    case comCefExecuteJS: {
        LogCommand(u"comCefExecuteJS", text);
        const std::u16string code = document.Find("jsCode")->AsString();
        if (CHostWindow* window = FindHostWindow(objectId)) {
            window->ExecuteJS(code);
        }
        break;
    }
    case comCefHeartbeat:
        m_watchdog.Stamp();
        break;
    default:
        break;
    }
}

void CCommandDispatcher::OpenHostWindow(HWND parent, const std::u16string& objectId)
{
    // One host window per id: a second one would be drawn inside its parent
    // yet be out of reach of every later command.
    if (m_browsers.count(objectId) != 0) {
        Log(2, u"comCefProcessOpen", u"A host window is already open for the object id \"" + objectId + u"\"");
        return;
    }
    std::unique_ptr<CHostWindow> window = m_factory.Create(parent, objectId);
    if (window) {
        m_browsers.emplace(objectId, std::move(window));
    }
}

void CCommandDispatcher::CloseHostWindow(const std::u16string& objectId)
{
    auto entry = m_browsers.find(objectId);
    if (entry == m_browsers.end()) {
        return;
    }
    // Unlisted before it is deleted, so nothing reached from its destructor
    // finds it half gone.
    std::unique_ptr<CHostWindow> window = std::move(entry->second);
    m_browsers.erase(entry);
    window.reset();
}

void CCommandDispatcher::DeleteAllHostWindows()
{
    while (!m_browsers.empty()) {
        auto first = m_browsers.begin();
        std::unique_ptr<CHostWindow> window = std::move(first->second);
        m_browsers.erase(first);
        window.reset();
    }
}

void CCommandDispatcher::SendProcessInit() { m_sender.SendString(ProcessInitText(m_processId)); }

std::u16string CCommandDispatcher::ProcessInitText(DWORD processId)
{
    LJSON answer;
    answer.Item("command")->SetInt(comCefProcessInit);
    answer.Item("processid")->SetInt(static_cast<int>(processId));
    return answer.ToString();
}

CHostWindow* CCommandDispatcher::FindHostWindow(const std::u16string& objectId) const
{
    auto entry = m_browsers.find(objectId);
    return entry == m_browsers.end() ? nullptr : entry->second.get();
}

void CCommandDispatcher::LogCommand(const char16_t* name, const std::u16string& text)
{
    if (IsLogLevelEnabled(1)) {
        Log(0, name, text);
    }
}
