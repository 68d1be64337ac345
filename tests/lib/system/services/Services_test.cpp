// The service functions over the systemd backend, with a recording bus in
// place of the system bus: what is sent for each function, the state
// mapping, the polls (their pauses recorded, not slept), refused names, and
// the failure of a manager that cannot be reached. The real backend is asked
// only read-only questions, or none where no system bus runs.
#include "lib/system/services/Services.h"

#include "lib/system/services/SdBusConnection.h"
#include "lib/system/services/ServiceControl.h"
#include "lib/system/services/SystemdServiceControl.h"
#include "lib/base/paths/Utils.h"
#include "tests/lib/system/system_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>

namespace {

// A systemd manager of a few units that records every call it is sent.
class RecordingBus : public ServiceBus {
public:
    // The defaults are a loaded, inactive, unfrozen unit, so Add(name, {}) makes an idle unit.
    // execStart stays empty unless a test sets it.
    struct Unit {
        std::string loadState = "loaded";
        std::string activeState = "inactive";
        std::string freezerState = "running";
        std::vector<std::vector<std::string>> execStart;
        // The state a start or stop leaves (a job that never finishes leaves
        // "activating").
        std::string afterStart = "active";
        std::string afterStop = "inactive";
    };

    // Every object path is "/unit/" plus the name. That prefix is 6 characters long, which is why
    // the other methods strip it with substr(6).
    int LoadUnit(const std::string& unit, std::string* objectPath) override
    {
        calls.push_back("LoadUnit " + unit);
        *objectPath = "/unit/" + unit;
        // The manager makes an object for any name; unknown units read
        // "not-found".
        if (!known.count(unit))
            units[unit].loadState = "not-found";
        return 0;
    }
    int GetProperty(const std::string& objectPath, const std::string& interface, const std::string& property,
                    std::string* value) override
    {
        // Counted before the interface check, so every ActiveState request is counted, even one on
        // the wrong interface.
        if (property == "ActiveState")
            ++stateQueries;
        // operator[] makes an empty unit for an unseen path instead of failing.
        const Unit& unit = units[objectPath.substr(6)];
        if (interface != "org.freedesktop.systemd1.Unit")
            return -EINVAL;
        if (property == "LoadState")
            *value = unit.loadState;
        else if (property == "ActiveState")
            *value = unit.activeState;
        else if (property == "FreezerState")
            *value = unit.freezerState;
        else
            return -EINVAL;
        return 0;
    }
    int GetExecStart(const std::string& objectPath, std::vector<std::vector<std::string>>* commands) override
    {
        *commands = units[objectPath.substr(6)].execStart;
        // The commands are filled in even when readFailure is set. A test sets readFailure to make
        // the read fail with a chosen error.
        return readFailure;
    }
    int StartUnit(const std::string& unit, const std::string& mode) override
    {
        calls.push_back("StartUnit " + unit + " " + mode);
        // The state switches at once to afterStart. This write is not counted in stateQueries.
        units[unit].activeState = units[unit].afterStart;
        return 0;
    }
    int StopUnit(const std::string& unit, const std::string& mode) override
    {
        calls.push_back("StopUnit " + unit + " " + mode);
        units[unit].activeState = units[unit].afterStop;
        return 0;
    }
    int DisableUnitFiles(const std::vector<std::string>& names) override
    {
        calls.push_back("DisableUnitFiles " + Join(names));
        return 0;
    }
    int MaskUnitFiles(const std::vector<std::string>& names) override
    {
        calls.push_back("MaskUnitFiles " + Join(names));
        // Masking sets loadState to "masked". After DeleteServiceApp, the unit then reads as a
        // service that does not exist.
        for (const std::string& name : names)
            units[name].loadState = "masked";
        return 0;
    }
    int Reload() override
    {
        calls.push_back("Reload");
        return 0;
    }

    // Marks the name known, so LoadUnit keeps the state given here instead of turning it into
    // "not-found".
    void Add(const std::string& unit, Unit state)
    {
        known.insert(unit);
        units[unit] = std::move(state);
    }

    static std::string Join(const std::vector<std::string>& names)
    {
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : ",") + name;
        return joined;
    }

    std::map<std::string, Unit> units;
    std::set<std::string> known;
    std::vector<std::string> calls;
    int stateQueries = 0;
    // The value GetExecStart returns: 0 for success, or a negative errno.
    int readFailure = 0;
};

