// The Chromium child process behind the browser engine (headless, or headful
// on X11 for visible pages): finding the
// executable, starting it with its DevTools pipe on descriptors 3 and 4 and a
// private profile folder, and ending it so that nothing of it remains.
//
// The profile folder holds a lock file that its owner keeps locked while the
// folder is in use; a folder whose lock can be taken belongs to a host that
// ended without cleaning up (killed, say), and the next launch removes it.
//
// Chromium is started in a process group of its own (its helpers, zygotes and
// renderers, stay in that group), with a parent-death signal (SIGKILL), so it
// never outlives the host. The kernel sends that signal when the *thread* that
// called Launch ends, not only the process: call Launch from a thread that
// lives as long as Chromium should, normally the main thread.
//
// Errors are returned as texts; nothing here logs.
//
// Not thread-safe: Launch and Shutdown are called by one thread (the owner);
// the pipe may be handed to another thread to drive between the two.
#pragma once

#include "engine/chromium/ChromiumLaunchOptions.h"
#include "engine/chromium/ChromiumProfile.h"
#include "engine/devtools/DevToolsPipe.h"

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace cef {

// prefix followed by 32 hexadecimal digits from the system's random source:
// a name that nobody can guess.
std::string UnguessableName(const std::string& prefix);

// How Shutdown ended the process.
enum class ChromiumExit {
    NotRunning,  // nothing was running
    Exited,      // it exited by itself within the wait
    Terminated,  // it exited after SIGTERM
    Killed,      // it was killed with SIGKILL
};

class ChromiumProcess {
public:
    static constexpr const char* kExecutableVariable = "LHOST_CHROMIUM";
    static constexpr int kDefaultExitWaitMs = 3000;
    static constexpr int kTerminateGraceMs = 1000;

    ChromiumProcess() = default;
    // Shuts down without a final message.
    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    // Resolves the executable as ChromiumLaunchOptions::executable describes.
    // Returns its path, or "" with *error set when there is no executable
    // regular file there. PATH entries that are empty or relative are skipped,
    // so the current directory is never searched by accident.
    static std::string FindExecutable(const std::string& setting, std::string* error);

    // The lock file inside each profile folder.
    static constexpr const char* kProfileLockName = chromium::kProfileLockName;
    // Removes the profile folders ("lhost-chromium-*") in root that belong to
    // this user and to no running owner: their lock file can be locked.
    // Symbolic links, other users' folders, locked folders and folders with
    // no lock file (made by a build that kept none, whose owner may still
    // run) are left alone. Returns how many were removed.
    static int SweepLeftoverProfiles(const std::string& root);

    // Sweeps leftover profiles, makes the profile folder (locked), starts
    // Chromium and opens the pipe. False with
    // *error set when the executable is missing, a resource cannot be made, or
    // the exec fails; nothing is left behind then. Launching while running
    // fails. A started process can still die at once: that shows as the pipe
    // going dead.
    bool Launch(const ChromiumLaunchOptions& options, std::string* error);

    bool IsRunning() const { return pid_ > 0; }
    // The process id, which is also its process group id; -1 when not running.
    pid_t Pid() const { return pid_; }
    const std::string& ProfileDir() const { return profileDir_; }
    // The launcher page's address of a visible launch; "" otherwise.
    const std::string& LauncherUrl() const { return launcherUrl_; }
    // The launcher page's title, one-time: its window's title.
    const std::string& LauncherTitle() const { return launcherTitle_; }
    const std::string& Executable() const { return executable_; }
    // The full argument list of the last launch, the executable first.
    const std::vector<std::string>& Arguments() const { return arguments_; }
    // Whether the last launch turned Chromium's sandbox off (only as root).
    bool SandboxDisabled() const { return sandboxDisabled_; }

    DevToolsPipe& Pipe() { return pipe_; }

    // Sends finalMessage when it is not empty and the pipe is alive (e.g.
    // Browser.close) and closes the command input, which Chromium also takes
    // as the end; waits up to exitWaitMs for the process to exit (reading and
    // dropping what it still writes), then sends SIGTERM, after
    // kTerminateGraceMs SIGKILL; reaps it, kills what is left of its process
    // group, closes the pipe and deletes the profile folder. Idempotent; the
    // destructor calls it without a final message.
    ChromiumExit Shutdown(std::string_view finalMessage = {}, int exitWaitMs = kDefaultExitWaitMs);

    // The wait status of the last process reaped by Shutdown or ReapIfExited;
    // -1 before.
    int ExitStatus() const { return exitStatus_; }

    // When the process has exited (or does within waitMs): ends what is left
    // of its process group, reaps it so that no zombie stays, and returns
    // true; the pipe and the profile stay until Shutdown. False while it
    // runs, and when nothing is running.
    bool ReapIfExited(int waitMs);

private:
    enum class Wait { Exited, Reaped, TimedOut };
    Wait WaitForExit(int timeoutMs);
    void RemoveProfile();
    void ReapExited();

    pid_t pid_ = -1;
    int exitStatus_ = -1;
    bool sandboxDisabled_ = false;
    std::string executable_;
    std::string profileDir_;
    std::string launcherUrl_;
    std::string launcherTitle_;
    int profileLock_ = -1;  // holds the lock on the profile's lock file
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    DevToolsPipe pipe_;
};

}  // namespace cef
