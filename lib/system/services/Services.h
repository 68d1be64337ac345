// Starting, stopping, deleting and querying system services through the
// service manager (ServiceControl.h; systemd here). A service is named
// without a suffix. Names are checked first: only the characters
// [A-Za-z0-9:_.\-@], not starting with '-', at most 255 bytes; any other name
// is refused as a service that cannot be opened, and nothing reaches the
// manager.
//
// Failures are logged under the function's name with the error text, as
// stated per function; a manager that cannot be reached is logged as
// "<error text>:<ManagerName()>", which names the manager and the bus
// address tried. Queries need no special rights here; starting,
// stopping and deleting need what the manager asks for.
#pragma once

#include "lib/base/text/LString.h"

#include <functional>

class ServiceControl;

// Starts the service, then looks up to 3 times, 1 s apart, whether it runs.
// True when it was seen running. A running service is not started again: that
// is a logged failure. Logged: the manager or the service cannot be opened,
// the start, a failed state query.
bool StartService(const LStringW& name);

// Stops the service, then looks up to 3 times, 1 s apart, whether it has
// stopped. True when it was seen stopped. Logged as StartService; a service
// that is not running is a failure.
bool StopService(const LStringW& name);

// Stops the service when it runs (then waits 200 ms) and deletes it. With
// systemd a deleted service is disabled and masked: it no longer starts and
// reads as not existing, and unmasking brings it back. Logged: the manager or
// the service cannot be opened, the deletion.
bool DeleteServiceApp(const LStringW& name);

// The state number (1 stopped, 2 start pending, 3 stop pending, 4 running,
// 7 paused); -1 when the manager or the service cannot be opened or the
// query fails. Logs nothing.
int QueryServiceState(const LStringW& name);

// The command line the service runs; the empty text when the manager cannot
// be opened or the command cannot be read (logged), "-1" when the service
// cannot be opened.
LStringW QueryServicePathName(const LStringW& name);

// Whether a name passes the check above.
bool IsValidServiceName(const LStringW& name);

// The control the service functions use: the system's manager
// (SystemServiceControl in SdBusConnection.h) unless a test has set another
// (null restores the system's). Set it before the functions run, from one
// thread.
ServiceControl& CurrentServiceControl();
void SetServiceControl(ServiceControl* control);

// The pause of the service functions' polling (milliseconds); Sleep unless a
// test has set another (an empty function restores it).
void ServicePause(int ms);
void SetServicePause(std::function<void(int)> pause);
