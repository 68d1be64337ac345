/*
 * Looks up, lists and kills processes from the win32 process table, matching executable paths in
 * the system's form and ignoring ASCII case. FindByPath serves both the id lookup and the kill
 * loop, which rescans the table before each attempt until no match remains. Name lookups fall back
 * to the kernel's command name when the executable path is empty. IsWow64 infers a 32-bit build on
 * a 64-bit kernel from the pointer size and uname's machine name, computed once.
 */
#include "lib/system/processes/Processes.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/process/ProcessKill.h"
#include "platform/win32/process/ProcessTable.h"

#include <sys/utsname.h>

#include <optional>
#include <strings.h>
#include <string_view>

namespace {

// The kill loop's bound and its wait per attempt: 10 tries of up to 600000 ms each.
constexpr int kKillAttempts = 10;
constexpr int kKillWaitMs = 600000;

// Equality of two UTF-8 texts ignoring ASCII case (bytes of other
// characters compare as they are).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // The lengths are checked first, so strncasecmp only compares texts of equal length and a
    // prefix never matches.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The process that runs path: its id and its executable as procfs names it.
struct Match {
    uint32_t pid = 0;
    std::string executable;
};

Match FindByPath(const LStringW& path)
{
    Match match;
    // Compared in the system's form, where '\' has become '/'.
    const std::optional<std::string> systemPath = ToSystemPath(path);
    std::vector<win32::ProcessEntry> processes;
    // A path that cannot be converted, an empty path, or an unreadable table gives pid 0, which
    // callers read as no match.
    if (!systemPath || systemPath->empty() || !win32::ListProcesses(processes))
        return match;
    for (const win32::ProcessEntry& process : processes) {
        if (!process.executablePath.empty() && EqualIgnoringAsciiCase(process.executablePath, *systemPath)) {
            match.pid = process.pid;
            match.executable = process.executablePath;
            // Stops at the first match, so the earliest listed process wins.
            break;
        }
    }
    return match;
}

std::string_view BaseName(std::string_view path)
{
    // A path with no slash is its own base name.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint32_t GetProcessIdByPath(const LStringW& path) { return FindByPath(path).pid; }

LStringW GetProcessPath(uint32_t id)
{
    const std::string path = win32::ProcessExecutablePath(id);
    // An empty path (no such process, or an unreadable executable) stays empty and is not
    // converted.
    return path.empty() ? LStringW() : FromSystemPath(path);
}

void GetProcessIdsByName(const LStringW& pathOrName, std::vector<uint32_t>& ids)
{
    const LStringW name = ExtractFileName(pathOrName);
    std::vector<win32::ProcessEntry> processes;
    // A name ending in a separator has no file name, and so gives no ids.
    if (name.empty() || !win32::ListProcesses(processes))
        return;
    const std::string systemName = name.ToUTF8();
    for (const win32::ProcessEntry& process : processes) {
        bool matches;
        if (!process.executablePath.empty()) {
            matches = EqualIgnoringAsciiCase(BaseName(process.executablePath), systemName);
        } else {
            // The kernel's name holds the first 15 bytes of the file name.
            matches = !process.commandName.empty() &&
                      EqualIgnoringAsciiCase(process.commandName,
                                             std::string_view(systemName).substr(0, win32::kCommandNameLength));
        }
        if (matches)
            ids.push_back(process.pid);
    }
}

bool GetProcessPathList(std::vector<LStringW>& paths)
{
    paths.clear();
    std::vector<win32::ProcessEntry> processes;
    if (!win32::ListProcesses(processes))
        return false;
    for (const win32::ProcessEntry& process : processes) {
        if (!process.executablePath.empty())
            paths.push_back(FromSystemPath(process.executablePath));
    }
    return true;
}

bool GetProcessIdList(std::vector<uint32_t>& ids)
{
    ids.clear();
    if (!win32::ListProcessIds(ids)) {
        Log(2, u"GetProcessIdList", SysErrorMessage(GetLastError()));
        return false;
    }
    // A list that was read but is empty also gives false, without a log entry.
    return !ids.empty();
}

bool KillProcessByPath(const LStringW& path)
{
    for (int attempt = 0; attempt < kKillAttempts; ++attempt) {
        const Match match = FindByPath(path);
        // No match left counts as success, even before the first kill.
        if (match.pid == 0)
            return true;
        win32::KillProcess(match.pid, match.executable, kKillWaitMs);
    }
    // A final scan after the last attempt decides the result.
    return FindByPath(path).pid == 0;
}

bool IsWow64()
{
    static const bool wow64 = [] {
        // Only a 32-bit build can be a 32-bit process on a 64-bit kernel.
        if (sizeof(void*) != 4)
            return false;
        utsname name{};
        if (uname(&name) != 0)
            return false;
        const std::string_view machine = name.machine;
        // A 32-bit process seeing one of these 64-bit machine names is running on a 64-bit kernel.
        return machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x" ||
               machine == "riscv64";
    }();
    return wow64;
}
