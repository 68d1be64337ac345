// The process table read from procfs.
#include "platform/win32/ProcessTable.h"

#include "platform/win32/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

// The readlink target of /proc/self/exe, built from the returned length because no terminating
// zero is added; empty when the call fails.
std::string SelfExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Entries come ordered by pid, and this process is listed with its executable path and its file
// name cut to kCommandNameLength.
TEST(ProcessTableTest, ListsThisProcessInAscendingOrder)
{
    std::vector<win32::ProcessEntry> processes;
    ASSERT_TRUE(win32::ListProcesses(processes));
    ASSERT_FALSE(processes.empty());
    EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                               [](const auto& a, const auto& b) { return a.pid < b.pid; }));
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const auto& p) { return p.pid == static_cast<uint32_t>(getpid()); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->executablePath, SelfExecutable());
    // When the path has no '/', npos + 1 wraps to 0 and the whole path is taken.
    const std::string name = SelfExecutable().substr(SelfExecutable().rfind('/') + 1);
    EXPECT_EQ(self->commandName, name.substr(0, win32::kCommandNameLength));

    std::vector<uint32_t> ids;
    ASSERT_TRUE(win32::ListProcessIds(ids));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<uint32_t>(getpid())), ids.end());
}

TEST(ProcessTableTest, ThreadsAreNoProcesses)
{
    std::vector<uint32_t> ids;
    ASSERT_TRUE(win32::ListProcessIds(ids));
    // gettid() of the main thread equals the pid; other threads' ids are
    // left out, and the reaper thread may be running here.
    const uint32_t self = static_cast<uint32_t>(getpid());
    // Exactly one match: the process appears once and not again as a thread.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), self), 1);
}

TEST(ProcessTableTest, AnEndedProcessHasNoPath)
{
    win32::ChildProcess child;
    ASSERT_EQ(child.Start({"true"}, true), 0);
    const uint32_t pid = static_cast<uint32_t>(child.Pid());
    // Wait reaps the child, so afterwards its pid resolves to no path; pid 0 resolves to none
    // either.
    child.Wait(60000);
    EXPECT_EQ(win32::ProcessExecutablePath(pid), "");
    EXPECT_EQ(win32::ProcessExecutablePath(0), "");
}

}  // namespace
