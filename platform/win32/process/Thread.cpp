/*
 * Provides suspended-start threads over pthreads, reached through the handle table.
 * BeginThreadSuspended creates a ThreadStart shared by the handle's ThreadObject and the new
 * thread. The thread publishes its kernel id, then blocks at the gate until Resume opens it or the
 * destructor abandons it. An opened thread is detached and runs on its own copy of the routine; an
 * abandoned one is joined by the destructor. Priorities map to nice values through a fixed table
 * and are applied per thread by kernel id.
 */
#include "platform/win32/process/Thread.h"

#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Closed is the suspended state; Open and Abandoned are final, and each is set at most once, under
// the lock.
enum class Gate { Closed, Open, Abandoned };

// What the new thread and its handle share until the gate opens.
struct ThreadStart {
    std::mutex lock;
    std::condition_variable changed;
    Gate gate = Gate::Closed;
    // A separate flag lets Create wait for publication without relying on any particular id value.
    bool published = false;
    DWORD threadId = 0;
    win32::ThreadRoutine routine = nullptr;
    void* argument = nullptr;
};

void* StartRoutine(void* parameter)
{
    // A heap shared_ptr is how the reference crosses pthread_create's void*. Moving out of it and
    // deleting it leaves this thread holding its own reference.
    std::shared_ptr<ThreadStart> start(std::move(*static_cast<std::shared_ptr<ThreadStart>*>(parameter)));
    delete static_cast<std::shared_ptr<ThreadStart>*>(parameter);
    win32::ThreadRoutine routine;
    void* argument;
    {
        std::unique_lock<std::mutex> guard(start->lock);
        start->threadId = static_cast<DWORD>(::gettid());
        start->published = true;
        start->changed.notify_all();
        // The wait uses the same lock that Resume and the destructor take, so a gate change and
        // its notify cannot slip past unseen.
        start->changed.wait(guard, [&] { return start->gate != Gate::Closed; });
        if (start->gate == Gate::Abandoned)
            return nullptr;
        routine = start->routine;
        argument = start->argument;
    }
    // Dropping the shared state before the routine runs lets it be freed when the handle goes, not
    // only when the thread ends.
    start.reset();
    routine(argument);
    return nullptr;
}

class ThreadObject final : public win32::KernelObject {
public:
    explicit ThreadObject(std::shared_ptr<ThreadStart> start) : m_start(std::move(start)) {}

    // A thread still at its gate leaves without running, and is joined.
    ~ThreadObject() override
    {
        // If creation failed there is no thread to release or join.
        if (!m_created)
            return;
        {
            std::lock_guard<std::mutex> guard(m_start->lock);
            // An opened thread is already detached and runs on, so there is nothing to join.
            if (m_start->gate != Gate::Closed)
                return;
            m_start->gate = Gate::Abandoned;
            m_start->changed.notify_all();
        }
        ::pthread_join(m_thread, nullptr);
    }

    // Starts the thread on its first call (it is detached then: nobody
    // joins a running thread); the previous suspend count.
    DWORD Resume()
    {
        std::lock_guard<std::mutex> guard(m_start->lock);
        // Later calls find the gate open and return 0, a suspend count of zero.
        if (m_start->gate != Gate::Closed)
            return 0;
        m_start->gate = Gate::Open;
        ::pthread_detach(m_thread);
        m_start->changed.notify_all();
        return 1;
    }

    // pthread_create's result; waits until the thread has published its id.
    int Create()
    {
        // The new thread deletes this parameter, or this function does if pthread_create fails.
        auto* parameter = new std::shared_ptr<ThreadStart>(m_start);
        const int result = ::pthread_create(&m_thread, nullptr, StartRoutine, parameter);
        if (result != 0) {
            delete parameter;
            return result;
        }
        // Set only on success, so the destructor never joins a pthread_t that was never filled.
        m_created = true;
        std::unique_lock<std::mutex> guard(m_start->lock);
        // Blocking until publication makes ThreadId valid by the time BeginThreadSuspended
        // returns.
        m_start->changed.wait(guard, [&] { return m_start->published; });
        m_threadId = m_start->threadId;
        return 0;
    }

    DWORD ThreadId() const { return m_threadId; }

private:
    std::shared_ptr<ThreadStart> m_start;
    pthread_t m_thread{};
    bool m_created = false;
    DWORD m_threadId = 0;
};

struct PriorityNice {
    int priority;
    int nice;
};
// Ordered from lowest to highest priority. GetThreadPriority picks the nearest nice value, and a
// strict comparison keeps the earlier entry on ties. Nice 3 is 2 from 5 and 3 from 0, giving
// BELOW_NORMAL; nice -15 is 5 from both -10 and -20, giving HIGHEST.
constexpr PriorityNice kPriorities[] = {
    {THREAD_PRIORITY_IDLE, 19},
    {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_BELOW_NORMAL, 5},
    {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5},
    {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -20},
};

}  // namespace

HANDLE win32::BeginThreadSuspended(ThreadRoutine routine, void* argument, DWORD* threadId)
{
    auto start = std::make_shared<ThreadStart>();
    start->routine = routine;
    start->argument = argument;
    auto object = std::make_shared<ThreadObject>(start);
    const int result = object->Create();
    if (result != 0) {
        // EAGAIN is the thread or process limit here, not a busy file.
        if (result == EAGAIN)
            SetLastError(ERROR_TOO_MANY_TCBS);
        else
            win32::SetLastErrorFromErrno(result);
        return nullptr;
    }
    if (threadId)
        *threadId = object->ThreadId();
    // The handle owns the ThreadObject; closing it runs the destructor, which abandons a thread
    // that was never resumed.
    return win32::InsertHandle(std::move(object));
}

DWORD ResumeThread(HANDLE thread)
{
    std::shared_ptr<ThreadObject> object = win32::ReferenceHandleAs<ThreadObject>(thread);
    return object ? object->Resume() : kThreadResumeFailed;
}

DWORD SuspendThread(HANDLE thread)
{
    // Only thread handles get ERROR_NOT_SUPPORTED here; for other handles no error is set by this
    // function.
    if (win32::ReferenceHandleAs<ThreadObject>(thread))
        SetLastError(ERROR_NOT_SUPPORTED);
    return kThreadResumeFailed;
}

int GetThreadPriority(HANDLE thread)
{
    std::shared_ptr<ThreadObject> object = win32::ReferenceHandleAs<ThreadObject>(thread);
    if (!object)
        return THREAD_PRIORITY_ERROR_RETURN;
    // getpriority can return -1 as a real nice value, so errno is cleared first and checked
    // afterwards to tell that value from failure.
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread's kernel id reads that one thread's nice value.
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(object->ThreadId()));
    if (nice == -1 && errno != 0) {
        win32::SetLastErrorFromErrno(errno);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    const PriorityNice* nearest = &kPriorities[0];
    for (const PriorityNice& entry : kPriorities) {
        if (std::abs(entry.nice - nice) < std::abs(nearest->nice - nice))
            nearest = &entry;
    }
    return nearest->priority;
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    std::shared_ptr<ThreadObject> object = win32::ReferenceHandleAs<ThreadObject>(thread);
    if (!object)
        return FALSE;
    // Only exact table values are accepted; a priority of 3, for example, matches no entry and
    // fails.
    for (const PriorityNice& entry : kPriorities) {
        if (entry.priority != priority)
            continue;
        // Setting by kernel id changes only this thread's nice value, not the whole process's.
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(object->ThreadId()), entry.nice) != 0) {
            win32::SetLastErrorFromErrno(errno);
            return FALSE;
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
