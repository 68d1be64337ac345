// The process table read from procfs.
#include "platform/win32/process/ProcessTable.h"

#include "platform/win32/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the link /proc/self/exe; readlink adds no terminating zero, so the string is built from
// the returned length, and a failing call gives an empty string.
std::string SelfExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// ListProcesses must return entries ordered by pid, including this process with the same
// executable path as /proc/self/exe and its file name cut to kCommandNameLength as the command
// name.
TEST(ProcessTableTest, ListsThisProcessInAscendingOrder)
{
    std::vector<win32::ProcessEntry> processes;
    ASSERT_TRUE(win32::ListProcesses(processes));
    ASSERT_FALSE(processes.empty());
    EXPECT_TRUE(
        std::is_sorted(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
    const auto self = std::find_if(
        processes.begin(), processes.end(), [](const auto& p) { return p.pid == static_cast<uint32_t>(getpid()); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->executablePath, SelfExecutable());
    // With no '/' in the path, rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // name.
    const std::string name = SelfExecutable().substr(SelfExecutable().rfind('/') + 1);
    EXPECT_EQ(self->commandName, name.substr(0, win32::kCommandNameLength));

    std::vector<uint32_t> ids;
    ASSERT_TRUE(win32::ListProcessIds(ids));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<uint32_t>(getpid())), ids.end());
}

TEST(ProcessTableTest, ThreadsAreNoProcesses)
{
    // Threads that stay until the list has been read, each with its own
    // kernel id.
    constexpr int kThreads = 4;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> threadIds;
    bool release = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread records its kernel id, wakes the main thread, then blocks until release is
        // set, so all of them are alive while the list is read.
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> guard(lock);
            threadIds.push_back(static_cast<uint32_t>(gettid()));
            changed.notify_all();
            // The wait gives up the lock, which lets the other threads add their ids.
            changed.wait(guard, [&] { return release; });
        });
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        // Listing starts only after all kThreads ids are recorded.
        changed.wait(guard, [&] { return threadIds.size() == kThreads; });
    }

    std::vector<uint32_t> ids;
    // The result is only stored here and asserted after the join: an assertion returning while
    // threads are still joinable would end the program in the std::thread destructor.
    const bool listed = win32::ListProcessIds(ids);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock so that a thread checking its wait predicate cannot miss it.
        release = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_TRUE(listed);
    // The main thread's id is the pid: listed once, as the process.
    const uint32_t self = static_cast<uint32_t>(getpid());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), self), 1);
    for (uint32_t id : threadIds) {
        EXPECT_NE(id, self);
        // A thread id must not appear at all, not even once.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << "thread " << id;
    }
}

// After Wait has reaped the child its pid has no path, and pid 0 has none either.
TEST(ProcessTableTest, AnEndedProcessHasNoPath)
{
    win32::ChildProcess child;
    ASSERT_EQ(child.Start({"true"}, true), 0);
    const uint32_t pid = static_cast<uint32_t>(child.Pid());
    child.Wait(60000);
    EXPECT_EQ(win32::ProcessExecutablePath(pid), "");
    EXPECT_EQ(win32::ProcessExecutablePath(0), "");
}

}  // namespace
