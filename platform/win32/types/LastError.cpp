/*
 * Keeps the last-error code per thread and translates errno values into Win32 codes;
 * SetLastErrorFromErrno chains the two, so a failing call can store and return the code in one
 * step.
 */
#include "platform/win32/types/LastError.h"

#include <cerrno>

namespace {
// thread_local, so each thread sees only the codes it set itself; a new thread starts at
// ERROR_SUCCESS.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

namespace win32 {

DWORD Win32ErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
        return ERROR_WRITE_FAULT;
    // On Linux EWOULDBLOCK equals EAGAIN, so both map to ERROR_SHARING_VIOLATION.
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EINVAL:
    case EISDIR:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ERANGE:
    case E2BIG:
        return ERROR_INSUFFICIENT_BUFFER;
    case EILSEQ:
        return ERROR_NO_UNICODE_TRANSLATION;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
        return ERROR_BUSY;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ELOOP:
        return ERROR_INVALID_NAME;
    // Any errno not listed, EINTR for example, falls to ERROR_INVALID_FUNCTION (1).
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

DWORD SetLastErrorFromErrno(int err)
{
    DWORD code = Win32ErrorFromErrno(err);
    SetLastError(code);
    return code;
}

}  // namespace win32
