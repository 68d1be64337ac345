// The service functions over the real sd-bus backend, against a small mock
// of the systemd manager on a private bus: a dbus-daemon of its own that
// the test starts on a socket in its temporary folder. It shows the calls
// and their modes as they travel on the bus, the state table read from the
// unit properties, the command line of ExecStart, the timeout of a manager
// that never answers, and the entry of a manager that cannot be reached.
#include "lib/system/services/SdBusConnection.h"
#include "lib/system/services/ServiceControl.h"
#include "lib/system/services/Services.h"
#include "lib/system/services/SystemdServiceControl.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The test's own environment, handed to posix_spawn so that the dbus-daemon child inherits it.
extern char** environ;

namespace {

using systemtest::Wide;
using Calls = std::vector<std::string>;

// SetUp checks that this path is executable and skips the whole fixture when it is not.
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
// Both fallback vtables hang under this prefix, so every object path below it reaches UnitText or
// ExecStart. LoadUnit encodes unit names under it and UnitOf decodes them back. With sd-bus
// escaping, "web.service" becomes ".../unit/web_2eservice".
constexpr const char* kUnitPrefix = "/org/freedesktop/systemd1/unit";
// Short, so that the test of a manager that never answers ends soon.
constexpr uint64_t kCallTimeoutUs = 1'500'000;

// The part of the systemd manager the backend talks to, served by sd-bus on
// a thread of its own. Every method call is recorded as "Member arg arg".
class MockManager {
public:
    // The defaults describe a loaded, inactive, running unit, which is what Add(name, {}) stores.
    struct Unit {
        std::string loadState = "loaded";
        std::string activeState = "inactive";
        std::string freezerState = "running";
        // ExecStart reads front() of each inner vector, so every command must hold at least its
        // path.
        std::vector<std::vector<std::string>> execStart;  // path first, then the arguments
    };

    // Stop can run twice, once from TearDown and once here, because it resets every handle it
    // releases.
    ~MockManager() { Stop(); }

    // Connects to the bus, takes the manager's name and starts serving.
    bool Start(const std::string& address)
    {
        // Non-blocking eventfd whose only job is to wake the serving thread's poll when Stop
        // writes to it.
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // On the first failing step this returns false and frees nothing. Stop later releases
        // whatever was made, since it checks m_bus and m_wake. Setting bus-client mode makes
        // sd_bus_start greet the daemon, which a connection opened by a bare address needs before
        // it can own the manager's name. Both fallback vtables get this as userdata.
        if (m_wake < 0 || sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(m_bus, 1) < 0 || sd_bus_start(m_bus) < 0 ||
            sd_bus_request_name(m_bus, "org.freedesktop.systemd1", 0) < 0 ||
            sd_bus_add_object_vtable(
                m_bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", kManagerVtable, this) <
                0 ||
            sd_bus_add_fallback_vtable(
                m_bus, nullptr, kUnitPrefix, "org.freedesktop.systemd1.Unit", kUnitVtable, nullptr, this) < 0 ||
            sd_bus_add_fallback_vtable(
                m_bus, nullptr, kUnitPrefix, "org.freedesktop.systemd1.Service", kServiceVtable, nullptr, this) < 0)
            return false;
        // The thread starts only after every vtable is registered, so no call can be dispatched to
        // a missing handler.
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    // The order matters. The serving thread is woken and joined before the bus is touched here,
    // because sd_bus is not shared across threads. Held calls are dropped before the bus that
    // carried them is closed.
    void Stop()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            // Any nonzero value sets the eventfd counter, which raises POLLIN on fds[1] and ends
            // Serve.
            [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        // These references were taken in LoadUnit for calls that never get a reply.
        for (sd_bus_message* held : m_unanswered)
            sd_bus_message_unref(held);
        m_unanswered.clear();
        if (m_bus != nullptr)
            sd_bus_flush_close_unref(m_bus);
        m_bus = nullptr;
        if (m_wake >= 0)
            close(m_wake);
        m_wake = -1;
    }

    // Replaces the whole state of the unit, creating it if needed.
    void Add(const std::string& unit, Unit state)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_units[unit] = std::move(state);
    }
    // operator[] creates an unknown unit with the defaults of Unit before the two states are set.
    void SetActiveState(const std::string& unit, const std::string& active, const std::string& freezer)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_units[unit].activeState = active;
        m_units[unit].freezerState = freezer;
    }
    // LoadUnit of this unit is taken and never answered.
    void NeverAnswer(const std::string& unit)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_silent.insert(unit);
    }
    // Swapping empties the record, so each check sees only the calls made since the previous take.
    Calls TakeCalls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Calls calls;
        calls.swap(m_calls);
        return calls;
    }

