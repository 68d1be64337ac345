// Process and thread ids, and the blocking sleep.
#pragma once

#include "platform/win32/types/Types.h"

// The process id (getpid), the id carried on the channel and in log lines.
DWORD GetCurrentProcessId();

// The kernel thread id (gettid): stable for the thread's life and compared for
// "same thread"; the window layer records it as a window's owner.
DWORD GetCurrentThreadId();

// Blocks the calling thread for ms milliseconds; it does not pump messages.
void Sleep(DWORD ms);

// Milliseconds since an arbitrary start, on the monotonic clock (wraps at 2^32).
DWORD GetTickCount();
ULONGLONG GetTickCount64();
