/*
 * Turns GUIDs into dashed lower-case hex text and computes two small polynomial hashes, returned
 * as an LPoint. HashString first narrows the text to code page 54936 bytes through LStringA, then
 * feeds those bytes to HashBuffer.
 */
#include "lib/system/info/Identifiers.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

int NonNegativeRemainder(uint32_t value, int modulus)
{
    // The cast reads the wrapped 32-bit hash as signed, so % can give a negative remainder. Adding
    // modulus moves it into 0..modulus-1: -5 % 101 is -5, which becomes 96.
    const int remainder = static_cast<int32_t>(value) % modulus;
    return remainder < 0 ? remainder + modulus : remainder;
}

}  // namespace

LStringA GuidToString(const GUID& guid)
{
    char text[40];
    std::snprintf(text,
                  sizeof text,
                  "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  guid.Data1,
                  guid.Data2,
                  guid.Data3,
                  guid.Data4[0],
                  guid.Data4[1],
                  guid.Data4[2],
                  guid.Data4[3],
                  guid.Data4[4],
                  guid.Data4[5],
                  guid.Data4[6],
                  guid.Data4[7]);
    return LStringA(text);
}

LStringA CreateGuidString()
{
    GUID guid{};
    // Retries for as long as CoCreateGuid fails; there is no way out but success.
    while (CoCreateGuid(&guid) != S_OK) {}
    return GuidToString(guid);
}

LPoint HashBuffer(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = 0;
    uint32_t g = 0;
    for (size_t i = 0; i < length; ++i) {
        // Sign-extends each byte, so 0xFF adds 0xFFFFFFFF (that is, -1) rather than 255.
        const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
        h = h * 31u + c;
        g = g * 37u + c;
    }
    return LPoint(NonNegativeRemainder(h, 101), NonNegativeRemainder(g, 103));
}

LPoint HashString(const char16_t* text, int count)
{
    if (text == nullptr || count <= 0)
        return HashBuffer(nullptr, 0);
    size_t length = 0;
    // Stops at the first NUL inside the first count characters, so count only caps the length.
    while (length < static_cast<size_t>(count) && text[length] != u'\0')
        ++length;
    const LStringA narrow(std::u16string(text, length));
    return HashBuffer(narrow.data(), narrow.size());
}
