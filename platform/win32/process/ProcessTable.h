// The running processes, read from procfs: the stand-in for the original
// platform's process snapshots and process id lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

struct ProcessEntry {
    uint32_t pid = 0;
    // The executable's full path (the target of <pid>/exe, a trailing
    // " (deleted)" removed); empty when the link cannot be read (another
    // user's process without root, a kernel thread, a zombie).
    std::string executablePath;
    // The kernel's name of the process (<pid>/comm): the executable's file
    // name cut to 15 bytes, or another name the process gave itself.
    std::string commandName;
};

// Every process (thread-group leaders only) in ascending pid order. False
// with the last error set when procfs cannot be listed.
bool ListProcesses(std::vector<ProcessEntry>& processes);

// The ids of every process in ascending order, without reading their links.
bool ListProcessIds(std::vector<uint32_t>& ids);

// The executable path of one process as in ProcessEntry; empty when the
// process does not exist or its link cannot be read.
std::string ProcessExecutablePath(uint32_t pid);

// The longest name <pid>/comm holds.
constexpr size_t kCommandNameLength = 15;

}  // namespace win32
