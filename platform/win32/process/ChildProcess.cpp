#include "platform/win32/process/ChildProcess.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/process/PidfdWait.h"

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace win32 {

namespace {

// Reaps a child that has ended (or ends now); false when it is still running.
bool ReapNow(pid_t pid, ChildProcess::Outcome* outcome, bool block)
{
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return false;
    if (outcome != nullptr) {
        if (reaped < 0) {  // NOLINT(bugprone-branch-clone): two causes, one outcome
            *outcome = {ChildProcess::End::Failed, 0};
        } else if (WIFEXITED(status)) {
            *outcome = {ChildProcess::End::Exited, WEXITSTATUS(status)};
        } else if (WIFSIGNALED(status)) {
            *outcome = {ChildProcess::End::Signalled, WTERMSIG(status)};
        } else {
            *outcome = {ChildProcess::End::Failed, 0};
        }
    }
    return true;
}

// One thread that polls the pidfds of the children handed to it and reaps
// each when it ends. It starts with the first child and is stopped and
// joined at exit.
class Reaper {
public:
    static Reaper& Instance()
    {
        static Reaper reaper;
        return reaper;
    }

    void Add(pid_t pid, UniqueFd pidfd)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_children.push_back({pid, std::move(pidfd)});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        Wake();
    }

    size_t Pending()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_children.size();
    }

private:
    struct Child {
        pid_t pid;
        UniqueFd pidfd;
    };

    Reaper() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Reaper()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
            Wake();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    void Wake()
    {
        const uint64_t one = 1;
        if (m_wake) [[maybe_unused]]
            const ssize_t written = write(m_wake.get(), &one, sizeof one);
    }

    void Run()
    {
        for (;;) {
            std::vector<pollfd> fds;
            bool everyChildPolled = true;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stop)
                    return;
                // Reap what has ended; the rest are polled again.
                for (size_t i = 0; i < m_children.size();) {
                    if (ReapNow(m_children[i].pid, nullptr, false)) {
                        m_children.erase(m_children.begin() + static_cast<ptrdiff_t>(i));
                    } else {
                        ++i;
                    }
                }
                fds.push_back({m_wake.get(), POLLIN, 0});
                for (const Child& child : m_children) {
                    if (child.pidfd) {
                        fds.push_back({child.pidfd.get(), POLLIN, 0});
                    } else {
                        everyChildPolled = false;
                    }
                }
            }
            // A child without a pidfd, or no wake-up descriptor: look again
            // every second.
            const int timeout = m_wake && everyChildPolled ? -1 : 1000;
            if (poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN) != 0) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = read(m_wake.get(), &count, sizeof count);
            }
        }
    }

    std::mutex m_lock;
    std::vector<Child> m_children;
    bool m_stop = false;
    UniqueFd m_wake;
    std::thread m_thread;
};

// The program name looked up in the absolute elements of PATH (the C
// library's default when PATH is not set), in order. An empty or relative
// element would search the current directory: such elements are skipped.
// 0 and the first executable regular file found; EACCES when only files
// that may not be run were found, else ENOENT.
int FindOnPath(const std::string& name, std::string* program)
{
    const char* variable = getenv("PATH");
    const std::string path = variable != nullptr ? variable : "/bin:/usr/bin";
    int result = ENOENT;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        const std::string element = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!element.empty() && element.front() == '/') {
            std::string candidate = element;
            if (candidate.back() != '/')
                candidate += '/';
            candidate += name;
            struct stat status {};
            if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                if (access(candidate.c_str(), X_OK) == 0) {
                    *program = candidate;
                    return 0;
                }
                result = EACCES;
            }
        }
        if (end == std::string::npos)
            return result;
        start = end + 1;
    }
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::move(other.m_pidfd))
{}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        Detach();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
    }
    return *this;
}

ChildProcess::~ChildProcess() { Detach(); }

int ChildProcess::Start(const std::vector<std::string>& arguments, bool searchPath)
{
    Detach();
    if (arguments.empty() || arguments.front().empty()) {
        SetLastErrorFromErrno(ENOENT);
        return ENOENT;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The X connection, shared memory areas and lock files stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal actions and an empty mask.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string program = arguments.front();
    int result = 0;
    if (searchPath && program.find('/') == std::string::npos)
        result = FindOnPath(arguments.front(), &program);
    pid_t pid = -1;
    if (result == 0)
        result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        SetLastErrorFromErrno(result);
        return result;
    }
    m_pid = pid;
    m_pidfd.reset(pidfd_open(pid, 0));
    return 0;
}

ChildProcess::Outcome ChildProcess::Wait(int timeoutMs)
{
    Outcome outcome;
    if (m_pid <= 0)
        return outcome;
    bool ended;
    if (m_pidfd) {
        ended = WaitForPidfd(m_pidfd.get(), timeoutMs);
    } else {
        // Without a pidfd (none could be opened): look every 10 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!(ended = ReapNow(m_pid, &outcome, false)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended) {
            m_pid = -1;
            return outcome;
        }
    }
    if (!ended) {
        outcome.end = End::TimedOut;
        return outcome;
    }
    ReapNow(m_pid, &outcome, true);
    m_pid = -1;
    m_pidfd.reset();
    return outcome;
}

void ChildProcess::Detach()
{
    if (m_pid <= 0)
        return;
    if (!ReapNow(m_pid, nullptr, false))
        Reaper::Instance().Add(m_pid, std::move(m_pidfd));
    m_pid = -1;
    m_pidfd.reset();
}

size_t PendingReapCount() { return Reaper::Instance().Pending(); }

}  // namespace win32
