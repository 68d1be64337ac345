// Starts this test binary again as a peer process. The child runs the same
// static initializers, so a variable set here can turn it into a peer before
// any test runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// Spawns /proc/self/exe with `variables` ("NAME=value") in front of this
// process's environment (inherited entries of those names are left out),
// each `duplicates` pair's first descriptor duplicated onto its second, and
// standard output sent to /dev/null when asked. Returns posix_spawn's result;
// *pid is the child's id, or -1.
inline int SpawnSelf(pid_t* pid, const std::vector<std::string>& variables,
                     const std::vector<std::pair<int, int>>& duplicates, bool silenceStdout = false)
{
    std::vector<std::string> environment(variables);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool replaced = false;
        for (const std::string& variable : variables) {
            const size_t nameLength = variable.find('=');
            if (std::strncmp(*entry, variable.c_str(), nameLength + 1) == 0) {
                replaced = true;
                break;
            }
        }
        if (!replaced)
            environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    char path[] = "/proc/self/exe";
    char* argv[] = {path, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [from, to] : duplicates)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    if (silenceStdout)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    *pid = -1;
    const int result = posix_spawn(pid, path, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        *pid = -1;
    return result;
}

// Runs SpawnSelf with the child's standard output on a pipe, reads it to the
// end into *output and waits for the child. True when the child was started
// and ended with exit status 0.
inline bool RunSelfForOutput(const std::vector<std::string>& variables, std::string* output)
{
    output->clear();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    pid_t pid = -1;
    const int spawned = SpawnSelf(&pid, variables, {{pipeFds[1], 1}});
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    char buffer[128];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output->append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
