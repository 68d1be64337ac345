// Opening a file for its bytes only when it is a regular file. Opening a
// FIFO waits for a writer, and opening a device can act on it; a file that
// another user can swap for either must therefore be looked at before it is
// opened. The entry is first opened as a path (O_PATH, which opens nothing),
// its type read from that descriptor, and then that very file is opened for
// reading through the descriptor, so nothing swapped in meanwhile is opened.
#pragma once

#include "platform/win32/types/UniqueFd.h"

#include <string>

namespace win32 {

// Opens name inside the open directory (AT_FDCWD: name is a path) for
// reading, following links as an open does. Invalid with the last error set
// when it cannot: ERROR_ACCESS_DENIED for a directory, ERROR_BAD_FILE_TYPE
// for a FIFO, socket or device, the errno code otherwise.
UniqueFd OpenRegularFileAt(int directory, const std::string& name);

}  // namespace win32
