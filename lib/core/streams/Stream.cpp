/*
 * Implements the stream base's generic copy, seek and checked read/write, and the heap-backed
 * memory stream. LStream's algorithms work only through the virtual slots (GetPosition, GetSize,
 * SetSize, Read, Write), so any subclass gets them. LMemoryStream keeps m_memory, m_size,
 * m_capacity and m_position in step. Its writers go through MakeRoom, which either grows the
 * stream via GrowTo and SetCapacity or, for a foreign block, clips. ReadInPlace lets a source Read
 * straight into the block and takes back growth it did not fill. Sizes are capped at 32 bits.
 */
#include "lib/core/streams/Stream.h"

#include "lib/core/logging/GeneralLogger.h"
#include "lib/base/Exception.h"
#include "lib/base/text/LString.h"
#include "lib/base/paths/Utils.h"
#include "platform/win32/types/LastError.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <limits>

namespace {

// The largest size or capacity a memory stream can have, as sizes travel as uint32_t; requests
// above it throw the out-of-memory text.
constexpr uint64_t kMaxMemorySize = std::numeric_limits<uint32_t>::max();

// base + offset, a target before the start counting as 0 and one past the
// largest position as that position.
uint64_t OffsetPosition(uint64_t base, int64_t offset)
{
    if (offset < 0) {
        // Writing -(offset + 1) + 1 avoids negating INT64_MIN. Example: offset -3 gives back 3, so
        // base 5 gives 2 and base 2 gives 0.
        const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
        return base > back ? base - back : 0;
    }
    const uint64_t target = base + static_cast<uint64_t>(offset);
    // Unsigned wrap-around shows as target < base; the result is then pinned to the largest value,
    // which LMemoryStream::SetPosition clips to the size.
    return target < base ? std::numeric_limits<uint64_t>::max() : target;
}

// What a stream has after its position (0 for a position at or past the end,
// which a file may have).
uint64_t RemainingOf(const LStream& stream)
{
    const uint64_t position = stream.GetPosition();
    const uint64_t size = stream.GetSize();
    return position < size ? size - position : 0;
}

// True when p lies inside [block, block + length).
bool PointsInto(const void* p, const BYTE* block, uint64_t length)
{
    if (!block || !p)
        return false;
    // std::less gives a total order over pointers, so comparing p with an unrelated block is
    // defined, unlike a raw <.
    const std::less<const void*> before;
    return !before(p, block) && before(p, block + length);
}

}  // namespace

// ---- LStream ------------------------------------------------------------------------------------

LStream::~LStream() = default;

uint64_t LStream::CopyFrom(LStream& source, uint64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    // Example: a 100-byte source at position 40, asked for 200, yields 60.
    count = std::min(count, RemainingOf(source));
    if (count == 0)
        return 0;

    const uint64_t start = GetPosition();
    const uint64_t oldSize = GetSize();
    // Growing first lets the copy fit even in a stream whose Write cannot extend it. Example:
    // position 90, size 100 and count 30 set the size to 120.
    const bool grows = start + count > oldSize;
    if (grows)
        SetSize(start + count);

    uint64_t written = 0;
    // The type is checked before the dynamic_cast; a memory source is written straight from its
    // block with no intermediate buffer.
    auto* memory = source.GetStreamType() == stMemory ? dynamic_cast<LMemoryStream*>(&source) : nullptr;
    if (memory) {
        // Straight from the source's memory; its position does not move.
        const BYTE* from = memory->GetMemory() + memory->GetPosition();
        for (uint64_t left = count; left > 0;) {
            // Pieces of at most 2^31 bytes keep each Write count within uint32_t. A short Write
            // ends the loop, and written keeps what went through.
            const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, 0x80000000u));
            const uint32_t done = Write(from, piece);
            written += done;
            if (done < piece)
                break;
            from += piece;
            left -= piece;
        }
    } else {
        // Through one buffer of at most kCopyChunkSize bytes. Only what Read
        // delivered is written, so a short read leaves no hole.
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(count, kCopyChunkSize));
        LMemoryStream buffer(0);
        buffer.SetSize(chunk);
        for (uint64_t left = count; left > 0;) {
            const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left, chunk));
            // Read's result is clipped to the piece, so Write never reaches past the chunk. left
            // falls by the whole piece even on a short read, so the loop always ends.
            const uint32_t got = std::min(source.Read(buffer.GetMemory(), piece), piece);
            if (got > 0)
                written += Write(buffer.GetMemory(), got);
            left -= piece;
        }
    }
    // Growth that was not filled is taken back.
    if (grows && written < count)
        SetSize(std::max(oldSize, start + written));
    // Returns the bytes written, unlike LMemoryStream::CopyFrom, which returns the position.
    return written;
}

