#include "platform/win32/files/Mutex.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/files/ObjectName.h"
#include "platform/win32/files/RuntimeDirectory.h"
#include "platform/win32/types/UniqueFd.h"

namespace {

class MutexObject final : public win32::KernelObject {
public:
    explicit MutexObject(win32::UniqueFd lockFile) : lockFile_(std::move(lockFile)) {}

private:
    win32::UniqueFd lockFile_;  // empty for an unnamed mutex; closing drops the lock
};

// Byte 0 of the lock file, locked for the open file description (not for the
// process), so that each handle holds its own lock.
int LockByteZero(int fd, short type, int command)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, command, &lock);
}

HANDLE InsertMutex(win32::UniqueFd lockFile, bool existed)
{
    HANDLE handle = win32::InsertHandle(std::make_shared<MutexObject>(std::move(lockFile)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        return InsertMutex(win32::UniqueFd(), false);
    }
    const std::optional<std::string> fileName = win32::PosixObjectName(name, win32::ObjectKind::Mutex);
    if (!fileName) {
        return nullptr;
    }
    win32::UniqueFd dir(win32::OpenUserRuntimeDirectory());
    if (!dir) {
        return nullptr;
    }
    win32::UniqueFd file(::openat(
        dir.get(), fileName->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
    if (!file) {
        // A link or a directory under the lock file's name is refused, not followed.
        if (errno == ELOOP || errno == EISDIR) {
            SetLastError(ERROR_ACCESS_DENIED);
        } else {
            win32::SetLastErrorFromErrno(errno);
        }
        return nullptr;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        win32::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode) || !win32::IsPrivateToUser(status)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }

    if (LockByteZero(file.get(), F_WRLCK, F_OFD_SETLK) == 0) {
        // First holder: turning the write lock into a read lock is atomic, so
        // no other creator can see the name free in between.
        if (LockByteZero(file.get(), F_RDLCK, F_OFD_SETLK) != 0) {
            win32::SetLastErrorFromErrno(errno);
            return nullptr;
        }
        return InsertMutex(std::move(file), false);
    }
    if (errno != EAGAIN && errno != EACCES) {
        win32::SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // Held already. A write lock is only ever held between a first holder's two
    // calls above, so this waits no longer than that.
    while (LockByteZero(file.get(), F_RDLCK, F_OFD_SETLKW) != 0) {
        if (errno != EINTR) {
            win32::SetLastErrorFromErrno(errno);
            return nullptr;
        }
    }
    return InsertMutex(std::move(file), true);
}
