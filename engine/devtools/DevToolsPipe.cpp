/*
 * Wraps the two descriptors of the DevTools pipe and exchanges NUL-terminated messages over them
 * without blocking. Send checks a message, queues it with its terminator and writes as much as the
 * pipe takes; the rest waits for FlushAvailable, once the caller's poll reports the descriptor
 * writable, or for FlushFor. ReadAvailable reads bounded chunks, splits them at NULs and keeps an
 * unfinished tail for the next call. Each failure goes through MarkDead, which records the reason
 * in error_ and closes both ends. SigPipeGuard keeps writes to a closed reader from delivering
 * SIGPIPE.
 */
#include "engine/devtools/DevToolsPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace cef {
namespace {

// One call reads at most 16 chunks of 64 KiB, 1 MiB in all, so a flood of output cannot hold the
// loop.
constexpr size_t kReadChunk = size_t{64} * 1024;
constexpr int kReadChunksPerCall = 16;

std::string ErrnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        // Setting the descriptor to -1 makes a second close harmless.
        fd = -1;
    }
}

// Blocks SIGPIPE on this thread while alive; on leaving, takes back a SIGPIPE
// that the guarded writes raised, so it is never delivered.
class SigPipeGuard {
public:
    SigPipeGuard()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &oldMask_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE that was already pending belongs to someone else: leave it.
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigPipeGuard()
    {
        // The pending SIGPIPE is taken only when a write here raised it. The zero timeout means
        // this never waits, and EINTR is retried.
        if (raised_ && !alreadyPending_) {
            const timespec zero{};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {}
        }
        // The thread's previous mask is restored only after the signal has been consumed, so it is
        // never delivered.
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    SigPipeGuard(const SigPipeGuard&) = delete;
    SigPipeGuard& operator=(const SigPipeGuard&) = delete;

    void NoteBrokenPipe() { raised_ = true; }

private:
    sigset_t pipeSet_;
    sigset_t oldMask_;
    bool alreadyPending_ = false;
    bool raised_ = false;
};

}  // namespace

DevToolsPipe::DevToolsPipe(int writeFd, int readFd, size_t messageLimit)
    : writeFd_(writeFd), readFd_(readFd), messageLimit_(messageLimit)
{
    for (int fd : {writeFd_, readFd_}) {
        const int flags = ::fcntl(fd, F_GETFL);
        // If either descriptor cannot be made non-blocking, the pipe starts dead with the reason.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            MarkDead(ErrnoText("cannot make the DevTools pipe non-blocking", errno));
            return;
        }
    }
}

DevToolsPipe::~DevToolsPipe() { Close(); }

DevToolsPipe::DevToolsPipe(DevToolsPipe&& other) noexcept { *this = std::move(other); }

DevToolsPipe& DevToolsPipe::operator=(DevToolsPipe&& other) noexcept
{
    if (this != &other) {
        // The target's own descriptors are released first, and the source is left closed and
        // empty.
        Close();
        writeFd_ = std::exchange(other.writeFd_, -1);
        readFd_ = std::exchange(other.readFd_, -1);
        messageLimit_ = other.messageLimit_;
        queue_ = std::move(other.queue_);
        other.queue_.clear();
        frontWritten_ = std::exchange(other.frontWritten_, 0);
        queuedBytes_ = std::exchange(other.queuedBytes_, 0);
        readBuffer_ = std::move(other.readBuffer_);
        other.readBuffer_.clear();
        scannedBytes_ = std::exchange(other.scannedBytes_, 0);
        error_ = std::move(other.error_);
        other.error_.clear();
    }
    return *this;
}

void DevToolsPipe::CloseCommandInput()
{
    // Only the writing side closes. Replies already on the way can still be read.
    CloseFd(writeFd_);
    queue_.clear();
    frontWritten_ = 0;
    queuedBytes_ = 0;
}

void DevToolsPipe::Close()
{
    CloseCommandInput();
    CloseFd(readFd_);
    readBuffer_.clear();
    scannedBytes_ = 0;
}

void DevToolsPipe::MarkDead(std::string why)
{
    error_ = std::move(why);
    Close();
}

bool DevToolsPipe::Send(std::string message)
{
    if (!CanWrite()) {
        return false;
    }
    // A NUL inside the message would end it early on the reading side, since NUL is the
    // terminator.
    if (message.find('\0') != std::string::npos) {
        error_ = "DevTools message refused: it contains a NUL byte";
        return false;
    }
    if (message.size() > messageLimit_) {
        error_ = "DevTools message refused: " + std::to_string(message.size()) + " bytes exceed the limit of " +
                 std::to_string(messageLimit_);
        return false;
    }
    // The +1 counts the terminator. A full queue means Chromium has stopped reading, so the whole
    // pipe dies rather than one message being refused.
    if (queuedBytes_ + message.size() + 1 > kWriteQueueLimit) {
        MarkDead("DevTools pipe dead: Chromium does not read its commands (" + std::to_string(queuedBytes_) +
                 " bytes queued)");
        return false;
    }
    message.push_back('\0');
    queuedBytes_ += message.size();
    queue_.push_back(std::move(message));
    // Writing starts at once. True also covers bytes left queued behind a full pipe.
    return WriteQueued();
}

