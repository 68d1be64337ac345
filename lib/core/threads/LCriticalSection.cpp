#include "lib/core/threads/LCriticalSection.h"

#include <cassert>

LCriticalSection::LCriticalSection()
{
    // A recursive mutex cannot fail to initialise on this platform in a way
    // the lock could report; the results are checked in debug builds only.
    pthread_mutexattr_t attributes;
    [[maybe_unused]] int rc = pthread_mutexattr_init(&attributes);
    assert(rc == 0);
    rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    assert(rc == 0);
    rc = pthread_mutex_init(&m_mutex, &attributes);
    assert(rc == 0);
    pthread_mutexattr_destroy(&attributes);
}

LCriticalSection::~LCriticalSection() { pthread_mutex_destroy(&m_mutex); }

void LCriticalSection::Enter()
{
    [[maybe_unused]] const int rc = pthread_mutex_lock(&m_mutex);
    assert(rc == 0);
}

void LCriticalSection::Leave()
{
    // EPERM here means a thread left a lock it does not own.
    [[maybe_unused]] const int rc = pthread_mutex_unlock(&m_mutex);
    assert(rc == 0);
}
