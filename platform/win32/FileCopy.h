// Copying one file, replacing the target.
#pragma once

#include <string>

namespace win32 {

// Copies the regular file source to target: the target is created with the
// source's mode (under the umask) or truncated, filled with the source's
// bytes, and given the source's last-write time. A source that is not a
// regular file (a directory, or a link to one) is refused, and so is a
// target that is the source itself (ERROR_SHARING_VIOLATION). False with the
// last error set on any failure; a target that was opened stays as far as
// it was written.
bool CopyFileReplacing(const std::string& source, const std::string& target);

}  // namespace win32