// An unknown origin leaves the position as it was and just reports it. The target is clamped by
// OffsetPosition and then by the subclass's SetPosition.
uint64_t LStream::Seek(int64_t offset, int origin)
{
    switch (origin) {
    case kFromBeginning:
        SetPosition(OffsetPosition(0, offset));
        break;
    case kFromCurrent:
        SetPosition(OffsetPosition(GetPosition(), offset));
        break;
    case kFromEnd:
        SetPosition(OffsetPosition(GetSize(), offset));
        break;
    default:
        break;
    }
    return GetPosition();
}

void LStream::ReadBuffer(void* buffer, uint32_t count)
{
    const uint32_t got = Read(buffer, count);
    // A count above the one asked throws. A short read zero-fills the rest of the buffer, so the
    // caller never sees stale bytes.
    if (got > count)
        throw LException("Read out the flow of data errors!");
    if (got < count)
        std::memset(static_cast<BYTE*>(buffer) + got, 0, count - got);
}

void LStream::WriteBuffer(const void* buffer, uint32_t count)
{
    // Any count other than the one asked throws; bytes that did go through stay written.
    if (Write(buffer, count) != count)
        throw LException("To write flow data error!");
}

// ---- LMemoryStream: life and capacity -----------------------------------------------------------

LMemoryStream::LMemoryStream() = default;

LMemoryStream::LMemoryStream(uint32_t blockSize) : m_blockSize(blockSize) {}

LMemoryStream::~LMemoryStream()
{
    try {
        // A foreign block belongs to someone else and is not freed here; SetCapacity(0) frees an
        // owned one.
        if (!m_foreignBlock)
            SetCapacity(0);
    } catch (const std::exception& e) {
        LogException(e, __FILE__, __LINE__);
    } catch (...) {
        Log(2, u"LMemoryStream::~LMemoryStream", u"An unknown exception error!");
    }
}

void LMemoryStream::ThrowOutOfMemory()
{
    // The error is set first so that SysErrorMessageA yields the platform's text for
    // ERROR_NOT_ENOUGH_MEMORY.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    throw LException(SysErrorMessageA(GetLastError()));
}

void LMemoryStream::SetCapacity(uint32_t capacity)
{
    if (m_foreignBlock)
        return;
    uint64_t wanted = capacity;
    // Rounds up to a multiple of m_blockSize unless exactly the size is asked. Example: block 4096
    // and capacity 5000 give (5000 + 4095) / 4096 * 4096 = 8192.
    if (m_blockSize != 0 && capacity != 0 && wanted != m_size) {
        wanted = (wanted + m_blockSize - 1) / m_blockSize * m_blockSize;
        if (wanted > kMaxMemorySize)
            ThrowOutOfMemory();
    }
    const uint32_t n = static_cast<uint32_t>(wanted);
    if (n == m_capacity)
        return;
    if (n == 0) {
        std::free(m_memory);
        m_memory = nullptr;
    } else {
        // On failure realloc leaves the old block in place, and m_memory is not yet overwritten,
        // so the stream still owns it when the throw happens.
        void* block = std::realloc(m_memory, n);
        if (!block)
            ThrowOutOfMemory();
        m_memory = static_cast<BYTE*>(block);
    }
    m_capacity = n;
    // Bytes without memory are gone.
    if (m_size > m_capacity)
        m_size = m_capacity;
    if (m_position > m_size)
        m_position = m_size;
}

