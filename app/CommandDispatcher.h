// The browser host's side of the controller protocol.
//
// The controller sends one small JSON object per channel string message; its
// member "command" says what to do:
//   200 comCefProcessInit   answered once with {"command":200,"processid":N}
//   201 comCefProcessOpen   make the host window for "objectid" inside the
//                           controller window "HWND" (its low 32 bits)
//   202 comCefProcessClose  delete that host window
//   203 comCefOpenURL       load "url" in it
//   204 comCefExecuteJS     run "jsCode" in its main frame
//   205 heartbeat           stamp the watchdog
// Member names match without regard to ASCII case; object ids are compared
// exactly. Nothing is ever answered with an error: unknown commands, unknown
// ids, missing members and malformed texts are ignored (a malformed text
// after the parser's own log entry).
//
// The dispatcher owns the host windows it made, listed by object id, at most
// one per id. The windows themselves and the channel towards the controller
// come from outside, so that the protocol can run against fakes.
#pragma once

#include "platform/win32/types/Types.h"

#include <map>
#include <memory>
#include <string>

class CWatchdog;

// A browser host window as the dispatcher drives it. Deleting it closes its
// browsers and destroys its window.
class CHostWindow {
public:
    virtual ~CHostWindow() = default;
    virtual void LoadURL(const std::u16string& url) = 0;
    virtual void ExecuteJS(const std::u16string& code) = 0;
};

// Makes the host windows.
class CHostWindowFactory {
public:
    virtual ~CHostWindowFactory() = default;
    // A host window for objectId filling the client area of parent (0: no
    // window). Nothing made (NULL) lists nothing.
    virtual std::unique_ptr<CHostWindow> Create(HWND parent, const std::u16string& objectId) = 0;
};

// The channel towards the controller.
class CCommandSender {
public:
    virtual ~CCommandSender() = default;
    virtual void SendString(const std::u16string& text) = 0;
};

class CCommandDispatcher {
public:
    static constexpr int comCefProcessInit = 200;
    static constexpr int comCefProcessOpen = 201;
    static constexpr int comCefProcessClose = 202;
    static constexpr int comCefOpenURL = 203;
    static constexpr int comCefExecuteJS = 204;
    static constexpr int comCefHeartbeat = 205;
    static constexpr int comJSONEvent = 206;

    // None of the three is owned; they must outlive the dispatcher.
    CCommandDispatcher(CHostWindowFactory& factory, CCommandSender& sender, CWatchdog& watchdog, DWORD processId);
    // Deletes the host windows still listed, in ascending order of their ids.
    ~CCommandDispatcher();

    CCommandDispatcher(const CCommandDispatcher&) = delete;
    CCommandDispatcher& operator=(const CCommandDispatcher&) = delete;

    // Handles one message from the controller. Never throws: a failure is
    // logged and the message dropped.
    void OnProcString(const std::u16string& text);

    // Sends the start announcement {"command":200,"processid":N}; it does not
    // count as the answer to a comCefProcessInit.
    void SendProcessInit();

    // Deletes every listed host window in ascending order of the object ids
    // and empties the list. Safe to call again.
    void DeleteAllHostWindows();

    // The compact text {"command":200,"processid":N}.
    static std::u16string ProcessInitText(DWORD processId);

    bool IsInitAnswered() const { return m_initAnswered; }
    size_t GetHostWindowCount() const { return m_browsers.size(); }
    // NULL when the id is not listed.
    CHostWindow* FindHostWindow(const std::u16string& objectId) const;

private:
    void Dispatch(const std::u16string& text);
    void OpenHostWindow(HWND parent, const std::u16string& objectId);
    void CloseHostWindow(const std::u16string& objectId);
    // The level-1 diagnostic entry of a command: the whole message as it
    // came, under the command's name.
    static void LogCommand(const char16_t* name, const std::u16string& text);

    CHostWindowFactory& m_factory;
    CCommandSender& m_sender;
    CWatchdog& m_watchdog;
    DWORD m_processId;
    bool m_initAnswered = false;
    // Keyed by UTF-16 code units, compared exactly.
    std::map<std::u16string, std::unique_ptr<CHostWindow>> m_browsers;
};
