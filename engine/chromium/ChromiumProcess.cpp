/*
 * Finds, starts and ends the Chromium child. FindExecutable resolves the program. Launch makes the
 * locked profile folder, the descriptors and, when visible, the launcher page, then builds the
 * arguments and environment, starts the child and keeps its pipe ends in pipe_. Shutdown and
 * ReapIfExited both wait through WaitForExit, which checks the child without reaping it while
 * draining the pipe, and then call ReapExited, which reaps the zombie. A positive pid_ marks a
 * running child, and every failed Launch and every Shutdown removes the profile through
 * RemoveProfile.
 */
#include "engine/chromium/ChromiumProcess.h"

#include "engine/chromium/ChromiumEnvironment.h"
#include "engine/chromium/ChromiumStart.h"
#include "engine/chromium/ChromiumSwitches.h"
#include "engine/chromium/LaunchHelpers.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace cef {
namespace {

constexpr const char* kDefaultExecutable = "chromium";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// The final message's flush never takes more than this, even when exitWaitMs is larger.
constexpr int kFinalMessageFlushMs = 1000;
// How long Shutdown waits after SIGKILL before it gives the process up.
constexpr int kKilledWaitMs = 5000;
// WaitForExit checks the process at most this often, so an exit is seen within about this many
// milliseconds.
constexpr int kPollStepMs = 10;

// A null error pointer lets callers ignore the text.
void SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    // All three must hold: stat succeeds, the path is a regular file (directories are refused),
    // and this user may execute it.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string UnguessableName(const std::string& prefix)
{
    // Each call to random() yields an unsigned value, and its low 32 bits give eight hex digits,
    // lowest nibble first; four draws give 32 digits after the prefix.
    std::random_device random;
    static const char* const digits = "0123456789abcdef";
    std::string name = prefix;
    for (int i = 0; i < 4; ++i) {
        unsigned value = random();
        for (int j = 0; j < 8; ++j, value >>= 4)
            name.push_back(digits[value & 15]);
    }
    return name;
}

int ChromiumProcess::SweepLeftoverProfiles(const std::string& root) { return chromium::SweepLeftoverProfiles(root); }

std::string ChromiumProcess::FindExecutable(const std::string& setting, std::string* error)
{
    std::string name = setting;
    if (name.empty()) {
        const char* fromEnvironment = std::getenv(kExecutableVariable);
        // An environment variable that is set but empty counts as unset, so "chromium" is used.
        name = fromEnvironment && fromEnvironment[0] ? fromEnvironment : kDefaultExecutable;
    }
    // A name with a slash is taken as a path, relative or absolute, and PATH is not searched.
    if (name.find('/') != std::string::npos) {
        if (IsExecutableFile(name)) {
            return name;
        }
        SetError(error, "Chromium executable not found or not executable: " + name);
        return {};
    }
    const char* pathVariable = std::getenv("PATH");
    // With PATH unset, a fixed system list is searched.
    const std::string searchPath = pathVariable ? pathVariable : kDefaultPath;
    size_t begin = 0;
    // The <= lets the entry after the last colon be tried. Once end reaches the string's size,
    // begin becomes size+1 and the loop stops. For PATH "/usr/bin::bin", only /usr/bin/chromium is
    // tried; the empty and the relative entry are skipped.
    while (begin <= searchPath.size()) {
        size_t end = searchPath.find(':', begin);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string dir = searchPath.substr(begin, end - begin);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir;
            // A trailing slash in the entry is not doubled, so "/opt/" gives "/opt/chromium".
            if (candidate.back() != '/')
                candidate += '/';
            candidate += name;
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        begin = end + 1;
    }
    SetError(error,
             "Chromium executable not found: no \"" + name + "\" on PATH (install chromium or set " +
                 kExecutableVariable + " to its path)");
    return {};
}

bool ChromiumProcess::Launch(const ChromiumLaunchOptions& options, std::string* error)
{
    if (pid_ > 0) {
        SetError(error, "Chromium is already running (pid " + std::to_string(pid_) + ")");
        return false;
    }
    // Clears what a previous run may have left (profile, pipe, exit status) before anything new is
    // made.
    RemoveProfile();
    pipe_.Close();
    exitStatus_ = -1;

    std::string findError;
    executable_ = FindExecutable(options.executable, &findError);
    if (executable_.empty()) {
        SetError(error, findError);
        return false;
    }

    // Descriptors of the parent, all close-on-exec; closed on every exit path.
    chromium::StartDescriptors fds;
    // Every failure after this point undoes the descriptors and the profile folder before it
    // reports.
    auto fail = [&](std::string text) {
        fds.CloseAll();
        RemoveProfile();
        SetError(error, std::move(text));
        return false;
    };

    std::string why;
    if (!chromium::MakeProfile(&profileDir_, &profileLock_, &why)) {
        return fail(why);
    }
    if (!fds.Open(options.logFile, &why)) {
        return fail(why);
    }
    launcherUrl_.clear();
    launcherTitle_.clear();
    if (options.visible) {
        // The title is one-time and unguessable, so the launcher's window can be told apart by it.
        launcherTitle_ = UnguessableName("lhost-launcher-");
        if (!chromium::WriteLauncherPage(profileDir_, launcherTitle_, &launcherUrl_, &why)) {
            return fail(why);
        }
    }

    // Running as root turns the sandbox off, and the same flag reaches the command line.
    sandboxDisabled_ = ::geteuid() == 0;
    arguments_ = chromium::CommandLine(executable_, options, profileDir_, launcherUrl_, sandboxDisabled_);
    environment_ = chromium::Environment(profileDir_, chromium::ProfileTempDir(profileDir_));
    const pid_t pid = chromium::StartChild(executable_, arguments_, environment_, fds, &why);
    if (pid < 0) {
        return fail(why);
    }

    pid_ = pid;
    pipe_ = DevToolsPipe(fds.commandPipe[1], fds.outputPipe[0], options.messageLimit);
    // These two ends now belong to pipe_; setting them to -1 keeps CloseAll from closing them on a
    // later failure.
    fds.commandPipe[1] = -1;
    fds.outputPipe[0] = -1;
    if (!pipe_.IsOpen()) {
        const std::string pipeError = pipe_.Error();
        // The child is already running here, so it is ended and the profile removed, not merely
        // the descriptors closed.
        Shutdown({}, 0);
        SetError(error, pipeError);
        return false;
    }
    return true;
}

ChromiumProcess::Wait ChromiumProcess::WaitForExit(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as zero: the process is checked once, and TimedOut follows if it
    // still runs.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<std::string> dropped;
    for (;;) {
        // WNOWAIT leaves the process a zombie: its id, and so its process
        // group id, cannot be reused before it is reaped below.
        siginfo_t info{};
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        // Exited only when waitid reports this very pid; a zero rc with no pid means it still
        // runs.
        if (rc == 0 && info.si_pid == pid_) {
            return Wait::Exited;
        }
        if (rc < 0 && errno == ECHILD) {
            return Wait::Reaped;  // reaped elsewhere (or SIGCHLD is ignored)
        }
        // Any other failure than EINTR ends the wait as if the child were gone; EINTR just loops.
        if (rc < 0 && errno != EINTR) {
            return Wait::Reaped;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return Wait::TimedOut;
        }
        // Sleeps at most 10 ms, or less when the deadline is nearer, e.g. 4 ms left gives a 4 ms
        // step.
        const int step = static_cast<int>(std::min<long long>(left, kPollStepMs));
        if (pipe_.IsOpen()) {
            // Keep reading, so Chromium never blocks on a full output pipe.
            pollfd p{pipe_.ReadFd(), POLLIN, 0};
            if (::poll(&p, 1, step) > 0) {
                // What Chromium writes now is read and thrown away.
                pipe_.ReadAvailable(dropped);
                dropped.clear();
            }
        } else {
            const timespec pause{0, step * 1000000L};
            ::nanosleep(&pause, nullptr);
        }
    }
}

ChromiumExit ChromiumProcess::Shutdown(std::string_view finalMessage, int exitWaitMs)
{
    if (pid_ <= 0) {
        pipe_.Close();
        RemoveProfile();
        return ChromiumExit::NotRunning;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // The flush runs only when Send accepted the message; its time is taken from the exit wait.
    if (!finalMessage.empty() && pipe_.IsOpen() && pipe_.Send(std::string(finalMessage))) {
        pipe_.FlushFor(std::min(exitWaitMs, kFinalMessageFlushMs));
    }
    // End of file on its command input makes Chromium exit too, with or
    // without a final message.
    pipe_.CloseCommandInput();
    // For exitWaitMs 3000 and a flush that took 400 ms, the wait for the exit is 2600 ms.
    const int spent =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());

    ChromiumExit how = ChromiumExit::Exited;
    Wait wait = WaitForExit(exitWaitMs - spent);
    if (wait == Wait::TimedOut) {
        how = ChromiumExit::Terminated;
        ::kill(pid_, SIGTERM);
        // SIGTERM goes to Chromium alone; after its grace period the SIGKILL below reaches the
        // whole group.
        wait = WaitForExit(kTerminateGraceMs);
    }
    if (wait == Wait::TimedOut) {
        how = ChromiumExit::Killed;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        wait = WaitForExit(kKilledWaitMs);
    }
    // A Reaped result means someone else already collected the process, so exitStatus_ stays as it
    // was.
    if (wait == Wait::Exited) {
        ReapExited();
    }
    // A process that survived even SIGKILL (stuck in the kernel) is given up:
    // it has been sent SIGKILL and will end when the kernel lets it.
    pid_ = -1;
    pipe_.Close();
    RemoveProfile();
    return how;
}

void ChromiumProcess::ReapExited()
{
    // The zombie still holds the group id, so this reaches only what is left
    // of Chromium's own helpers.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Retries only on EINTR; since WaitForExit saw the zombie, this returns at once.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    exitStatus_ = status;
}

bool ChromiumProcess::ReapIfExited(int waitMs)
{
    if (pid_ <= 0) {
        return false;
    }
    // Reaped also counts as ended: true is returned, but exitStatus_ is not updated.
    const Wait wait = WaitForExit(waitMs);
    if (wait == Wait::TimedOut) {
        return false;
    }
    if (wait == Wait::Exited) {
        ReapExited();
    }
    pid_ = -1;
    return true;
}

void ChromiumProcess::RemoveProfile()
{
    if (profileDir_.empty()) {
        return;
    }
    // A helper killed a moment ago may still finish a file operation in the
    // folder; try again briefly when the first removal is incomplete.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(profileDir_, ec);
        // symlink_status, so a symbolic link left in the folder's place still counts as present.
        if (!std::filesystem::exists(std::filesystem::symlink_status(profileDir_, ec))) {
            break;
        }
        const timespec pause{0, 50 * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
    profileDir_.clear();
    // Unlocked only once the folder is gone, so no sweep takes it meanwhile.
    chromium::CloseFd(profileLock_);
}

ChromiumProcess::~ChromiumProcess()
{
    try {
        // Waits the default 3000 ms before SIGTERM and SIGKILL.
        Shutdown({}, kDefaultExitWaitMs);
    } catch (...) {
        // Only allocation can throw here; the process has its parent-death
        // signal as the last resort.
    }
}

}  // namespace cef
