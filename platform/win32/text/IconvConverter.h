// Conversions through glibc's iconv between a narrow character set and
// UTF-16 (in the machine's byte order, which is little-endian here).
//
// Descriptors are kept per thread and per code page and direction: an iconv
// descriptor carries state and must not be shared between threads. Each
// conversion starts from the initial state. iconv stops at every invalid or
// incomplete sequence; the loops here substitute a replacement and go on, so
// one bad byte never fails a whole text.
#pragma once

#include "platform/win32/text/ConversionOutput.h"
#include "platform/win32/types/Types.h"

#include <cstddef>
#include <iconv.h>

namespace win32 {

enum class IconvDirection { toWide, fromWide };

// The calling thread's descriptor for one code page and direction, reset to
// its initial state. Empty (false) when iconv cannot convert the character set.
class IconvLease {
public:
    IconvLease(UINT codePage, const char* charset, IconvDirection direction);
    ~IconvLease();
    IconvLease(const IconvLease&) = delete;
    IconvLease& operator=(const IconvLease&) = delete;

    explicit operator bool() const { return cd_ != kNone; }
    iconv_t get() const { return cd_; }

    // Back to the initial state, dropping whatever the descriptor holds.
    void Reset();

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    iconv_t cd_ = kNone;
    bool owned_ = false;  // not cached (the thread's cache is already gone): closed here
};

// What the invalid or incomplete sequence at p (p < end) stands for: how
// many bytes it takes (at least 1) and the code point that replaces it.
struct InvalidSequence {
    size_t length;
    char32_t replacement;
};
using InvalidSequenceHandler = InvalidSequence (*)(const unsigned char* p, const unsigned char* end,
                                                   const void* context);

// Converts [src, runEnd) to UTF-16 into out, with the handler's replacement
// for each invalid sequence; sequences are measured against inputEnd (runs end
// on sequence boundaries). False when out is too small.
bool IconvToWide(iconv_t cd, const char* src, const char* runEnd, const char* inputEnd,
                 InvalidSequenceHandler onInvalid, const void* context, ConversionOutput<char16_t>& out);

// Appends one code point as UTF-16; false when out is too small.
bool PutCodePoint(ConversionOutput<char16_t>& out, char32_t codePoint);

// What replaces a character the narrow character set cannot hold.
struct NarrowReplacement {
    char byte = '?';
    bool used = false;
};

// Converts UTF-16 [src, runEnd) into out; a character the character set cannot
// hold (a surrogate pair counts as one) and an unpaired surrogate become one
// replacement byte. False when out is too small.
bool IconvFromWide(iconv_t cd, const char16_t* src, const char16_t* runEnd, const char16_t* inputEnd,
                   NarrowReplacement& replacement, ConversionOutput<char>& out);

// Writes what a stateful converter still holds (a character waiting for a
// combining mark) and returns to the initial state. False when out is too small.
bool IconvFlush(iconv_t cd, ConversionOutput<char16_t>& out);
bool IconvFlush(iconv_t cd, ConversionOutput<char>& out);

}  // namespace win32
