// A memory stream over a caller's buffer of fixed size.
//
// Code that speaks LStream can read or fill an existing block through it
// without copying. The stream never grows, reallocates, frees or hands away
// the buffer: every writer (Write, the string writers, WriteZeros, Skip, the
// typed operators, the converters, LoadFromStream) is clipped to the room
// left after the position, SetSize does nothing and MoveFrom throws in either
// direction. Its kind is stMemory: GetMemory is the buffer.
#pragma once

#include "lib/core/streams/Stream.h"

#include <cstdint>

class LQuoteStream : public LMemoryStream {
public:
    // The largest buffer a memory stream can stand for.
    static constexpr uint64_t kMaxSize = UINT32_MAX;

    // A window on size bytes at buffer, position 0. With owns true the
    // stream deletes the buffer when it is destroyed; such a buffer must have
    // been allocated as new uint8_t[size] (it is released with delete[]).
    // Throws "A quote stream holds less than 4 GiB" for a size above
    // kMaxSize and "A quote stream needs a buffer" for a null buffer with a
    // size; the buffer then stays the caller's.
    LQuoteStream(void* buffer, uint64_t size, bool owns);
    // Deletes an owned buffer; never throws (failures are logged).
    ~LQuoteStream() override;

    // Does nothing: the size is the buffer's.
    void SetSize(uint64_t size) override;
    // Count 0: the source is rewound and all of it is taken. The count is
    // clipped to what the source has left and to the room after this
    // position, and the source Reads that many bytes straight into the
    // buffer at the position. This position does not move. Returns what the
    // source's Read returned (at most the clipped count).
    uint64_t CopyFrom(LStream& source, uint64_t count) override;
    // Writes what fits in the room left after the position and advances;
    // returns the bytes written.
    uint32_t Write(const void* buffer, uint32_t count) override;
    // Zero-fills the whole buffer; position 0.
    void Clear() override;
    using LMemoryStream::GetMemory;
    BYTE* GetMemory() override { return m_memory; }

private:
    bool m_owns;
};
