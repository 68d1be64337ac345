/*
 * Waits on a pidfd with poll until it becomes readable or a deadline passes, restarting after
 * signals with only the time still left.
 */
#include "platform/win32/process/PidfdWait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace win32 {

bool WaitForPidfd(int pidfd, int timeoutMs)
{
    // A negative timeout counts as zero, so poll returns at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{pidfd, POLLIN, 0};
        // Each round polls only for the remainder, so EINTR retries never extend the total wait.
        const int ready = poll(&fd, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready > 0)
            return true;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

}  // namespace win32
