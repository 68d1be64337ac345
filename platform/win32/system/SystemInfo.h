// What the system reports about the processors, the current process's memory
// and the operating system, from procfs and uname (under the system root of
// SystemRoot.h).
#pragma once

#include "platform/win32/types/Types.h"

#include <cstdint>

namespace win32 {

// The processors' accumulated times in clock ticks, summed over all
// processors: idle is idle + iowait; total is user + nice + system + idle +
// iowait + irq + softirq + steal (guest time is already inside user and nice).
struct ProcessorTimes {
    uint64_t idle = 0;
    uint64_t total = 0;
};

// From the first line of proc/stat; false when it cannot be read or parsed.
bool QueryProcessorTimes(ProcessorTimes* times);

// The resident set of the current process in bytes (proc/self/statm resident
// pages times the page size); false when it cannot be read.
bool QueryWorkingSetSize(uint64_t* bytes);

}  // namespace win32

// The operating system's version record. Major, minor and build come from
// the numbers of the kernel release ("6.1.0-13-amd64" gives 6, 1, 0); the
// service-pack text holds the PRETTY_NAME of etc/os-release, else the
// kernel's version text.
struct LOSVersionInfo {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char16_t szCSDVersion[128];
};
static_assert(sizeof(LOSVersionInfo) == 276, "the record keeps its designed size");

// The platform id this layer reports: no Windows value applies.
constexpr DWORD VER_PLATFORM_LINUX = 0x4C4E5800;

// Fills the record, whose size field must be 276; FALSE with
// ERROR_INVALID_PARAMETER otherwise, or with the errno code of uname.
BOOL GetVersionExW(LOSVersionInfo* info);