private:
    // sd_bus_process is drained until it returns 0 (nothing left to do). The loop then blocks in
    // poll with no timeout on the bus fd and the wake fd. A negative result from processing, a
    // poll error other than EINTR, or a wake ends the thread.
    void Serve()
    {
        for (;;) {
            int result = 0;
            while ((result = sd_bus_process(m_bus, nullptr)) > 0) {}
            if (result < 0)
                return;
            pollfd fds[2] = {{sd_bus_get_fd(m_bus), static_cast<short>(sd_bus_get_events(m_bus)), 0},
                             {m_wake, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if ((fds[1].revents & POLLIN) != 0)
                return;
        }
    }

    // The userdata is the this pointer given to each vtable in Start.
    static MockManager& Of(void* userdata) { return *static_cast<MockManager*>(userdata); }

    // Locked because the serving thread appends here while the test thread calls TakeCalls.
    void Record(std::string call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
    }

    // The unit an object path under kUnitPrefix names.
    static std::string UnitOf(const char* path)
    {
        // sd_bus_path_decode returns 0 for a path outside the prefix, and the caller then gets an
        // empty name. The decoded copy is allocated by sd-bus and freed here.
        char* name = nullptr;
        if (sd_bus_path_decode(path, kUnitPrefix, &name) <= 0)
            return std::string();
        std::string unit(name);
        free(name);
        return unit;
    }

    // The call is recorded before the silent check, so a call that is never answered still shows
    // up in TakeCalls.
    static int LoadUnit(sd_bus_message* call, void* userdata, sd_bus_error*)
    {
        MockManager& self = Of(userdata);
        const char* unit = nullptr;
        int result = sd_bus_message_read(call, "s", &unit);
        if (result < 0)
            return result;
        self.Record(std::string("LoadUnit ") + unit);
        {
            std::lock_guard<std::mutex> guard(self.m_lock);
            if (self.m_silent.count(unit)) {
                // Returning 1 without a reply makes sd-bus send nothing. The caller waits until
                // its own call timeout. The held reference keeps the message alive until Stop.
                self.m_unanswered.push_back(sd_bus_message_ref(call));
                return 1;
            }
            // The manager makes an object for any name; unknown units read
            // "not-found".
            if (!self.m_units.count(unit))
                self.m_units[unit].loadState = "not-found";
        }
        // The reply is the unit's object path, built with the same prefix that UnitOf decodes.
        char* path = nullptr;
        result = sd_bus_path_encode(kUnitPrefix, unit, &path);
        if (result < 0)
            return result;
        result = sd_bus_reply_method_return(call, "o", path);
        free(path);
        return result;
    }

    // Shared by StartUnit and StopUnit. It records "Member unit mode", for example "StartUnit
    // web.service replace". It flips ActiveState at once, so the property read that follows
    // already sees "active" or "inactive". Every reply names the same job path; no job is tracked.
    static int UnitJob(sd_bus_message* call, void* userdata, const char* member, bool start)
    {
        MockManager& self = Of(userdata);
        const char* unit = nullptr;
        const char* mode = nullptr;
        const int result = sd_bus_message_read(call, "ss", &unit, &mode);
        if (result < 0)
            return result;
        self.Record(std::string(member) + " " + unit + " " + mode);
        {
            std::lock_guard<std::mutex> guard(self.m_lock);
            self.m_units[unit].activeState = start ? "active" : "inactive";
        }
        return sd_bus_reply_method_return(call, "o", "/org/freedesktop/systemd1/job/1");
    }
    static int StartUnit(sd_bus_message* call, void* userdata, sd_bus_error*)
    {
        return UnitJob(call, userdata, "StartUnit", true);
    }
    static int StopUnit(sd_bus_message* call, void* userdata, sd_bus_error*)
    {
        return UnitJob(call, userdata, "StopUnit", false);
    }

    // "unit,unit" of an "as" argument.
    static int ReadNames(sd_bus_message* call, std::string* names)
    {
        // sd_bus_message_read_strv allocates the array and each string, and both are freed here.
        // Names are joined with commas onto *names, for example {"a.service","b.service"} gives
        // "a.service,b.service". On a read failure the list stays null, the loop is skipped and
        // the error is returned.
        char** list = nullptr;
        const int result = sd_bus_message_read_strv(call, &list);
        for (char** p = list; p != nullptr && *p != nullptr; ++p) {
            *names += (names->empty() ? "" : ",") + std::string(*p);
            free(*p);
        }
        free(list);
        return result;
    }

    // The array reply is given as a count followed by its elements, so 0 sends an empty list of
    // changes.
    static int DisableUnitFiles(sd_bus_message* call, void* userdata, sd_bus_error*)
    {
        std::string names;
        int runtime = 0;
        int result = ReadNames(call, &names);
        if (result >= 0)
            result = sd_bus_message_read(call, "b", &runtime);
        if (result < 0)
            return result;
        Of(userdata).Record("DisableUnitFiles " + names + (runtime ? " runtime" : " persistent"));
        return sd_bus_reply_method_return(call, "a(sss)", 0);
    }

    // The mask is stored under the joined names, which matches a unit only when a single name was
    // sent. The unit's LoadState then reads "masked" on later property reads.
    static int MaskUnitFiles(sd_bus_message* call, void* userdata, sd_bus_error*)
    {
        MockManager& self = Of(userdata);
        std::string names;
        int runtime = 0;
        int force = 0;
        int result = ReadNames(call, &names);
        if (result >= 0)
            result = sd_bus_message_read(call, "bb", &runtime, &force);
        if (result < 0)
            return result;
        self.Record("MaskUnitFiles " + names + (runtime ? " runtime" : " persistent") + (force ? " force" : ""));
        {
            std::lock_guard<std::mutex> guard(self.m_lock);
            self.m_units[names].loadState = "masked";
        }
        // A false boolean followed by an empty change list, matching the "ba(sss)" reply
        // signature.
        return sd_bus_reply_method_return(call, "ba(sss)", 0, 0);
    }

    static int Reload(sd_bus_message* call, void* userdata, sd_bus_error*)
    {
        Of(userdata).Record("Reload");
        return sd_bus_reply_method_return(call, "");
    }

    // One getter serves all three string properties of kUnitVtable. Any name other than LoadState
    // or ActiveState yields freezerState. The lock stays held while appending because value refers
    // into m_units. A path not seen before creates a default entry.
    static int UnitText(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply,
                        void* userdata, sd_bus_error*)
    {
        MockManager& self = Of(userdata);
        std::lock_guard<std::mutex> guard(self.m_lock);
        const Unit& unit = self.m_units[UnitOf(path)];
        const std::string name(property);
        const std::string& value = name == "LoadState"     ? unit.loadState
                                   : name == "ActiveState" ? unit.activeState
                                                           : unit.freezerState;
        return sd_bus_message_append(reply, "s", value.c_str());
    }

    // The commands are copied under the lock and the reply is built after it is released. Each
    // command becomes a struct of its path, its argument list and the remaining fields sent as
    // zeros. For {"/opt/my app/daemon","-c"} the path is "/opt/my app/daemon" and the arguments
    // are {"daemon","-c"}. The first failing step skips all later ones and its error is returned.
    static int ExecStart(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* userdata,
                         sd_bus_error*)
    {
        MockManager& self = Of(userdata);
        std::vector<std::vector<std::string>> commands;
        {
            std::lock_guard<std::mutex> guard(self.m_lock);
            commands = self.m_units[UnitOf(path)].execStart;
        }
        int result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(sasbttttuii)");
        for (const std::vector<std::string>& command : commands) {
            if (result >= 0)
                result = sd_bus_message_open_container(reply, SD_BUS_TYPE_STRUCT, "sasbttttuii");
            if (result >= 0)
                result = sd_bus_message_append(reply, "s", command.front().c_str());
            if (result >= 0)
                result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "s");
            // The argument list starts with the program's own name.
            for (size_t i = 0; result >= 0 && i < command.size(); ++i)
                result = sd_bus_message_append(reply, "s", i == 0 ? "daemon" : command[i].c_str());
            if (result >= 0)
                result = sd_bus_message_close_container(reply);
            // Every field after the argument list is zero, matching the "bttttuii" tail of the
            // struct signature.
            if (result >= 0)
                result = sd_bus_message_append(reply, "bttttuii", 0, 0ull, 0ull, 0ull, 0ull, 0u, 0, 0);
            if (result >= 0)
                result = sd_bus_message_close_container(reply);
        }
        // The outer array is closed only when every step before it succeeded.
        return result >= 0 ? sd_bus_message_close_container(reply) : result;
    }

    static const sd_bus_vtable kManagerVtable[];
    static const sd_bus_vtable kUnitVtable[];
    static const sd_bus_vtable kServiceVtable[];

    // Set up in Start on the test thread, then used only by the serving thread until Stop joins
    // it.
    sd_bus* m_bus = nullptr;
    int m_wake = -1;
    std::thread m_thread;
    // Guards m_units, m_silent, m_unanswered and m_calls, which both threads use.
    std::mutex m_lock;
    std::map<std::string, Unit> m_units;
    std::set<std::string> m_silent;
    std::vector<sd_bus_message*> m_unanswered;
    Calls m_calls;
};

