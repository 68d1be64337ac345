// The systemd manager's calls over the system bus (libsystemd's sd-bus).
#pragma once

#include "lib/system/SystemdServiceControl.h"

// A connection to the system bus, or null with *error (a negative errno
// value: -ENOENT where no system bus runs). Every call on it gives up after
// kServiceBusTimeoutUs.
std::unique_ptr<ServiceBus> OpenSystemServiceBus(int* error);

constexpr uint64_t kServiceBusTimeoutUs = 25'000'000;