void LMemoryStream::SetBlockSize(uint32_t blockSize)
{
    if (m_foreignBlock)
        return;
    m_blockSize = blockSize;
    m_keepCapacity = true;
}

void LMemoryStream::GrowTo(uint64_t newSize)
{
    if (newSize > kMaxMemorySize)
        ThrowOutOfMemory();
    // With m_keepCapacity and enough room the block stays; otherwise SetCapacity resizes, rounding
    // to the block size. New bytes are not zeroed here.
    if (!(m_keepCapacity && newSize <= m_capacity))
        SetCapacity(static_cast<uint32_t>(newSize));
    m_size = newSize;
}

uint32_t LMemoryStream::ReadInPlace(LStream& source, uint32_t count)
{
    // start and oldSize are saved because MakeRoom may grow the size and the source may be this
    // very stream. Example: size 10, position 8, count 6 grows to 14; a Read of 2 gives end 10, so
    // the size goes back to 10.
    const uint64_t start = m_position;
    const uint64_t oldSize = m_size;
    const uint32_t room = MakeRoom(start, count);
    uint32_t got = 0;
    // Growth that Read did not fill is taken back, also when it throws.
    auto takeBack = [&] {
        const uint64_t end = start + got;
        if (m_size > oldSize && end < m_size)
            m_size = std::max(oldSize, end);
        // Set, not kept: a source that is this stream has moved the position.
        m_position = std::min(start, m_size);
    };
    try {
        if (room > 0)
            got = std::min(source.Read(m_memory + start, room), room);
    } catch (...) {
        takeBack();
        throw;
    }
    takeBack();
    return got;
}

uint32_t LMemoryStream::MakeRoom(uint64_t position, uint32_t count)
{
    // A fixed buffer never grows: what does not fit is clipped.
    if (m_foreignBlock)
        return static_cast<uint32_t>(std::min<uint64_t>(count, m_size - position));
    // Only the gap between the old size and the position is zeroed; the bytes from the position on
    // are left for the caller to fill.
    const uint64_t end = position + count;
    if (end > m_size) {
        const uint64_t oldSize = m_size;
        GrowTo(end);
        if (position > oldSize)
            std::memset(m_memory + oldSize, 0, position - oldSize);
    }
    return count;
}

LMemoryStream& LMemoryStream::MoveFrom(LMemoryStream& other)
{
    // Returns other, which afterwards is empty; a self-move changes nothing.
    if (&other == this)
        return other;
    // A caller's buffer must neither reach a stream that would free it nor
    // be replaced by a block this stream would then own.
    if (m_foreignBlock || other.m_foreignBlock)
        throw LException("A stream over a fixed buffer cannot hand its memory over");
    // The own block is freed before other's is taken, so nothing leaks. other keeps its block size
    // but has no memory.
    SetCapacity(0);
    m_position = other.m_position;
    m_memory = other.m_memory;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_blockSize = other.m_blockSize;
    other.m_position = 0;
    other.m_memory = nullptr;
    other.m_size = 0;
    other.m_capacity = 0;
    return other;
}

// ---- LMemoryStream: slots -----------------------------------------------------------------------

void LMemoryStream::SetPosition(uint64_t position) { m_position = std::min(position, m_size); }

void LMemoryStream::SetSize(uint64_t size)
{
    if (m_foreignBlock)
        return;
    if (size > kMaxMemorySize)
        ThrowOutOfMemory();
    const uint64_t oldSize = m_size;
    // Shrinking to 0 frees an owned block unless m_keepCapacity holds and the capacity suffices.
    if (!(m_keepCapacity && size <= m_capacity))
        SetCapacity(static_cast<uint32_t>(size));
    m_size = size;
    // Nothing stale from the heap is ever exposed.
    if (size > oldSize)
        std::memset(m_memory + oldSize, 0, size - oldSize);
    if (m_position > m_size)
        m_position = m_size;
}

