/*
 * Chooses the service manager and the polling pause the service functions use. A control or pause
 * set by a test replaces the systemd manager and a real sleep, and null or an empty function
 * brings them back.
 */
#include "lib/system/services/ServiceControl.h"

#include "lib/system/services/SdBusConnection.h"
#include "lib/system/services/SystemdServiceControl.h"

#include <chrono>
#include <thread>

namespace {

ServiceControl* g_control = nullptr;
std::function<void(int)> g_pause;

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
