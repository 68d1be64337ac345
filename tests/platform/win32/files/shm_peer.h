// Test support for the named-object tests: a peer process, and unique names.
//
// The peer is this test binary started again (posix_spawn of /proc/self/exe)
// with LHOST_TEST_PEER=shm in its environment; a static initializer sees the
// variable and serves commands instead of running the tests. It reads one
// command a line and answers one line:
//
//   create NAME SIZE    CreateFileMappingW + a view of it all: "ok <last error> <extent>"
//   open NAME           OpenFileMappingW (read and write) + a view: "ok <last error> <extent>"
//   write NAME OFF TEXT copies TEXT into the view at OFF: "ok"
//   read NAME OFF LEN   "ok <bytes>", with bytes outside ' '..'~' shown as '.'
//   close NAME          unmaps the view and closes the handle: "ok"
//   mutex NAME          CreateMutexW: "ok <last error>"
//   unmutex NAME        closes that mutex handle: "ok"
//   spawn               starts /bin/sleep 60 as a child: "ok <pid>"
//   reap                kills and waits for that child: "ok"
//
// A failing call answers "fail <last error>". End of input ends the peer
// without closing anything, as a crash would.
#pragma once

#include "tests/support/wide_text.h"

#include <sys/types.h>

#include <string>

namespace shmtest {

class ShmPeer {
public:
    ShmPeer();
    ~ShmPeer();
    ShmPeer(const ShmPeer&) = delete;
    ShmPeer& operator=(const ShmPeer&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Sends one command and returns the answer without its newline; "eof" when
    // the peer is gone, "timeout" when it does not answer within 20 seconds.
    std::string Call(const std::string& command);

    // Has the peer start its child ("spawn"); the child's pid, or -1.
    pid_t SpawnChild();

    // Kills the peer with SIGKILL and waits for it.
    void Kill();

    // Closes the peer's input and waits until it exits.
    void Finish();

private:
    void Wait();

    pid_t pid_ = -1;
    int socket_ = -1;
    std::string pending_;
};

// A name no other test (in this or a parallel process) uses: "<tag>-<pid>-<n>".
std::u16string UniqueName(const char* tag);

// Whether the shm object of a named area, or of its guard, exists.
bool AreaExists(const std::u16string& name);
bool GuardExists(const std::u16string& name);

// Removes what a test may have left of a named area (object and guard).
void RemoveAreaLeftovers(const std::u16string& name);

// Whether a process is alive and not a zombie.
bool IsRunning(pid_t pid);

}  // namespace shmtest
