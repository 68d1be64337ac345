/*
 * Allocates BSTR strings as one malloc block: a 32-bit byte-length prefix, the text, and a
 * two-byte zero terminator. The BSTR points just past the prefix, lengths are read back from the
 * prefix, and SysFreeString steps back to the block start.
 */
#include "platform/ole/Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);
constexpr size_t kTerminatorBytes = sizeof(char16_t);
// The largest byte length whose prefix, text and terminator fit in 32 bits.
constexpr size_t kMaxBytes = UINT32_MAX - kPrefixBytes - kTerminatorBytes;

char* Block(BSTR text) { return reinterpret_cast<char*>(text) - kPrefixBytes; }

BSTR Allocate(const void* source, size_t byteLength)
{
    if (byteLength > kMaxBytes)
        return nullptr;
    char* block = static_cast<char*>(std::malloc(kPrefixBytes + byteLength + kTerminatorBytes));
    if (block == nullptr)
        return nullptr;
    const uint32_t prefix = static_cast<uint32_t>(byteLength);
    std::memcpy(block, &prefix, kPrefixBytes);
    char* data = block + kPrefixBytes;
    // A null source or zero length gives zero-filled text of the requested size.
    if (source != nullptr && byteLength > 0)
        std::memcpy(data, source, byteLength);
    else
        std::memset(data, 0, byteLength);
    std::memset(data + byteLength, 0, kTerminatorBytes);
    return reinterpret_cast<BSTR>(data);
}

}  // namespace

BSTR SysAllocString(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    // The length is in bytes: "ab" gives 4, in a block of 4 + 4 + 2 = 10 bytes.
    return Allocate(text, std::char_traits<char16_t>::length(text) * sizeof(char16_t));
}

BSTR SysAllocStringLen(const char16_t* text, UINT length)
{
    // Widening to size_t before the multiply keeps the byte count from wrapping.
    return Allocate(text, static_cast<size_t>(length) * sizeof(char16_t));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return Allocate(bytes, byteLength); }

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(Block(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (text == nullptr)
        return 0;
    uint32_t prefix = 0;
    // memcpy reads the prefix without relying on its alignment.
    std::memcpy(&prefix, Block(text), kPrefixBytes);
    return prefix;
}

// An odd byte length rounds down: 5 bytes gives 2 characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(char16_t); }
