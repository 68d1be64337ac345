/*
 * Implements the service session on systemd. Each ServiceSession call turns a suffixless name into
 * its ".service" unit and asks LoadUnit for the unit's object path. It then reads properties of
 * that path or sends manager calls over the ServiceBus. SystemdServiceControl opens one bus per
 * session through its opener, and ServiceBusError turns each negative errno from the bus into a
 * Win32 code. Start and Stop read the state first, so a request that would change nothing is
 * reported as an error.
 */
#include "lib/system/services/SystemdServiceControl.h"

#include "lib/base/paths/SystemPath.h"
#include "platform/win32/process/CommandLineArgs.h"
#include "platform/win32/types/LastError.h"

#include <cerrno>
#include <optional>
#include <utility>

namespace {

constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
// The job mode given to StartUnit and StopUnit; in systemd it lets the new job replace a
// conflicting queued one.
constexpr const char* kMode = "replace";

constexpr int kStopped = 1;
constexpr int kRunning = 4;

// Example: "ssh" becomes "ssh.service".
std::string UnitName(const std::string& name) { return name + ".service"; }

class SystemdSession : public ServiceSession {
public:
    explicit SystemdSession(std::unique_ptr<ServiceBus> bus) : m_bus(std::move(bus)) {}

    DWORD OpenService(const std::string& name) override
    {
        std::string path;
        if (const DWORD error = Load(name, &path))
            return error;
        std::string loadState;
        if (const int result = m_bus->GetProperty(path, kUnitInterface, "LoadState", &loadState); result < 0)
            return ServiceBusError(result);
        // Masking is what Delete leaves behind, so a deleted service opens as not existing.
        if (loadState == "not-found" || loadState == "masked")
            return ERROR_SERVICE_DOES_NOT_EXIST;
        return ERROR_SUCCESS;
    }

    DWORD Start(const std::string& name) override
    {
        int state = 0;
        // A state that cannot be read, including an unknown ActiveState (ERROR_INVALID_PARAMETER),
        // stops the start before anything is sent.
        if (const DWORD error = QueryState(name, &state))
            return error;
        // systemd takes a start of a running unit as done; the service
        // functions report it as the error it was.
        if (state == kRunning)
            return ERROR_SERVICE_ALREADY_RUNNING;
        return ServiceBusError(m_bus->StartUnit(UnitName(name), kMode));
    }

    DWORD Stop(const std::string& name) override
    {
        int state = 0;
        if (const DWORD error = QueryState(name, &state))
            return error;
        // StateNumber maps "failed" to 1 as well, so stopping a failed unit is refused as not
        // active.
        if (state == kStopped)
            return ERROR_SERVICE_NOT_ACTIVE;
        return ServiceBusError(m_bus->StopUnit(UnitName(name), kMode));
    }

    DWORD QueryState(const std::string& name, int* state) override
    {
        std::string path;
        if (const DWORD error = Load(name, &path))
            return error;
        std::string active;
        if (const int result = m_bus->GetProperty(path, kUnitInterface, "ActiveState", &active); result < 0)
            return ServiceBusError(result);
        std::string freezer;
        // Older managers have no FreezerState: the unit is then never frozen.
        if (m_bus->GetProperty(path, kUnitInterface, "FreezerState", &freezer) < 0)
            freezer.clear();
        // Example: "active" with FreezerState "frozen" gives 7, and "reloading" gives 4. Any
        // ActiveState outside the listed ones gives -1.
        const int number = SystemdServiceControl::StateNumber(active, freezer);
        if (number < 0)
            return ERROR_INVALID_PARAMETER;
        *state = number;
        return ERROR_SUCCESS;
    }

    DWORD QueryBinaryPath(const std::string& name, std::u16string* binaryPath) override
    {
        std::string path;
        if (const DWORD error = Load(name, &path))
            return error;
        std::vector<std::vector<std::string>> commands;
        if (const int result = m_bus->GetExecStart(path, &commands); result < 0)
            return ServiceBusError(result);
        binaryPath->clear();
        // Only the first ExecStart command is read. A unit with no command, or whose first command
        // is empty, yields an empty path with success.
        if (commands.empty())
            return ERROR_SUCCESS;
        const std::vector<std::string>& command = commands.front();
        if (command.empty())
            return ERROR_SUCCESS;
        // A program that no command line can hold would be read back as
        // another one: refused.
        const std::optional<std::u16string> program = win32::QuoteCommandLineProgram(FromSystemPath(command.front()));
        if (!program)
            return ERROR_INVALID_NAME;
        *binaryPath = *program;
        // Each argument is quoted on its own and joined to the rest with a single space.
        for (size_t i = 1; i < command.size(); ++i) {
            *binaryPath += u' ';
            *binaryPath += win32::QuoteCommandLineArgument(FromSystemPath(command[i]));
        }
        return ERROR_SUCCESS;
    }

    DWORD Delete(const std::string& name) override
    {
        const std::vector<std::string> units{UnitName(name)};
        // Each step stops at the first failure. Reload comes last so that the manager rereads the
        // changed unit files.
        if (const int result = m_bus->DisableUnitFiles(units); result < 0)
            return ServiceBusError(result);
        if (const int result = m_bus->MaskUnitFiles(units); result < 0)
            return ServiceBusError(result);
        return ServiceBusError(m_bus->Reload());
    }

private:
    DWORD Load(const std::string& name, std::string* path)
    {
        return ServiceBusError(m_bus->LoadUnit(UnitName(name), path));
    }

    std::unique_ptr<ServiceBus> m_bus;
};

}  // namespace

SystemdServiceControl::SystemdServiceControl(ServiceBusOpener opener, std::string busAddress)
    : m_opener(std::move(opener)), m_busAddress(std::move(busAddress))
{}

std::u16string SystemdServiceControl::ManagerName() const
{
    return u"the service manager org.freedesktop.systemd1 on " + FromSystemPath(m_busAddress);
}

std::unique_ptr<ServiceSession> SystemdServiceControl::OpenManager(DWORD* error)
{
    int result = 0;
    std::unique_ptr<ServiceBus> bus = m_opener(&result);
    if (!bus) {
        *error = ServiceBusError(result < 0 ? result : -ENOENT);
        return nullptr;
    }
    *error = ERROR_SUCCESS;
    return std::make_unique<SystemdSession>(std::move(bus));
}

int SystemdServiceControl::StateNumber(const std::string& activeState, const std::string& freezerState)
{
    // The freezer is checked first, so a frozen unit reads 7 whatever its ActiveState.
    if (freezerState == "frozen")
        return 7;
    if (activeState == "inactive" || activeState == "failed")
        return kStopped;
    if (activeState == "activating")
        return 2;
    if (activeState == "deactivating")
        return 3;
    if (activeState == "active" || activeState == "reloading")
        return kRunning;
    return -1;
}

// Zero and positive results are success. Example: -ENOENT becomes Win32ErrorFromErrno(ENOENT).
DWORD ServiceBusError(int result) { return result >= 0 ? ERROR_SUCCESS : win32::Win32ErrorFromErrno(-result); }
