// Starting Chromium: fork + execve, chosen over posix_spawn because the child
// must set its parent-death signal between the two, which posix_spawn has no
// hook for (it would need a separate exec wrapper program). The host is
// multi-threaded, so the child does nothing but async-signal-safe system calls
// before execve: everything it needs (paths, argument and descriptor lists) is
// prepared before the fork, and a failure is reported to the parent as a step
// number and an errno value over a close-on-exec status pipe, which reads as
// end of file once execve has succeeded.
#include "engine/chromium/ChromiumProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

extern char** environ;

namespace cef {
namespace {

constexpr const char* kDefaultExecutable = "chromium";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr int kFinalMessageFlushMs = 1000;
constexpr int kKilledWaitMs = 5000;
constexpr int kPollStepMs = 10;
constexpr const char* kProfilePrefix = "lhost-chromium-";
constexpr const char* kLauncherName = "launcher.html";
// The launcher page of a visible launch: blank, it only opens the pages'
// windows. Its title, one-time, is how its window is found.
std::string LauncherPage(const std::string& title)
{
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body></body></html>";
}


// The steps of the child between fork and execve, as reported on failure.
enum ChildStep : int {
    kStepProcessGroup = 1,
    kStepMoveDescriptors,
    kStepSetDescriptors,
    kStepExec,
};

const char* ChildStepText(int step)
{
    switch (step) {
    case kStepProcessGroup:
        return "setpgid";
    case kStepMoveDescriptors:
    case kStepSetDescriptors:
        return "descriptor set-up";
    case kStepExec:
        return "execve";
    default:
        return "start-up";
    }
}

struct ChildReport {
    int step;
    int err;
};

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

void SetError(std::string* error, std::string text)
{
    if (error) {
        *error = std::move(text);
    }
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string TempRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') {
        return tmp;
    }
    return "/tmp";
}

// Everything the child uses, made before the fork.
struct ChildPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    pid_t parent = -1;
    int commandRead = -1;  // becomes descriptor 3
    int outputWrite = -1;  // becomes descriptor 4
    int input = -1;        // becomes descriptor 0 (the null device)
    int output = -1;       // becomes descriptors 1 and 2 (null device or log file)
    int status = -1;       // close-on-exec report pipe
    int highestFd = 1024;  // bound for closing descriptors one by one
};

[[noreturn]] void ChildFail(int statusFd, int step, int err)
{
    const ChildReport report{step, err};
    ssize_t ignored = ::write(statusFd, &report, sizeof report);
    (void)ignored;
    ::_exit(127);
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void RunChild(ChildPlan plan)
{
    // A group of its own, so Chromium and its helpers can be ended together.
    if (::setpgid(0, 0) != 0) {
        ChildFail(plan.status, kStepProcessGroup, errno);
    }
    // Never outlive the host; if the host died before this line, stop now.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != plan.parent) {
        ::_exit(127);
    }

    // Ignored signals and the signal mask survive execve: give Chromium the
    // defaults, so SIGTERM reaches it whatever the host blocks or ignores.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &dfl, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Move every descriptor the child keeps above 4 first, so that none of
    // them is overwritten by the dup2 calls below, whatever its number was.
    int* keep[] = {&plan.commandRead, &plan.outputWrite, &plan.input, &plan.output, &plan.status};
    for (int* fd : keep) {
        const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, 5);
        if (moved < 0) {
            ChildFail(plan.status, kStepMoveDescriptors, errno);
        }
        *fd = moved;
    }
    // dup2 clears close-on-exec on the new descriptor.
    if (::dup2(plan.input, 0) < 0 || ::dup2(plan.output, 1) < 0 || ::dup2(plan.output, 2) < 0 ||
        ::dup2(plan.commandRead, 3) < 0 || ::dup2(plan.outputWrite, 4) < 0) {
        ChildFail(plan.status, kStepSetDescriptors, errno);
    }
    // Nothing else reaches Chromium: mark every other descriptor close-on-exec
    // (the status pipe must stay open until execve), or close them one by one
    // where the kernel lacks that call.
    if (::syscall(SYS_close_range, 5u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 5; fd <= plan.highestFd; ++fd) {
            if (fd != plan.status) {
                ::close(fd);
            }
        }
    }
    ::execve(plan.path, plan.argv, plan.envp);
    ChildFail(plan.status, kStepExec, errno);
}

