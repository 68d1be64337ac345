#include "platform/win32/process/ProcessKill.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/process/PidfdWait.h"
#include "platform/win32/process/ProcessTable.h"
#include "platform/win32/types/UniqueFd.h"

#include <signal.h>

#include <cerrno>

// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace win32 {

bool KillProcess(uint32_t pid, const std::string& executablePath, int timeoutMs)
{
    if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    UniqueFd pidfd(pidfd_open(static_cast<pid_t>(pid), 0));
    if (!pidfd) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // The pid may have been reused between the caller's lookup and the
    // pidfd: only the process that runs the path is killed.
    if (ProcessExecutablePath(pid) != executablePath) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (pidfd_send_signal(pidfd.get(), SIGKILL, nullptr, 0) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (WaitForPidfd(pidfd.get(), timeoutMs))
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

}  // namespace win32
