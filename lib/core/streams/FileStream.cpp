#include "lib/core/streams/FileStream.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/SystemPath.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Calls a system function again while it is interrupted by a signal.
template <typename Call>
auto Uninterrupted(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Stores err as the last error and throws its text.
[[noreturn]] void ThrowSystemError(int err)
{
    win32::SetLastErrorFromErrno(err);
    throw LException(SysErrorMessageA(GetLastError()));
}

// Closes fd after a failed step of an open, keeping that step's error.
int FailOpen(int fd, DWORD code)
{
    ::close(fd);
    SetLastError(code);
    return -1;
}

// One attempt to open path with the library's open flags; the descriptor, or
// -1 with the last error set.
int OpenFile(const std::u16string& path, UINT flags)
{
    const std::optional<std::string> systemPath = ToSystemPath(path);
    if (!systemPath)
        return -1;

    int access;
    switch (flags & 3) {
    case LFileStream::kModeRead:
        access = O_RDONLY;
        break;
    case LFileStream::kModeWrite:
        access = O_WRONLY;
        break;
    case LFileStream::kModeReadWrite:
        access = O_RDWR;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Never inherited by child processes. Truncation waits for the lock, so
    // that a file someone else holds is left alone.
    int openFlags = access | O_CLOEXEC;
    if (flags & LFileStream::kModeCreate)
        openFlags |= O_CREAT;

    const int fd = Uninterrupted([&] { return ::open(systemPath->c_str(), openFlags, 0666); });
    if (fd < 0) {
        // A directory is refused as access denied, whichever call finds it.
        SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : win32::Win32ErrorFromErrno(errno));
        return -1;
    }

    struct stat info;
    if (::fstat(fd, &info) != 0)
        return FailOpen(fd, win32::Win32ErrorFromErrno(errno));
    if (S_ISDIR(info.st_mode))
        return FailOpen(fd, ERROR_ACCESS_DENIED);

    const UINT share = flags & 0x70;
    const bool shared =
        share == LFileStream::kShareDenyNone || (share == LFileStream::kShareDenyWrite && access == O_RDONLY);
    if (Uninterrupted([&] { return ::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB); }) != 0)
        return FailOpen(fd, errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : win32::Win32ErrorFromErrno(errno));

    if ((flags & LFileStream::kModeCreate) && !(flags & LFileStream::kNoTruncate)) {
        if (Uninterrupted([&] { return ::ftruncate(fd, 0); }) != 0)
            return FailOpen(fd, win32::Win32ErrorFromErrno(errno));
    }
    return fd;
}

}  // namespace

LFileStream::LFileStream() = default;

LFileStream::LFileStream(const std::u16string& path, UINT openFlags)
{
    for (int attempt = 1;; ++attempt) {
        if (Open(path, openFlags))
            return;
        if (attempt == kOpenAttempts)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kOpenPauseMs));
    }
    std::u16string message = SysErrorMessage(GetLastError());
    message += path;
    throw LException(LStringA(message));
}

LFileStream::~LFileStream()
{
    try {
        Close();
    } catch (const std::exception& e) {
        LogException(e, __FILE__, __LINE__);
    } catch (...) {
        Log(2, u"LFileStream::~LFileStream", u"An unknown exception error!");
    }
}

bool LFileStream::Open(const std::u16string& path, UINT openFlags)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_fd = OpenFile(path, openFlags);
    return m_fd >= 0;
}

void LFileStream::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    // The descriptor is released even when close reports an error (EINTR
    // included), so it is never closed twice.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowSystemError(errno);
}

uint64_t LFileStream::GetPosition() const
{
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0)
        ThrowSystemError(errno);
    return static_cast<uint64_t>(position);
}

void LFileStream::SetPosition(uint64_t position)
{
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        ThrowSystemError(EINVAL);
    if (::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0)
        ThrowSystemError(errno);
}

uint64_t LFileStream::GetSize() const
{
    struct stat info;
    if (::fstat(m_fd, &info) != 0)
        ThrowSystemError(errno);
    return static_cast<uint64_t>(info.st_size);
}

void LFileStream::SetSize(uint64_t size)
{
    const uint64_t position = GetPosition();
    if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        ThrowSystemError(EINVAL);
    if (Uninterrupted([&] { return ::ftruncate(m_fd, static_cast<off_t>(size)); }) != 0)
        ThrowSystemError(errno);
    SetPosition(position);
}

uint32_t LFileStream::Read(void* buffer, uint32_t count)
{
    auto* to = static_cast<char*>(buffer);
    uint32_t total = 0;
    // Contiguous pieces: a short piece is followed by the next bytes, not by
    // a hole; the end of the file ends the read.
    while (total < count) {
        const size_t piece = std::min(count - total, kPieceSize);
        const ssize_t n = Uninterrupted([&] { return ::read(m_fd, to + total, piece); });
        if (n < 0)
            ThrowSystemError(errno);
        if (n == 0)
            break;
        total += static_cast<uint32_t>(n);
    }
    return total;
}

uint32_t LFileStream::Write(const void* buffer, uint32_t count)
{
    const auto* from = static_cast<const char*>(buffer);
    uint32_t done = 0;
    do {
        const size_t piece = std::min(count - done, kPieceSize);
        const ssize_t n = Uninterrupted([&] { return ::write(m_fd, from + done, piece); });
        if (n < 0)
            ThrowSystemError(errno);
        // A write that takes nothing of a non-empty piece would never end.
        if (n == 0 && piece > 0)
            ThrowSystemError(ENOSPC);
        done += static_cast<uint32_t>(n);
    } while (done < count);
    return count;
}

uint64_t LFileStream::Seek(int64_t offset, int origin)
{
    const int whence = origin == kFromBeginning ? SEEK_SET : origin == kFromCurrent ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        ThrowSystemError(errno);
    return static_cast<uint64_t>(position);
}
