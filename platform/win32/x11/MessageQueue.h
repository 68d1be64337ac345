// The part of a thread's message queue that other threads reach: posted
// messages, messages sent from other threads, and the eventfd that wakes the
// owner's loop.
#pragma once

#include "platform/win32/x11/WinUser.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace win32::detail {

class ThreadQueue;

// A message sent from one thread of this process to a window of another; the
// sender waits until done is set.
struct SentRequest {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<ThreadQueue> sender;
    LRESULT result = 0;
    std::atomic<bool> done{false};

    // Stores the result, marks the request done and wakes the sender.
    void Complete(LRESULT value);
};

class ThreadQueue {
public:
    explicit ThreadQueue(DWORD tid);
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    DWORD tid() const { return tid_; }
    int wakeFd() const { return wakeFd_; }

    // False once the owner thread has ended.
    bool Post(const MSG& msg);
    bool PushSent(std::shared_ptr<SentRequest> request);

    void Wake();
    // Empties the eventfd; owner thread only. Costs a system call only when
    // a wake-up came since the last time, or when poll() has just reported
    // the eventfd readable (signalled).
    void ClearWake(bool signalled = false);

    std::deque<MSG> TakePosted();
    std::shared_ptr<SentRequest> TakeSent();
    // How many sent messages wait to be served; a query that changes nothing.
    size_t SentWaiting() const;

    // Completes with 0 the waiting requests addressed to these windows.
    void FailSentTo(const std::vector<HWND>& windows);

    // The owner is ending: no more posts, and every waiting sender gets 0.
    void Close();

private:
    const DWORD tid_;
    const int wakeFd_;
    // Wake-ups written to the eventfd, counted after each write, and the
    // count the owner had seen at its last read.
    std::atomic<uint64_t> wakes_{0};
    uint64_t wakesRead_ = 0;
    mutable std::mutex mutex_;
    std::deque<MSG> posted_;
    std::deque<std::shared_ptr<SentRequest>> sent_;
    bool closed_ = false;
};

// The queue of a live thread of this process by its id; nullptr when none.
std::shared_ptr<ThreadQueue> FindThreadQueue(DWORD tid);
void RegisterThreadQueue(const std::shared_ptr<ThreadQueue>& queue);
void UnregisterThreadQueue(DWORD tid);

// How many messages sent from other threads of this process wait at the
// queue of thread tid to be served (0 when the thread has no queue). A query
// that changes nothing: it tells a caller (a test among them) that a send
// has reached the owner thread and waits there.
size_t SentMessagesWaiting(DWORD tid);

}  // namespace win32::detail