// Served at /org/freedesktop/systemd1. These six methods are all the manager answers. Their in and
// out signatures match what each handler reads and replies.
const sd_bus_vtable MockManager::kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LoadUnit", "s", "o", MockManager::LoadUnit, 0),
    SD_BUS_METHOD("StartUnit", "ss", "o", MockManager::StartUnit, 0),
    SD_BUS_METHOD("StopUnit", "ss", "o", MockManager::StopUnit, 0),
    SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", MockManager::DisableUnitFiles, 0),
    SD_BUS_METHOD("MaskUnitFiles", "asbb", "ba(sss)", MockManager::MaskUnitFiles, 0),
    SD_BUS_METHOD("Reload", "", "", MockManager::Reload, 0),
    SD_BUS_VTABLE_END,
};

// Registered as a fallback, so every unit path under kUnitPrefix answers these properties,
// including paths of units never added.
const sd_bus_vtable MockManager::kUnitVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LoadState", "s", MockManager::UnitText, 0, 0),
    SD_BUS_PROPERTY("ActiveState", "s", MockManager::UnitText, 0, 0),
    SD_BUS_PROPERTY("FreezerState", "s", MockManager::UnitText, 0, 0),
    SD_BUS_VTABLE_END,
};

// A second interface on the same prefix, so a unit path carries both the Unit and the Service
// properties.
const sd_bus_vtable MockManager::kServiceVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ExecStart", "a(sasbttttuii)", MockManager::ExecStart, 0, 0),
    SD_BUS_VTABLE_END,
};

