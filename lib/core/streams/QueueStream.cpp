/*
 * Keeps the queued bytes in a ring inside an owned LMemoryStream. m_head is the ring offset of the
 * first queued byte and m_count the number that follow it, wrapping at the ring's end, so the tail
 * is computed rather than stored. Consuming calls copy out or hand out memory at the head, then
 * call Advance. Writing calls first grow the ring through MakeRoomFor, and SetSize unwraps the
 * queued bytes into the new ring. GetWriteBuffer and CommitWrite go in that order, with m_granted
 * carrying the grant between them.
 */
#include "lib/core/streams/QueueStream.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kLogFile = "Stream.cpp";
constexpr const char* kBeyondEnd = "Attempting to read beyond end of buffer";
constexpr uint32_t kRingBlockSize = 8192;

std::unique_ptr<LMemoryStream> NewRing(uint64_t size)
{
    auto ring = std::make_unique<LMemoryStream>(kRingBlockSize);
    ring->SetSize(size);
    return ring;
}

}  // namespace

LQueueStream::LQueueStream() : m_ring(NewRing(kGrowthStep)) {}

LQueueStream::~LQueueStream()
{
    try {
        m_ring.reset();
    } catch (const std::exception& e) {
        LogException(e, kLogFile, __LINE__);
    } catch (...) {
        Log(2, u"LQueueStream::~LQueueStream", u"An unknown exception error!");
    }
}

// ---- Ring arithmetic ------------------------------------------------------------------------------

uint64_t LQueueStream::Tail() const
{
    const uint64_t ringSize = m_ring->GetSize();
    const uint64_t tail = m_head + m_count;
    // m_count is at most the ring's size, so one wrap is enough: ring 10, head 7, count 5 gives 12
    // - 10 = 2.
    return tail >= ringSize ? tail - ringSize : tail;
}

void LQueueStream::CheckQueued(uint64_t count) const
{
    if (count > m_count)
        throw LException(kBeyondEnd);
}

void LQueueStream::Advance(uint64_t count)
{
    const uint64_t ringSize = m_ring->GetSize();
    m_head += count;
    if (m_head >= ringSize)
        m_head -= ringSize;
    m_count -= count;
}

void LQueueStream::CopyOut(BYTE* to, uint64_t count) const
{
    const BYTE* ring = m_ring->GetMemory();
    // first is the part before the ring's end. Ring 10, head 7, count 5 copies offsets 7 to 9,
    // then offsets 0 and 1.
    const uint64_t first = std::min(count, m_ring->GetSize() - m_head);
    std::memcpy(to, ring + m_head, first);
    if (count > first)
        std::memcpy(to + first, ring, count - first);
}

void LQueueStream::MakeRoomFor(uint64_t count)
{
    const uint64_t ringSize = m_ring->GetSize();
    if (ringSize - m_count >= count)
        return;
    // Grows in whole steps until the free part, size minus the queued bytes, reaches count. A full
    // ring of kGrowthStep bytes and a write of 10 bytes needs one step.
    uint64_t size = ringSize + kGrowthStep;
    while (size - m_count < count)
        size += kGrowthStep;
    SetSize(size);
}

// ---- LStream slots --------------------------------------------------------------------------------

void LQueueStream::SetPosition(uint64_t position)
{
    CheckQueued(position);
    Advance(position);
}

void LQueueStream::SetSize(uint64_t size)
{
    if (m_ring->GetSize() >= size)
        return;
    if (m_count == 0) {
        // With nothing queued, no bytes need to survive; m_head keeps its value and stays inside
        // the larger ring.
        m_ring->SetSize(size);
        return;
    }
    std::unique_ptr<LMemoryStream> ring = NewRing(size);
    // CopyOut unwraps the queued bytes to the start of the new ring, so the head becomes 0 and the
    // tail follows from the count.
    CopyOut(ring->GetMemory(), m_count);
    m_ring = std::move(ring);
    m_head = 0;
}

