/*
 * Starts the browser host with posix_spawn and tracks it through a pid, an exited flag and an exit
 * text. Start checks the path, spawns with standard input from /dev/null and resets the state.
 * HasExited polls waitpid without blocking and records how the process ended the first time it
 * sees the end. Terminate escalates from SIGTERM to SIGKILL. The pid is never cleared, so after
 * one successful Start every later Start is refused, even once the process has ended.
 */
#include "tools/controller/HostProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

// Passed to posix_spawn, so the host inherits the controller's environment.
extern char** environ;

CHostProcess::~CHostProcess()
{
    // Only a non-blocking reap: a host still running is neither waited for nor signalled.
    if (Started())
        HasExited();
}

std::string CHostProcess::DefaultPath()
{
    std::error_code failure;
    // /proc/self/exe is the Linux link to the running executable; when it cannot be read the
    // result is "".
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure)
        return std::string();
    return DefaultPathFor(self.string());
}

std::string CHostProcess::DefaultPathFor(const std::string& controllerPath)
{
    const std::filesystem::path controller(controllerPath);
    // Example: "/b/tools/controller/sample_controller" gives "/b/app/browser_host". The
    // normalisation is lexical, so symlinks in the path are not resolved.
    return (controller.parent_path() / ".." / ".." / "app" / "browser_host").lexically_normal().string();
}

bool CHostProcess::Start(const std::string& path, std::string& error)
{
    if (Started()) {
        error = "the browser host was already started";
        return false;
    }
    struct stat status {};
    // Checked beforehand so that a missing or non-executable file gets a clear message of its own.
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        access(path.c_str(), X_OK) != 0) {
        error = "no browser host executable at '" + path + "'";
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 0 is replaced in the child; standard output and error are inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // argv[0] is the path itself, with no further arguments; the cast only fits posix_spawn's
    // non-const parameter type.
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number rather than setting errno, so result is what strerror
    // describes.
    if (result != 0) {
        error = "cannot start '" + path + "': " + std::strerror(result);
        return false;
    }
    m_pid = pid;
    m_exited = false;
    m_exitText.clear();
    return true;
}

bool CHostProcess::HasExited()
{
    // Once reaped, the pid must not be waited for again, so the recorded answer is returned.
    if (!Started() || m_exited)
        return m_exited;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(m_pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // Under WNOHANG, 0 means the child is still running.
    if (reaped == 0)
        return false;
    m_exited = true;
    // A wait failure other than EINTR, such as ECHILD, still marks the process as ended.
    if (reaped < 0) {
        m_exitText = "ended (not a child of this process)";
    } else if (WIFEXITED(status)) {
        m_exitText = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        m_exitText = "killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        m_exitText = "ended";
    }
    return true;
}

void CHostProcess::Terminate(int graceMs)
{
    if (!Started() || HasExited())
        return;
    // SIGTERM is sent once, then HasExited is polled every 20 ms until the deadline.
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!HasExited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Past the deadline, SIGKILL is sent and waitpid blocks until the child is reaped. A
            // graceMs of 0 or less reaches this at the first check after SIGTERM.
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
            m_exited = true;
            // The text names SIGKILL without looking at the status the blocking wait returned.
            m_exitText = "killed by signal " + std::to_string(SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