// A dbus-daemon of the test's own, listening on a socket in its folder.
class PrivateBus {
public:
    // Runs only after a successful Start. The reap after SIGTERM leaves no zombie behind.
    ~PrivateBus()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }

    // SetUp may call this up to three times with the same folder. The unlink removes a socket file
    // left by an earlier attempt before the new daemon binds.
    bool Start(const std::string& folder)
    {
        m_socket = folder + "/bus";
        unlink(m_socket.c_str());
        // It prints its address on the pipe once it listens: the socket file
        // alone is there from its bind on, and a connection made before its
        // listen is refused.
        int printed[2];
        // O_CLOEXEC keeps the pipe out of any exec. The write end reaches the daemon only through
        // the dup2 onto kPrintFd, which clears that flag on the new descriptor.
        if (pipe2(printed, O_CLOEXEC) != 0)
            return false;
        const std::string address = "--address=unix:path=" + m_socket;
        // --nofork keeps the daemon itself as the child, so m_pid is the process that kill and
        // waitpid act on.
        std::vector<std::string> arguments{
            kDaemon, "--session", "--nofork", "--nopidfile", address, "--print-address=" + std::to_string(kPrintFd)};
        std::vector<char*> argv;
        // The pointers refer into arguments, which outlive the posix_spawn call.
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Its complaints about limits it may not raise here stay out of the
        // test's output.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, printed[1], kPrintFd);
        // posix_spawn returns an error number rather than setting errno.
        const int started = posix_spawn(&m_pid, kDaemon, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end. Otherwise a daemon that exits never produces
        // end-of-file, and ReadLine would wait out the full minute.
        close(printed[1]);
        if (started != 0) {
            close(printed[0]);
            m_pid = -1;
            return false;
        }
        // Ready once a whole line has come; a daemon that ended has failed
        // (its end closes the pipe).
        const bool ready = ReadLine(printed[0], std::chrono::seconds(60));
        close(printed[0]);
        // m_pid is reset so that the destructor does nothing and a later attempt starts clean.
        if (!ready) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        return ready;
    }

    // The same address the daemon listens on. Both the mock and the control under test connect to
    // it.
    std::string Address() const { return "unix:path=" + m_socket; }

private:
    // The first descriptor after stdin, stdout and stderr.
    static constexpr int kPrintFd = 3;

    // Whether a line ending in a newline can be read from fd within limit.
    static bool ReadLine(int fd, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd readable{fd, POLLIN, 0};
            const int polled = poll(&readable, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno != EINTR)
                return false;
            if (polled <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            if (std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr)
                return true;
        }
    }

    pid_t m_pid = -1;
    std::string m_socket;
};

