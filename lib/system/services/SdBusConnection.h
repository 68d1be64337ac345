// The systemd manager's calls over D-Bus (libsystemd's sd-bus).
#pragma once

#include "lib/system/services/SystemdServiceControl.h"

#include <cstdint>
#include <string>

constexpr uint64_t kServiceBusTimeoutUs = 25'000'000;

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS when it is set, else
// the well-known socket.
std::string SystemBusAddress();

// A connection to the bus at address (a D-Bus address such as
// "unix:path=/run/dbus/system_bus_socket"), or null with *error (a negative
// errno value: -ENOENT where nothing listens there). Every call on it, the
// connection's first included, gives up after timeoutUs.
std::unique_ptr<ServiceBus> OpenServiceBus(const std::string& address, uint64_t timeoutUs, int* error);

// OpenServiceBus on the system bus with kServiceBusTimeoutUs.
std::unique_ptr<ServiceBus> OpenSystemServiceBus(int* error);

// The systemd manager on the system bus, as the service functions use it.
SystemdServiceControl& SystemServiceControl();
