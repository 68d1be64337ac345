// ReplaceFileContents: temporary file, fsync, rename.
#include "lib/system/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/core/base/Exception.h"
#include "lib/core/base/LString.h"
#include "lib/system/base/SystemPath.h"
#include "lib/system/base/Utils.h"

namespace {

// Throws with the name of the failed call and the system's text for that errno value, as in
// "rename() failed with error ...".
[[noreturn]] void Fail(const char* call, int error) {
    throw LException(std::string(call) + "() failed with error " + std::string(SysErrorMessageA(static_cast<DWORD>(error))));
}

// The process's umask, read without changing it.
mode_t CurrentUmask() {
    // Parses the octal value after "Umask:" in /proc/self/status; for "Umask:\t0022", stoul skips
    // the tab and gives 022. If the file or the line is missing, 022 is used.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

}  // namespace

void ReplaceFileContents(const std::u16string& path, const void* data, size_t size) {
    const auto systemPath = ToSystemPath(path);
    if (!systemPath) throw LException("Invalid file name");
    std::filesystem::path target(*systemPath);
    struct stat info {};
    // lstat sees the link itself. Resolving it makes the rename replace the link's target and
    // leaves the link in place.
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        target = std::filesystem::weakly_canonical(target, error);
        if (error) Fail("realpath", error.value());
    }
    const mode_t mode =
        stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : (0666 & ~CurrentUmask());

    // The temporary file sits in the target's folder so that the rename stays within one file
    // system. mkostemp fills in the XXXXXX in place in the string.
    std::string temporary = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                            ("." + target.filename().string() + ".XXXXXX");
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) Fail("mkstemp", errno);
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    int error = 0;
    const char* failed = nullptr;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            failed = "write";
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Each step runs only if every step before it succeeded, so error holds the first failure.
    // close runs in every case, and the rename comes only after the data is synced.
    if (!failed && fchmod(fd, mode) != 0) error = errno, failed = "fchmod";
    if (!failed && fsync(fd) != 0) error = errno, failed = "fsync";
    if (close(fd) != 0 && !failed) error = errno, failed = "close";
    if (!failed && rename(temporary.c_str(), target.c_str()) != 0) error = errno, failed = "rename";
    // On any failure the temporary file is removed before throwing, so the target is left as it
    // was.
    if (failed) {
        unlink(temporary.c_str());
        Fail(failed, error);
    }
}
