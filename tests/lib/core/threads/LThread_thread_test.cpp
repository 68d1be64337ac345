// Worker threads. Suites are named ...ThreadTest so that they also run under
// ThreadSanitizer.
#include "lib/core/threads/LThread.h"

#include "lib/base/text/LString.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/Ids.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/process/Thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/self_spawn.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the observers and the thread objects did, in order, with the ids of
// the threads they did it on.
class Journal {
public:
    // The entry and the calling thread's id are appended under one lock, so the two vectors stay
    // index-aligned; notify_all then wakes every WaitFor so each one rescans.
    void Note(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(what);
        m_threads.push_back(GetCurrentThreadId());
        m_changed.notify_all();
    }
    // Blocks until an entry `what` has been noted; its thread id.
    DWORD WaitFor(const std::string& what)
    {
        // Each wake-up rescans from the start and stops at the first match, so `at` is the
        // earliest entry with that text and its id is returned. If the entry is never noted, this
        // blocks forever.
        std::unique_lock<std::mutex> guard(m_lock);
        size_t at = 0;
        m_changed.wait(guard, [&] {
            for (at = 0; at < m_entries.size(); ++at)
                if (m_entries[at] == what)
                    return true;
            return false;
        });
        return m_threads[at];
    }
    // Returns a copy taken under the lock, so a test can compare it while worker threads go on
    // noting.
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_entries;
    std::vector<DWORD> m_threads;
};

// A one-shot gate the body can be held at.
class Latch {
public:
    // The flag is set under the lock before notifying, so a Wait that checks later or wakes
    // spuriously still sees it open; nothing closes it again.
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Records each notification the thread object sends. With throwOnException it throws an int from
// OnException after noting, which drives the path where the observer itself throws.
class Observer : public LThreadNotifyEvent {
public:
    explicit Observer(Journal& journal, bool throwOnException = false) : m_journal(journal), m_throw(throwOnException)
    {}
    void OnTerminate(LThread*) override { m_journal.Note("OnTerminate"); }
    void OnException(LThread*) override
    {
        m_journal.Note("OnException");
        if (m_throw)
            throw 7;
    }

private:
    Journal& m_journal;
    bool m_throw;
};

// Selects what Worker::Execute does: return at once, throw a std::runtime_error, throw an int, or
// wait at a Latch and then for termination.
enum class Body { Return, ThrowStd, ThrowInt, HoldThenWaitForTerminate };

// The thread object under test. Its destructor notes "destroyed". The tests that Resume a Worker
// never delete it and wait for that entry instead.
class Worker : public LThread {
public:
    Worker(Journal& journal, Body body, Latch* hold = nullptr) : m_journal(journal), m_body(body), m_hold(hold) {}
    ~Worker() override { m_journal.Note("destroyed"); }
    const char* GetName() override { return "worker"; }
    void Execute() override
    {
        m_journal.Note("Execute");
        switch (m_body) {
        case Body::Return:
            break;
        case Body::ThrowStd:
            throw std::runtime_error("boom");
        case Body::ThrowInt:
            throw 42;
        // The two journal texts tell the test whether IsTerminated still reported the flag after
        // WaitForTerminate returned.
        case Body::HoldThenWaitForTerminate:
            m_hold->Wait();
            WaitForTerminate();
            m_journal.Note(IsTerminated() ? "terminate seen, flag set" : "terminate seen, flag clear");
            break;
        }
    }

private:
    Journal& m_journal;
    Body m_body;
    Latch* m_hold;
};

class WorkerThreadTest : public ::testing::Test {
protected:
    // The entries of source `source`.
    std::vector<LLogRecord> Logged(const std::u16string& source)
    {
        // Keeps only the captured records whose source matches exactly, so the records of other
        // sources do not disturb the counts.
        std::vector<LLogRecord> matching;
        for (const LLogRecord& record : m_log.Take())
            if (record.source == source)
                matching.push_back(record);
        return matching;
    }

