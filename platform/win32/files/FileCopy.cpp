#include "platform/win32/files/FileCopy.h"

#include "platform/win32/types/LastError.h"
#include "platform/win32/files/RegularFile.h"
#include "platform/win32/types/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {

namespace {

// Writes all of buffer; false with errno set.
bool WriteAll(int fd, const char* buffer, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, buffer, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buffer += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies the rest of from into to: copy_file_range first, read and write
// where the kernel cannot copy between these files.
bool CopyContents(int from, int to)
{
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (copied > 0)
                continue;
            if (copied == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
                return false;
            kernelCopy = false;
        }
        char buffer[65536];
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(got)))
            return false;
    }
}

// Opens the target for writing without ever following a link or opening
// anything but a regular file: a link in its place is removed first (also
// one planted between the look and the open). Invalid with the last error
// set.
UniqueFd OpenTarget(int directory, const std::string& name, mode_t mode)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat status {};
        if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(status.st_mode)) {
                if (unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
                    SetLastErrorFromErrno(errno);
                    return UniqueFd();
                }
            } else if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
                SetLastError(ERROR_BAD_FILE_TYPE);
                return UniqueFd();
            }
        }
        UniqueFd to(
            openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
        if (to) {
            if (fstat(to.get(), &status) != 0) {
                SetLastErrorFromErrno(errno);
                return UniqueFd();
            }
            if (!S_ISREG(status.st_mode)) {
                SetLastError(ERROR_BAD_FILE_TYPE);
                return UniqueFd();
            }
            return to;
        }
        if (errno == ENXIO) {  // a FIFO without a reader
            SetLastError(ERROR_BAD_FILE_TYPE);
            return UniqueFd();
        }
        if (errno != ELOOP) {
            SetLastErrorFromErrno(errno);
            return UniqueFd();
        }
        // A link appeared after the look: remove it and look again.
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return UniqueFd();
}

}  // namespace

bool CopyFileAt(int source, const std::string& sourceName, int target, const std::string& targetName)
{
    const UniqueFd from = OpenRegularFileAt(source, sourceName);
    if (!from)
        return false;
    struct stat status {};
    if (fstat(from.get(), &status) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // Truncated only once it is known not to be the source itself (a copy
    // onto itself would empty the file).
    UniqueFd to = OpenTarget(target, targetName, status.st_mode & 07777);
    if (!to)
        return false;
    struct stat targetStatus {};
    if (fstat(to.get(), &targetStatus) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (targetStatus.st_dev == status.st_dev && targetStatus.st_ino == status.st_ino) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    if (ftruncate(to.get(), 0) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    if (!CopyContents(from.get(), to.get())) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // The copy keeps the source's last-write time (the access time is now).
    const timespec times[2] = {{0, UTIME_NOW}, status.st_mtim};
    if (futimens(to.get(), times) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    const int closed = close(to.release());
    if (closed != 0 && errno != EINTR) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool CopyFileReplacing(const std::string& source, const std::string& target)
{
    return CopyFileAt(AT_FDCWD, source, AT_FDCWD, target);
}

}  // namespace win32
