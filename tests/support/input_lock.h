// The per-display lock around injected input. Tests of several processes
// share the display's pointer and keyboard, so whoever injects (XTest) holds
// this file lock for as long as its input must not mix with another's.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace xtest {

class InputLock {
public:
    // Waits until no other holder on the same display has the lock.
    InputLock()
    {
        std::string name = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
        for (char& c : name) {
            if (c == '/' || c == ':')
                c = '_';
        }
        m_fd = open(("/tmp/lhost-input" + name + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            flock(m_fd, LOCK_EX);
    }
    ~InputLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

private:
    int m_fd = -1;
};

}  // namespace xtest
