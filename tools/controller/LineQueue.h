// Command lines on their way to the controller: any thread may add lines or
// close the queue; the controller's thread takes them in order. Every change
// calls the wake function (the controller posts itself a message with it, so
// that its message loop notices).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CLineQueue {
public:
    enum class Take { Line, Empty, Closed };

    // Called after every Push and Close, on the calling thread. Once SetWake
    // has returned, the previous function is no longer running nor called.
    void SetWake(std::function<void()> wake);

    void Push(std::string line);
    // No more lines will come; the ones queued are still taken.
    void Close();

    // The oldest line; Empty while more may come, Closed once the queue is
    // closed and drained.
    Take Pop(std::string& line);

private:
    void Wake();

    std::mutex m_lock;
    std::deque<std::string> m_lines;
    bool m_closed = false;
    // Held while the wake function runs, apart from the lines' lock so that
    // taking lines never waits for a wake-up.
    std::mutex m_wakeLock;
    std::function<void()> m_wake;
};
