// Killing another process, guarded against a pid that names another program.
#include "platform/win32/process/ProcessKill.h"

#include "platform/win32/process/ChildProcess.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/process/ProcessTable.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Starts a sleeping child, reads its executable path from the process table, then checks that
// KillProcess refuses a path that differs and kills when the path matches.
TEST(ProcessKillTest, KillsOnlyTheProcessThatRunsThePath)
{
    win32::ChildProcess child;
    ASSERT_EQ(child.Start({"sleep", "60"}, true), 0);
    const uint32_t pid = static_cast<uint32_t>(child.Pid());
    const std::string path = win32::ProcessExecutablePath(pid);
    ASSERT_FALSE(path.empty());

    // Another path: the process is left alone.
    EXPECT_FALSE(win32::KillProcess(pid, path + "-other", 1000));
    // Wait(0) still reporting TimedOut shows the refused kill left the child running.
    EXPECT_EQ(child.Wait(0).end, win32::ChildProcess::End::TimedOut);

    // On a match the call returns true, and the child's outcome is Signalled with SIGKILL as its
    // code.
    EXPECT_TRUE(win32::KillProcess(pid, path, 60000));
    const win32::ChildProcess::Outcome outcome = child.Wait(60000);
    EXPECT_EQ(outcome.end, win32::ChildProcess::End::Signalled);
    EXPECT_EQ(outcome.code, SIGKILL);
}

TEST(ProcessKillTest, RefusesPidsThatNameNoProcess)
{
    // Pid 0 is refused with ERROR_INVALID_PARAMETER, and a pid near the top of the range is
    // refused too.
    EXPECT_FALSE(win32::KillProcess(0, "/bin/true", 10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(win32::KillProcess(0xFFFFFFF0u, "/bin/true", 10));

    win32::ChildProcess child;
    ASSERT_EQ(child.Start({"true"}, true), 0);
    const uint32_t pid = static_cast<uint32_t>(child.Pid());
    // Once Wait has reaped the child, its pid names no process, so even a plausible path is
    // refused.
    child.Wait(60000);
    EXPECT_FALSE(win32::KillProcess(pid, "/bin/true", 10));
}

}  // namespace
