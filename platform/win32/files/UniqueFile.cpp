/*
 * Picks a folder for temporary files and creates or moves files there without overwriting existing
 * ones. CreateUniqueFile returns the path of a new empty file, and RenameNoReplace moves a file
 * only onto a free name. Each failure sets the last error from errno.
 */
#include "platform/win32/files/UniqueFile.h"

#include "platform/win32/types/LastError.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {

std::string TemporaryDirectory()
{
    std::string directory;
    if (const char* value = getenv("TMPDIR"); value != nullptr && value[0] == '/')
        directory = value;
    else
        directory = P_tmpdir;
    // Trailing slashes are trimmed, but a lone "/" is kept: "/tmp//" becomes "/tmp".
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}

std::string CreateUniqueFile(const std::string& directory, const std::string& prefix, const std::string& suffix)
{
    std::string name = directory;
    if (name.empty() || name.back() != '/')
        name += '/';
    name += prefix + "XXXXXX" + suffix;
    // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return std::string();
    }
    // The empty file stays on disk, so the name remains taken for later creators.
    close(fd);
    return name;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    // With RENAME_NOREPLACE, an existing `to` makes the call fail with EEXIST instead of being
    // replaced.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

}  // namespace win32
