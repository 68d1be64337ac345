#include "platform/win32/files/MemoryArea.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>

#include "platform/win32/types/LastError.h"
#include "platform/win32/files/ObjectName.h"
#include "platform/win32/files/RuntimeDirectory.h"

namespace win32 {
namespace {

// Opens an object file of the user's private folder and makes sure it is a
// regular file private to the user; a link in its place is refused.
UniqueFd OpenPrivateObject(int dir, const std::string& name, int flags)
{
    UniqueFd fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) {
        if (errno == ELOOP || errno == EISDIR) {
            SetLastError(ERROR_ACCESS_DENIED);
        } else {
            SetLastErrorFromErrno(errno);
        }
        return {};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        SetLastErrorFromErrno(errno);
        return {};
    }
    if (!S_ISREG(status.st_mode) || !IsPrivateToUser(status)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return fd;
}

// The exclusive flock on a name's guard object, held for one create, open or
// close step. The guard is removed with the area, so a waiter may wake up on
// a guard that is no longer the name's; it then takes the current one.
class NameGuard {
public:
    bool Acquire(int dir, const std::string& name)
    {
        for (;;) {
            UniqueFd fd = OpenPrivateObject(dir, name, O_RDONLY | O_CREAT);
            if (!fd) {
                return false;
            }
            while (::flock(fd.get(), LOCK_EX) != 0) {
                if (errno != EINTR) {
                    SetLastErrorFromErrno(errno);
                    return false;
                }
            }
            struct stat status {};
            if (::fstat(fd.get(), &status) != 0) {
                SetLastErrorFromErrno(errno);
                return false;
            }
            if (status.st_nlink > 0) {
                fd_ = std::move(fd);
                dir_ = dir;
                name_ = name;
                return true;
            }
        }
    }

    // Removes the guard's name while holding it. This must be the last step
    // under the guard: from here on another process may hold the next guard.
    void Remove() { ::unlinkat(dir_, name_.c_str(), 0); }

private:
    UniqueFd fd_;  // closing it releases the lock
    int dir_ = -1;
    std::string name_;
};

// Memory the system can still give (MemAvailable and SwapFree, or free RAM
// and swap where /proc cannot be read), the nearest thing to the original's
// commit limit.
uint64_t AvailableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    uint64_t total = 0;
    int found = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:" || key == "SwapFree:") {
            total += kib * 1024;
            ++found;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    if (found == 2) {
        return total;
    }
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        return std::numeric_limits<uint64_t>::max();
    }
    return (static_cast<uint64_t>(info.freeram) + info.freeswap) * info.mem_unit;
}

