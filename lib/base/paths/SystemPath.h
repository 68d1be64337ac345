// The one place where library paths meet the system's.
//
// Library paths are UTF-16 and may use '\' as well as '/' between names;
// the system takes UTF-8 with '/'. Every path the library hands to the system
// (files, streams, logs, directory walks, process creation) goes through
// ToSystemPath; every path the system hands back (the executable's path, the
// temporary directory, directory entries) comes in through FromSystemPath.
//
// Limitation: a system file whose name holds a backslash (or bytes that are
// not UTF-8) cannot be addressed through the library, since its name does not
// survive the way back; IsReachableSystemName tells such names apart so that
// listings can skip them.
#pragma once

#include "lib/base/text/LString.h"

#include <optional>
#include <string>
#include <string_view>

// The system form of a library path: the text up to its first NUL unit, every
// '\' turned into '/', encoded as UTF-8. Refused (no value) are paths of the
// other platform's forms, which have no meaning here: a drive letter ("C:",
// an ASCII letter and ':' at the start), and paths that start with two
// separators of which one is '\' (UNC "\\server\share" and device paths
// "\\?\", "\\.\"); the thread's last error is then ERROR_PATH_NOT_FOUND and
// errno ENOENT. Also refused is a path holding an unpaired surrogate, which
// has no UTF-8 form (ERROR_INVALID_NAME, errno EINVAL). Mixed forms such as
// "/opt/app\Config\a.ini" pass.
std::optional<std::string> ToSystemPath(std::u16string_view path);

// A path from the system, as it is: UTF-8 to UTF-16 ('/' stays the
// separator); bytes that are not UTF-8 become U+FFFD.
LStringW FromSystemPath(std::string_view systemPath);

// True when a name from the system survives the way through the library and
// back unchanged: it is UTF-8 and holds no '\'.
bool IsReachableSystemName(std::string_view name);
