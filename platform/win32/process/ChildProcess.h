// Starting child processes from an argument array, waiting for them, and
// reaping the ones nobody waits for.
//
// A child is watched through a pidfd taken right after it starts: the pid
// cannot be reused before the child is reaped here, and nobody else reaps it
// as long as the process does not ignore SIGCHLD. No SIGCHLD handler is
// installed.
#pragma once

#include "platform/win32/types/UniqueFd.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace win32 {

class ChildProcess {
public:
    enum class End { Exited, Signalled, TimedOut, Failed };
    struct Outcome {
        End end = End::Failed;
        int code = 0;  // the exit status, or the signal number
    };

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child not yet reaped goes to the reaper thread, which reaps it when it
    // ends; the child itself keeps running.
    ~ChildProcess();

    // Starts arguments[0] with the arguments, the caller's environment and
    // current directory. searchPath looks a program name without '/' up in
    // the absolute elements of PATH only: an empty or relative element,
    // which would mean the current directory, is skipped. Standard input, output and error are inherited; no other
    // descriptor reaches the child. Returns 0 or posix_spawn's errno value
    // (ENOENT for a missing program), also stored as the last error.
    int Start(const std::vector<std::string>& arguments, bool searchPath);

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Waits up to timeoutMs for the child to end and reaps it. On TimedOut
    // the child stays this object's.
    Outcome Wait(int timeoutMs);

    // Hands the child to the reaper thread now.
    void Detach();

private:
    pid_t m_pid = -1;
    UniqueFd m_pidfd;
};

// The number of children the reaper thread still waits for (for tests).
size_t PendingReapCount();

}  // namespace win32
