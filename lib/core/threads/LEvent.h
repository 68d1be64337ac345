// A manual-reset event: the signal of the pipeline stream that data is
// available, and the start and stop signals of worker threads.
//
// It starts unsignalled. Set signals it and releases every thread waiting at
// that moment; it stays signalled, so later waits return at once, until
// Reset. A Set followed at once by a Reset still releases every thread that
// was waiting when Set ran.
#pragma once

#include "platform/win32/types/Types.h"

#include <cstdint>
#include <pthread.h>

class LEvent {
public:
    // Throws LException "CreateEvent() failed with error <text>\n" (the text
    // of SysErrorMessage for the failure) when the system cannot make one.
    LEvent();
    // Never throws: a failure to release the system objects is logged.
    ~LEvent();

    LEvent(const LEvent&) = delete;
    LEvent& operator=(const LEvent&) = delete;

    // Signals the event; TRUE.
    BOOL Set();
    // Makes the event unsignalled; TRUE.
    BOOL Reset();
    // Blocks until the event is signalled, or until a Set made while this
    // thread waited; WAIT_OBJECT_0.
    DWORD Wait();
    // An opaque handle that names this event.
    HANDLE GetHandle() { return this; }

    // The number of threads blocked in Wait at this moment.
    int WaiterCount() const;

private:
    mutable pthread_mutex_t m_mutex;
    pthread_cond_t m_signal;
    bool m_signalled = false;
    // Counts Sets, so that a waiter can tell that one happened while it
    // waited even when a Reset has cleared the flag again.
    uint64_t m_generation = 0;
    int m_waiters = 0;
};
