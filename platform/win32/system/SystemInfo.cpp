/*
 * Reads processor time totals and the current process's resident memory from procfs, and fills the
 * version record from uname and os-release. File reads go through ReadSystemFile, so a test root
 * redirects them, while uname always reports the running kernel. GetVersionExW uses NextNumber and
 * PrettyName to turn the kernel release and the distribution name into the record's numbers and
 * text.
 */
#include "platform/win32/system/SystemInfo.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/system/SystemRoot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace win32 {

bool QueryProcessorTimes(ProcessorTimes* times)
{
    std::string stat;
    if (!ReadSystemFile("/proc/stat", &stat))
        return false;
    // Only the first line, the total over all processors, is used.
    std::istringstream line(stat.substr(0, stat.find('\n')));
    std::string label;
    line >> label;
    if (label != "cpu")
        return false;
    // user nice system idle iowait irq softirq steal
    uint64_t field[8] = {};
    int read = 0;
    // Reading stops at the first field that fails to parse; fields not read stay 0.
    for (; read < 8 && (line >> field[read]); ++read) {}
    // At least the first four columns, through idle, must be present.
    if (read < 4)
        return false;
    // "cpu 10 0 5 80 5 0 0 0" gives idle 85 and total 100.
    times->idle = field[3] + field[4];
    times->total = 0;
    for (uint64_t value : field)
        times->total += value;
    return true;
}

bool QueryWorkingSetSize(uint64_t* bytes)
{
    std::string statm;
    if (!ReadSystemFile("/proc/self/statm", &statm))
        return false;
    std::istringstream fields(statm);
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!(fields >> size >> resident))
        return false;
    // sysconf returns -1 when the size is unknown; 4096 is used then.
    const long page = ::sysconf(_SC_PAGESIZE);
    *bytes = resident * static_cast<uint64_t>(page > 0 ? page : 4096);
    return true;
}

}  // namespace win32

namespace {

// The value of PRETTY_NAME in an os-release file, quotes removed.
std::string PrettyName(const std::string& osRelease)
{
    std::istringstream lines(osRelease);
    for (std::string line; std::getline(lines, line);) {
        // rfind starting at position 0 matches only at the start of the line.
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        std::string value = line.substr(12);
        // Quotes are removed only when the same kind opens and closes the value; a mismatched pair
        // is kept as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::string();
}

DWORD NextNumber(const char*& p)
{
    // Skips to the next digit; at the end of the text it returns 0 and leaves p on the terminator,
    // so later calls also return 0.
    while (*p != '\0' && (*p < '0' || *p > '9'))
        ++p;
    unsigned long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value < 0xFFFFFFFFull ? value * 10 + static_cast<unsigned>(*p - '0') : value;
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

}  // namespace

BOOL GetVersionExW(LOSVersionInfo* info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(LOSVersionInfo)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    utsname names{};
    if (::uname(&names) != 0) {
        win32::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    const char* release = names.release;
    // Release "6.1.0-13-amd64" gives 6, 1 and 0; the trailing -13 is never read.
    info->dwMajorVersion = NextNumber(release);
    info->dwMinorVersion = NextNumber(release);
    info->dwBuildNumber = NextNumber(release);
    info->dwPlatformId = VER_PLATFORM_LINUX;

    std::string osRelease;
    std::string text;
    if (win32::ReadSystemFile("/etc/os-release", &osRelease))
        text = PrettyName(osRelease);
    // The kernel's version string is used when os-release is missing or has no PRETTY_NAME.
    if (text.empty())
        text = names.version;
    // ASCII in practice; other bytes become '?'. 127 units and the terminator.
    size_t i = 0;
    for (; i < text.size() && i < 127; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        info->szCSDVersion[i] = c < 0x80 ? c : u'?';
    }
    // Zeroes every unit from i through 127, so the text is always terminated.
    std::memset(info->szCSDVersion + i, 0, (128 - i) * sizeof(char16_t));
    return TRUE;
}