uint64_t LMemoryStream::CopyFrom(LStream& source, uint64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    count = std::min(count, RemainingOf(source));
    // Returns the position, not a byte count; with nothing to copy that is the unchanged position.
    if (count == 0)
        return m_position;
    if (count > kMaxMemorySize)
        ThrowOutOfMemory();

    const uint64_t start = m_position;
    const uint32_t got = ReadInPlace(source, static_cast<uint32_t>(count));
    // ReadInPlace puts the position back at start, so it is advanced here by what arrived.
    m_position = start + got;
    return m_position;
}

uint32_t LMemoryStream::Read(void* buffer, uint32_t count)
{
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, m_size - m_position));
    if (n == 0)
        return 0;
    // memmove lets buffer lie inside this stream's own block.
    std::memmove(buffer, m_memory + m_position, n);
    m_position += n;
    return n;
}

uint32_t LMemoryStream::Write(const void* buffer, uint32_t count) { return PutBytes(buffer, count); }

uint32_t LMemoryStream::PutBytes(const void* src, size_t count)
{
    if (count == 0)
        return 0;
    if (count > kMaxMemorySize)
        ThrowOutOfMemory();
    // A source inside the own block is found again by its offset after the
    // block may have moved.
    const bool own = PointsInto(src, m_memory, m_capacity);
    const size_t offset = own ? static_cast<size_t>(static_cast<const BYTE*>(src) - m_memory) : 0;
    const uint32_t n = MakeRoom(m_position, static_cast<uint32_t>(count));
    if (n == 0)
        return 0;
    const void* from = own ? m_memory + offset : src;
    std::memmove(m_memory + m_position, from, n);
    m_position += n;
    return n;
}

uint64_t LMemoryStream::Seek(int64_t offset, int origin)
{
    uint64_t base;
    switch (origin) {
    case kFromBeginning:
        base = 0;
        break;
    case kFromCurrent:
        base = m_position;
        break;
    default:
        // Any origin other than beginning or current counts from the end, unlike LStream::Seek,
        // which ignores unknown origins.
        base = m_size;
        break;
    }
    SetPosition(OffsetPosition(base, offset));
    return m_position;
}

// ---- LMemoryStream: slots 10 to 15 --------------------------------------------------------------
// LoadFromFile and SaveToFile, which open a file stream, are in MemoryStreamFile.cpp.

void LMemoryStream::Clear()
{
    // For a foreign block SetSize does nothing, so only the position is reset.
    SetSize(0);
    m_position = 0;
}

uint64_t LMemoryStream::LoadFromStream(LStream& source)
{
    // Takes what the source has left without rewinding it; returns the bytes read, and this
    // position stays where it was.
    const uint64_t n = RemainingOf(source);
    if (n == 0)
        return 0;
    if (n > kMaxMemorySize)
        ThrowOutOfMemory();
    return ReadInPlace(source, static_cast<uint32_t>(n));
}

uint32_t LMemoryStream::SaveToStream(LStream& target)
{
    const uint64_t n = m_size - m_position;
    if (n == 0)
        return 0;
    // The target is grown first when it has fewer than n bytes left; this stream's position does
    // not move.
    if (RemainingOf(target) < n)
        target.SetSize(target.GetPosition() + n);
    return target.Write(m_memory + m_position, static_cast<uint32_t>(n));
}

BYTE* LMemoryStream::GetMemory() { return m_memory; }

// ---- LMemoryStream: raw writers -----------------------------------------------------------------

uint32_t LMemoryStream::WriteZeros(uint32_t count)
{
    if (count == 0)
        return 0;
    // Unlike Skip, every byte in the range is zeroed, including those within the old size.
    const uint32_t n = MakeRoom(m_position, count);
    if (n > 0)
        std::memset(m_memory + m_position, 0, n);
    m_position += n;
    return n;
}

void LMemoryStream::ZeroFill()
{
    if (m_size > 0)
        std::memset(m_memory, 0, m_size);
}

