/*
 * Lays an LMemoryStream over a block the caller already has. The constructor marks the block
 * foreign, so the base's MakeRoom clips every writer to the room left and SetCapacity does
 * nothing. An owned block is released only by this destructor, with delete[].
 */
#include "lib/core/streams/QuoteStream.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kLogFile = "Stream.cpp";

// What a stream has after its position.
uint64_t RemainingOf(const LStream& stream)
{
    const uint64_t position = stream.GetPosition();
    const uint64_t size = stream.GetSize();
    return position < size ? size - position : 0;
}

}  // namespace

// m_owns stays false until both checks pass, so a throw leaves the buffer with the caller and the
// destructor deletes nothing.
LQuoteStream::LQuoteStream(void* buffer, uint64_t size, bool owns) : m_owns(false)
{
    if (size > kMaxSize)
        throw LException("A quote stream holds less than 4 GiB");
    if (!buffer && size > 0)
        throw LException("A quote stream needs a buffer");
    m_foreignBlock = true;
    m_memory = static_cast<BYTE*>(buffer);
    m_size = size;
    m_capacity = static_cast<uint32_t>(size);
    m_owns = owns;
}

LQuoteStream::~LQuoteStream()
{
    try {
        if (m_owns)
            delete[] static_cast<uint8_t*>(m_memory);
    } catch (const std::exception& e) {
        LogException(e, kLogFile, __LINE__);
    } catch (...) {
        Log(2, u"LQuoteStream::~LQuoteStream", u"An unknown exception error!");
    }
    // The base destructor leaves a foreign block alone; nothing points at
    // the released buffer any more.
    m_memory = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_position = 0;
}

void LQuoteStream::SetSize(uint64_t) {}

uint64_t LQuoteStream::CopyFrom(LStream& source, uint64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    // Example: size 10, position 8, count 5 and a source with 5 bytes left give min(5, 5, 2) = 2
    // bytes.
    count = std::min({count, RemainingOf(source), m_size - m_position});
    if (count == 0)
        return 0;
    const uint32_t n = static_cast<uint32_t>(count);
    return std::min(source.Read(m_memory + m_position, n), n);
}

uint32_t LQuoteStream::Write(const void* buffer, uint32_t count) { return LMemoryStream::Write(buffer, count); }

void LQuoteStream::Clear()
{
    // Zeroes rather than shrinks, since a fixed buffer keeps its size; a null buffer has size 0,
    // so memset is skipped.
    if (m_size > 0)
        std::memset(m_memory, 0, m_size);
    m_position = 0;
}
