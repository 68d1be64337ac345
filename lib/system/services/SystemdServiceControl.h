// The service manager over systemd's D-Bus interface: a service "name" is
// the unit "name.service".
//
//   open      LoadUnit, then its LoadState: "not-found" and "masked" mean
//             the service does not exist (a deleted service is masked)
//   start     ActiveState first (running is refused), then StartUnit "replace"
//   stop      ActiveState first (not running is refused), then StopUnit
//             "replace"
//   state     ActiveState: inactive, failed 1; activating 2; deactivating 3;
//             active, reloading 4; FreezerState "frozen" 7
//   path      the first ExecStart command: its arguments joined with the
//             original platform's quoting; a program that no command line
//             can hold (QuoteCommandLineProgram) is ERROR_INVALID_NAME
//   delete    DisableUnitFiles, MaskUnitFiles, Reload: reversible, and no
//             file of the service's package is touched
#pragma once

#include "lib/system/services/ServiceControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The calls of the systemd manager the backend makes, each returning 0 or a
// negative errno value; written against this interface so that tests can
// record what would be sent.
class ServiceBus {
public:
    virtual ~ServiceBus() = default;
    // Manager.LoadUnit(unit): the unit's object path.
    virtual int LoadUnit(const std::string& unit, std::string* objectPath) = 0;
    // A string property of the unit object (interface "Unit" or "Service").
    virtual int GetProperty(const std::string& objectPath, const std::string& interface, const std::string& property,
                            std::string* value) = 0;
    // Service.ExecStart: the arguments of each command.
    virtual int GetExecStart(const std::string& objectPath, std::vector<std::vector<std::string>>* commands) = 0;
    // Manager.StartUnit / Manager.StopUnit (unit, mode).
    virtual int StartUnit(const std::string& unit, const std::string& mode) = 0;
    virtual int StopUnit(const std::string& unit, const std::string& mode) = 0;
    // Manager.DisableUnitFiles (units, runtime false) and
    // Manager.MaskUnitFiles (units, runtime false, force true).
    virtual int DisableUnitFiles(const std::vector<std::string>& units) = 0;
    virtual int MaskUnitFiles(const std::vector<std::string>& units) = 0;
    // Manager.Reload.
    virtual int Reload() = 0;
};

// Opens a connection to the manager, or gives null with *error (a negative
// errno value).
using ServiceBusOpener = std::function<std::unique_ptr<ServiceBus>(int* error)>;

class SystemdServiceControl : public ServiceControl {
public:
    // busAddress names where the opener connects, for log entries.
    SystemdServiceControl(ServiceBusOpener opener, std::string busAddress);
    std::unique_ptr<ServiceSession> OpenManager(DWORD* error) override;
    // "the service manager org.freedesktop.systemd1 on <bus address>"
    std::u16string ManagerName() const override;

    // The state number of an ActiveState (and FreezerState); -1 for a state
    // that has none.
    static int StateNumber(const std::string& activeState, const std::string& freezerState);

private:
    ServiceBusOpener m_opener;
    std::string m_busAddress;
};

// The Win32 code of a negative errno value from the bus.
DWORD ServiceBusError(int result);