uint64_t LQueueStream::CopyFrom(LStream& source, uint64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        // Count 0 rewinds the source before taking its size, so the whole source is copied.
        count = source.GetSize();
    }
    const uint64_t position = source.GetPosition();
    const uint64_t size = source.GetSize();
    count = std::min(count, position < size ? size - position : 0);
    if (count == 0)
        return 0;
    // A memory stream holds less than 4 GiB, so its count fits one Write.
    auto* memory = source.GetStreamType() == stMemory ? dynamic_cast<LMemoryStream*>(&source) : nullptr;
    if (memory)
        return Write(memory->GetMemory() + memory->GetPosition(), static_cast<uint32_t>(count));
    LMemoryStream buffer(0);
    buffer.SetSize(count);
    // A non-memory source is fetched with one Read; the min limits a Read that reports more bytes
    // than were asked for.
    const uint32_t piece = static_cast<uint32_t>(count);
    const uint32_t got = std::min(source.Read(buffer.GetMemory(), piece), piece);
    return got > 0 ? Write(buffer.GetMemory(), got) : 0;
}

uint32_t LQueueStream::Read(void* buffer, uint32_t count)
{
    CheckQueued(count);
    if (count == 0)
        return 0;
    CopyOut(static_cast<BYTE*>(buffer), count);
    Advance(count);
    return count;
}

uint32_t LQueueStream::Write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    MakeRoomFor(count);
    BYTE* ring = m_ring->GetMemory();
    // The tail is taken after MakeRoomFor because growing can move the bytes and reset the head.
    const uint64_t tail = Tail();
    const uint64_t first = std::min<uint64_t>(count, m_ring->GetSize() - tail);
    const auto* from = static_cast<const BYTE*>(buffer);
    std::memcpy(ring + tail, from, first);
    if (count > first)
        std::memcpy(ring, from + first, count - first);
    m_count += count;
    return count;
}

uint64_t LQueueStream::Seek(int64_t offset, int origin)
{
    const int64_t base = origin == kFromBeginning || origin == kFromCurrent ? 0 : static_cast<int64_t>(m_count);
    // base is at most 4 GiB, so the sum cannot overflow unless offset is
    // near the end of the range, where it is refused anyway.
    if (offset < -base || offset > static_cast<int64_t>(m_count) - base)
        throw LException(kBeyondEnd);
    // After the check, base + offset lies between 0 and m_count, so Advance stays within the
    // queued bytes.
    Advance(static_cast<uint64_t>(base + offset));
    return 0;
}

// ---- Queue operations -----------------------------------------------------------------------------

void LQueueStream::Skip(uint32_t count)
{
    CheckQueued(count);
    Advance(count);
}

void LQueueStream::Clear()
{
    m_head = 0;
    m_count = 0;
}

BYTE* LQueueStream::GetWriteBuffer(uint32_t& count)
{
    MakeRoomFor(count);
    const uint64_t tail = Tail();
    // The free bytes after the tail end at the ring's end, or at the head
    // when the queued bytes wrap.
    const uint64_t end = tail < m_head ? m_head : m_ring->GetSize();
    // In a full ring the tail equals the head, which the end test alone would count as free space.
    // Ring 10, head 3, count 4 gives tail 7 and offers 3 bytes, even though 6 are free.
    const uint64_t free = m_count == m_ring->GetSize() ? 0 : end - tail;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, free));
    m_granted = count;
    return m_ring->GetMemory() + tail;
}

void LQueueStream::CommitWrite(uint32_t count)
{
    // The grant is cleared, so a second CommitWrite without a new GetWriteBuffer adds nothing.
    m_count += std::min(count, m_granted);
    m_granted = 0;
}

uint64_t LQueueStream::ReadToStream(LStream& target, uint64_t count)
{
    if (count == 0) {
        const uint64_t position = target.GetPosition();
        const uint64_t size = target.GetSize();
        // A target already at its end gives count 0, and nothing moves.
        count = position < size ? size - position : 0;
    }
    count = std::min(count, m_count);
    uint64_t moved = 0;
    while (moved < count) {
        // From the head up to the ring's end, then from its start.
        const uint32_t piece = static_cast<uint32_t>(std::min(count - moved, m_ring->GetSize() - m_head));
        const uint32_t done = std::min(target.Write(m_ring->GetMemory() + m_head, piece), piece);
        Advance(done);
        moved += done;
        // A short write from the target stops the loop; the bytes it did take are already dropped
        // from the queue.
        if (done < piece)
            break;
    }
    return moved;
}

LQueueStream& LQueueStream::operator>>(std::string& text)
{
    CheckQueued(text.size());
    CopyOut(reinterpret_cast<BYTE*>(text.data()), text.size());
    Advance(text.size());
    return *this;
}
