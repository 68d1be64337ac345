/*
 * Implements a manual-reset event with one mutex and one condition variable. Set raises the flag
 * and bumps a generation count under the lock, then wakes every waiter; Reset clears the flag;
 * Wait sleeps until it sees the flag or a changed generation. A failing pthread result becomes an
 * error code whose system text fills the thrown or logged message.
 */
#include "lib/core/threads/LEvent.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"

namespace {

// The failure text: format filled with the system text of the error code
// that a pthread call returned.
LStringA FailureText(const char* format, int rc)
{
    const DWORD code = win32::SetLastErrorFromErrno(rc);
    LStringA text;
    text.Format(format, SysErrorMessageA(code).c_str());
    return text;
}

}  // namespace

LEvent::LEvent()
{
    int rc = pthread_mutex_init(&m_mutex, nullptr);
    if (rc != 0)
        throw LException(FailureText("CreateEvent() failed with error %s\n", rc));
    rc = pthread_cond_init(&m_signal, nullptr);
    if (rc != 0) {
        // The destructor does not run after a throwing constructor, so the mutex made above is
        // released here.
        pthread_mutex_destroy(&m_mutex);
        throw LException(FailureText("CreateEvent() failed with error %s\n", rc));
    }
}

LEvent::~LEvent()
{
    int rc = pthread_cond_destroy(&m_signal);
    // Both objects are destroyed even when the first fails; the first nonzero result is logged.
    const int mutexRc = pthread_mutex_destroy(&m_mutex);
    if (rc == 0)
        rc = mutexRc;
    if (rc != 0) {
        try {
            Log(2, u"LEvent::~LEvent", LStringW(FailureText("CloseEvent() failed with error %s\n", rc)));
        } catch (...) {
            // A destructor never throws; Log itself does not, this is for the
            // text's allocation.
        }
    }
}

BOOL LEvent::Set()
{
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    ++m_generation;
    pthread_cond_broadcast(&m_signal);
    pthread_mutex_unlock(&m_mutex);
    return TRUE;
}

BOOL LEvent::Reset()
{
    pthread_mutex_lock(&m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return TRUE;
}

DWORD LEvent::Wait()
{
    pthread_mutex_lock(&m_mutex);
    const uint64_t generation = m_generation;
    ++m_waiters;
    // The loop absorbs spurious wakeups, and a changed generation releases the waiter even when a
    // Reset cleared the flag first.
    while (!m_signalled && m_generation == generation)
        pthread_cond_wait(&m_signal, &m_mutex);
    --m_waiters;
    pthread_mutex_unlock(&m_mutex);
    return WAIT_OBJECT_0;
}

int LEvent::WaiterCount() const
{
    pthread_mutex_lock(&m_mutex);
    const int waiters = m_waiters;
    pthread_mutex_unlock(&m_mutex);
    return waiters;
}