// SetUp builds the pieces in the order bus, manager, control, and installs the control and a
// recording pause hook. The second constructor argument is the address that the unreachable-bus
// test expects to find in its entry.
class SystemdBusTest : public systemtest::UtilityTest {
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        if (access(kDaemon, X_OK) != 0)
            GTEST_SKIP() << "no " << kDaemon << " (Debian's dbus-daemon; scripts/setup.sh installs it)";
        // A daemon that could not start on a busy machine is started again.
        bool started = false;
        // Each attempt may take up to a minute in ReadLine.
        for (int attempt = 0; attempt < 3 && !started; ++attempt)
            started = m_bus.Start(m_folder);
        ASSERT_TRUE(started);
        // The manager must own the systemd name before any service call is made.
        ASSERT_TRUE(m_manager.Start(m_bus.Address()));
        const std::string address = m_bus.Address();
        m_control = std::make_unique<SystemdServiceControl>(
            [address](int* error) { return OpenServiceBus(address, kCallTimeoutUs, error); }, address);
        SetServiceControl(m_control.get());
        // Requested pauses are recorded instead of slept, so tests run at full speed and can check
        // the milliseconds asked for.
        SetServicePause([this](int ms) { m_pauses.push_back(ms); });
    }
    // The hooks are removed before the control is destroyed, which happens later with the fixture.
    // The manager stops while the daemon still runs. m_bus is declared first, so it is destroyed
    // last, and its destructor kills the daemon.
    void TearDown() override
    {
        SetServicePause({});
        SetServiceControl(nullptr);
        m_manager.Stop();
        UtilityTest::TearDown();
    }

    PrivateBus m_bus;
    MockManager m_manager;
    std::unique_ptr<SystemdServiceControl> m_control;
    std::vector<int> m_pauses;
};

// An inactive unit, so both start and stop go through. Deleting an active unit adds a stop and one
// pause of 200 ms before the disable, mask and reload calls.
TEST_F(SystemdBusTest, StartStopAndDeleteSendTheirCallsAndModes)
{
    m_manager.Add("web.service", {});
    EXPECT_TRUE(StartService(u"web"));
    EXPECT_EQ(
        m_manager.TakeCalls(),
        (Calls{
            "LoadUnit web.service", "LoadUnit web.service", "StartUnit web.service replace", "LoadUnit web.service"}));
    EXPECT_TRUE(StopService(u"web"));
    EXPECT_EQ(
        m_manager.TakeCalls(),
        (Calls{
            "LoadUnit web.service", "LoadUnit web.service", "StopUnit web.service replace", "LoadUnit web.service"}));
    EXPECT_TRUE(m_pauses.empty());
    EXPECT_TRUE(Entries().empty());

    MockManager::Unit running;
    running.activeState = "active";
    m_manager.Add("old.service", running);
    EXPECT_TRUE(DeleteServiceApp(u"old"));
    EXPECT_EQ(m_manager.TakeCalls(),
              (Calls{"LoadUnit old.service",
                     "LoadUnit old.service",
                     "LoadUnit old.service",
                     "StopUnit old.service replace",
                     "DisableUnitFiles old.service persistent",
                     "MaskUnitFiles old.service persistent force",
                     "Reload"}));
    EXPECT_EQ(m_pauses, (std::vector<int>{200}));
    // Masked: it reads as a service that does not exist.
    systemtest::ExpectNoSuchService(u"old");
    EXPECT_TRUE(Entries().empty());
}

