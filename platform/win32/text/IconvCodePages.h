// The code pages converted by iconv alone: the double-byte sets 936, 950,
// 932 and 949, the Windows sets 1250-1258, the ISO 8859 sets 28591-28599,
// 28603 and 28605, and ASCII (20127).
//
// Decoding gives U+FFFD for each invalid sequence: for a double-byte set a
// lead byte and a trail byte that together hold no character count as one
// sequence; any other unconvertible byte counts alone. Encoding gives the
// replacement byte for each character the set cannot hold.
#pragma once

#include "platform/win32/text/ConversionOutput.h"
#include "platform/win32/text/IconvConverter.h"
#include "platform/win32/types/Types.h"

#include <cstddef>

namespace win32 {

// Whether the code page is one of these (whether or not iconv has it).
bool IsIconvCodePage(UINT codePage);

// Whether iconv can convert the code page on this machine.
bool IsIconvCodePageAvailable(UINT codePage);

// The most narrow bytes one UTF-16 unit can become: 2 for the double-byte
// sets and 1258, 3 for 1255 (both write decomposed forms), 1 for the others.
size_t IconvCodePageMaxBytesPerUnit(UINT codePage);

// A null dst only counts. Unknown or unavailable code pages give
// ConversionStatus::unavailable.
ConversionResult DecodeIconvCodePage(UINT codePage, const char* src, size_t length, char16_t* dst, size_t capacity);
ConversionResult EncodeIconvCodePage(UINT codePage, const char16_t* src, size_t length, char* dst, size_t capacity,
                                     NarrowReplacement& replacement);

}  // namespace win32
