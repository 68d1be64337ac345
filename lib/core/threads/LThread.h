// The base class of a worker thread that runs one body once.
//
// A subclass supplies the body (Execute) and a name (GetName). The thread is
// made suspended; Resume starts the body. When the body ends, the thread
// signals its finished event, tells the observer (LThreadNotifyEvent) and
// deletes its own object: once started, an object is never deleted by its
// owner, and no member may be used once the body can have ended. Stopping
// is cooperative: Terminate raises a flag and signals the terminate event
// that the body watches. Exceptions of the body are logged, never passed on.
//
// Every member but the body's own calls is used from the owner's thread. To
// wait for the end from another thread, take a waiter (GetWaiter) before
// Resume: it stays valid after the object is gone.
#pragma once

#include "lib/core/threads/LEvent.h"
#include "platform/win32/types/Types.h"

#include <atomic>
#include <memory>

class LThread;

// Implemented by the owner of a thread; both calls arrive on the worker
// thread.
class LThreadNotifyEvent {
public:
    virtual ~LThreadNotifyEvent() = default;
    // After the body ended (normally or by an exception) and the finished
    // event was signalled, just before the object deletes itself: the last
    // moment at which the object is valid.
    virtual void OnTerminate(LThread* thread) = 0;
    // After an std::exception thrown by the body was logged.
    virtual void OnException(LThread* thread) = 0;
};

// Waits for the end of one thread's body; it shares the finished event with
// the thread, so it stays usable after the thread object deleted itself.
class LThreadWaiter {
public:
    // Blocks until the body has ended; WAIT_OBJECT_0.
    DWORD Wait() const { return m_finished->Wait(); }
    // The threads waiting for the end at this moment.
    int WaiterCount() const { return m_finished->WaiterCount(); }

private:
    friend class LThread;
    explicit LThreadWaiter(std::shared_ptr<LEvent> finished) : m_finished(std::move(finished)) {}
    std::shared_ptr<LEvent> m_finished;
};

class LThread {
public:
    // Makes the system thread, suspended. Throws "CreateThread() failed with
    // error <text>\n" or "CreateEvent() failed with error <text>\n" (text:
    // the system's error text).
    LThread();
    // Closes the events and the thread handle. A thread that was never
    // resumed leaves without running the body, and is waited for. Never
    // throws.
    virtual ~LThread();

    LThread(const LThread&) = delete;
    LThread& operator=(const LThread&) = delete;

    // Names the thread in logged failures (narrow text, code page 54936).
    virtual const char* GetName() = 0;
    // The body, run once on the thread.
    virtual void Execute() = 0;

    // Starts the body; true at once when running already. Clears the
    // terminated flag (the terminate event stays as it is). On failure logs
    // (2, "Thread", "ResumeThread() failed with error <text>\n") and returns
    // false.
    bool Resume();
    // A running thread cannot be suspended on this system: logs (2, "Thread",
    // "SuspendThread() failed with error <text>\n") and returns false.
    bool Suspend();
    // Sets the terminated flag and signals the terminate event.
    void Terminate();
    bool IsRunning() const { return m_running.load(); }
    bool IsTerminated() const { return m_terminated.load(); }
    HANDLE GetHandle() const { return m_handle; }
    // The system's results (GetThreadPriority, SetThreadPriority).
    int GetPriority();
    BOOL SetPriority(int priority);
    // Sets the observer (not owned); it is read once when the body starts,
    // so set it before Resume.
    void SetNotify(LThreadNotifyEvent* notify) { m_notify.store(notify); }
    // Waits without time-out for the end of the body. The object deletes
    // itself right after: call it only while the body cannot have ended, or
    // use a waiter. WAIT_OBJECT_0.
    DWORD WaitFor();
    // Waits without time-out for the terminate event; meant for the body.
    DWORD WaitForTerminate() { return m_terminate.Wait(); }
    // Signal or reset the terminate event; the flag stays as it is.
    void SetTerminateEvent() { m_terminate.Set(); }
    void ResetTerminateEvent() { m_terminate.Reset(); }
    // A waiter for the end of the body, usable after the object is gone.
    LThreadWaiter GetWaiter() const { return LThreadWaiter(m_finished); }

    // The thread routine, with the object as its argument; returns 0.
    static unsigned ThreadProc(void* argument);

private:
    std::atomic<LThreadNotifyEvent*> m_notify{nullptr};
    HANDLE m_handle = nullptr;
    // Shared with the waiters.
    std::shared_ptr<LEvent> m_finished;
    LEvent m_terminate;
    DWORD m_threadId = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_terminated{false};
};
