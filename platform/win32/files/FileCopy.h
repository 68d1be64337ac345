// Copying one file, replacing the target.
#pragma once

#include <string>

namespace win32 {

// Copies the regular file sourceName (inside the open directory source;
// AT_FDCWD: a path) to targetName inside the open directory target: the
// target is created with the source's mode (under the umask) or truncated,
// filled with the source's bytes, and given the source's last-write time.
// - The source is opened only when it is a regular file (links followed):
//   a directory, or a link to one, is refused with ERROR_ACCESS_DENIED, a
//   FIFO, socket or device with ERROR_BAD_FILE_TYPE, and nothing of them is
//   opened.
// - Nothing is written through a link: a target that is a symbolic link is
//   removed and replaced by the copy (what it pointed to stays untouched).
//   A target that is a FIFO, socket or device is refused with
//   ERROR_BAD_FILE_TYPE, one that is the source itself with
//   ERROR_SHARING_VIOLATION.
// False with the last error set on any failure; a target that was opened
// stays as far as it was written.
bool CopyFileAt(int source, const std::string& sourceName, int target, const std::string& targetName);

// CopyFileAt for two paths.
bool CopyFileReplacing(const std::string& source, const std::string& target);

}  // namespace win32