class ServicesTest : public systemtest::UtilityTest {
protected:
    void SetUp() override
    {
        UtilityTest::SetUp();
        // Installs the recording manager and collects pause lengths instead of sleeping, so the
        // polls run instantly and their waits can be checked.
        SetServiceControl(&m_control);
        SetServicePause([this](int ms) { m_pauses.push_back(ms); });
    }
    void TearDown() override
    {
        // Both are reset, so no later test uses this fixture's destroyed control or pause.
        SetServicePause({});
        SetServiceControl(nullptr);
        UtilityTest::TearDown();
    }

    RecordingBus& Bus() { return m_bus; }
    using Calls = std::vector<std::string>;

    RecordingBus m_bus;
    // The number of times the service functions opened the manager. It stays 0 when a name is
    // refused before any opening.
    int m_opened = 0;
    // A nonzero value makes every opening fail with this error and return no bus.
    int m_openError = 0;
    // Each opening of the manager gets a new connection to the one bus.
    SystemdServiceControl m_control{[this](int* error) -> std::unique_ptr<ServiceBus> {
                                        ++m_opened;
                                        *error = m_openError;
                                        if (m_openError != 0)
                                            return nullptr;
                                        // Passes every call through unchanged. The returned
                                        // unique_ptr owns only the wrapper; the fixture keeps
                                        // owning m_bus.
                                        class Forward : public ServiceBus {
                                        public:
                                            explicit Forward(RecordingBus& bus) : m_to(bus) {}
                                            int LoadUnit(const std::string& u, std::string* p) override
                                            {
                                                return m_to.LoadUnit(u, p);
                                            }
                                            int GetProperty(const std::string& o, const std::string& i,
                                                            const std::string& p, std::string* v) override
                                            {
                                                return m_to.GetProperty(o, i, p, v);
                                            }
                                            int GetExecStart(const std::string& o,
                                                             std::vector<std::vector<std::string>>* c) override
                                            {
                                                return m_to.GetExecStart(o, c);
                                            }
                                            int StartUnit(const std::string& u, const std::string& m) override
                                            {
                                                return m_to.StartUnit(u, m);
                                            }
                                            int StopUnit(const std::string& u, const std::string& m) override
                                            {
                                                return m_to.StopUnit(u, m);
                                            }
                                            int DisableUnitFiles(const std::vector<std::string>& n) override
                                            {
                                                return m_to.DisableUnitFiles(n);
                                            }
                                            int MaskUnitFiles(const std::vector<std::string>& n) override
                                            {
                                                return m_to.MaskUnitFiles(n);
                                            }
                                            int Reload() override { return m_to.Reload(); }

                                        private:
                                            RecordingBus& m_to;
                                        };
                                        return std::make_unique<Forward>(m_bus);
                                    },
                                    "unix:path=/run/recording-bus"};
    std::vector<int> m_pauses;
};

TEST(ServiceStateTest, MapsSystemdStatesToStateNumbers)
{
    const struct {
        const char* active;
        const char* freezer;
        int state;
    } cases[] = {
        {"inactive", "running", 1},
        {"failed", "running", 1},
        {"activating", "running", 2},
        {"deactivating", "", 3},
        {"active", "running", 4},
        {"reloading", "running", 4},
        {"active", "frozen", 7},
        {"maintenance", "running", -1},
        {"", "", -1},
    };
    // inactive and failed give 1, activating gives 2 and deactivating gives 3. Active or reloading
    // with an unfrozen freezer give 4, active and frozen gives 7, and any other active state gives
    // -1.
    for (const auto& c : cases)
        EXPECT_EQ(SystemdServiceControl::StateNumber(c.active, c.freezer), c.state) << c.active << "/" << c.freezer;
}

TEST_F(ServicesTest, StartSendsStartUnitAndPollsUntilRunning)
{
    Bus().Add("web.service", {});
    EXPECT_TRUE(StartService(u"web"));
    EXPECT_EQ(
        Bus().calls,
        (Calls{
            "LoadUnit web.service", "LoadUnit web.service", "StartUnit web.service replace", "LoadUnit web.service"}));
    EXPECT_TRUE(m_pauses.empty());
    EXPECT_EQ(QueryServiceState(u"web"), 4);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ServicesTest, StartingARunningServiceFailsAndSendsNoStart)
{
    RecordingBus::Unit running;
    running.activeState = "active";
    Bus().Add("web.service", running);
    EXPECT_FALSE(StartService(u"web"));
    // An active unit is refused with error 1056 after the two loads, before any StartUnit is sent.
    EXPECT_EQ(Bus().calls, (Calls{"LoadUnit web.service", "LoadUnit web.service"}));
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{u"2|StartService|(1056)An instance of the service is already running"}));
}

