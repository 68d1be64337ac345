/*
 * Wraps getpid, gettid, nanosleep and CLOCK_MONOTONIC as the Win32 ids, sleep and tick counts.
 */
#include "platform/win32/types/Ids.h"

#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId()
{
    // Cached per thread, so the system call runs once per thread.
    thread_local const DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
    return tid;
}

void Sleep(DWORD ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left into left, so an interrupted sleep resumes for only
    // that.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

ULONGLONG GetTickCount64()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
