// A recursive lock: the lock of the logger, of the pipeline stream, of the
// channel receiver's buffer map and of the cross-thread user-message ring.
//
// The owning thread may enter again; every Enter is paired with a Leave on
// the same thread. lock()/unlock() are the same pair under the names that
// std::lock_guard and std::unique_lock use, so new code locks through a guard.
#pragma once

#include <pthread.h>

class LCriticalSection {
public:
    LCriticalSection();
    virtual ~LCriticalSection();

    LCriticalSection(const LCriticalSection&) = delete;
    LCriticalSection& operator=(const LCriticalSection&) = delete;

    // Blocks until the calling thread owns the lock (at once when it owns it
    // already; it must then Leave as often as it entered).
    void Enter();
    // Gives up one entry of the calling thread, which must own the lock.
    void Leave();

    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    pthread_mutex_t m_mutex;
};