TEST_F(ServicesTest, StopSendsStopUnitAndAStoppedServiceCannotBeStopped)
{
    RecordingBus::Unit running;
    running.activeState = "active";
    Bus().Add("db.service", running);
    EXPECT_TRUE(StopService(u"db"));
    // The StopUnit is the third call, after the two loads. It leaves the unit inactive, so the
    // state reads 1.
    EXPECT_EQ(Bus().calls.at(2), "StopUnit db.service replace");
    EXPECT_EQ(QueryServiceState(u"db"), 1);
    EXPECT_TRUE(Entries().empty());

    Bus().calls.clear();
    // Stopping the now inactive unit logs 1062 and sends no StopUnit.
    EXPECT_FALSE(StopService(u"db"));
    EXPECT_EQ(Bus().calls, (Calls{"LoadUnit db.service", "LoadUnit db.service"}));
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"2|StopService|(1062)The service has not been started"}));
}

TEST_F(ServicesTest, APollThatNeverSeesTheStateEndsAfterThreeQueriesUnlogged)
{
    RecordingBus::Unit slow;
    slow.afterStart = "activating";
    Bus().Add("slow.service", slow);
    EXPECT_FALSE(StartService(u"slow"));
    // One query before the start, three in the poll.
    EXPECT_EQ(Bus().stateQueries, 4);
    // "activating" never reaches the wanted state. The poll makes three queries with a 1000 ms
    // pause before each, then gives up without logging, and the state stays 2.
    EXPECT_EQ(m_pauses, (std::vector<int>{1000, 1000, 1000}));
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(QueryServiceState(u"slow"), 2);
}

TEST_F(ServicesTest, UnknownServicesCannotBeOpened)
{
    // Only loads were sent for the unknown name, and both refusals log error 1060.
    systemtest::ExpectNoSuchService(u"nothing");
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(StartService(u"nothing"));
    EXPECT_FALSE(DeleteServiceApp(u"nothing"));
    const std::u16string text = u"(1060)The specified service does not exist as an installed service";
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"2|StartService|" + text, u"2|DeleteServiceApp|" + text}));
    for (const std::string& call : Bus().calls)
        EXPECT_EQ(call, "LoadUnit nothing.service");
}

TEST_F(ServicesTest, InvalidNamesNeverReachTheManager)
{
    // Empty, a leading dash, spaces and punctuation, non-ASCII, a newline and 300 characters.
    const std::u16string names[] = {
        u"", u"-x", u"a b", u"a;b", u"a/b", u"a\\b", u"a'b", u"x$(id)", u"\u4E2D", u"a\nb", std::u16string(300, u'a')};
    for (const std::u16string& name : names) {
        EXPECT_EQ(QueryServiceState(name), -1);
        EXPECT_EQ(std::u16string(QueryServicePathName(name)), u"-1");
        EXPECT_FALSE(StartService(name));
        EXPECT_FALSE(StopService(name));
        EXPECT_FALSE(DeleteServiceApp(name));
        // Start, Stop and Delete log one line each. The two query functions log nothing. Entries()
        // returns only this name's lines.
        EXPECT_EQ(Entries().size(), 3u);
    }
    // The factory never ran, so these names were refused before the manager was opened.
    EXPECT_EQ(m_opened, 0);
    EXPECT_TRUE(Bus().calls.empty());
    // Every character the manager accepts in a name passes.
    EXPECT_TRUE(IsValidServiceName(u"getty@tty1.x_y-z:1"));
}

