#include "engine/chromium/ChromiumStart.h"

#include "engine/chromium/LaunchHelpers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cef::chromium {
namespace {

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
    struct sigaction dfl {};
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

}  // namespace

bool StartDescriptors::Open(const std::string& logFile, std::string* error)
{
    if (::pipe2(commandPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
        ::pipe2(statusPipe, O_CLOEXEC) != 0) {
        const int err = errno;
        *error = ErrnoText("cannot make the DevTools pipe", err);
        return false;
    }
    nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        const int err = errno;
        *error = ErrnoText("cannot open /dev/null", err);
        return false;
    }
    if (!logFile.empty()) {
        logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
        if (logFd < 0) {
            const int err = errno;
            *error = ErrnoText("cannot open Chromium's log file " + logFile, err);
            return false;
        }
    }
    return true;
}

void StartDescriptors::CloseAll()
{
    for (int* fd : {&commandPipe[0],
                    &commandPipe[1],
                    &outputPipe[0],
                    &outputPipe[1],
                    &statusPipe[0],
                    &statusPipe[1],
                    &nullFd,
                    &logFd}) {
        CloseFd(*fd);
    }
}

pid_t StartChild(const std::string& executable, std::vector<std::string>& arguments,
                 std::vector<std::string>& environment, StartDescriptors& fds, std::string* error)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    ChildPlan plan;
    plan.path = executable.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.parent = ::getpid();
    plan.commandRead = fds.commandPipe[0];
    plan.outputWrite = fds.outputPipe[1];
    plan.input = fds.nullFd;
    plan.output = fds.logFd >= 0 ? fds.logFd : fds.nullFd;
    plan.status = fds.statusPipe[1];
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        plan.highestFd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536)) - 1;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        *error = ErrnoText("cannot start Chromium (" + executable + "): fork", err);
        return -1;
    }
    if (pid == 0) {
        RunChild(plan);
    }

    // Parent: keep our ends of the pipes, learn whether execve succeeded.
    CloseFd(fds.commandPipe[0]);
    CloseFd(fds.outputPipe[1]);
    CloseFd(fds.statusPipe[1]);
    CloseFd(fds.nullFd);
    CloseFd(fds.logFd);
    ChildReport report{};
    ssize_t got;
    do {
        got = ::read(fds.statusPipe[0], &report, sizeof report);
    } while (got < 0 && errno == EINTR);
    CloseFd(fds.statusPipe[0]);
    if (got != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (got == static_cast<ssize_t>(sizeof report)) {
            *error = ErrnoText("cannot start Chromium (" + executable + "): " + ChildStepText(report.step), report.err);
            return -1;
        }
        *error = "cannot start Chromium (" + executable + "): the child ended before execve";
        return -1;
    }
    return pid;
}

}  // namespace cef::chromium
