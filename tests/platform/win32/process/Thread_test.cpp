// Creating worker threads: the error of a creation over the limit of
// threads and processes.
#include "platform/win32/process/Thread.h"

#include "platform/win32/types/LastError.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

unsigned NoWork(void*) { return 0; }

// In a child process whose account may run no more processes, a thread
// cannot be made: the error says so (it is no sharing violation).
TEST(ThreadCreationTest, OverTheProcessLimitTheErrorSaysSo)
{
    enum : int { kRefusedAsExpected = 0, kOtherOutcome = 1, kNoOtherAccount = 2 };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root is never held to the limit: the child becomes nobody first.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(kNoOtherAccount);
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            _exit(kOtherOutcome);
        SetLastError(0);
        HANDLE thread = win32::BeginThreadSuspended(NoWork, nullptr, nullptr);
        _exit(thread == nullptr && GetLastError() == ERROR_TOO_MANY_TCBS ? kRefusedAsExpected : kOtherOutcome);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoOtherAccount)
        GTEST_SKIP() << "running as root without another account to become";
    EXPECT_EQ(WEXITSTATUS(status), kRefusedAsExpected);
}

}  // namespace
