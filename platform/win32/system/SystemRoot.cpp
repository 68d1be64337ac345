/*
 * Keeps one process-wide root prefix, guarded by a mutex, that every procfs and sysfs path of the
 * layer is joined to. SystemRootPath reads the prefix under the lock, and SetSystemRootForTesting
 * replaces it. ReadSystemFile resolves its path through SystemRootPath before reading the whole
 * file.
 */
#include "platform/win32/system/SystemRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace win32 {
namespace {

std::mutex& RootLock()
{
    // Function-local statics are built on first use, so callers during static initialisation still
    // find them.
    static std::mutex lock;
    return lock;
}

std::string& Root()
{
    static std::string root;
    return root;
}

}  // namespace

std::string SystemRootPath(std::string_view absolutePath)
{
    std::lock_guard<std::mutex> guard(RootLock());
    // Plain concatenation: root "/tmp/fx" and "/proc/stat" give "/tmp/fx/proc/stat"; an empty root
    // leaves the absolute path unchanged.
    return Root() + std::string(absolutePath);
}

void SetSystemRootForTesting(const std::string& root)
{
    std::lock_guard<std::mutex> guard(RootLock());
    Root() = root;
    // Trailing slashes are stripped so a join never doubles one; "/" becomes empty, the normal
    // root.
    while (!Root().empty() && Root().back() == '/')
        Root().pop_back();
}

bool ReadSystemFile(std::string_view absolutePath, std::string* contents)
{
    const std::string path = SystemRootPath(absolutePath);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // contents is left untouched when the file cannot be opened.
    if (fd < 0)
        return false;
    // procfs and sysfs files report no size: read until the end.
    contents->clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        contents->append(buffer, static_cast<size_t>(got));
        // Nothing read here is larger than a few pages; a runaway file stops.
        if (contents->size() > (16u << 20)) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace win32
