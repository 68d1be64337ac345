// Starting Chromium: fork + execve, chosen over posix_spawn because the child
// must set its parent-death signal between the two, which posix_spawn has no
// hook for (it would need a separate exec wrapper program). The host is
// multi-threaded, so the child does nothing but async-signal-safe system calls
// before execve: everything it needs (paths, argument and descriptor lists) is
// prepared before the fork, and a failure is reported to the parent as a step
// number and an errno value over a close-on-exec status pipe, which reads as
// end of file once execve has succeeded.
//
// Errors are returned as texts; nothing here logs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cef::chromium {

// The parent's descriptors of a start, all close-on-exec: Chromium's command
// and output pipes (its descriptors 3 and 4), the status pipe, the null
// device and the log file.
struct StartDescriptors {
    int commandPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    int nullFd = -1;
    int logFd = -1;

    StartDescriptors() = default;
    ~StartDescriptors() { CloseAll(); }
    StartDescriptors(const StartDescriptors&) = delete;
    StartDescriptors& operator=(const StartDescriptors&) = delete;

    // Makes the pipes, opens the null device and, when logFile is not empty,
    // the log file (appended, created with mode 0600). False with *error set.
    bool Open(const std::string& logFile, std::string* error);
    void CloseAll();
};

// Starts executable with arguments (the executable first) and environment,
// its descriptors from fds, in a process group of its own with a
// parent-death signal, and learns over the status pipe whether execve
// succeeded. Returns the process id; the parent's ends of the DevTools pipe
// (fds.commandPipe[1], fds.outputPipe[0]) stay open, the other descriptors
// are closed. -1 with *error set when the fork or the child's set-up or
// execve failed (a child that ran is reaped).
pid_t StartChild(const std::string& executable, std::vector<std::string>& arguments,
                 std::vector<std::string>& environment, StartDescriptors& fds, std::string* error);

}  // namespace cef::chromium
