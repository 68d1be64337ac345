// Creating and removing directories, free disk space and file length.
// Failed system calls are logged as error entries under the function's name
// with the texts stated below; nothing throws except GetFileLength.
#pragma once

#include "lib/base/text/LString.h"

#include <cstdint>

// Creates the directory and every missing parent (mode 0777 under the
// umask). True when it exists afterwards, also when another process created
// it meanwhile. A failure is logged as "CreateDirectory() failed with error
// <error text>,(<path>)". An empty path gives false.
bool ForceDirectories(const LStringW& path);

// Removes one empty directory; a failure is logged as "RemoveDirectory()
// failed with error <error text>".
bool RemoveDir(const LStringW& path);

// The total free bytes of the file system holding path (not only the part
// the caller may use); 0 on failure, logged as "GetDiskFreeSpaceEx() failed
// with error <error text>(<path>)".
uint64_t DiskFree(const LStringW& path);

// The file's length, at most 2^31 - 1 (longer files give that value). A file
// that cannot be opened throws "<error text><path>" as the file stream does:
// a missing one at once, one locked elsewhere after the file stream's
// retries. Only a regular file is opened (links followed): a FIFO, socket or
// device throws at once with ERROR_BAD_FILE_TYPE's text, a directory with
// ERROR_ACCESS_DENIED's.
int GetFileLength(const LStringW& path);
