// GB18030 <-> UTF-16 as code page 54936 converts it: glibc's iconv for the
// bulk of the text, the fix-up pairs (Gb18030Fixup.h) for the 50 code points
// where glibc disagrees. Text that holds none of them goes to iconv as it is
// and is only checked afterwards; the codes of the table are cut out of what
// iconv sees only where they occur.
//
// Decoding gives one U+FFFD for each invalid sequence, measured by
// Gb18030SequenceLength: the single bytes 80 and FF, a lead byte without a
// valid second byte, a broken-off four-byte start, a complete code that holds
// no character (four-byte codes past 84 31 A4 39 in the first plane, past
// E3 32 9A 35 in the others). Encoding writes the replacement byte for an
// unpaired surrogate; every other code point has a code.
//
// A null dst only counts; the counts come from the text's structure (and,
// for encoding, from which code points have two-byte codes), not from a
// conversion.
#pragma once

#include "platform/win32/text/ConversionOutput.h"
#include "platform/win32/text/IconvConverter.h"

#include <cstddef>

namespace win32 {

// Whether iconv can convert GB18030 on this machine.
bool IsGb18030Available();

ConversionResult DecodeGb18030(const char* src, size_t length, char16_t* dst, size_t capacity);

ConversionResult EncodeGb18030(const char16_t* src, size_t length, char* dst, size_t capacity,
                               NarrowReplacement& replacement);

}  // namespace win32
