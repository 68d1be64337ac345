// Starting children from argument arrays, their endings, timeouts and the
// reaper that takes the children nobody waits for.
#include "platform/win32/process/ChildProcess.h"

#include "platform/win32/types/LastError.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using End = win32::ChildProcess::End;

// Whether a process entry still exists (a zombie counts).
bool ProcessEntryExists(pid_t pid)
{
    struct stat status {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &status) == 0;
}

using testsupport::Eventually;

TEST(ChildProcessTest, ReportsHowTheChildEnded)
{
    struct Case {
        std::vector<std::string> arguments;
        End end;
        int code;
    };
    const Case cases[] = {
        {{"true"}, End::Exited, 0},
        {{"false"}, End::Exited, 1},
        {{"sh", "-c", "exit 7"}, End::Exited, 7},
        {{"sh", "-c", "kill -9 $$"}, End::Signalled, SIGKILL},
    };
    for (const Case& c : cases) {
        win32::ChildProcess child;
        ASSERT_EQ(child.Start(c.arguments, true), 0) << c.arguments.back();
        EXPECT_TRUE(child.Running());
        const win32::ChildProcess::Outcome outcome = child.Wait(60000);
        EXPECT_EQ(outcome.end, c.end) << c.arguments.back();
        EXPECT_EQ(outcome.code, c.code) << c.arguments.back();
        EXPECT_FALSE(child.Running());
    }
}

TEST(ChildProcessTest, AMissingProgramIsTheStartsError)
{
    win32::ChildProcess child;
    EXPECT_EQ(child.Start({"/nonexistent/program"}, false), ENOENT);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(child.Running());
    // Without a separator, only PATH is searched.
    EXPECT_EQ(child.Start({"lhost-no-such-program"}, true), ENOENT);
    // A program path is not looked up on PATH when no search is asked for.
    EXPECT_EQ(child.Start({"true"}, false), ENOENT);
    EXPECT_EQ(child.Start({}, true), ENOENT);
}

// An empty or relative PATH element would mean the current directory: a
// program there is never found by its bare name, one on an absolute element
// is.
TEST(ChildProcessTest, TheCurrentDirectoryIsNeverSearched)
{
    testsupport::TempFolder here("lhost-path");
    testsupport::TempFolder bin("lhost-path-bin");
    const std::string script = "#!/bin/sh\nexit 7\n";
    for (const std::string& folder : {here.Path(), bin.Path()}) {
        std::ofstream(folder + "/lhost-path-probe") << script;
        ASSERT_EQ(chmod((folder + "/lhost-path-probe").c_str(), 0755), 0);
    }
    const char* saved = getenv("PATH");
    const std::string savedPath = saved != nullptr ? saved : "";
    char savedDirectory[PATH_MAX];
    ASSERT_NE(getcwd(savedDirectory, sizeof savedDirectory), nullptr);
    ASSERT_EQ(chdir(here.Path().c_str()), 0);

    win32::ChildProcess child;
    const char* paths[] = {":/usr/bin", "/usr/bin:", "/usr/bin::/bin", ".:/usr/bin", "relative:/usr/bin"};
    for (const char* path : paths) {
        setenv("PATH", path, 1);
        EXPECT_EQ(child.Start({"lhost-path-probe"}, true), ENOENT) << path;
        EXPECT_FALSE(child.Running()) << path;
    }
    setenv("PATH", (":" + bin.Path() + "/").c_str(), 1);
    ASSERT_EQ(child.Start({"lhost-path-probe"}, true), 0);
    const win32::ChildProcess::Outcome outcome = child.Wait(60000);
    EXPECT_EQ(outcome.end, win32::ChildProcess::End::Exited);
    EXPECT_EQ(outcome.code, 7);

    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_EQ(chdir(savedDirectory), 0);
}

TEST(ChildProcessTest, ATimedOutChildIsReapedOnceItEnds)
{
    win32::ChildProcess child;
    ASSERT_EQ(child.Start({"sleep", "30"}, true), 0);
    const pid_t pid = child.Pid();
    EXPECT_EQ(child.Wait(50).end, End::TimedOut);
    EXPECT_TRUE(child.Running());
    child.Detach();
    EXPECT_FALSE(child.Running());
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // Reaped by the reaper thread: no zombie entry stays behind.
    EXPECT_TRUE(Eventually([pid] { return !ProcessEntryExists(pid); }));
    EXPECT_TRUE(Eventually([] { return win32::PendingReapCount() == 0; }));
}

TEST(ChildProcessTest, AChildLeftByItsOwnerIsReaped)
{
    pid_t pid = -1;
    {
        win32::ChildProcess child;
        ASSERT_EQ(child.Start({"sh", "-c", "sleep 0.2"}, true), 0);
        pid = child.Pid();
    }
    EXPECT_TRUE(Eventually([pid] { return !ProcessEntryExists(pid); }));
}

// Children left by several threads at once all reach the one reaper.
TEST(ChildProcessThreadTest, ChildrenLeftOnManyThreadsAreAllReaped)
{
    std::vector<pid_t> pids(24, -1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&pids, t] {
            for (size_t i = t; i < pids.size(); i += 4) {
                win32::ChildProcess child;
                if (child.Start({"true"}, true) == 0)
                    pids[i] = child.Pid();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const pid_t pid : pids) {
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(Eventually([pid] { return !ProcessEntryExists(pid); })) << pid;
    }
    EXPECT_TRUE(Eventually([] { return win32::PendingReapCount() == 0; }));
}

}  // namespace
