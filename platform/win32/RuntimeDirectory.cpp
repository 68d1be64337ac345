/*
 * Opens a directory only the effective user can use: the given runtime directory when it
 * qualifies, else a per-user folder under the temporary root, made when missing. Each candidate is
 * opened without following a final link and checked through that descriptor, which the caller then
 * owns.
 */
#include "platform/win32/RuntimeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/win32/LastError.h"
#include "platform/win32/UniqueFd.h"

namespace win32 {
namespace {

// Accepts only a directory owned by the effective user whose permission bits are exactly 0700;
// 0750 or 0711 fails.
bool IsPrivateDirectory(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 0777) == 0700;
}

int OpenDirectoryNoFollow(const char* path)
{
    return ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

int OpenUserRuntimeDirectory() { return OpenUserRuntimeDirectory(std::getenv("XDG_RUNTIME_DIR"), "/tmp"); }

int OpenUserRuntimeDirectory(const char* runtimeDir, const char* tempRoot)
{
    if (runtimeDir && runtimeDir[0] == '/') {
        UniqueFd dir(OpenDirectoryNoFollow(runtimeDir));
        if (dir && IsPrivateDirectory(dir.get())) {
            return dir.release();
        }
    }

    // For euid 1000 and tempRoot "/tmp" this is "/tmp/lhost-1000".
    const std::string path = std::string(tempRoot) + "/lhost-" + std::to_string(::geteuid());
    const bool made = ::mkdir(path.c_str(), 0700) == 0;
    // An existing entry of that name passes here; the open and the ownership and mode checks below
    // decide whether it is usable.
    if (!made && errno != EEXIST) {
        win32::SetLastErrorFromErrno(errno);
        return -1;
    }
    UniqueFd dir(OpenDirectoryNoFollow(path.c_str()));
    if (!dir) {
        // A link or a file planted under the folder's name is refused, not followed.
        if (errno == ELOOP || errno == ENOTDIR) {
            SetLastError(ERROR_ACCESS_DENIED);
        } else {
            win32::SetLastErrorFromErrno(errno);
        }
        return -1;
    }
    if (made) {
        // mkdir's mode passes through the umask; the folder must be exactly 0700.
        ::fchmod(dir.get(), 0700);
    }
    // A folder that already existed, owned by another user or with wider bits, is refused rather
    // than changed.
    if (!IsPrivateDirectory(dir.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return dir.release();
}

}  // namespace win32
