#include "platform/win32/files/RegularFile.h"

#include "platform/win32/types/LastError.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace win32 {

UniqueFd OpenRegularFileAt(int directory, const std::string& name)
{
    const UniqueFd probe(openat(directory, name.c_str(), O_PATH | O_CLOEXEC));
    if (!probe) {
        SetLastErrorFromErrno(errno);
        return UniqueFd();
    }
    struct stat status {};
    if (fstat(probe.get(), &status) != 0) {
        SetLastErrorFromErrno(errno);
        return UniqueFd();
    }
    if (!S_ISREG(status.st_mode)) {
        SetLastError(S_ISDIR(status.st_mode) ? ERROR_ACCESS_DENIED : ERROR_BAD_FILE_TYPE);
        return UniqueFd();
    }
    // The path descriptor's link in /proc opens the inode it holds, not
    // whatever the name means now.
    const std::string self = "/proc/self/fd/" + std::to_string(probe.get());
    UniqueFd file(open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!file)
        SetLastErrorFromErrno(errno);
    return file;
}

}  // namespace win32
