/*
 * Lists one directory with opendir and readdir, keeping for each entry but . and .. its name,
 * whether the entry itself is a directory, and its modification time in seconds.
 */
#include "platform/win32/DirectoryListing.h"

#include "platform/win32/LastError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace win32 {

bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    // The unique_ptr closes the stream on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (!dir) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    const int fd = dirfd(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // d_type may be DT_UNKNOWN on some file systems: ask the entry itself.
        struct stat status {};
        // Resolved against the open directory's descriptor, not the path; an entry that cannot be
        // stat'ed, such as one removed after readdir, is skipped.
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({entry->d_name, S_ISDIR(status.st_mode), static_cast<int64_t>(status.st_mtim.tv_sec)});
    }
    return true;
}

}  // namespace win32
