// The message pipe to Chromium's DevTools endpoint: NUL-terminated messages
// written to Chromium's command input and read from its output.
//
// The pipe is driven by one thread's poll() loop and never blocks that thread:
//   - Send queues a message and writes as much as the pipe takes at once; what
//     is left waits in the queue. While HasPendingWrites() is true the loop
//     polls WriteFd() for POLLOUT and calls FlushAvailable when it is writable.
//   - The loop polls ReadFd() for POLLIN and calls ReadAvailable, which reads
//     what is there without waiting and hands back every complete message.
//   - FlushFor is the one call that waits, for a bounded time; it is meant for
//     shutdown, when the last message must be out before the process is asked
//     to exit.
//
// End of file, a read or write error, an incoming message larger than the
// message limit, or an outgoing queue that Chromium stops draining mark the
// pipe dead: both descriptors are closed (ReadFd() and WriteFd() become -1, so
// poll() skips them), every later call fails, and Error() tells why. Messages
// that were complete before the end are still handed back.
//
// Writing to a pipe whose reader is gone raises SIGPIPE. The pipe blocks
// SIGPIPE on the writing thread around its writes and consumes the signal it
// caused, so the host's signal dispositions stay untouched and a dead Chromium
// never kills the host.
//
// Not thread-safe: one thread owns the pipe at a time.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace cef {

class DevToolsPipe {
public:
    // Largest message accepted in either direction.
    static constexpr size_t kDefaultMessageLimit = size_t{64} << 20;
    // Largest number of bytes the outgoing queue may hold.
    static constexpr size_t kWriteQueueLimit = size_t{256} << 20;

    // A pipe that is not open: every call fails with "DevTools pipe is not open".
    DevToolsPipe() = default;

    // Takes ownership of both descriptors and makes them non-blocking.
    // writeFd is Chromium's command input, readFd its output.
    DevToolsPipe(int writeFd, int readFd, size_t messageLimit = kDefaultMessageLimit);

    ~DevToolsPipe();
    DevToolsPipe(DevToolsPipe&& other) noexcept;
    DevToolsPipe& operator=(DevToolsPipe&& other) noexcept;
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    bool IsOpen() const { return readFd_ >= 0; }
    int ReadFd() const { return readFd_; }
    int WriteFd() const { return writeFd_; }
    size_t MessageLimit() const { return messageLimit_; }

    // Why the pipe died, or else why the last refused call failed; empty while
    // nothing has failed.
    const std::string& Error() const { return error_; }

    // Queues one message (its terminating NUL is added here) and writes what
    // the pipe takes now. False when the pipe is dead, or the message holds a
    // NUL byte or exceeds the message limit (such a message is refused and the
    // pipe stays usable).
    bool Send(std::string message);

    bool HasPendingWrites() const { return !queue_.empty(); }
    size_t PendingBytes() const { return queuedBytes_; }

    // Writes queued bytes until the pipe is full or the queue empty. False
    // when the pipe is dead.
    bool FlushAvailable();

    // Waits up to timeoutMs for the whole queue to be written. True when the
    // queue is empty; false on time-out (the pipe stays open) or death.
    bool FlushFor(int timeoutMs);

    // Reads what is available without waiting (at most about 1 MiB a call, so
    // a busy peer cannot starve the loop: poll reports the rest) and appends
    // each complete message to out. False when the pipe is dead; messages
    // completed before the end are appended all the same.
    bool ReadAvailable(std::vector<std::string>& out);

    // Closes the command input only (Chromium reads end of file, and exits),
    // dropping what is queued; reading goes on. Later sends fail.
    void CloseCommandInput();

    // Closes both descriptors and drops queued and partial data. Error() is
    // kept.
    void Close();

private:
    void MarkDead(std::string why);
    bool CanWrite();
    bool WriteQueued();

    int writeFd_ = -1;
    int readFd_ = -1;
    size_t messageLimit_ = kDefaultMessageLimit;
    std::deque<std::string> queue_;
    size_t frontWritten_ = 0;
    size_t queuedBytes_ = 0;
    std::string readBuffer_;
    size_t scannedBytes_ = 0;
    std::string error_;
};

}  // namespace cef
