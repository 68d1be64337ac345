/*
 * Talks to the systemd manager over D-Bus with sd-bus: it opens and checks a connection, then
 * wraps it in SdBus. SdBus implements ServiceBus by building method calls on the manager object
 * and reading properties of unit objects. Each method returns a negative errno-style code on
 * failure and 0 or more on success, chaining its steps so the first failure skips the rest.
 * Message and BusError hold library objects and release them when they leave scope, and SdBus
 * closes the bus it holds when destroyed. SystemServiceControl keeps one process-wide
 * SystemdServiceControl built from the system bus opener and address.
 */
#include "lib/system/services/SdBusConnection.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

// Owners of the library's objects.
struct BusError {
    // Starting from SD_BUS_ERROR_NULL lets the destructor free the error whether or not a call
    // filled it.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
};
struct Message {
    sd_bus_message* message = nullptr;
    ~Message() { sd_bus_message_unref(message); }
};

class SdBus : public ServiceBus {
public:
    // Takes ownership of bus; copying is deleted so that only one object closes it.
    SdBus(sd_bus* bus, uint64_t timeoutUs) : m_bus(bus), m_timeoutUs(timeoutUs) {}
    ~SdBus() override { sd_bus_flush_close_unref(m_bus); }
    SdBus(const SdBus&) = delete;
    SdBus& operator=(const SdBus&) = delete;

    int LoadUnit(const std::string& unit, std::string* objectPath) override
    {
        Message call;
        // Each later step runs only while result is non-negative, so the code returned is that of
        // the first failure.
        int result = ManagerCall("LoadUnit", &call.message);
        if (result >= 0)
            result = sd_bus_message_append(call.message, "s", unit.c_str());
        Message reply;
        if (result >= 0)
            result = Send(call.message, &reply.message);
        const char* path = nullptr;
        if (result >= 0)
            result = sd_bus_message_read(reply.message, "o", &path);
        // The path points into the reply, so it is copied out here, before reply is released at
        // scope exit.
        if (result >= 0)
            *objectPath = path;
        return result;
    }

    int GetProperty(const std::string& objectPath, const std::string& interface, const std::string& property,
                    std::string* value) override
    {
        BusError error;
        char* text = nullptr;
        // Reads the string property directly. The library allocates text, which is freed below on
        // every path.
        const int result = sd_bus_get_property_string(
            m_bus, kDestination, objectPath.c_str(), interface.c_str(), property.c_str(), &error.error, &text);
        if (result >= 0 && text != nullptr)
            *value = text;
        free(text);
        return result;
    }

    int GetExecStart(const std::string& objectPath, std::vector<std::vector<std::string>>* commands) override
    {
        BusError error;
        Message reply;
        // Reads ExecStart with the given array-of-struct signature. Only the code is returned; the
        // error detail is dropped.
        int result = sd_bus_get_property(m_bus,
                                         kDestination,
                                         objectPath.c_str(),
                                         "org.freedesktop.systemd1.Service",
                                         "ExecStart",
                                         &error.error,
                                         &reply.message,
                                         "a(sasbttttuii)");
        if (result < 0)
            return result;
        // a(path, argv, ignore errors, four times, pid, code, status)
        result = sd_bus_message_enter_container(reply.message, SD_BUS_TYPE_ARRAY, "(sasbttttuii)");
        // Entering the array gives 1 on success. Each struct entered gives 1, and the end of the
        // array gives 0, which ends the loop.
        while (result > 0) {
            result = sd_bus_message_enter_container(reply.message, SD_BUS_TYPE_STRUCT, "sasbttttuii");
            if (result <= 0)
                break;
            const char* path = nullptr;
            result = sd_bus_message_read(reply.message, "s", &path);
            char** argv = nullptr;
            if (result >= 0)
                result = sd_bus_message_read_strv(reply.message, &argv);
            std::vector<std::string> arguments;
            // Each argv string, and then the array itself, is freed after copying, even when
            // reading failed partway.
            for (char** p = argv; p != nullptr && *p != nullptr; ++p) {
                arguments.emplace_back(*p);
                free(*p);
            }
            free(argv);
            if (result >= 0)
                result = sd_bus_message_skip(reply.message, "bttttuii");
            if (result >= 0)
                result = sd_bus_message_exit_container(reply.message);
            if (result < 0)
                break;
            // The arguments begin with the program's own name; the path
            // stands in for it, as the command line names the program.
            if (!arguments.empty())
                arguments.front() = path;
            else
                arguments.emplace_back(path);
            commands->push_back(std::move(arguments));
            // Reset to 1 so the loop tries the next struct whatever the exit call returned.
            result = 1;
        }
        // Reaching the end of the array yields 0; only negative codes are passed on.
        return result < 0 ? result : 0;
    }

