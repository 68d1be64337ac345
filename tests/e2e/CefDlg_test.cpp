// The browser host as a process: its start announcement, the init request,
// the heartbeat and its watchdog, and the single instance. None of these
// needs a host window, so Chromium never starts here.
#include "tests/e2e/host_test_fixture.h"

namespace e2e {
namespace {

using HostProcessTest = HostTest;

std::u16string InitAnswer(pid_t pid) { return u"{\"command\":200,\"processid\":" + Decimal(pid) + u"}"; }

// The start announcement, then one answer however often init is asked.
TEST_F(HostProcessTest, AnnouncesItselfAndAnswersTheFirstInitOnly)
{
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_EQ(controller().Received().size(), 1u);
    const HostMessage& announcement = controller().Received()[0];
    EXPECT_EQ(announcement.process, host());
    EXPECT_EQ(announcement.text, InitAnswer(host()));

    controller().Send(u"{\"command\":200}");
    controller().Send(u"{\"command\":200}");
    ASSERT_TRUE(controller().PumpUntil([&] { return controller().Received().size() >= 2; }, 10000));
    // A second answer would follow the first at once; give it a full second.
    controller().PumpFor(1000);
    ASSERT_EQ(controller().Received().size(), 2u);
    EXPECT_EQ(controller().Received()[1].process, host());
    EXPECT_EQ(controller().Received()[1].text, InitAnswer(host()));
}

// {"COMMAND":"205"} is a heartbeat (the key's case is free, the number may
// be text): with only those the helper outlives its watchdog's limit, and
// once they stop it ends within the watchdog's bounds.
TEST_F(HostProcessTest, UpperCaseTextHeartbeatsKeepItAliveUntilTheyStop)
{
    ASSERT_NO_FATAL_FAILURE(StartHost(u"{\"COMMAND\":\"205\"}"));
    const Clock::time_point start = Clock::now();
    controller().PumpUntil([&] { return controller().Process(host())->exited; }, 5000);
    ASSERT_FALSE(controller().Process(host())->exited)
        << "ended after " << SecondsBetween(start, controller().Process(host())->exitedAt) << " s";

    controller().StopHeartbeat();
    const Clock::time_point last = controller().LastHeartbeat();
    ASSERT_TRUE(controller().WaitForExit(host(), 10000));
    const double seconds = SecondsBetween(last, controller().Process(host())->exitedAt);
    RecordProperty("exit_after_last_heartbeat_ms", static_cast<int>(seconds * 1000));
    EXPECT_GT(seconds, kWatchdogMinSeconds);
    EXPECT_LT(seconds, kWatchdogMaxSeconds + kObservationSlackSeconds);
    EXPECT_TRUE(EndedCleanly(controller().Process(host())));
}

// Without a single heartbeat the helper ends two to three and a half seconds
// after its start (its announcement goes out just before it takes its first
// stamp), cleanly, having started no other process.
TEST_F(HostProcessTest, WithoutHeartbeatsItEndsOnItsOwnAndLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartHost(u""));
    const Clock::time_point announced = controller().Received().at(0).at;
    std::string started;
    ASSERT_TRUE(controller().PumpUntil(
        [&] {
            // The leak checker's tracer, a clone of the helper itself, shows
            // up at its exit.
            for (const ProcessInfo& process : DescendantsOf(host()))
                if (process.commandLine.rfind(HostExecutable(), 0) != 0)
                    started += std::to_string(process.pid) + " " + process.commandLine + "\n";
            return controller().Process(host())->exited;
        },
        10000));
    EXPECT_EQ(started, "");
    const double seconds = SecondsBetween(announced, controller().Process(host())->exitedAt);
    RecordProperty("exit_after_announcement_ms", static_cast<int>(seconds * 1000));
    // The announcement leaves a moment before the stamp is taken.
    EXPECT_GT(seconds, kWatchdogMinSeconds - 0.05);
    EXPECT_LT(seconds, kWatchdogMaxSeconds + kObservationSlackSeconds);
    EXPECT_TRUE(EndedCleanly(controller().Process(host())));
    // Its receiver is withdrawn: nothing answers on the channel any more.
    controller().Send(u"{\"command\":200}");
    controller().PumpFor(300);
    EXPECT_EQ(controller().Received().size(), 1u);
}

// A second helper finds the instance name taken: it logs the one error entry
// and ends, while the first keeps the channel.
TEST_F(HostProcessTest, SecondInstanceLogsAndLeavesTheFirstInCharge)
{
    ASSERT_NO_FATAL_FAILURE(StartHost());
    const pid_t second = controller().SpawnHost();
    ASSERT_GT(second, 0) << controller().LastError();
    ASSERT_TRUE(controller().WaitForExit(second, 15000));
    EXPECT_TRUE(EndedCleanly(controller().Process(second)));
    EXPECT_LT(SecondsBetween(controller().Process(second)->startedAt, controller().Process(second)->exitedAt),
              kWatchdogMinSeconds)
        << "the second helper ran until a watchdog ended it";

    EXPECT_EQ(CountLogEntries(2, u"CCefDlg::OnInitDialog", u"进程已存在：vorlane cef", second), 1);

    // The second one sent nothing; the first still answers and stays alive.
    controller().Send(u"{\"command\":200}");
    ASSERT_TRUE(controller().PumpUntil([&] { return controller().Received().size() >= 2; }, 10000));
    for (const HostMessage& message : controller().Received()) {
        EXPECT_EQ(message.process, host());
        EXPECT_EQ(message.text, InitAnswer(host()));
    }
    EXPECT_FALSE(controller().Process(host())->exited);
}

}  // namespace
}  // namespace e2e
