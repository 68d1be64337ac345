/*
 * Queues shared across threads: other threads post messages or push sent requests under the
 * queue's mutex, then write its eventfd to wake the owner. The owner drains them with TakePosted
 * and TakeSent and empties the eventfd with ClearWake. A process-wide registry maps thread ids to
 * weak pointers, so a lookup yields a live queue or nullptr. Close stops further posts and
 * completes every waiting request with 0, and each completion wakes that request's sender.
 */
#include "platform/win32/x11/MessageQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace win32::detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

Registry& Queues()
{
    // Never deleted, so the registry stays usable while other statics are destroyed at exit.
    static auto* registry = new Registry;
    return *registry;
}

int MakeWakeFd()
{
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without it no loop could ever sleep and wake: nothing sensible remains.
    if (fd < 0)
        std::abort();
    return fd;
}

}  // namespace

void SentRequest::Complete(LRESULT value)
{
    result = value;
    // The release store pairs with the waiter's acquire load of done, so result is visible once
    // done reads true.
    done.store(true, std::memory_order_release);
    if (sender)
        sender->Wake();
}

ThreadQueue::ThreadQueue(DWORD tid) : tid_(tid), wakeFd_(MakeWakeFd()) {}

ThreadQueue::~ThreadQueue() { close(wakeFd_); }

bool ThreadQueue::Post(const MSG& msg)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        posted_.push_back(msg);
    }
    // The eventfd write happens after the lock is released, so the system call never runs while
    // the mutex is held.
    Wake();
    return true;
}

bool ThreadQueue::PushSent(std::shared_ptr<SentRequest> request)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        sent_.push_back(std::move(request));
    }
    Wake();
    return true;
}

void ThreadQueue::Wake()
{
    uint64_t one = 1;
    // A full counter (EAGAIN) still wakes the reader.
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    // Counted after the write: an owner that sees the count also finds the
    // eventfd written. One that looks between the write and the count leaves
    // the eventfd set, so its next poll() reports it and it is read then.
    wakes_.fetch_add(1, std::memory_order_release);
}

void ThreadQueue::ClearWake(bool signalled)
{
    const uint64_t wakes = wakes_.load(std::memory_order_acquire);
    // Example: wakes_ is 5, wakesRead_ is 5 and poll() reported nothing, so no wake came and the
    // read is skipped.
    if (!signalled && wakes == wakesRead_)
        return;
    wakesRead_ = wakes;
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = read(wakeFd_, &value, sizeof value);
}

std::deque<MSG> ThreadQueue::TakePosted()
{
    std::lock_guard lock(mutex_);
    std::deque<MSG> taken;
    // Swapping hands over every posted message at once and keeps arrival order.
    taken.swap(posted_);
    return taken;
}

std::shared_ptr<SentRequest> ThreadQueue::TakeSent()
{
    std::lock_guard lock(mutex_);
    if (sent_.empty())
        return nullptr;
    auto request = std::move(sent_.front());
    sent_.pop_front();
    return request;
}

size_t ThreadQueue::SentWaiting() const
{
    std::lock_guard lock(mutex_);
    return sent_.size();
}

void ThreadQueue::FailSentTo(const std::vector<HWND>& windows)
{
    std::vector<std::shared_ptr<SentRequest>> failed;
    {
        std::lock_guard lock(mutex_);
        auto addressed = [&](const std::shared_ptr<SentRequest>& r) {
            return std::find(windows.begin(), windows.end(), r->hwnd) != windows.end();
        };
        std::copy_if(sent_.begin(), sent_.end(), std::back_inserter(failed), addressed);
        std::erase_if(sent_, addressed);
    }
    // Completion runs outside the lock because each Complete writes another queue's eventfd.
    for (auto& request : failed)
        request->Complete(0);
}

void ThreadQueue::Close()
{
    std::deque<std::shared_ptr<SentRequest>> failed;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        posted_.clear();
        failed.swap(sent_);
    }
    for (auto& request : failed)
        request->Complete(0);
}

std::shared_ptr<ThreadQueue> FindThreadQueue(DWORD tid)
{
    Registry& registry = Queues();
    std::lock_guard lock(registry.mutex);
    auto it = registry.queues.find(tid);
    // An expired pointer locks to nullptr, so a destroyed queue that is still registered also
    // reads as absent.
    return it == registry.queues.end() ? nullptr : it->second.lock();
}

size_t SentMessagesWaiting(DWORD tid)
{
    const std::shared_ptr<ThreadQueue> queue = FindThreadQueue(tid);
    return queue != nullptr ? queue->SentWaiting() : 0;
}

void RegisterThreadQueue(const std::shared_ptr<ThreadQueue>& queue)
{
    Registry& registry = Queues();
    std::lock_guard lock(registry.mutex);
    // A second registration for the same tid replaces the earlier entry.
    registry.queues[queue->tid()] = queue;
}

void UnregisterThreadQueue(DWORD tid)
{
    Registry& registry = Queues();
    std::lock_guard lock(registry.mutex);
    registry.queues.erase(tid);
}

}  // namespace win32::detail
