// Worker threads over pthreads, made suspended and started by ResumeThread.
//
// A new thread publishes its kernel id and then waits at a start gate, which
// is its suspended state; the first ResumeThread opens the gate and the
// routine runs. A thread cannot be suspended once it runs: POSIX has no way
// to stop one thread from outside safely (one parked inside malloc or the
// logger's lock would freeze the process), so SuspendThread fails with
// ERROR_NOT_SUPPORTED. Closing the handle of a thread that was never resumed
// lets it leave without running the routine and waits for it to end.
#pragma once

#include "platform/win32/types/Types.h"

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The previous suspend count, or this value on failure.
constexpr DWORD kThreadResumeFailed = 0xFFFFFFFF;

namespace win32 {

using ThreadRoutine = unsigned (*)(void* argument);

// Starts a thread that waits, suspended, until ResumeThread; then it runs
// routine(argument). *threadId (when given) receives the thread's kernel id
// before this returns. On failure NULL, with the last error set from
// pthread_create's result: ERROR_TOO_MANY_TCBS when the thread or process
// limit is reached (EAGAIN), the errno code otherwise.
HANDLE BeginThreadSuspended(ThreadRoutine routine, void* argument, DWORD* threadId);

}  // namespace win32

// Opens the start gate of a suspended thread: the previous suspend count (1
// the first time, 0 afterwards), or kThreadResumeFailed with
// ERROR_INVALID_HANDLE for a handle that is no thread.
DWORD ResumeThread(HANDLE thread);

// Always kThreadResumeFailed: ERROR_NOT_SUPPORTED for a thread handle,
// ERROR_INVALID_HANDLE for any other.
DWORD SuspendThread(HANDLE thread);

// The thread's priority as one of the THREAD_PRIORITY_* values, read from its
// nice value (the entry of the table below nearest to it), or
// THREAD_PRIORITY_ERROR_RETURN with the last error set.
int GetThreadPriority(HANDLE thread);

// Sets the thread's nice value from its priority: IDLE 19, LOWEST 10,
// BELOW_NORMAL 5, NORMAL 0, ABOVE_NORMAL -5, HIGHEST -10, TIME_CRITICAL -20.
// Any other value fails with ERROR_INVALID_PARAMETER; raising the priority
// without the right to (CAP_SYS_NICE or RLIMIT_NICE) fails with the last
// error set from errno.
BOOL SetThreadPriority(HANDLE thread, int priority);