    int StartUnit(const std::string& unit, const std::string& mode) override
    {
        return UnitJob("StartUnit", unit, mode);
    }
    int StopUnit(const std::string& unit, const std::string& mode) override { return UnitJob("StopUnit", unit, mode); }

    int DisableUnitFiles(const std::vector<std::string>& units) override
    {
        Message call;
        int result = ManagerCall("DisableUnitFiles", &call.message);
        if (result >= 0)
            result = AppendStrings(call.message, units);
        // The false after the unit list is DisableUnitFiles' runtime flag, so the change is made
        // persistent.
        if (result >= 0)
            result = sd_bus_message_append(call.message, "b", 0);
        Message reply;
        return result >= 0 ? Send(call.message, &reply.message) : result;
    }

    int MaskUnitFiles(const std::vector<std::string>& units) override
    {
        Message call;
        int result = ManagerCall("MaskUnitFiles", &call.message);
        if (result >= 0)
            result = AppendStrings(call.message, units);
        if (result >= 0)
            result = sd_bus_message_append(call.message, "bb", 0, 1);
        Message reply;
        return result >= 0 ? Send(call.message, &reply.message) : result;
    }

    int Reload() override
    {
        Message call;
        int result = ManagerCall("Reload", &call.message);
        Message reply;
        return result >= 0 ? Send(call.message, &reply.message) : result;
    }

private:
    int ManagerCall(const char* member, sd_bus_message** call)
    {
        // Every manager call goes to the same destination, object path and interface; only the
        // member name changes.
        return sd_bus_message_new_method_call(m_bus, call, kDestination, kManagerPath, kManagerInterface, member);
    }

    int Send(sd_bus_message* call, sd_bus_message** reply)
    {
        BusError error;
        // Uses the timeout given at construction. The reply is released by the caller's Message,
        // and positive results are folded to 0.
        const int result = sd_bus_call(m_bus, call, m_timeoutUs, &error.error, reply);
        return result < 0 ? result : 0;
    }

    static int AppendStrings(sd_bus_message* call, const std::vector<std::string>& texts)
    {
        // Opens an array of strings, appends each text, then closes the array; an empty vector
        // gives an empty array.
        int result = sd_bus_message_open_container(call, SD_BUS_TYPE_ARRAY, "s");
        for (size_t i = 0; result >= 0 && i < texts.size(); ++i)
            result = sd_bus_message_append(call, "s", texts[i].c_str());
        return result >= 0 ? sd_bus_message_close_container(call) : result;
    }

    int UnitJob(const char* member, const std::string& unit, const std::string& mode)
    {
        Message call;
        int result = ManagerCall(member, &call.message);
        if (result >= 0)
            result = sd_bus_message_append(call.message, "ss", unit.c_str(), mode.c_str());
        Message reply;
        return result >= 0 ? Send(call.message, &reply.message) : result;
    }

    sd_bus* m_bus;
    uint64_t m_timeoutUs;
};

}  // namespace

std::string SystemBusAddress()
{
    const char* address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // An unset or empty variable falls back to the standard system bus socket path.
    return address != nullptr && *address != '\0' ? address : "unix:path=/run/dbus/system_bus_socket";
}

std::unique_ptr<ServiceBus> OpenServiceBus(const std::string& address, uint64_t timeoutUs, int* error)
{
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0)
        result = sd_bus_set_address(bus, address.c_str());
    if (result >= 0)
        result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0)
        result = sd_bus_set_method_call_timeout(bus, timeoutUs);
    if (result >= 0)
        result = sd_bus_start(bus);
    // The connection is made lazily; make sure it stands before it is used.
    if (result >= 0) {
        sd_bus_message* reply = nullptr;
        BusError failure;
        // A Ping to the bus driver forces a round trip, so a bad address or a refused connection
        // fails here rather than at first use.
        result = sd_bus_call_method(bus,
                                    "org.freedesktop.DBus",
                                    "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.Peer",
                                    "Ping",
                                    &failure.error,
                                    &reply,
                                    "");
        sd_bus_message_unref(reply);
    }
    if (result < 0) {
        // On any failure the partly built bus is closed, and the negative code is handed back
        // through error.
        sd_bus_flush_close_unref(bus);
        *error = result;
        return nullptr;
    }
    *error = 0;
    // The caller owns the returned object, and SdBus now owns bus.
    return std::make_unique<SdBus>(bus, timeoutUs);
}

std::unique_ptr<ServiceBus> OpenSystemServiceBus(int* error)
{
    return OpenServiceBus(SystemBusAddress(), kServiceBusTimeoutUs, error);
}

SystemdServiceControl& SystemServiceControl()
{
    // Built once, on the first call, with thread-safe initialisation. It receives the opener
    // function and the address rather than an open bus.
    static SystemdServiceControl control(OpenSystemServiceBus, SystemBusAddress());
    return control;
}
