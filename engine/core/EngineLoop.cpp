// One turn of the engine's UI thread: the queued work, the pipe, the
// windows, then the wait for any of them.
#include "engine/core/EngineCore.h"

#include "platform/win32/x11/WindowLayer.h"
#include "engine/LogSources.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace cef::detail {

bool Engine::RunTurn()
{
    if (RunQueued())
        return true;
    ReadPipe();
    if (!dead_ && !process_.Pipe().IsOpen())
        MarkGone();
    int timeoutMs = -1;
    if (visible_)
        timeoutMs = windows_.Turn();
    if (!ready_ && !dead_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(handshakeDeadline_ -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            MarkDead("Chromium did not answer within " + std::to_string(kHandshakeTimeoutMs / 1000) + " s");
            return false;
        }
        timeoutMs = static_cast<int>(left.count());
    }
    PumpWindowMessages();
    WaitForInput(timeoutMs);
    return false;
}

bool Engine::RunQueued()
{
    uint64_t count;
    ssize_t got = read(eventFd_, &count, sizeof count);
    (void)got;  // EAGAIN when nothing was signalled
    std::deque<Work> batch;
    {
        std::lock_guard lock(queueMutex_);
        batch.swap(queue_);
    }
    while (!batch.empty()) {
        Work work = std::move(batch.front());
        batch.pop_front();
        if (work.shutdownMarker)
            return true;  // nothing can have been queued behind the marker
        if (work.task.get() != nullptr)
            RunGuarded(u"CefTask::Execute", [&work] { work.task->Execute(TID_UI); });
        else if (work.function)
            RunGuarded(kEngineSource, work.function);
    }
    return false;
}

void Engine::PumpWindowMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

void Engine::WaitForInput(int timeoutMs)
{
    DevToolsPipe& pipe = process_.Pipe();
    pollfd fds[6];
    nfds_t count = 0;
    fds[count++] = {eventFd_, POLLIN, 0};
    int readIndex = -1;
    int writeIndex = -1;
    if (pipe.ReadFd() >= 0) {
        readIndex = static_cast<int>(count);
        fds[count++] = {pipe.ReadFd(), POLLIN, 0};
    }
    if (pipe.HasPendingWrites() && pipe.WriteFd() >= 0) {
        writeIndex = static_cast<int>(count);
        fds[count++] = {pipe.WriteFd(), POLLOUT, 0};
    }
    win32::detail::ThreadState& thread = win32::detail::ThreadState::Current();
    fds[count++] = {thread.queue->wakeFd(), POLLIN, 0};
    if (win32::x11::Connection* connection = thread.openConnection()) {
        if (!connection->broken()) {
            if (XPending(connection->display()) > 0)
                timeoutMs = 0;
            fds[count++] = {connection->fd(), POLLIN, 0};
        }
    }
    if (visible_ && windows_.Fd() >= 0 && count < sizeof fds / sizeof fds[0]) {
        // A press held by the click-to-focus grab waits for its replay: it
        // must not sit in the queue while the loop sleeps.
        if (windows_.HasQueuedEvents())
            timeoutMs = 0;
        fds[count++] = {windows_.Fd(), POLLIN, 0};
    }
    if (poll(fds, count, timeoutMs) <= 0)
        return;
    if (writeIndex >= 0 && (fds[writeIndex].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        pipe.FlushAvailable();
    (void)readIndex;  // the loop reads the pipe on every turn
}

void Engine::ReadPipe()
{
    DevToolsPipe& pipe = process_.Pipe();
    if (!pipe.IsOpen())
        return;
    std::vector<std::string> messages;
    pipe.ReadAvailable(messages);
    // Each message on its own: one that fails leaves the others to be read.
    for (const std::string& message : messages)
        RunGuarded(kEngineSource, [&] { Dispatch(message); });
}

}  // namespace cef::detail
