#include "lib/system/files/Directories.h"

#include "lib/core/streams/FileStream.h"
#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "lib/base/Exception.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

namespace {

// The system form of path; no value with the last error set (by the
// boundary) when the path has none.
std::optional<std::string> SystemFormOf(const LStringW& path)
{
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    return ToSystemPath(path);
}

bool CreateOneDirectory(const LStringW& path)
{
    const std::optional<std::string> systemPath = SystemFormOf(path);
    if (systemPath) {
        if (mkdir(systemPath->c_str(), 0777) == 0)
            return true;
        const int error = errno;
        // Made by someone else since it was looked for: not a failure.
        if (error == EEXIST && DirectoryExists(path))
            return true;
        win32::SetLastErrorFromErrno(error);
    }
    Log(2,
        u"ForceDirectories",
        u"CreateDirectory() failed with error " + SysErrorMessage(GetLastError()) + u",(" + path + u")");
    return false;
}

}  // namespace

bool ForceDirectories(const LStringW& path)
{
    if (path.empty())
        return false;
    const LStringW parent = ExtractFilePath(path);
    // A drive ("C:") is never created.
    if (!parent.empty() && parent.back() != u':' && !DirectoryExists(parent))
        ForceDirectories(parent);
    if (DirectoryExists(path))
        return true;
    return CreateOneDirectory(path);
}

bool RemoveDir(const LStringW& path)
{
    const std::optional<std::string> systemPath = SystemFormOf(path);
    if (systemPath && rmdir(systemPath->c_str()) == 0)
        return true;
    if (systemPath)
        win32::SetLastErrorFromErrno(errno);
    Log(2, u"RemoveDir", u"RemoveDirectory() failed with error " + SysErrorMessage(GetLastError()));
    return false;
}

uint64_t DiskFree(const LStringW& path)
{
    const std::optional<std::string> systemPath = SystemFormOf(path);
    struct statvfs volume {};
    if (systemPath && statvfs(systemPath->c_str(), &volume) == 0) {
        const uint64_t blocks = volume.f_bfree;
        const uint64_t blockSize = volume.f_frsize;
        if (blockSize != 0 && blocks > UINT64_MAX / blockSize)
            return UINT64_MAX;
        return blocks * blockSize;
    }
    if (systemPath)
        win32::SetLastErrorFromErrno(errno);
    Log(2,
        u"DiskFree",
        u"GetDiskFreeSpaceEx() failed with error " + SysErrorMessage(GetLastError()) + u"(" + path + u")");
    return 0;
}

int GetFileLength(const LStringW& path)
{
    // Only a regular file is opened: a FIFO would hold the open for ever.
    // The stream opens the very file that was looked at, through its
    // descriptor, and keeps its retries and locks.
    const std::optional<std::string> systemPath = ToSystemPath(path);
    const win32::UniqueFd probe = systemPath ? win32::OpenRegularFileAt(AT_FDCWD, *systemPath) : win32::UniqueFd();
    if (!probe)
        throw LException(LStringA(SysErrorMessage(GetLastError()) + path));
    const std::u16string self = u"/proc/self/fd/" + LStringW(probe.get());
    uint64_t size = 0;
    try {
        LFileStream stream(self, LFileStream::kModeRead);
        size = stream.GetSize();
    } catch (const LException&) {
        // The stream names the descriptor; the caller's path says more.
        throw LException(LStringA(SysErrorMessage(GetLastError()) + path));
    }
    return size > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}