void LMemoryStream::Skip(uint32_t count)
{
    if (count == 0)
        return;
    const uint64_t oldSize = m_size;
    // Only bytes beyond the old size are zeroed; existing bytes keep their value. Example: size
    // 10, position 8 and Skip 5 zero bytes 10 to 12 and leave the position at 13.
    const uint32_t n = MakeRoom(m_position, count);
    const uint64_t end = m_position + n;
    if (end > oldSize)
        std::memset(m_memory + oldSize, 0, end - oldSize);
    m_position = end;
}

// ---- LMemoryStream: string writers --------------------------------------------------------------

void LMemoryStream::WriteText(const char* text)
{
    if (text)
        PutBytes(text, std::strlen(text));
}

void LMemoryStream::WriteText(const char16_t* text)
{
    if (text)
        PutBytes(text, std::char_traits<char16_t>::length(text) * sizeof(char16_t));
}

void LMemoryStream::WriteText(const std::string& text) { PutBytes(text.data(), text.size()); }

void LMemoryStream::WriteText(const std::u16string& text) { PutBytes(text.data(), text.size() * sizeof(char16_t)); }

LMemoryStream& LMemoryStream::operator<<(const char* text)
{
    WriteText(text);
    return *this;
}

LMemoryStream& LMemoryStream::operator<<(const char16_t* text)
{
    WriteText(text);
    return *this;
}

LMemoryStream& LMemoryStream::operator<<(const std::string& text)
{
    WriteText(text);
    return *this;
}

LMemoryStream& LMemoryStream::operator<<(const std::u16string& text)
{
    WriteText(text);
    return *this;
}

int LMemoryStream::WriteFormat(const char* format, ...)
{
    LStringA text;
    va_list args;
    va_start(args, format);
    // Returns FormatV's result, not the number of bytes written.
    const int result = text.FormatV(format, args);
    va_end(args);
    WriteText(static_cast<const std::string&>(text));
    return result;
}

int LMemoryStream::WriteFormat(const char16_t* format, ...)
{
    LStringW text;
    va_list args;
    va_start(args, format);
    const int result = text.FormatV(format, args);
    va_end(args);
    WriteText(static_cast<const std::u16string&>(text));
    return result;
}

// ---- LMemoryStream: string readers --------------------------------------------------------------

LMemoryStream& LMemoryStream::operator>>(std::string& text)
{
    // The string's current length is the field width. Example: a 10-character string with 6 bytes
    // left reads 6, is trimmed on the right, and the position advances by 6 whatever trimming
    // removed.
    const uint64_t n = std::min<uint64_t>(text.size(), m_size - m_position);
    if (n == 0) {
        text.clear();
        return *this;
    }
    LStringA field;
    field.assign(reinterpret_cast<const char*>(m_memory + m_position), n);
    text = field.TrimRight();
    m_position += n;
    return *this;
}

LMemoryStream& LMemoryStream::operator>>(std::u16string& text)
{
    const uint64_t bytes = std::min<uint64_t>(uint64_t{text.size()} * sizeof(char16_t), m_size - m_position);
    // An odd trailing byte is left unread: 5 bytes left give 2 units.
    const size_t units = static_cast<size_t>(bytes / sizeof(char16_t));
    if (units == 0) {
        text.clear();
        return *this;
    }
    LStringW field;
    field.resize(units);
    std::memcpy(field.data(), m_memory + m_position, units * sizeof(char16_t));
    text = field.TrimRight();
    m_position += units * sizeof(char16_t);
    return *this;
}

LMemoryStream& LMemoryStream::ReadText(std::string& text, int64_t length)
{
    if (length <= 0) {
        text.clear();
        return *this;
    }
    // Sizes the string to the length, clipped to what is left, then reads through operator>>; a
    // length of 0 or less clears the string without moving.
    text.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), GetRemaining())));
    return *this >> text;
}

LMemoryStream& LMemoryStream::ReadText(std::u16string& text, int64_t units)
{
    if (units <= 0) {
        text.clear();
        return *this;
    }
    // GetRemaining() / 2 units fit, so 7 bytes left allow at most 3 units.
    text.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(units), GetRemaining() / 2)));
    return *this >> text;
}