// Takes the lock of the profile folder at path: a new lock file is locked
// under a name of its own first and then renamed, so that no other launch
// ever sees the lock file unlocked. Returns the locked descriptor, or -1.
int LockNewProfile(const std::string& path)
{
    const std::string lockPath = path + "/" + ChromiumProcess::kProfileLockName;
    const std::string newPath = lockPath + ".new";
    const int fd = ::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(newPath.c_str(), lockPath.c_str()) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the profile folder name in rootFd is a leftover; when it is,
// *lockFd holds its lock until the caller has removed it.
bool IsLeftoverProfile(int rootFd, const char* name, int* lockFd)
{
    *lockFd = -1;
    const std::string lockPath = std::string(name) + "/" + ChromiumProcess::kProfileLockName;
    const int fd = ::openat(rootFd, lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;  // its owner runs
    }
    *lockFd = fd;
    return true;
}

}  // namespace

std::string UnguessableName(const std::string& prefix)
{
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

int ChromiumProcess::SweepLeftoverProfiles(const std::string& root)
{
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        return 0;
    }
    DIR* dir = ::fdopendir(::dup(rootFd));
    if (dir == nullptr) {
        ::close(rootFd);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kProfilePrefix, std::strlen(kProfilePrefix)) == 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    int removed = 0;
    const uid_t self = ::geteuid();
    for (const std::string& name : names) {
        struct stat st{};
        if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != self) {
            continue;
        }
        int lockFd = -1;
        if (!IsLeftoverProfile(rootFd, name.c_str(), &lockFd)) {
            continue;
        }
        // remove_all never follows the symbolic links it meets inside.
        std::error_code ec;
        std::filesystem::remove_all(root + "/" + name, ec);
        if (!ec) {
            ++removed;
        }
        if (lockFd >= 0) {
            ::close(lockFd);
        }
    }
    ::close(rootFd);
    return removed;
}

