// Finding running processes by executable path, file name or id, and ending
// them. The lookups never log; processes whose executable cannot be read
// (other users' without root, kernel threads, zombies) are skipped.
#pragma once

#include "lib/base/text/LString.h"

#include <cstdint>
#include <vector>

// The id of the first process (lowest id) whose executable path equals path,
// ignoring ASCII case (two executables whose paths differ only in case both
// match); 0 when none.
uint32_t GetProcessIdByPath(const LStringW& path);

// The executable path of process id; the empty text when no such process
// runs or its executable cannot be read.
LStringW GetProcessPath(uint32_t id);

// Appends to ids (never cleared) the id of every process whose executable
// file name equals ExtractFileName(pathOrName), ignoring ASCII case. Where
// the executable cannot be read, the kernel's process name stands in; it is
// cut to 15 bytes, so only a 15-byte prefix of the name is compared then.
void GetProcessIdsByName(const LStringW& pathOrName, std::vector<uint32_t>& ids);

// Fills paths (cleared first) with the executable path of every readable
// process in ascending id order. False only when the process list cannot be
// read.
bool GetProcessPathList(std::vector<LStringW>& paths);

// Fills ids (cleared first) with the id of every process, in ascending
// order, without a limit on their number. False (logged) when the process
// list cannot be read, false as well when it is empty.
bool GetProcessIdList(std::vector<uint32_t>& ids);

// Kills every process visible to the caller that runs the executable path
// (SIGKILL: it ends with signal 9, not with an exit code) in at most 10
// attempts, each waiting up to 10 minutes for the process to end. True when
// no process visible to the caller runs the path afterwards (at once when
// none ran it); false when one survives. A process whose executable the
// caller cannot read (another user's, without root) is not seen: true does
// not tell that no such process runs.
bool KillProcessByPath(const LStringW& path);

// Whether this process is a 32-bit build on a 64-bit kernel; false for the
// 64-bit build.
bool IsWow64();
