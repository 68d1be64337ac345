// Ending another process by force.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

// Kills process pid (SIGKILL; an exit code cannot be imposed, so its parent
// sees death by signal 9) when it still runs the executable executablePath
// (as ProcessExecutablePath gives it), then waits up to timeoutMs for it to
// end. The process is held through a pidfd from the check on, so a pid
// reused meanwhile is never hit. True when the process has ended; false with
// the last error set when it cannot be opened, runs something else now, may
// not be signalled, or outlives the wait (ERROR_TIMEOUT).
bool KillProcess(uint32_t pid, const std::string& executablePath, int timeoutMs);

}  // namespace win32