bool DevToolsPipe::FlushAvailable() { return CanWrite() && WriteQueued(); }

bool DevToolsPipe::CanWrite()
{
    if (writeFd_ >= 0) {
        return true;
    }
    // The pipe is still open but its command input is closed, which is reported differently from a
    // pipe never opened.
    if (IsOpen()) {
        error_ = "DevTools pipe's command input is closed";
    } else if (error_.empty()) {
        error_ = "DevTools pipe is not open";
    }
    return false;
}

bool DevToolsPipe::WriteQueued()
{
    SigPipeGuard guard;
    while (!queue_.empty()) {
        const std::string& front = queue_.front();
        // frontWritten_ resumes a partial write. For a 10-byte message after a 6-byte write, the
        // next write starts at offset 6 with 4 bytes.
        const ssize_t n = ::write(writeFd_, front.data() + frontWritten_, front.size() - frontWritten_);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) {
                continue;
            }
            // When the pipe is full, the rest stays queued and the call still succeeds.
            if (err == EAGAIN || err == EWOULDBLOCK) {
                return true;
            }
            if (err == EPIPE) {
                // The EPIPE is noted so the guard consumes the SIGPIPE this write raised.
                guard.NoteBrokenPipe();
                MarkDead("DevTools pipe dead: Chromium closed its command input");
            } else {
                MarkDead(ErrnoText("DevTools pipe dead: write failed", err));
            }
            return false;
        }
        frontWritten_ += static_cast<size_t>(n);
        queuedBytes_ -= static_cast<size_t>(n);
        if (frontWritten_ == front.size()) {
            queue_.pop_front();
            frontWritten_ = 0;
        }
    }
    return true;
}

bool DevToolsPipe::FlushFor(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as 0, which gives one flush attempt and no wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (!FlushAvailable()) {
            return false;
        }
        if (queue_.empty()) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{writeFd_, POLLOUT, 0};
        // A poll timeout just loops to recheck the deadline. Only a real poll error kills the
        // pipe.
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            MarkDead(ErrnoText("DevTools pipe dead: poll failed", errno));
            return false;
        }
    }
}

bool DevToolsPipe::ReadAvailable(std::vector<std::string>& out)
{
    if (!IsOpen()) {
        if (error_.empty()) {
            error_ = "DevTools pipe is not open";
        }
        return false;
    }
    std::string ended;
    // Only reads that returned data count toward the chunk limit. An interrupted read is retried.
    for (int chunk = 0; chunk < kReadChunksPerCall && ended.empty();) {
        const size_t used = readBuffer_.size();
        readBuffer_.resize(used + kReadChunk);
        const ssize_t n = ::read(readFd_, readBuffer_.data() + used, kReadChunk);
        // errno is saved before resize can change it.
        const int err = errno;
        readBuffer_.resize(used + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0) {
            ++chunk;
            continue;
        }
        if (n == 0) {
            // End of file is held back until the bytes already buffered have been split and
            // returned.
            ended = "DevTools pipe dead: Chromium closed its output";
        } else if (err == EINTR) {
            continue;
        } else if (err == EAGAIN || err == EWOULDBLOCK) {
            break;
        } else {
            ended = ErrnoText("DevTools pipe dead: read failed", err);
        }
    }

    // Split at the terminating NULs; only bytes not scanned before are searched.
    size_t start = 0;
    // scannedBytes_ keeps a long unfinished message from being searched again on every call.
    while (scannedBytes_ < readBuffer_.size()) {
        const void* hit = std::memchr(readBuffer_.data() + scannedBytes_, '\0', readBuffer_.size() - scannedBytes_);
        if (!hit) {
            scannedBytes_ = readBuffer_.size();
            break;
        }
        const size_t end = static_cast<size_t>(static_cast<const char*>(hit) - readBuffer_.data());
        // A message over the limit stops the split. It stays in the buffer, and the size check
        // below kills the pipe.
        if (end - start > messageLimit_) {
            break;
        }
        // For a buffer of a, b, NUL, c, d: "ab" is returned, start becomes 3 and "cd" remains,
        // with 2 bytes scanned after the erase.
        out.emplace_back(readBuffer_, start, end - start);
        start = end + 1;
        scannedBytes_ = start;
    }
    readBuffer_.erase(0, start);
    scannedBytes_ -= start;

    // An unfinished tail already over the limit can never become a valid message.
    if (readBuffer_.size() > messageLimit_) {
        MarkDead("DevTools pipe dead: a message from Chromium exceeds the limit of " + std::to_string(messageLimit_) +
                 " bytes");
        return false;
    }
    if (!ended.empty()) {
        MarkDead(std::move(ended));
        return false;
    }
    return true;
}

}  // namespace cef
