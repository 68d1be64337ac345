// The calling thread's state: made on the thread's first call into the
// window layer, and ended with the thread, which closes its X connection
// (the server then destroys the thread's windows).
#include "platform/win32/x11/WindowLayer.h"

#include "platform/win32/types/Ids.h"

namespace win32::detail {

ThreadState& ThreadState::Current()
{
    thread_local ThreadState state;
    return state;
}

ThreadState::ThreadState() : tid(GetCurrentThreadId()), queue(std::make_shared<ThreadQueue>(tid))
{
    RegisterThreadQueue(queue);
}

ThreadState::~ThreadState()
{
    queue->Close();
    ForgetThreadWindows(*this);
    UnregisterThreadQueue(tid);
    if (connection_) {
        ForgetDeviceContexts(connection_->display());
        connection_.reset();
    }
}

x11::Connection* ThreadState::connection()
{
    if (!connectionTried_) {
        connectionTried_ = true;
        connection_ = x11::Connection::Open();
    }
    return openConnection();
}

bool ThreadState::connectionLost() const { return connection_ && connection_->broken(); }

x11::Connection* ThreadState::openConnection() const
{
    return connection_ && !connection_->broken() ? connection_.get() : nullptr;
}

}  // namespace win32::detail
