// Reads command lines from a descriptor (standard input) on a thread of its
// own, so that the controller's message loop never blocks on the input, and
// hands each line to a queue; the end of the input closes the queue.
#pragma once

#include "tools/controller/LineQueue.h"

#include <atomic>
#include <thread>

class CInputReader {
public:
    // Starts reading at once. The descriptor stays open and is not owned.
    CInputReader(int fd, CLineQueue& queue);
    // Stops reading (within a tenth of a second) and joins the thread.
    ~CInputReader();

    CInputReader(const CInputReader&) = delete;
    CInputReader& operator=(const CInputReader&) = delete;

    // A longer line is refused with a message on standard error and skipped.
    static constexpr size_t kMaxLineBytes = 65536;

private:
    void Read();

    int m_fd;
    CLineQueue& m_queue;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
