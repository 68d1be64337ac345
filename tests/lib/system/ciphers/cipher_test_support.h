// Hex and text helpers for the cipher tests.
#pragma once

#include "lib/base/text/LString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ciphertest {

// "0123 45" -> {0x01, 0x23, 0x45}; blanks are skipped.
inline std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return bytes;
}

inline std::vector<uint8_t> Bytes(const char* text, size_t length) { return std::vector<uint8_t>(text, text + length); }

inline std::string Hex(const uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }
inline std::string Hex(const std::string& bytes)
{
    return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The bytes of an 8-bit text, and back: cipher texts are compared as
// std::string, byte for byte.
inline std::string S(const LStringA& text) { return std::string(text); }
inline LStringA A(const std::string& bytes)
{
    LStringA text;
    text.assign(bytes);
    return text;
}

}  // namespace ciphertest
