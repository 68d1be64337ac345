#include "platform/win32/files/DirectoryListing.h"

#include "platform/win32/types/LastError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace win32 {

namespace {

// O_NONBLOCK: nothing here ever waits in an open, whatever the entry is.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    const UniqueFd directory = OpenDirectory(path);
    return directory && ReadDirectoryAt(directory.get(), entries);
}

bool ReadDirectoryAt(int directory, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    // The stream takes a descriptor of its own; the caller's stays open.
    const int own = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(own), closedir);
    if (!dir) {
        const int error = errno;
        close(own);
        SetLastErrorFromErrno(error);
        return false;
    }
    // The duplicate shares the position: start from the beginning.
    rewinddir(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // d_type may be DT_UNKNOWN on some file systems: ask the entry itself.
        struct stat status {};
        if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({entry->d_name, S_ISDIR(status.st_mode), static_cast<int64_t>(status.st_mtim.tv_sec)});
    }
    return true;
}

UniqueFd OpenDirectory(const std::string& path)
{
    UniqueFd directory(open(path.c_str(), kDirectoryFlags));
    if (!directory)
        SetLastErrorFromErrno(errno);
    return directory;
}

UniqueFd OpenSubDirectory(int parent, const std::string& name)
{
    UniqueFd directory(openat(parent, name.c_str(), kDirectoryFlags | O_NOFOLLOW));
    if (!directory)
        SetLastErrorFromErrno(errno);
    return directory;
}

}  // namespace win32
