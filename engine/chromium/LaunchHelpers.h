// Small helpers of Chromium's launch: error texts of failed system calls and
// descriptors closed once.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>

namespace cef::chromium {

// "what: <the text of err>".
inline std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Closes fd when it is open and marks it closed.
inline void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace cef::chromium
