/*
 * Carries out the service functions over whichever ServiceControl is current. Each public call
 * checks the name and opens a session through OpenService, which opens the manager and then the
 * service. It then sends its request; start and stop go on to poll QueryState, with ServicePause
 * between polls, until the awaited state shows or the polls run out. A session lives for one call
 * and is released on return. Errors are Win32 codes, and OpenService logs only when it is given a
 * source, so which failures get logged depends on the caller.
 */
#include "lib/system/services/Services.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/system/services/SdBusConnection.h"
#include "lib/system/services/ServiceControl.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// Set by tests (SetServiceControl, SetServicePause); empty for the system's.
ServiceControl* g_control = nullptr;
std::function<void(int)> g_pause;

// Three polls 1000 ms apart, so a start or stop is given about 3 s to show its awaited state.
constexpr int kPolls = 3;
constexpr int kPollPauseMs = 1000;
constexpr int kStopBeforeDeleteMs = 200;
constexpr int kStopped = 1;
constexpr int kRunning = 4;
constexpr size_t kMaxNameLength = 255 - 8;  // room for ".service"

void LogError(const char16_t* source, DWORD code) { Log(2, source, SysErrorMessage(code)); }

// The manager and the service opened for one function; logs under source
// when it cannot be opened (unless source is null). Null when not opened.
std::unique_ptr<ServiceSession> OpenService(const char16_t* source, const LStringW& name, DWORD* error)
{
    // A refused name never reaches the manager; the caller sees ERROR_INVALID_NAME, as for a
    // service that cannot be opened.
    if (!IsValidServiceName(name)) {
        *error = ERROR_INVALID_NAME;
        if (source != nullptr)
            LogError(source, *error);
        return nullptr;
    }
    ServiceControl& control = CurrentServiceControl();
    std::unique_ptr<ServiceSession> session = control.OpenManager(error);
    if (!session) {
        // The manager is named with where it was looked for.
        if (source != nullptr)
            Log(2, source, SysErrorMessage(*error) + u":" + control.ManagerName());
        return nullptr;
    }
    *error = session->OpenService(name.ToUTF8());
    if (*error != ERROR_SUCCESS) {
        if (source != nullptr)
            LogError(source, *error);
        return nullptr;
    }
    return session;
}

// Sends the start or the stop, then polls for the awaited state.
bool ChangeState(const char16_t* source, const LStringW& name, bool start)
{
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<ServiceSession> session = OpenService(source, name, &error);
    if (!session)
        return false;
    const std::string unit = name.ToUTF8();
    // Start and Stop can themselves refuse a service already in the requested state; that is
    // logged and returns false without any polling.
    error = start ? session->Start(unit) : session->Stop(unit);
    if (error != ERROR_SUCCESS) {
        LogError(source, error);
        return false;
    }
    const int awaited = start ? kRunning : kStopped;
    // Example: a start awaits 4. A service that reports 2 on every poll is queried three times,
    // with a 1000 ms pause after each query, and false comes back after about 3 s.
    for (int poll = 0; poll < kPolls; ++poll) {
        int state = 0;
        error = session->QueryState(unit, &state);
        if (error != ERROR_SUCCESS) {
            LogError(source, error);
            return false;
        }
        if (state == awaited)
            return true;
        ServicePause(kPollPauseMs);
    }
    return false;
}

}  // namespace

ServiceControl& CurrentServiceControl()
{
    if (g_control != nullptr)
        return *g_control;
    return SystemServiceControl();
}

void SetServiceControl(ServiceControl* control) { g_control = control; }

void ServicePause(int ms)
{
    if (g_pause) {
        g_pause(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetServicePause(std::function<void(int)> pause) { g_pause = std::move(pause); }

bool IsValidServiceName(const LStringW& name)
{
    // Examples: "ssh" and "getty@tty1" pass; "", "-x", "a b" and a 248-character name fail. Only
    // ASCII passes, so the UTF-16 length equals the byte count.
    if (name.empty() || name.size() > kMaxNameLength || name.front() == u'-')
        return false;
    for (const char16_t c : name) {
        const bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                             c == u':' || c == u'_' || c == u'.' || c == u'-' || c == u'@';
        if (!allowed)
            return false;
    }
    return true;
}

bool StartService(const LStringW& name) { return ChangeState(u"StartService", name, true); }

bool StopService(const LStringW& name) { return ChangeState(u"StopService", name, false); }

bool DeleteServiceApp(const LStringW& name)
{
    const char16_t* source = u"DeleteServiceApp";
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<ServiceSession> session = OpenService(source, name, &error);
    if (!session)
        return false;
    const std::string unit = name.ToUTF8();
    int state = 0;
    // A failed query counts as not running, so no stop is sent. The stop's own result is ignored,
    // and the deletion goes ahead either way.
    if (session->QueryState(unit, &state) == ERROR_SUCCESS && state == kRunning) {
        session->Stop(unit);
        ServicePause(kStopBeforeDeleteMs);
    }
    error = session->Delete(unit);
    if (error != ERROR_SUCCESS) {
        LogError(source, error);
        return false;
    }
    return true;
}

int QueryServiceState(const LStringW& name)
{
    DWORD error = ERROR_SUCCESS;
    // Passing no source keeps every failure here silent.
    std::unique_ptr<ServiceSession> session = OpenService(nullptr, name, &error);
    int state = -1;
    if (!session || session->QueryState(name.ToUTF8(), &state) != ERROR_SUCCESS)
        return -1;
    return state;
}

LStringW QueryServicePathName(const LStringW& name)
{
    if (!IsValidServiceName(name))
        return LStringW(-1);
    DWORD error = ERROR_SUCCESS;
    // This opens the manager and the service itself rather than through OpenService, so neither
    // failure is logged, and each failure returns its own text.
    std::unique_ptr<ServiceSession> session = CurrentServiceControl().OpenManager(&error);
    if (!session)
        return LStringW();
    const std::string unit = name.ToUTF8();
    if (session->OpenService(unit) != ERROR_SUCCESS)
        return LStringW(-1);
    std::u16string path;
    error = session->QueryBinaryPath(unit, &path);
    if (error != ERROR_SUCCESS) {
        LogError(u"QueryServicePathName", error);
        return LStringW();
    }
    return LStringW(std::move(path));
}