    testsupport::ScopedLogCapture m_log;
    Journal m_journal;
};

TEST_F(WorkerThreadTest, AStdExceptionIsLoggedThenObservedThenTheObjectGoes)
{
    Observer observer(m_journal);
    auto* worker = new Worker(m_journal, Body::ThrowStd);
    worker->SetNotify(&observer);
    ASSERT_TRUE(worker->Resume());
    // "destroyed" is the last entry, so once it is seen the Entries snapshot is complete. Matching
    // its thread with the one that ran Execute, and not with the test thread, shows the object is
    // destroyed on the worker thread.
    const DWORD destroyedOn = m_journal.WaitFor("destroyed");
    EXPECT_EQ(m_journal.Entries(), (std::vector<std::string>{"Execute", "OnException", "OnTerminate", "destroyed"}));
    EXPECT_EQ(destroyedOn, m_journal.WaitFor("Execute"));
    EXPECT_NE(destroyedOn, GetCurrentThreadId());
    const std::vector<LLogRecord> entries = Logged(u"LThread::ThreadProc");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, 2);
    // The logged text is the exception's what() followed by the thread's GetName().
    EXPECT_EQ(entries[0].text, u"boom:worker");
}

TEST_F(WorkerThreadTest, AnyOtherExceptionIsLoggedAndOnlyTerminateIsObserved)
{
    Observer observer(m_journal);
    auto* worker = new Worker(m_journal, Body::ThrowInt);
    worker->SetNotify(&observer);
    ASSERT_TRUE(worker->Resume());
    m_journal.WaitFor("destroyed");
    // An int is not a std exception, so OnException is never called; only OnTerminate follows
    // Execute.
    EXPECT_EQ(m_journal.Entries(), (std::vector<std::string>{"Execute", "OnTerminate", "destroyed"}));
    const std::vector<LLogRecord> entries = Logged(u"LThread::ThreadProc");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, 2);
    EXPECT_EQ(entries[0].text, u"An unknown exception error!worker");
}

TEST_F(WorkerThreadTest, AnObserverThatThrowsIsLoggedAndTheThreadStillEnds)
{
    // The observer throws an int from OnException. The thread still reaches OnTerminate and
    // destruction, and logs two records: the first for the body's exception, the second for the
    // observer's.
    Observer observer(m_journal, true);
    auto* worker = new Worker(m_journal, Body::ThrowStd);
    worker->SetNotify(&observer);
    ASSERT_TRUE(worker->Resume());
    m_journal.WaitFor("destroyed");
    EXPECT_EQ(m_journal.Entries(), (std::vector<std::string>{"Execute", "OnException", "OnTerminate", "destroyed"}));
    std::vector<std::u16string> texts;
    for (const LLogRecord& record : Logged(u"LThread::ThreadProc"))
        texts.push_back(record.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"boom:worker", u"An unknown exception error!worker"}));
}

// Terminate before Resume sets the flag. Resume clears it, but the terminate event stays set, so
// the body's WaitForTerminate returns at once and notes "flag clear". A second Resume on a running
// object still returns true.
TEST_F(WorkerThreadTest, ResumeClearsAnEarlyTerminateButNotItsEvent)
{
    Latch hold;
    auto* worker = new Worker(m_journal, Body::HoldThenWaitForTerminate, &hold);
    // The waiter is taken while the object exists. The test waits on it again after "destroyed",
    // when the object can no longer be used.
    const LThreadWaiter waiter = worker->GetWaiter();
    EXPECT_FALSE(worker->IsRunning());
    worker->Terminate();
    EXPECT_TRUE(worker->IsTerminated());
    ASSERT_TRUE(worker->Resume());
    EXPECT_FALSE(worker->IsTerminated());
    EXPECT_TRUE(worker->IsRunning());
    // A second Resume while running.
    EXPECT_TRUE(worker->Resume());
    hold.Open();
    // The body's WaitForTerminate returns at once: the event stayed set.
    EXPECT_EQ(waiter.Wait(), WAIT_OBJECT_0);
    m_journal.WaitFor("destroyed");
    EXPECT_EQ(m_journal.Entries(), (std::vector<std::string>{"Execute", "terminate seen, flag clear", "destroyed"}));
}