std::string ChromiumProcess::FindExecutable(const std::string& setting, std::string* error)
{
    std::string name = setting;
    if (name.empty()) {
        const char* fromEnvironment = std::getenv(kExecutableVariable);
        name = fromEnvironment && fromEnvironment[0] ? fromEnvironment : kDefaultExecutable;
    }
    if (name.find('/') != std::string::npos) {
        if (IsExecutableFile(name)) {
            return name;
        }
        SetError(error, "Chromium executable not found or not executable: " + name);
        return {};
    }
    const char* pathVariable = std::getenv("PATH");
    const std::string searchPath = pathVariable ? pathVariable : kDefaultPath;
    size_t begin = 0;
    while (begin <= searchPath.size()) {
        size_t end = searchPath.find(':', begin);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string dir = searchPath.substr(begin, end - begin);
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir.back() == '/' ? dir + name : dir + "/" + name;
            if (IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        begin = end + 1;
    }
    SetError(error, "Chromium executable not found: no \"" + name + "\" on PATH (install chromium or set " +
                        kExecutableVariable + " to its path)");
    return {};
}

bool ChromiumProcess::Launch(const ChromiumLaunchOptions& options, std::string* error)
{
    if (pid_ > 0) {
        SetError(error, "Chromium is already running (pid " + std::to_string(pid_) + ")");
        return false;
    }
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
    int commandPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int statusPipe[2] = {-1, -1};
    int nullFd = -1;
    int logFd = -1;
    auto closeAll = [&] {
        for (int* fd : {&commandPipe[0], &commandPipe[1], &outputPipe[0], &outputPipe[1], &statusPipe[0],
                        &statusPipe[1], &nullFd, &logFd}) {
            CloseFd(*fd);
        }
    };
    auto fail = [&](std::string text) {
        closeAll();
        RemoveProfile();
        SetError(error, std::move(text));
        return false;
    };

    SweepLeftoverProfiles(TempRoot());
    std::string profileTemplate = TempRoot() + "/" + kProfilePrefix + "XXXXXX";
    if (!::mkdtemp(profileTemplate.data())) {
        const int err = errno;
        return fail(ErrnoText("cannot make Chromium's profile folder in " + TempRoot(), err));
    }
    profileDir_ = profileTemplate;  // mkdtemp makes it with mode 0700
    profileLock_ = LockNewProfile(profileDir_);
    if (profileLock_ < 0) {
        const int err = errno;
        return fail(ErrnoText("cannot lock Chromium's profile folder " + profileDir_, err));
    }
    // Chromium's own temporary folders go into the profile too.
    const std::string tempDir = profileDir_ + "/tmp";
    if (::mkdir(tempDir.c_str(), 0700) != 0) {
        const int err = errno;
        return fail(ErrnoText("cannot make " + tempDir, err));
    }

    if (::pipe2(commandPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
        ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        const int err = errno;
        return fail(ErrnoText("cannot make the DevTools pipe", err));
    }
    nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        const int err = errno;
        return fail(ErrnoText("cannot open /dev/null", err));
    }
    if (!options.logFile.empty()) {
        logFd = ::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
        if (logFd < 0) {
            const int err = errno;
            return fail(ErrnoText("cannot open Chromium's log file " + options.logFile, err));
        }
    }

    launcherUrl_.clear();
    launcherTitle_.clear();
    if (options.visible) {
        const std::string launcher = profileDir_ + "/" + kLauncherName;
        launcherTitle_ = UnguessableName("lhost-launcher-");
        const std::string page = LauncherPage(launcherTitle_);
        const int fd = ::open(launcher.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!written) {
            return fail(ErrnoText("cannot write the launcher page " + launcher, err));
        }
        launcherUrl_ = "file://" + launcher;
    }

    sandboxDisabled_ = ::geteuid() == 0;
    arguments_ = {executable_,
                  options.visible ? "--ozone-platform=x11" : "--headless",
                  "--remote-debugging-pipe",
                  "--no-first-run",
                  "--disable-background-networking",
                  "--disable-component-update",
                  "--disable-sync",
                  "--disable-gpu",
                  "--disable-quic",
                  // No crash reports. (--disable-crashpad-for-testing must not
                  // be used: with it every network request is aborted.)
                  "--disable-breakpad",
                  "--user-data-dir=" + profileDir_};
    if (sandboxDisabled_) {
        // Chromium refuses to start its sandbox as root.
        arguments_.push_back("--no-sandbox");
    }
    arguments_.push_back(options.proxyServer.empty() ? "--no-proxy-server" : "--proxy-server=" + options.proxyServer);
    if (!options.locale.empty()) {
        arguments_.push_back("--accept-lang=" + options.locale);
        arguments_.push_back("--lang=" + options.locale);
    }
    if (options.visible) {
        // Pages hidden behind other windows keep running and drawing.
        arguments_.push_back("--disable-backgrounding-occluded-windows");
    }
    arguments_.insert(arguments_.end(), options.extraArguments.begin(), options.extraArguments.end());
    arguments_.push_back(options.visible ? "--app=" + launcherUrl_ : std::string("about:blank"));

    std::vector<char*> argv;
    argv.reserve(arguments_.size() + 1);
    for (std::string& argument : arguments_) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The host's environment, except that the per-user configuration, cache
    // and temporary folders point into the private profile: Chromium keeps
    // its crash-report database, other state and its temporary folders
    // there, and so nothing outlives the profile.
    environment_.clear();
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("XDG_CACHE_HOME=") &&
            !entry.starts_with("TMPDIR="))
            environment_.emplace_back(entry);
    }
    environment_.push_back("XDG_CONFIG_HOME=" + profileDir_ + "/config");
    environment_.push_back("XDG_CACHE_HOME=" + profileDir_ + "/cache");
    environment_.push_back("TMPDIR=" + tempDir);
    std::vector<char*> envp;
    envp.reserve(environment_.size() + 1);
    for (std::string& variable : environment_) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    ChildPlan plan;
    plan.path = executable_.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.parent = ::getpid();
    plan.commandRead = commandPipe[0];
    plan.outputWrite = outputPipe[1];
    plan.input = nullFd;
    plan.output = logFd >= 0 ? logFd : nullFd;
    plan.status = statusPipe[1];
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        plan.highestFd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536)) - 1;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        return fail(ErrnoText("cannot start Chromium (" + executable_ + "): fork", err));
    }
    if (pid == 0) {
        RunChild(plan);
    }

    // Parent: keep our ends of the pipes, learn whether execve succeeded.
    CloseFd(commandPipe[0]);
    CloseFd(outputPipe[1]);
    CloseFd(statusPipe[1]);
    CloseFd(nullFd);
    CloseFd(logFd);
    ChildReport report{};
    ssize_t got;
    do {
        got = ::read(statusPipe[0], &report, sizeof report);
    } while (got < 0 && errno == EINTR);
    CloseFd(statusPipe[0]);
    if (got != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof report)) {
            return fail(ErrnoText("cannot start Chromium (" + executable_ + "): " + ChildStepText(report.step),
                                  report.err));
        }
        return fail("cannot start Chromium (" + executable_ + "): the child ended before execve");
    }

    pid_ = pid;
    pipe_ = DevToolsPipe(commandPipe[1], outputPipe[0], options.messageLimit);
    commandPipe[1] = -1;
    outputPipe[0] = -1;
    if (!pipe_.IsOpen()) {
        const std::string why = pipe_.Error();
        Shutdown({}, 0);
        SetError(error, why);
        return false;
    }
    return true;
}

