// Helpers shared by the code-page tests: conversions the way the library
// calls them (size first, then into storage of exactly that size), checking
// on the way that the size query, the conversion and the too-small case agree.
#pragma once

#include "platform/win32/text/CodePage.h"
#include "platform/win32/types/LastError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace codepage_test {

// Bytes from hexadecimal digits; spaces are ignored ("D6 D0" -> "\xD6\xD0").
inline std::string Bytes(std::string_view hex)
{
    std::string out;
    int pending = -1;
    for (char c : hex) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (v < 0) {
            continue;
        }
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    return out;
}

inline std::string Hex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

inline std::string Hex(std::u16string_view units)
{
    std::string out;
    char buf[8];
    for (char16_t u : units) {
        snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

// UTF-16 of one code point.
inline std::u16string Units(char32_t cp)
{
    if (cp < 0x10000) {
        return std::u16string(1, static_cast<char16_t>(cp));
    }
    cp -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

// Decodes bytes (an explicit length, from a heap copy of exactly that size so
// that AddressSanitizer catches any read past it). Fails the test when the
// size query, the conversion and a one-unit-too-small destination disagree.
inline std::u16string ToWide(UINT codePage, std::string_view bytes)
{
    int length = static_cast<int>(bytes.size());
    auto src = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), src.get());
    int n = MultiByteToWideChar(codePage, 0, src.get(), length, nullptr, 0);
    if (n <= 0) {
        ADD_FAILURE() << "size query failed for " << Hex(bytes) << ", error " << GetLastError();
        return {};
    }
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, src.get(), length, out.data(), n), n) << Hex(bytes);
    if (n > 1) {
        std::u16string small(static_cast<size_t>(n - 1), u'\0');
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(codePage, 0, src.get(), length, small.data(), n - 1), 0) << Hex(bytes);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    return out;
}

// Encodes units, with the same checks as ToWide.
inline std::string ToNarrow(UINT codePage, std::u16string_view units)
{
    int length = static_cast<int>(units.size());
    auto src = std::make_unique<char16_t[]>(units.size());
    std::copy(units.begin(), units.end(), src.get());
    int n = WideCharToMultiByte(codePage, 0, src.get(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        ADD_FAILURE() << "size query failed for " << Hex(units) << ", error " << GetLastError();
        return {};
    }
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, src.get(), length, out.data(), n, nullptr, nullptr), n) << Hex(units);
    if (n > 1) {
        std::string small(static_cast<size_t>(n - 1), '\0');
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, src.get(), length, small.data(), n - 1, nullptr, nullptr), 0)
            << Hex(units);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    return out;
}

// One text in both forms, for tables of cases.
struct TextCase {
    const char* what;
    std::u16string units;
    const char* bytes;  // hexadecimal, as Bytes reads it
};

inline void ExpectDecodes(UINT codePage, const TextCase& c)
{
    EXPECT_EQ(Hex(ToWide(codePage, Bytes(c.bytes))), Hex(c.units)) << c.what << " (code page " << codePage << ")";
}

inline void ExpectEncodes(UINT codePage, const TextCase& c)
{
    EXPECT_EQ(Hex(ToNarrow(codePage, c.units)), Hex(Bytes(c.bytes))) << c.what << " (code page " << codePage << ")";
}

inline void ExpectDecodes(UINT codePage, std::span<const TextCase> cases)
{
    for (const TextCase& c : cases) {
        ExpectDecodes(codePage, c);
    }
}

inline void ExpectEncodes(UINT codePage, std::span<const TextCase> cases)
{
    for (const TextCase& c : cases) {
        ExpectEncodes(codePage, c);
    }
}

}  // namespace codepage_test
