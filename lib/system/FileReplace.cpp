/*
 * Replaces an existing regular file's content in one step. The bytes go to a temporary file beside
 * the resolved target, which is synced, given the original's mode bits and renamed over it; the
 * folder is then synced as well. Every failure returns false with the last error set from errno.
 */
#include "lib/system/FileReplace.h"

#include "lib/system/base/SystemPath.h"
#include "platform/win32/LastError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool Fail() {
    win32::SetLastErrorFromErrno(errno);
    return false;
}

// The file a path names, with every symbolic link resolved.
std::optional<std::string> ResolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath also fails for a path that does not exist, so this code never creates a new file.
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* from = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, from, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        from += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReplaceFileContents(const LStringW& path, const void* data, size_t size) {
    const std::optional<std::string> systemPath = ToSystemPath(path);
    if (!systemPath) return false;
    const std::optional<std::string> target = ResolvedTarget(*systemPath);
    if (!target) return Fail();
    struct stat original {};
    if (::stat(target->c_str(), &original) != 0) return Fail();
    if (!S_ISREG(original.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const size_t slash = target->rfind('/');
    // Example: "/a/b" gives folder "/a" and name "b"; "/b" gives folder "/" and the temporary
    // "/.b.XXXXXX".
    const std::string folder = slash == std::string::npos ? "." : target->substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? *target : target->substr(slash + 1);
    std::string temporary = folder + (folder == "/" ? "" : "/") + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Fail();
    const bool written = WriteAll(fd, data, size) && ::fchmod(fd, original.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    // errno is saved before close can change it, so a failed write, fchmod or fsync reports its
    // own error. When those succeeded, errno comes from close or rename.
    const int error = errno;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), target->c_str()) != 0) {
        const int failure = written ? errno : error;
        ::unlink(temporary.c_str());
        // Restored because unlink may overwrite errno.
        errno = failure;
        return Fail();
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is ignored, because the file has already been replaced.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