ChromiumProcess::Wait ChromiumProcess::WaitForExit(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::vector<std::string> dropped;
    for (;;) {
        // WNOWAIT leaves the process a zombie: its id, and so its process
        // group id, cannot be reused before it is reaped below.
        siginfo_t info{};
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0 && info.si_pid == pid_) {
            return Wait::Exited;
        }
        if (rc < 0 && errno == ECHILD) {
            return Wait::Reaped;  // reaped elsewhere (or SIGCHLD is ignored)
        }
        if (rc < 0 && errno != EINTR) {
            return Wait::Reaped;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return Wait::TimedOut;
        }
        const int step = static_cast<int>(std::min<long long>(left, kPollStepMs));
        if (pipe_.IsOpen()) {
            // Keep reading, so Chromium never blocks on a full output pipe.
            pollfd p{pipe_.ReadFd(), POLLIN, 0};
            if (::poll(&p, 1, step) > 0) {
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
    if (!finalMessage.empty() && pipe_.IsOpen() && pipe_.Send(std::string(finalMessage))) {
        pipe_.FlushFor(std::min(exitWaitMs, kFinalMessageFlushMs));
    }
    // End of file on its command input makes Chromium exit too, with or
    // without a final message.
    pipe_.CloseCommandInput();
    const int spent =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());

    ChromiumExit how = ChromiumExit::Exited;
    Wait wait = WaitForExit(exitWaitMs - spent);
    if (wait == Wait::TimedOut) {
        how = ChromiumExit::Terminated;
        ::kill(pid_, SIGTERM);
        wait = WaitForExit(kTerminateGraceMs);
    }
    if (wait == Wait::TimedOut) {
        how = ChromiumExit::Killed;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        wait = WaitForExit(kKilledWaitMs);
    }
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
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitStatus_ = status;
}

bool ChromiumProcess::ReapIfExited(int waitMs)
{
    if (pid_ <= 0) {
        return false;
    }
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
        if (!std::filesystem::exists(std::filesystem::symlink_status(profileDir_, ec))) {
            break;
        }
        const timespec pause{0, 50 * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
    profileDir_.clear();
    // Unlocked only once the folder is gone, so no sweep takes it meanwhile.
    CloseFd(profileLock_);
}

ChromiumProcess::~ChromiumProcess()
{
    try {
        Shutdown({}, kDefaultExitWaitMs);
    } catch (...) {
        // Only allocation can throw here; the process has its parent-death
        // signal as the last resort.
    }
}

}  // namespace cef
