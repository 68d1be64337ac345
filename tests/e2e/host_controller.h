// A controller of the browser host for the end-to-end tests and the
// benchmark: it plays the controller's side of the protocol against the real
// browser host executable.
//
// Everything runs on the thread that made the object: its windows (a hidden
// one for its receiver, top-level windows as parents of host windows), its
// receiver on "vorlane cef -Interface", which records every string that
// arrives, its sender to "vorlane cef -Process", the heartbeat, and the
// helper processes it starts. Nothing happens between calls: every wait
// goes through Pump, which dispatches the thread's messages, sends the
// heartbeat when it is due and reaps helpers that have ended.
#pragma once

#include "lib/window/channel/ProcCommun.h"
#include "platform/afx/AfxWnd.h"
#include "platform/win32/x11/WinUser.h"
#include "tests/support/wide_text.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// The browser host executable under test.
std::string HostExecutable();

// Decimal digits of a number as UTF-16 text.
std::u16string Decimal(long long value);
// UTF-8 (ASCII included) as UTF-16 text.
using testsupport::Wide;

// One string the controller received.
struct HostMessage {
    int process = 0;
    std::u16string text;
    Clock::time_point at;
    // Its members as a controller reads them.
    int command = 0;
    std::u16string objectId;
    std::u16string data;
    long long processId = 0;
};

// A helper process the controller started.
struct HostProcess {
    pid_t pid = -1;
    Clock::time_point startedAt;
    // The same moment on the wall clock, as the helper's log has it.
    std::chrono::system_clock::time_point startedWall;
    bool exited = false;
    int status = 0;
    Clock::time_point exitedAt;
};

class HostController : public LProcCommunNotifyEvent {
public:
    static constexpr const char16_t* kHeartbeat = u"{\"command\":205}";
    static constexpr int kHeartbeatPeriodMs = 1000;
    // How often a wait looks at what no message announces: a thread timer's
    // shortest period.
    static constexpr int kCheckPeriodMs = USER_TIMER_MINIMUM;

    HostController();
    // Ends the helpers still running (heartbeat stopped, the watchdog given
    // its time, then killed) and destroys the windows.
    ~HostController() override;

    HostController(const HostController&) = delete;
    HostController& operator=(const HostController&) = delete;

    // The windows and both channel ends exist.
    bool IsReady() const { return m_ready; }

    // ---- Helper processes ----------------------------------------------------

    // Waits until no browser host holds the instance name, starts one, waits
    // for its start announcement and starts the heartbeat with the text (none
    // when it is empty). False (with the reason in LastError) when any step
    // fails.
    bool StartHost(const std::u16string& heartbeat = kHeartbeat, int timeoutMs = 30000);
    // Starts a helper and returns at once; -1 when it could not be started.
    pid_t SpawnHost();
    // The helper StartHost started.
    pid_t HostPid() const { return m_hostPid; }
    const HostProcess* Process(pid_t pid) const;
    // Pumps until the helper has ended; false after timeoutMs.
    bool WaitForExit(pid_t pid, int timeoutMs);
    // Pumps until no process holds the browser host's instance name.
    bool WaitForInstanceNameFree(int timeoutMs);
    const std::string& LastError() const { return m_lastError; }

    // ---- Channel --------------------------------------------------------------

    void Send(const std::u16string& text);
    // {"command":201,"objectid":<objectIdJson>,"HWND":parent}: objectIdJson is
    // the id as JSON, e.g. 7 or "7".
    void Open(const std::u16string& objectIdJson, HWND parent);
    void LoadUrl(const std::u16string& objectId, const std::u16string& url);
    void ExecuteJS(const std::u16string& objectId, const std::u16string& code);
    void Close(const std::u16string& objectId);
    // A command message with a string "objectid" and, when member is not
    // null, one more string member.
    static std::u16string Message(int command, const std::u16string& objectId, const char* member,
                                  const std::u16string& value);

    const std::vector<HostMessage>& Received() const { return m_received; }
    // The "data" of every comJSONEvent for the object id, in arrival order.
    std::vector<std::u16string> Events(const std::u16string& objectId) const;
    // Pumps until a new event for the id carries data (copied to found when
    // given); false after timeoutMs.
    bool WaitForEvent(const std::u16string& objectId, const std::u16string& data, int timeoutMs = 30000,
                      HostMessage* found = nullptr);

    // ---- Heartbeat ------------------------------------------------------------

    // Sends text now and then every kHeartbeatPeriodMs while pumping.
    void StartHeartbeat(const std::u16string& text = kHeartbeat);
    void StopHeartbeat();
    // When the last heartbeat was sent.
    Clock::time_point LastHeartbeat() const { return m_lastHeartbeat; }

    // ---- Windows --------------------------------------------------------------

    // A visible top-level window of the given client size, as parent of host
    // windows; lives as long as the controller. 0 when it cannot be made.
    HWND MakeParent(int width, int height);

    // ---- Waiting --------------------------------------------------------------

    void Pump();
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
    void PumpFor(int milliseconds);

protected:
    void OnProcString(int process, std::u16string text) override;

private:
    void ReapHelpers();
    void EndHelpers();

    bool m_ready = false;
    CWnd m_main;
    std::vector<std::unique_ptr<CWnd>> m_parents;
    std::unique_ptr<LProcCommunIncept> m_receiver;
    std::unique_ptr<LProcCommunSend> m_sender;
    std::vector<HostMessage> m_received;
    std::map<pid_t, HostProcess> m_helpers;
    pid_t m_hostPid = -1;
    bool m_heartbeat = false;
    std::u16string m_heartbeatText;
    Clock::time_point m_lastHeartbeat;
    std::string m_lastError;
};

}  // namespace e2e
