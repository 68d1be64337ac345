// Waiting on a process through its pidfd, which becomes readable when the
// process ends.
#pragma once

namespace win32 {

// True when the process ended within timeoutMs; false on a timeout (errno
// ETIMEDOUT) or a failed poll (errno from poll). Interruptions by signals do
// not shorten the wait.
bool WaitForPidfd(int pidfd, int timeoutMs);

}  // namespace win32
