// The code points where glibc's GB18030 converter disagrees with code page
// 54936, the scanners that find them in a text, and the structure rules of
// GB18030 sequences that the scanners walk by.
//
// glibc 2.36 follows the later editions of the standard for 50 code points:
// it decodes the two-byte codes A6D9-A6DF, A6EC, A6ED, A6F3, A8BC, FE51-FE53,
// FE59, FE61, FE66, FE67, FE6C, FE6D, FE76, FE7E, FE90, FE91 and FEA0 to
// standard code points (U+FE10-FE19, U+1E3F, U+9FB4-9FBB, U+20087, ...) where
// code page 54936 gives Private Use code points (U+E78D-E796, U+E7C7 and 14 in
// U+E816-E864), swaps or rejects the matching four-byte codes, and refuses to
// encode the Private Use code points. The converter handles these 50 pairs
// itself and leaves the rest of the text to iconv.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

// A code point and its code in code page 54936: two bytes as 0xXXYY, four
// bytes as 0xXXYYZZWW (first byte highest).
struct Gb18030Pair {
    char32_t codePoint;
    uint32_t code;
};

// The length of the GB18030 sequence at p (p < end), from its structure alone:
// 1 for an ASCII byte, a single invalid byte (80, FF) or a lead byte that no
// valid byte follows; 2 for a lead byte and a trail byte (40-7E, 80-FE); 4 for
// a lead byte, a digit, a byte 81-FE and a digit; 2 or 3 for the start of a
// four-byte sequence that breaks off. Never reaches past end.
size_t Gb18030SequenceLength(const unsigned char* p, const unsigned char* end);

// The pair whose code is the sequence p[0, length) (length 2 or 4); null when
// there is none.
const Gb18030Pair* Gb18030FixupPairAt(const unsigned char* p, size_t length);

// The number of UTF-16 units GB18030 text decodes to, from its structure
// alone: one for every sequence, two for a four-byte code of the planes
// above the first (90 30 81 30 to E3 32 9A 35).
size_t CountGb18030Units(const unsigned char* p, const unsigned char* end);

// Scans [p, end) sequence by sequence for a code of the table. Returns where
// it starts, with its pair and length; end and null when there is none.
const unsigned char* FindGb18030FixupCode(const unsigned char* p, const unsigned char* end, const Gb18030Pair** pair,
                                          size_t* length);

// Scans UTF-16 [p, end) for a code point of the table (a surrogate pair counts
// as one). Returns where it starts, with its pair and length in units; end and
// null when there is none.
const char16_t* FindGb18030FixupCodePoint(const char16_t* p, const char16_t* end, const Gb18030Pair** pair,
                                          size_t* units);

}  // namespace win32
