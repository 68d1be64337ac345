// A pipe between two threads: one writer end, one reader end.
//
// The reader end is made first and the writer end from it. The writer
// announces the total with SetSize and then writes; the reader's GetSize
// blocks until the total is known and its Read blocks until data arrives.
// The bytes travel in blocks of kBlockSize bytes, each freed as soon as the
// reader has consumed it. Destroying an end before it moved the total marks
// the pipe failed, and the other end stops with its own text at its next
// step. A transfer moves at most 2^31 - 1 bytes.
#pragma once

#include "lib/core/threads/LCriticalSection.h"
#include "lib/core/threads/LEvent.h"
#include "lib/core/streams/Stream.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

// What the two ends share. Each end holds a reference; the memory goes with
// the last one.
class LPipelineState {
public:
    LPipelineState() = default;
    ~LPipelineState();
    LPipelineState(const LPipelineState&) = delete;
    LPipelineState& operator=(const LPipelineState&) = delete;

    // Guards available, copies and the block queue.
    LCriticalSection lock;
    // Signalled when data or the size arrives, reset by the reader when
    // nothing is left.
    LEvent data;
    // The queued blocks, each kBlockSize bytes; the front one is being read,
    // the back one written.
    std::deque<std::unique_ptr<LMemoryStream>> blocks;
    // Bytes written and not yet read.
    int64_t available = 0;
    // Ends attached (at most 2).
    int copies = 0;
    // Set when an end gives up; read by the other end without the lock.
    std::atomic<bool> failed{false};
    // The size the writer announced; 0 until then.
    std::atomic<int32_t> total{0};
};

class LPipelineStream : public LStream {
public:
    static constexpr uint32_t kBlockSize = 0xFFFFF;
    static constexpr int kReader = 1;
    static constexpr int kWriter = 2;

    // The reader end, with a new shared state.
    LPipelineStream();
    // The writer end, attached to the reader's state. With waitAtEnd, the
    // Write that reaches the total returns only when the reader end is gone.
    // Throws "The pipe object can have only one copy of" when the state has
    // a writer already (or the reader end holds no state).
    LPipelineStream(LPipelineStream& reader, bool waitAtEnd);
    // Marks the pipe failed when this end moved fewer bytes than the total;
    // the writer end wakes a waiting reader. Never throws (failures are
    // logged).
    ~LPipelineStream() override;

    // The bytes moved by this end.
    uint64_t GetPosition() const override { return static_cast<uint64_t>(m_moved); }
    // Does nothing.
    void SetPosition(uint64_t position) override;
    // The total. On the reader end, while the total is unknown, waits once
    // for the data event and then resets it. Throws "The pipeline data write
    // error occurs, the read process is aborted." when the pipe failed.
    uint64_t GetSize() const override;
    // The writer end announces the total and wakes the reader; throws "The
    // pipeline moves at most 2147483647 bytes" above that. The reader end
    // does nothing.
    void SetSize(uint64_t size) override;
    // Reader end: blocks until count bytes or the rest of the total arrived;
    // returns the bytes copied. Throws "The pipeline data write error occurs,
    // the read process is aborted." when the writer gave up. The writer end
    // returns 0.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Writer end: queues the bytes and returns count. Throws "ERROR:
    // LPipelineStream data size is not set,can not write." before SetSize,
    // "Pipeline data read error has occurred, the writing process is
    // aborted." when the reader gave up. Bytes past the total are queued and
    // freed with the state. The reader end returns 0.
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Returns 0 and moves nothing.
    uint64_t Seek(int64_t offset, int origin) override;
    LStreamType GetStreamType() const override { return stPipeline; }

    // Bytes written and not yet read.
    int64_t GetAvailable() const;
    // kReader, kWriter, or 0 after Reset.
    int GetMode() const { return m_mode; }
    // Marks the pipe failed.
    void Abort();
    // Zeroes this end without detaching it from the state: only for an end
    // whose part was handed to another end object.
    void Reset();
    // The blocks queued now.
    size_t GetBlockCount() const;

private:
    [[noreturn]] static void ThrowReadAborted();
    [[noreturn]] static void ThrowWriteAborted();
    // The state's available count, read under its lock.
    int64_t Available() const;
    // Waits until the reader end is gone (polling every 20 ms).
    void WaitForReaderEnd();

    int64_t m_moved = 0;
    int m_mode = 0;
    LMemoryStream* m_block = nullptr;
    uint32_t m_blockOffset = 0;
    std::shared_ptr<LPipelineState> m_state;
    bool m_waitAtEnd = false;
};