// Each row sets both properties of the same unit and checks the number the query returns.
// Combinations outside the table, here "maintenance", read -1. "unknown" is answered by LoadUnit
// with LoadState "not-found".
TEST_F(SystemdBusTest, StatesAreReadFromTheUnitsProperties)
{
    m_manager.Add("s.service", {});
    const struct {
        const char* active;
        const char* freezer;
        int state;
    } cases[] = {
        {"inactive", "running", 1},
        {"failed", "running", 1},
        {"activating", "running", 2},
        {"deactivating", "running", 3},
        {"active", "running", 4},
        {"reloading", "running", 4},
        {"active", "frozen", 7},
        {"maintenance", "running", -1},
    };
    for (const auto& c : cases) {
        m_manager.SetActiveState("s.service", c.active, c.freezer);
        EXPECT_EQ(QueryServiceState(u"s"), c.state) << c.active << "/" << c.freezer;
    }
    systemtest::ExpectNoSuchService(u"unknown");
    EXPECT_TRUE(Entries().empty());
}

// Only the first command counts. Arguments with a space or a quote are wrapped in quotes, with
// inner quotes escaped by a backslash. "-c" stays bare.
TEST_F(SystemdBusTest, ThePathNameIsTheFirstExecStartCommand)
{
    MockManager::Unit unit;
    unit.execStart = {{"/opt/my app/daemon", "-c", "a b", "x\"y"}, {"/bin/second"}};
    m_manager.Add("app.service", unit);
    EXPECT_EQ(std::u16string(QueryServicePathName(u"app")), uR"("/opt/my app/daemon" -c "a b" "x\"y")");
    // A program no command line can hold is refused.
    unit.execStart = {{"/opt/odd\" dir/daemon"}};
    m_manager.Add("odd.service", unit);
    EXPECT_EQ(std::u16string(QueryServicePathName(u"odd")), u"");
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{
                  u"2|QueryServicePathName|(123)Invalid file name, directory name or volume label"}));
}

// Both StartService and QueryServiceState block on the silent LoadUnit. That makes two waits of
// 1.5 s, yet only StartService leaves an entry.
TEST_F(SystemdBusTest, AManagerThatNeverAnswersTimesOut)
{
    m_manager.Add("hang.service", {});
    m_manager.NeverAnswer("hang.service");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(StartService(u"hang"));
    EXPECT_EQ(QueryServiceState(u"hang"), -1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Two calls of 1.5 s each; far less than the default of 25 s.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"2|StartService|(1460)The operation timed out"}));
}

TEST_F(SystemdBusTest, AManagerThatCannotBeReachedIsNamedWithTheBusAddress)
{
    // A path in the test folder where nothing listens, so connecting fails with ENOENT, which
    // appears as code 2 in the entry.
    const std::string nowhere = "unix:path=" + Path("no-bus-here");
    SystemdServiceControl control([nowhere](int* error) { return OpenServiceBus(nowhere, kCallTimeoutUs, error); },
                                  nowhere);
    SetServiceControl(&control);
    EXPECT_FALSE(StartService(u"web"));
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{u"2|StartService|(2)No such file or directory:the service "
                                           u"manager org.freedesktop.systemd1 on " +
                                           Wide(nowhere)}));
    EXPECT_EQ(QueryServiceState(u"web"), -1);
    // The fixture's control is restored before the local control goes out of scope, so no pointer
    // to a destroyed object stays installed.
    SetServiceControl(m_control.get());
}

}  // namespace
