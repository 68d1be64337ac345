// The service manager as the service functions (Services.h) see it: an
// interface, so that the system's manager can stand behind it and a test
// double in its place (SetServiceControl, Services.h). Services are named
// without a suffix ("ssh"); the names reaching these interfaces have been
// checked already.
#pragma once

#include "platform/win32/types/Types.h"

#include <memory>
#include <string>

// An open connection to the service manager. Every call returns 0 or a Win32
// error code.
class ServiceSession {
public:
    virtual ~ServiceSession() = default;

    // 0 when the service exists and can be used; ERROR_SERVICE_DOES_NOT_EXIST
    // when the manager knows no such service or it has been deleted.
    virtual DWORD OpenService(const std::string& name) = 0;
    // Starts a service that is not running; ERROR_SERVICE_ALREADY_RUNNING
    // for one that is.
    virtual DWORD Start(const std::string& name) = 0;
    // Stops a running service; ERROR_SERVICE_NOT_ACTIVE for one that is not.
    virtual DWORD Stop(const std::string& name) = 0;
    // The state number: 1 stopped, 2 start pending, 3 stop pending,
    // 4 running, 7 paused.
    virtual DWORD QueryState(const std::string& name, int* state) = 0;
    // The command line the service runs.
    virtual DWORD QueryBinaryPath(const std::string& name, std::u16string* path) = 0;
    // Removes the service from use.
    virtual DWORD Delete(const std::string& name) = 0;
};

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // A new connection, or null with *error set.
    virtual std::unique_ptr<ServiceSession> OpenManager(DWORD* error) = 0;
    // Which manager, where, for the entry that says it cannot be reached.
    virtual std::u16string ManagerName() const = 0;
};
