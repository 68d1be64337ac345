/*
 * Lists processes from procfs. ListProcessIds turns the numeric /proc entries into sorted pids.
 * ListProcesses then reads each pid's exe link through ReadLink and its comm file through
 * ReadCommandName. There is no snapshot, so a process can end between the listing and the reads;
 * an entry is dropped only when both reads come back empty. Failed reads for a single process are
 * not reported, and only a failure to open /proc fails a listing.
 */
#include "platform/win32/process/ProcessTable.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/types/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

namespace win32 {

namespace {

// The pid an entry of /proc names, or 0 for the entries that are no process.
uint32_t PidOfEntry(const char* name)
{
    // Summing in 64 bits lets the check below see a value past UINT32_MAX before it is cut, so
    // 4294967296 yields 0 rather than wrapping.
    uint64_t value = 0;
    // An empty name, or any name with a non-digit such as self, gives 0 and is skipped.
    if (*name == '\0')
        return 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > UINT32_MAX)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

std::string ReadLink(const std::string& path)
{
    std::string buffer(256, '\0');
    for (;;) {
        // readlink does not add a terminator, and a result that fills the buffer may have been
        // cut. The buffer is doubled and read again (256, 512, and so on); once it reaches 65536
        // bytes an empty path is returned.
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        if (buffer.size() >= 65536)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    // The link of an executable that was replaced or removed while it runs.
    constexpr std::string_view kDeleted = " (deleted)";
    // The size check keeps a target that is nothing but " (deleted)" as it is.
    if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted))
        buffer.resize(buffer.size() - kDeleted.size());
    return buffer;
}

std::string ReadCommandName(uint32_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::string();
    // A comm name is at most 15 bytes plus a newline, so one read of 64 bytes gets all of it.
    char buffer[64];
    ssize_t length;
    do {
        length = read(fd.get(), buffer, sizeof buffer);
    } while (length < 0 && errno == EINTR);
    // End of file or a failed read, for example for a process that just ended, gives an empty
    // name.
    if (length <= 0)
        return std::string();
    std::string name(buffer, static_cast<size_t>(length));
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

}  // namespace

bool ListProcessIds(std::vector<uint32_t>& ids)
{
    ids.clear();
    // The deleter closes the directory on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    while (const dirent* entry = readdir(proc.get())) {
        if (const uint32_t pid = PidOfEntry(entry->d_name); pid != 0)
            ids.push_back(pid);
    }
    // readdir gives entries in no set order, so the ids are sorted to keep both listings
    // ascending.
    std::sort(ids.begin(), ids.end());
    return true;
}

bool ListProcesses(std::vector<ProcessEntry>& processes)
{
    processes.clear();
    std::vector<uint32_t> ids;
    if (!ListProcessIds(ids))
        return false;
    processes.reserve(ids.size());
    for (const uint32_t pid : ids) {
        ProcessEntry entry;
        entry.pid = pid;
        entry.executablePath = ProcessExecutablePath(pid);
        entry.commandName = ReadCommandName(pid);
        // A process that ended between the listing and the reads.
        if (entry.executablePath.empty() && entry.commandName.empty())
            continue;
        processes.push_back(std::move(entry));
    }
    return true;
}

std::string ProcessExecutablePath(uint32_t pid)
{
    // Pid 0 names no /proc entry and gets the empty path directly.
    if (pid == 0)
        return std::string();
    // The same stripped form is stored by ListProcesses, so paths from either source compare
    // equal.
    return ReadLink("/proc/" + std::to_string(pid) + "/exe");
}

}  // namespace win32