TEST_F(WorkerThreadTest, WaitersSeeTheEndAlsoAfterTheObjectIsGone)
{
    Latch hold;
    auto* worker = new Worker(m_journal, Body::HoldThenWaitForTerminate, &hold);
    const LThreadWaiter waiter = worker->GetWaiter();
    ASSERT_TRUE(worker->Resume());
    DWORD waited = 0;
    // The spin on WaiterCount makes sure the other thread is inside WaitFor before Terminate and
    // Open let the body end and the object go.
    std::thread other([&] { waited = worker->WaitFor(); });
    // Once the other thread waits inside WaitFor, let the body end.
    while (waiter.WaiterCount() < 1)
        std::this_thread::yield();
    // Terminate comes before Open, so the body finds the flag still set after WaitForTerminate and
    // notes "flag set".
    worker->Terminate();
    hold.Open();
    other.join();
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    m_journal.WaitFor("destroyed");
    // The object is gone; its waiter still answers.
    EXPECT_EQ(waiter.Wait(), WAIT_OBJECT_0);
    EXPECT_EQ(m_journal.Entries(), (std::vector<std::string>{"Execute", "terminate seen, flag set", "destroyed"}));
}

TEST_F(WorkerThreadTest, ANeverResumedObjectCanBeDeleted)
{
    // A never-resumed object does not go away on its own, so the test deletes it.
    auto* worker = new Worker(m_journal, Body::Return);
    EXPECT_NE(worker->GetHandle(), nullptr);
    delete worker;
    // The body never ran; the gated thread was let go and joined (a leak or
    // a hang would show here).
    EXPECT_EQ(m_journal.Entries(), (std::vector<std::string>{"destroyed"}));
}

TEST_F(WorkerThreadTest, SuspendFailsAndLogs)
{
    Worker worker(m_journal, Body::Return);
    EXPECT_FALSE(worker.Suspend());
    const std::vector<LLogRecord> entries = Logged(u"Thread");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, 2);
    const std::u16string reason = SysErrorMessage(ERROR_NOT_SUPPORTED);
    // The logger joins lines; the text's final line break leaves no trace.
    EXPECT_EQ(entries[0].text, u"SuspendThread() failed with error " + reason);
}

TEST_F(WorkerThreadTest, ThePriorityCanBeLowered)
{
    Worker worker(m_journal, Body::Return);
    EXPECT_EQ(worker.GetPriority(), THREAD_PRIORITY_NORMAL);
    const int lower[] = {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_IDLE};
    for (int priority : lower) {
        EXPECT_TRUE(worker.SetPriority(priority)) << priority;
        EXPECT_EQ(worker.GetPriority(), priority);
    }
    // Clearing the last error first proves that the rejected value 3 is what set
    // ERROR_INVALID_PARAMETER.
    SetLastError(0);
    EXPECT_FALSE(worker.SetPriority(3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Others are untouched.
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(ResumeThread(nullptr), kThreadResumeFailed);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- Raising the priority without the right to ---------------------------------------------------

constexpr const char* kChildVariable = "LHOST_LTHREAD_PRIORITY_CHILD";

// Run in a child process that gave up root and the nice limit: exit code 0
// when lowering works and raising fails.
int UnprivilegedPriorityCheck()
{
    // Zero soft and hard nice limits remove the right to raise priority. A root child also drops
    // its group and then its user. Each failing step returns its own code from 10 to 17, so the
    // parent's exit status names the step.
    const rlimit noNice{0, 0};
    if (::setrlimit(RLIMIT_NICE, &noNice) != 0)
        return 10;
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 11;
    Journal journal;
    Worker worker(journal, Body::Return);
    if (!worker.SetPriority(THREAD_PRIORITY_LOWEST))
        return 12;
    if (worker.GetPriority() != THREAD_PRIORITY_LOWEST)
        return 13;
    if (worker.SetPriority(THREAD_PRIORITY_NORMAL))
        return 14;
    if (worker.SetPriority(THREAD_PRIORITY_HIGHEST))
        return 15;
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return 16;
    if (worker.GetPriority() != THREAD_PRIORITY_LOWEST)
        return 17;
    return 0;
}

// The child runs the check before any test, and leaves.
const int kChildCheck = [] {
    // This runs during static initialisation, before any test. The child leaves through _Exit,
    // which skips atexit handlers and static destructors, so no test runs in it.
    if (std::getenv(kChildVariable))
        std::_Exit(UnprivilegedPriorityCheck());
    return 0;
}();

TEST(WorkerThreadPriorityThreadTest, RaisingFailsWithoutTheRightTo)
{
    pid_t child = -1;
    // The child is the same binary with the variable set. Its exit status is checked only after
    // waitpid reaps it and WIFEXITED confirms a normal exit.
    ASSERT_EQ(testsupport::SpawnSelf(&child, {std::string(kChildVariable) + "=1"}, {}, true), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