TEST_F(ServicesTest, DeleteStopsARunningServiceThenDisablesMasksAndReloads)
{
    RecordingBus::Unit running;
    running.activeState = "active";
    Bus().Add("old.service", running);
    EXPECT_TRUE(DeleteServiceApp(u"old"));
    // A running unit is stopped after the third load, then its unit file is disabled and masked,
    // and the manager reloads.
    EXPECT_EQ(Bus().calls,
              (Calls{"LoadUnit old.service",
                     "LoadUnit old.service",
                     "LoadUnit old.service",
                     "StopUnit old.service replace",
                     "DisableUnitFiles old.service",
                     "MaskUnitFiles old.service",
                     "Reload"}));
    // One 200 ms pause. The state poll seen in the start test does not happen here.
    EXPECT_EQ(m_pauses, (std::vector<int>{200}));
    // A deleted service reads as one that does not exist.
    systemtest::ExpectNoSuchService(u"old");
    EXPECT_TRUE(Entries().empty());

    Bus().Add("idle.service", {});
    Bus().calls.clear();
    m_pauses.clear();
    EXPECT_TRUE(DeleteServiceApp(u"idle"));
    // An inactive unit needs no stop. It takes two loads and no pause.
    EXPECT_EQ(Bus().calls,
              (Calls{"LoadUnit idle.service",
                     "LoadUnit idle.service",
                     "DisableUnitFiles idle.service",
                     "MaskUnitFiles idle.service",
                     "Reload"}));
    EXPECT_TRUE(m_pauses.empty());
}

TEST_F(ServicesTest, ThePathNameIsTheFirstCommandQuoted)
{
    RecordingBus::Unit unit;
    unit.execStart = {{"/opt/my app/daemon", "-c", "a b", "x\"y"}, {"/bin/second"}};
    Bus().Add("app.service", unit);
    // Arguments that contain a space or a quote are wrapped in quotes, and an inner quote becomes
    // \". Only the first ExecStart command is used.
    EXPECT_EQ(std::u16string(QueryServicePathName(u"app")), uR"("/opt/my app/daemon" -c "a b" "x\"y")");
    Bus().Add("none.service", {});
    // A unit without any command gives an empty string without logging, unlike the "-1" returned
    // for a refused name.
    EXPECT_EQ(std::u16string(QueryServicePathName(u"none")), u"");
    EXPECT_TRUE(Entries().empty());

    Bus().readFailure = -EACCES;
    EXPECT_EQ(std::u16string(QueryServicePathName(u"app")), u"");
    // A read failure of -EACCES gives an empty result and logs error 5.
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"2|QueryServicePathName|(5)Access denied"}));
}

TEST_F(ServicesTest, AManagerThatCannotBeOpenedIsLoggedOnce)
{
    m_openError = -ENOENT;
    Bus().Add("web.service", {});
    EXPECT_FALSE(StartService(u"web"));
    // The log line joins the error text, the manager's name and the address given to the control.
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{u"2|StartService|(2)No such file or directory:the service "
                                           u"manager org.freedesktop.systemd1 on "
                                           u"unix:path=/run/recording-bus"}));
    EXPECT_EQ(QueryServiceState(u"web"), -1);
    EXPECT_EQ(std::u16string(QueryServicePathName(u"web")), u"");
    // After that line, querying the same name returns -1 and an empty path without logging again,
    // and nothing was ever sent to the bus.
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(Bus().calls.empty());
}

// The system's manager, asked through the real backend.
class SystemServicesTest : public systemtest::UtilityTest {};

TEST_F(SystemServicesTest, WithoutASystemBusTheManagerCannotBeOpened)
{
    int error = 0;
    // Uses the real system bus. The test runs only where opening it fails.
    if (OpenSystemServiceBus(&error) != nullptr)
        GTEST_SKIP() << "a system bus runs here; its failure path cannot be shown";
    EXPECT_LT(error, 0);
    EXPECT_FALSE(StartService(u"lhost-test-unit"));
    // The expected text is built from the same helpers the backend uses: the error number mapped
    // by ServiceBusError, then the system bus address.
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{
                  u"2|StartService|" + std::u16string(SysErrorMessage(ServiceBusError(error))) +
                  u":the service manager org.freedesktop.systemd1 on " + systemtest::Wide(SystemBusAddress())}));
    EXPECT_EQ(QueryServiceState(u"lhost-test-unit"), -1);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SystemServicesTest, AnUnknownServiceReadsAsUnknown)
{
    int error = 0;
    if (OpenSystemServiceBus(&error) == nullptr)
        GTEST_SKIP() << "no system bus here (no systemd): nothing to ask";
    // A real manager's unknown unit gives -1 and "-1", the same results as a refused name.
    EXPECT_EQ(QueryServiceState(u"lhost-no-such-unit-4f2a"), -1);
    EXPECT_EQ(std::u16string(QueryServicePathName(u"lhost-no-such-unit-4f2a")), u"-1");
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
