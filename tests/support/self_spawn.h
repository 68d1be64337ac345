// Starts this test binary again as a peer process. The child runs the same
// static initializers, so a variable set here can turn it into a peer before
// any test runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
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

}  // namespace testsupport
