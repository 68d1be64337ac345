#include "lib/core/threads/LThread.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/Handle.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/process/Thread.h"

#include <cxxabi.h>

namespace {

constexpr const char16_t* kProcSource = u"LThread::ThreadProc";

// (2, "Thread", format filled with the text of the last error).
void LogThreadFailure(const char16_t* format)
{
    const LStringW reason = SysErrorMessage(GetLastError());
    LStringW text;
    text.Format(format, reason.c_str());
    Log(2, u"Thread", text);
}

void LogUnknownException(LThread* thread)
{
    Log(2, kProcSource, LStringW(u"An unknown exception error!") + LStringW(thread->GetName()));
}

}  // namespace

LThread::LThread() : m_finished(std::make_shared<LEvent>())
{
    m_handle = win32::BeginThreadSuspended(&LThread::ThreadProc, this, &m_threadId);
    if (!m_handle) {
        LStringA text;
        text.Format("CreateThread() failed with error %s\n", SysErrorMessageA(GetLastError()).c_str());
        throw LException(text);
    }
}

LThread::~LThread()
{
    m_finished.reset();
    // For a thread that never ran this lets it go and waits for it. Closing
    // a handle of our own cannot fail.
    CloseHandle(m_handle);
}

bool LThread::Resume()
{
    if (m_running)
        return true;
    m_finished->Reset();
    // The flags are set before the gate opens: once it is open the body may
    // end and delete this object at any moment.
    const bool wasTerminated = m_terminated.exchange(false);
    m_running = true;
    if (ResumeThread(m_handle) != kThreadResumeFailed)
        return true;
    m_running = false;
    m_terminated = wasTerminated;
    LogThreadFailure(u"ResumeThread() failed with error %s\n");
    return false;
}

bool LThread::Suspend()
{
    if (SuspendThread(m_handle) != kThreadResumeFailed) {
        m_running = false;
        return true;
    }
    LogThreadFailure(u"SuspendThread() failed with error %s\n");
    return false;
}

void LThread::Terminate()
{
    m_terminated = true;
    m_terminate.Set();
}

int LThread::GetPriority() { return GetThreadPriority(m_handle); }

BOOL LThread::SetPriority(int priority) { return SetThreadPriority(m_handle, priority); }

DWORD LThread::WaitFor()
{
    // The waiter keeps the event alive while the object deletes itself.
    const LThreadWaiter waiter = GetWaiter();
    return waiter.Wait();
}

unsigned LThread::ThreadProc(void* argument)
{
    auto* self = static_cast<LThread*>(argument);
    LThreadNotifyEvent* notify = self->m_notify.load();
    try {
        self->Execute();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        Log(2, kProcSource, LStringW(e.what()) + LStringW(u":") + LStringW(self->GetName()));
        if (notify) {
            // An observer's own exception must not end the process.
            try {
                notify->OnException(self);
            } catch (const abi::__forced_unwind&) {
                throw;
            } catch (...) {
                LogUnknownException(self);
            }
        }
    } catch (...) {
        LogUnknownException(self);
    }
    // The finished event outlives the object in the waiters.
    const std::shared_ptr<LEvent> finished = self->m_finished;
    finished->Set();
    try {
        if (notify)
            notify->OnTerminate(self);
        delete self;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {}
    return 0;
}