// Gives the file `size` zero bytes, allocated now, so that a lack of memory
// fails here and not as a fault on first touch. A size beyond what the system
// can give is refused before anything is allocated: memory files are not
// bounded otherwise, and filling them would wake the out-of-memory killer.
bool ResetToZeros(int fd, uint64_t size)
{
    if (size > AvailableMemory()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (err != 0) {
        SetLastError(err == ENOSPC || err == EFBIG || err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY
                                                                    : Win32ErrorFromErrno(err));
        return false;
    }
    return true;
}

bool TakeSharedHold(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

// Whether no other holder is alive. Note that flock converts by dropping the
// caller's own lock first, so after a failed test the caller holds nothing.
bool IsSoleHolder(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

std::optional<uint64_t> FileSize(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        SetLastErrorFromErrno(errno);
        return std::nullopt;
    }
    return static_cast<uint64_t>(status.st_size);
}

// Starts a create or open step: opens the user's folder and takes the area's
// guard; the names of the area, or nothing when a step failed.
std::optional<MemoryArea::Names> BeginStep(LPCWSTR name, UniqueFd& dir, NameGuard& guard)
{
    std::optional<MemoryArea::Names> names = MemoryArea::NamesOf(name);
    if (!names) {
        return std::nullopt;
    }
    dir = UniqueFd(OpenUserRuntimeDirectory());
    if (!dir || !guard.Acquire(dir.get(), names->guard)) {
        return std::nullopt;
    }
    return names;
}

}  // namespace

std::optional<MemoryArea::Names> MemoryArea::NamesOf(LPCWSTR name)
{
    std::optional<std::string> area = PosixObjectName(name, ObjectKind::Mapping);
    std::optional<std::string> guard = PosixObjectName(name, ObjectKind::MappingGuard);
    if (!area || !guard) {
        return std::nullopt;
    }
    return Names{*area, *guard};
}

UniqueFd MemoryArea::OpenObjectFile(const std::string& fileName, int flags, unsigned mode)
{
    UniqueFd dir(OpenUserRuntimeDirectory());
    if (!dir) {
        return {};
    }
    UniqueFd fd(::openat(dir.get(), fileName.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd) {
        SetLastErrorFromErrno(errno);
    }
    return fd;
}

MemoryArea::MemoryArea(UniqueFd fd, UniqueFd dir, std::string areaName, std::string guardName, uint64_t extent,
                       bool writable)
    : fd_(std::move(fd)),
      dir_(std::move(dir)),
      areaName_(std::move(areaName)),
      guardName_(std::move(guardName)),
      extent_(extent),
      writable_(writable)
{}

std::shared_ptr<MemoryArea> MemoryArea::CreateNamed(LPCWSTR name, uint64_t size, bool& attached)
{
    UniqueFd dir;
    NameGuard guard;
    const std::optional<Names> names = BeginStep(name, dir, guard);
    if (!names) {
        return nullptr;
    }
    UniqueFd fd = OpenPrivateObject(dir.get(), names->area, O_RDWR | O_CREAT);
    if (!fd) {
        return nullptr;
    }
    if (IsSoleHolder(fd.get())) {
        // A new object, or one whose holders all died: it starts again, empty,
        // and with mode 0600 whatever the umask took from it.
        ::fchmod(fd.get(), 0600);
        if (!ResetToZeros(fd.get(), size) || !TakeSharedHold(fd.get())) {
            const DWORD error = GetLastError();
            ::unlinkat(dir.get(), names->area.c_str(), 0);
            guard.Remove();
            SetLastError(error);
            return nullptr;
        }
        attached = false;
        return std::shared_ptr<MemoryArea>(
            new MemoryArea(std::move(fd), std::move(dir), names->area, names->guard, size, true));
    }
    if (errno != EWOULDBLOCK) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // Live holders: attach, and keep the extent they use.
    std::optional<uint64_t> extent = FileSize(fd.get());
    if (!extent || !TakeSharedHold(fd.get())) {
        return nullptr;
    }
    attached = true;
    return std::shared_ptr<MemoryArea>(
        new MemoryArea(std::move(fd), std::move(dir), names->area, names->guard, *extent, true));
}

std::shared_ptr<MemoryArea> MemoryArea::OpenNamed(LPCWSTR name, bool writable)
{
    UniqueFd dir;
    NameGuard guard;
    const std::optional<Names> names = BeginStep(name, dir, guard);
    if (!names) {
        return nullptr;
    }
    UniqueFd fd = OpenPrivateObject(dir.get(), names->area, writable ? O_RDWR : O_RDONLY);
    if (!fd) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            guard.Remove();
        }
        return nullptr;
    }
    if (IsSoleHolder(fd.get())) {
        // Left by holders that all died; on the original platform it would be
        // gone already.
        ::unlinkat(dir.get(), names->area.c_str(), 0);
        guard.Remove();
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::optional<uint64_t> extent = FileSize(fd.get());
    if (!extent || !TakeSharedHold(fd.get())) {
        return nullptr;
    }
    return std::shared_ptr<MemoryArea>(
        new MemoryArea(std::move(fd), std::move(dir), names->area, names->guard, *extent, writable));
}

std::shared_ptr<MemoryArea> MemoryArea::CreateAnonymous(uint64_t size)
{
    UniqueFd fd(::memfd_create("lhost-area", MFD_CLOEXEC));
    if (!fd) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    if (!ResetToZeros(fd.get(), size)) {
        return nullptr;
    }
    return std::shared_ptr<MemoryArea>(new MemoryArea(std::move(fd), {}, {}, {}, size, true));
}

MemoryArea::~MemoryArea()
{
    if (areaName_.empty()) {
        return;  // closing the descriptor frees an anonymous area
    }
    const DWORD lastError = GetLastError();
    NameGuard guard;
    // Without the guard (out of descriptors) the hold is dropped all the same;
    // the area then stays as a leftover that the next create or open clears.
    if (guard.Acquire(dir_.get(), guardName_) && IsSoleHolder(fd_.get())) {
        struct stat status {};
        // A link count of 0: the name no longer refers to this object.
        if (::fstat(fd_.get(), &status) == 0 && status.st_nlink > 0) {
            ::unlinkat(dir_.get(), areaName_.c_str(), 0);
            fd_.reset();
            guard.Remove();
        }
    }
    fd_.reset();
    SetLastError(lastError);
}

}  // namespace win32
