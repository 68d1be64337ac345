// UTF-8 <-> UTF-16, our own codec (code page 65001).
//
// Decoding replaces every ill-formed part of the input with one U+FFFD: a
// byte that cannot start a sequence, or the longest prefix of a well-formed
// sequence that breaks off (the "maximal subpart"), after which decoding
// resumes at the byte that broke it. Overlong forms, encoded surrogates and
// values above U+10FFFF are ill-formed. Encoding writes a surrogate pair as
// one 4-byte sequence and an unpaired surrogate as EF BF BD (U+FFFD).
//
// A null dst only counts. Nothing past src + length is read.
#pragma once

#include "platform/win32/text/ConversionOutput.h"

#include <cstddef>

namespace win32 {

ConversionResult DecodeUtf8(const char* src, size_t length, char16_t* dst, size_t capacity);

ConversionResult EncodeUtf8(const char16_t* src, size_t length, char* dst, size_t capacity);

}  // namespace win32
