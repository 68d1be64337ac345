// ReplaceFileContents: temporary file, fsync, rename; or in place where a
// rename would change the file's owner, its other links or fail for the
// folder.
#include "lib/system/files/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"

namespace {

[[noreturn]] void Fail(const char* call, int error)
{
    throw LException(std::string(call) + "() failed with error " +
                     std::string(SysErrorMessageA(static_cast<DWORD>(error))));
}

// The process's umask, read without changing it.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// Writes all of size bytes; 0 or the errno of the failed write.
int WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Errors that say the folder, not the disk or the data, refuses the
// temporary file or its rename.
bool FolderRefuses(int error) { return error == EACCES || error == EPERM || error == EBUSY; }

// Truncates and rewrites the regular file that `expected` describes.
void WriteInPlace(const std::string& target, const struct stat& expected, const void* data, size_t size)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hold the call.
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        Fail("open", errno);
    struct stat info {};
    int error = 0;
    const char* failed = nullptr;
    if (fstat(fd, &info) != 0) {
        error = errno, failed = "fstat";
    } else if (!S_ISREG(info.st_mode) || info.st_dev != expected.st_dev || info.st_ino != expected.st_ino) {
        error = EINVAL, failed = "open";
    }
    if (!failed && fcntl(fd, F_SETFL, 0) != 0)
        error = errno, failed = "fcntl";
    if (!failed && ftruncate(fd, 0) != 0)
        error = errno, failed = "ftruncate";
    if (!failed && (error = WriteAll(fd, data, size)) != 0)
        failed = "write";
    if (!failed && fsync(fd) != 0)
        error = errno, failed = "fsync";
    if (close(fd) != 0 && !failed)
        error = errno, failed = "close";
    if (failed)
        Fail(failed, error);
}

}  // namespace

void ReplaceFileContents(const std::u16string& path, const void* data, size_t size)
{
    const auto systemPath = ToSystemPath(path);
    if (!systemPath)
        throw LException("Invalid file name");
    std::filesystem::path target(*systemPath);
    struct stat info {};
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        target = std::filesystem::weakly_canonical(target, error);
        if (error)
            Fail("realpath", error.value());
    }
    const bool exists = stat(target.c_str(), &info) == 0;
    const bool regular = exists && S_ISREG(info.st_mode);
    if (regular && info.st_nlink > 1) {
        WriteInPlace(target.string(), info, data, size);
        return;
    }
    const mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~CurrentUmask());

    std::string temporary = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                            ("." + target.filename().string() + ".XXXXXX");
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (regular && FolderRefuses(error)) {
            WriteInPlace(target.string(), info, data, size);
            return;
        }
        Fail("mkstemp", error);
    }
    int error = 0;
    const char* failed = nullptr;
    bool inPlace = false;
    if (exists) {
        struct stat made {};
        if (fstat(fd, &made) != 0) {
            error = errno, failed = "fstat";
        } else if ((made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
                   fchown(fd, info.st_uid, info.st_gid) != 0) {
            // Not permitted to give the file its owner or group: keep the
            // file itself.
            error = errno, failed = "fchown";
            inPlace = regular && (error == EPERM || error == EINVAL);
        }
    }
    // After fchown, which clears the set-user-id and set-group-id bits.
    if (!failed && (error = WriteAll(fd, data, size)) != 0)
        failed = "write";
    if (!failed && fchmod(fd, mode) != 0)
        error = errno, failed = "fchmod";
    if (!failed && fsync(fd) != 0)
        error = errno, failed = "fsync";
    if (close(fd) != 0 && !failed)
        error = errno, failed = "close";
    if (!failed && rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno, failed = "rename";
        inPlace = regular && FolderRefuses(error);
    }
    if (failed) {
        unlink(temporary.c_str());
        if (inPlace) {
            WriteInPlace(target.string(), info, data, size);
            return;
        }
        Fail(failed, error);
    }
}
