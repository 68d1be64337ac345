// A first-in, first-out byte queue for one thread.
//
// Writes append at the tail and reads consume from the head; there is no
// random access. The bytes live in a ring inside an owned memory stream that
// grows in steps of kGrowthStep bytes when a write does not fit.
#pragma once

#include "lib/core/streams/Stream.h"

#include <cstdint>
#include <memory>
#include <string>

class LQueueStream : public LStream {
public:
    // The ring's first size and its growth step (0xFFFFF, one byte short of
    // 1 MiB).
    static constexpr uint32_t kGrowthStep = 0xFFFFF;

    // An empty queue with a ring of kGrowthStep bytes.
    LQueueStream();
    // Never throws (failures are logged).
    ~LQueueStream() override;

    // Always 0: the head is the only place to read.
    uint64_t GetPosition() const override { return 0; }
    // Skips p bytes; throws "Attempting to read beyond end of buffer" when p
    // is more than is queued.
    void SetPosition(uint64_t position) override;
    // The bytes queued.
    uint64_t GetSize() const override { return m_count; }
    // Makes the ring at least size bytes; never shrinks it and never changes
    // what is queued. An empty queue's ring is resized in place; otherwise
    // the queued bytes move to the start of a new ring.
    void SetSize(uint64_t size) override;
    // Count 0: the whole source, rewound. The count is clipped to what the
    // source has left. A memory source is appended straight from its memory
    // (its position does not move); any other source is read into a
    // temporary buffer and what its Read delivered is appended. Returns the
    // bytes appended.
    uint64_t CopyFrom(LStream& source, uint64_t count) override;
    // Takes count bytes from the head; throws "Attempting to read beyond end
    // of buffer" and reads nothing when fewer are queued.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Appends count bytes at the tail, growing the ring in kGrowthStep steps
    // until they fit; returns count.
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Origins 0 and 1 skip offset bytes; any other origin skips size +
    // offset bytes (origin 2 with offset 0 empties the queue, with -k it
    // leaves the last k bytes). Throws "Attempting to read beyond end of
    // buffer" for a skip before the head or past the tail. Returns 0.
    uint64_t Seek(int64_t offset, int origin) override;
    LStreamType GetStreamType() const override { return stQueue; }

    // Drops count bytes from the head; throws as Read does.
    void Skip(uint32_t count);
    // Empties the queue; the ring keeps its size.
    void Clear();
    // Makes room for count bytes as Write does and returns where they go at
    // the tail; count is lowered to the free bytes that lie there in one
    // piece. Write up to count bytes there, then CommitWrite.
    BYTE* GetWriteBuffer(uint32_t& count);
    // Queues count bytes written into the last GetWriteBuffer, at most what
    // that call granted (the grant is then used up).
    void CommitWrite(uint32_t count);
    // Hands bytes from the head to target.Write: count 0 means the target's
    // size minus its position; the count is clipped to what is queued. The
    // head advances by what the target accepted; when it accepts less, the
    // rest stays queued. Returns the bytes handed over.
    uint64_t ReadToStream(LStream& target, uint64_t count);
    // Reads as many bytes as the text is long; no trimming. Throws
    // "Attempting to read beyond end of buffer" when fewer are queued.
    LQueueStream& operator>>(std::string& text);

    // The ring offset of the first queued byte, and the ring's size.
    uint64_t GetHead() const { return m_head; }
    uint64_t GetRingSize() const { return m_ring->GetSize(); }

private:
    // Drops count bytes from the head; count at most m_count.
    void Advance(uint64_t count);
    // Throws unless count bytes are queued.
    void CheckQueued(uint64_t count) const;
    // Grows the ring until count more bytes fit.
    void MakeRoomFor(uint64_t count);
    // The ring offset of the byte after the last queued one.
    uint64_t Tail() const;
    // Copies count queued bytes from the head into to, across the ring's end.
    void CopyOut(BYTE* to, uint64_t count) const;

    uint64_t m_head = 0;
    uint64_t m_count = 0;
    std::unique_ptr<LMemoryStream> m_ring;
    uint32_t m_granted = 0;
};
