/*
 * Drives the browser host executable from a test. The constructor makes a hidden window and both
 * channel ends. SpawnHost and StartHost launch helpers with posix_spawn and record them in
 * m_helpers by pid, while Open, LoadUrl, ExecuteJS and Close send JSON commands. Incoming strings
 * reach OnProcString, which parses each one into m_received for Events and WaitForEvent to scan.
 * Every wait goes through PumpUntil, whose Pump dispatches messages, resends the heartbeat when
 * due and reaps helpers, so received messages, heartbeats and exit states change only while
 * pumping.
 */
#include "tests/e2e/host_controller.h"

#include "lib/core/json/LJSON.h"
#include "lib/core/threads/MutexObject.h"
#include "tests/support/eventually.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

// Handed to posix_spawn so each helper inherits this process's environment.
extern char** environ;

namespace e2e {

namespace {

constexpr const char16_t* kInstanceName = u"vorlane cef";
constexpr const char16_t* kReceiveName = u"vorlane cef -Interface";
constexpr const char16_t* kSendName = u"vorlane cef -Process";
// What the destructor gives a helper to end by its watchdog before it is
// killed.
constexpr int kWatchdogGraceMs = 8000;

// Truncated to whole milliseconds; StartHost uses it to pass on what is left of one budget, e.g.
// 30000 ms with 12500 spent on the instance name leaves 17500 for the announcement.
int ElapsedMs(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

std::string HostExecutable() { return LHOST_BROWSER_HOST; }

// E.g. -42 gives u"-42"; Open uses it to write a window handle as a JSON number.
std::u16string Decimal(long long value) { return Wide(std::to_string(value)); }

HostController::HostController()
{
    try {
        // On failure the constructor returns with m_ready false, which makes StartHost refuse to
        // run.
        if (!m_main.CreateEx(0, nullptr, u"e2e controller", WS_OVERLAPPED, 0, 0, 100, 100, 0, nullptr)) {
            m_lastError = "the controller's window could not be made (is DISPLAY set?)";
            return;
        }
        // Published before any helper starts, so that its start announcement
        // reaches us.
        m_receiver = std::make_unique<LProcCommunIncept>(kReceiveName, this, m_main.GetSafeHwnd());
        m_sender = std::make_unique<LProcCommunSend>(kSendName);
        // Set only once both channel ends exist; an exception from either constructor leaves it
        // false.
        m_ready = true;
    } catch (const std::exception& e) {
        m_lastError = std::string("the controller's channel could not be made: ") + e.what();
    }
}

HostController::~HostController()
{
    // Helpers are ended first because EndHelpers pumps while it waits, which needs the windows and
    // channels that are released below.
    EndHelpers();
    m_parents.clear();
    m_sender.reset();
    m_receiver.reset();
    if (m_main.GetSafeHwnd() != 0)
        m_main.DestroyWindow();
}

// ---- Helper processes ------------------------------------------------------

bool HostController::WaitForInstanceNameFree(int timeoutMs)
{
    // Each try makes a fresh probe; a successful Create is taken to mean no browser host holds the
    // name.
    return PumpUntil(
        [] {
            LMutexObject probe;
            return probe.Create(kInstanceName);
        },
        timeoutMs);
}

pid_t HostController::SpawnHost()
{
    const std::string path = HostExecutable();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number rather than setting errno, hence strerror(error).
    const int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        m_lastError = "posix_spawn " + path + ": " + std::strerror(error);
        return -1;
    }
    // Registering the pid lets ReapHelpers and EndHelpers track this helper, whether it came from
    // StartHost or a direct call.
    HostProcess& helper = m_helpers[pid];
    helper.pid = pid;
    helper.startedAt = Clock::now();
    helper.startedWall = std::chrono::system_clock::now();
    return pid;
}

bool HostController::StartHost(const std::u16string& heartbeat, int timeoutMs)
{
    if (!m_ready)
        return false;
    const Clock::time_point start = Clock::now();
    if (!WaitForInstanceNameFree(timeoutMs)) {
        m_lastError = "another browser host keeps the instance name";
        return false;
    }
    m_hostPid = SpawnHost();
    if (m_hostPid < 0)
        return false;
    const pid_t pid = m_hostPid;
    // The predicate also ends the wait when the helper has exited, so a helper that crashes fails
    // fast instead of using the whole timeout.
    const bool announced = PumpUntil(
        [&] {
            for (const HostMessage& message : m_received)
                if (message.command == 200 && message.processId == pid)
                    return true;
            return m_helpers[pid].exited;
        },
        timeoutMs - ElapsedMs(start));
    // announced is also true when the helper exited, so the exit is checked separately to tell a
    // crash from an announcement.
    if (!announced || m_helpers[pid].exited) {
        m_lastError = m_helpers[pid].exited ? "the browser host ended before it announced itself, wait status " +
                                                  std::to_string(m_helpers[pid].status)
                                            : "the browser host did not announce itself";
        return false;
    }
    // An empty text leaves the heartbeat off, as the header allows.
    if (!heartbeat.empty())
        StartHeartbeat(heartbeat);
    return true;
}

const HostProcess* HostController::Process(pid_t pid) const
{
    auto it = m_helpers.find(pid);
    return it == m_helpers.end() ? nullptr : &it->second;
}

bool HostController::WaitForExit(pid_t pid, int timeoutMs)
{
    return PumpUntil(
        [&] {
            auto it = m_helpers.find(pid);
            return it == m_helpers.end() || it->second.exited;
        },
        timeoutMs);
}

void HostController::ReapHelpers()
{
    for (auto& [pid, helper] : m_helpers) {
        if (helper.exited)
            continue;
        int status = 0;
        // WNOHANG keeps reaping from blocking the pump; ECHILD means the pid is no longer our
        // child to wait for.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            helper.exited = true;
            // -1: somebody else reaped it, its status is unknown.
            helper.status = done == pid ? status : -1;
            helper.exitedAt = Clock::now();
        }
    }
}

void HostController::EndHelpers()
{
    // The heartbeat stops before the grace period so that the helper's watchdog sees it cease;
    // helpers are handled one after another, each given up to kWatchdogGraceMs.
    StopHeartbeat();
    for (auto& [pid, helper] : m_helpers) {
        if (helper.exited)
            continue;
        // The watchdog ends a helper cleanly (host windows, engine, profile
        // folder); a helper that outlives it is killed, and its Chromium
        // follows through its parent-death signal.
        if (!WaitForExit(pid, kWatchdogGraceMs)) {
            kill(pid, SIGKILL);
            int status = 0;
            // After SIGKILL this blocking wait collects the status, so the record holds the real
            // wait status.
            waitpid(pid, &status, 0);
            helper.exited = true;
            helper.status = status;
            helper.exitedAt = Clock::now();
        }
    }
}

// ---- Channel ---------------------------------------------------------------

void HostController::Send(const std::u16string& text)
{
    if (m_sender)
        m_sender->SendString(text);
}

// E.g. Message(204, u"7", "jsCode", code) yields members command 204, objectid "7" and jsCode;
// objectid is always written as a string.
std::u16string HostController::Message(int command, const std::u16string& objectId, const char* member,
                                       const std::u16string& value)
{
    LJSON message;
    message.Item("command")->SetInt(command);
    message.Item("objectid")->SetString(objectId);
    if (member != nullptr)
        message.Item(member)->SetString(value);
    return message.ToString();
}

void HostController::Open(const std::u16string& objectIdJson, HWND parent)
{
    // Built by hand because objectIdJson is inserted raw, which lets a test send a numeric id such
    // as 7 as well as "7".
    Send(u"{\"command\":201,\"objectid\":" + objectIdJson + u",\"HWND\":" + Decimal(parent) + u"}");
}

void HostController::LoadUrl(const std::u16string& objectId, const std::u16string& url)
{
    Send(Message(203, objectId, "url", url));
}

void HostController::ExecuteJS(const std::u16string& objectId, const std::u16string& code)
{
    Send(Message(204, objectId, "jsCode", code));
}

// A null member leaves only the command and objectid members.
void HostController::Close(const std::u16string& objectId) { Send(Message(202, objectId, nullptr, u"")); }

void HostController::OnProcString(int process, std::u16string text)
{
    HostMessage message;
    message.process = process;
    message.at = Clock::now();
    LJSON document;
    // Empty or unparsable text is still recorded, with command 0 and the raw text, so Received
    // shows everything that arrived.
    if (!text.empty() && document.Load(text)) {
        message.command = document.Find("command")->AsInt();
        message.objectId = document.Find("objectid")->AsString();
        message.data = document.Find("data")->AsString();
        message.processId = document.Find("processid")->AsInt64();
    }
    message.text = std::move(text);
    m_received.push_back(std::move(message));
}

std::vector<std::u16string> HostController::Events(const std::u16string& objectId) const
{
    std::vector<std::u16string> events;
    for (const HostMessage& message : m_received)
        if (message.command == 206 && message.objectId == objectId)
            events.push_back(message.data);
    return events;
}

bool HostController::WaitForEvent(const std::u16string& objectId, const std::u16string& data, int timeoutMs,
                                  HostMessage* found)
{
    // Messages arrive only while pumping: what is here already is older.
    size_t next = m_received.size();
    return PumpUntil(
        [&] {
            // next persists across tries, so each message is examined once and older ones never
            // match.
            for (; next < m_received.size(); ++next) {
                const HostMessage& message = m_received[next];
                if (message.command == 206 && message.objectId == objectId && message.data == data) {
                    if (found != nullptr)
                        *found = message;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

// ---- Heartbeat -------------------------------------------------------------

void HostController::StartHeartbeat(const std::u16string& text)
{
    m_heartbeat = true;
    m_heartbeatText = text;
    // The first heartbeat goes out at once and restarts the period; later ones are sent from Pump.
    Send(m_heartbeatText);
    m_lastHeartbeat = Clock::now();
}

void HostController::StopHeartbeat() { m_heartbeat = false; }

// ---- Windows ---------------------------------------------------------------

HWND HostController::MakeParent(int width, int height)
{
    auto parent = std::make_unique<CWnd>();
    if (!parent->CreateEx(0, nullptr, u"e2e host parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, width, height, 0, nullptr))
        return 0;
    const HWND handle = parent->GetSafeHwnd();
    m_parents.push_back(std::move(parent));
    return handle;
}

// ---- Waiting ---------------------------------------------------------------

void HostController::Pump()
{
    MSG message;
    // Drains every queued message, not just one, so a single Pump delivers all pending channel
    // strings.
    while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Sending is only as punctual as the pumping: with a 1000 ms period and the last send at t,
    // the next goes out at the first Pump at or after t+1000.
    if (m_heartbeat && ElapsedMs(m_lastHeartbeat) >= kHeartbeatPeriodMs) {
        Send(m_heartbeatText);
        m_lastHeartbeat = Clock::now();
    }
    // Reaping on each Pump keeps the exited flags current for the predicates in StartHost and
    // WaitForExit.
    ReapHelpers();
}

bool HostController::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Pumping once before the first check lets messages already queued satisfy the predicate at
    // once.
    Pump();
    // Between tries the helper's messages wake the wait at once; a thread
    // timer ends it for what no message announces (the next heartbeat, a
    // helper's exit, the screen's pixels).
    return testsupport::EventuallyBetween(
        done,
        [this] {
            // A thread timer with no window posts a timer message, so GetMessageW returns within
            // kCheckPeriodMs even when the helper sends nothing.
            const UINT_PTR timer = SetTimer(0, 0, kCheckPeriodMs, nullptr);
            MSG message;
            if (timer != 0 && GetMessageW(&message, 0, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            // If the timer could not be made, GetMessageW was skipped and the wait falls back to
            // sleeping one period.
            if (timer != 0)
                KillTimer(0, timer);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(kCheckPeriodMs));
            Pump();
        },
        std::chrono::milliseconds(timeoutMs),
        std::chrono::milliseconds(0));
}

void HostController::PumpFor(int milliseconds)
{
    // The predicate is never true, so this pumps for the whole duration and discards the result.
    PumpUntil([] { return false; }, milliseconds);
}

}  // namespace e2e
