// Code-page conversions with the Win32 counting rules.
//
// A source length of -1 means "up to and including the terminator" (the
// terminator is converted and counted); an explicit length counts every unit,
// embedded NULs included, and nothing past it is read. A destination size of
// 0 asks for the size only (dst may then be null). The result is the number
// of units written (or needed), 0 on failure or for a zero-length input.
//
// Failures return 0 and set the thread's last error (LastError.h):
//   ERROR_INVALID_PARAMETER    null source, zero-length source, a length
//                              below -1, a negative destination size, a null
//                              destination with a size, source and destination
//                              overlapping, flags other than 0, a default
//                              character with CP_UTF8, an unknown code page,
//                              or a result that does not fit an int;
//   ERROR_INSUFFICIENT_BUFFER  the destination is too small for the result
//                              (its contents are then unspecified).
//
// Invalid input is replaced, never rejected:
//   - decoding to UTF-16 gives one U+FFFD for each invalid sequence (UTF-8:
//     each maximal subpart of an ill-formed sequence; GB18030: an invalid
//     byte, a broken-off or unassigned code; double-byte code pages: a lead
//     and trail byte pair without a character, or else a single byte);
//   - encoding to UTF-8 writes an unpaired surrogate as EF BF BD (U+FFFD);
//   - encoding to any other code page writes '?' (or *defaultChar when given)
//     for each character the code page cannot hold, a surrogate pair counting
//     as one character, and for each unpaired surrogate; *usedDefaultChar then
//     becomes TRUE.
//
// Code pages: CP_ACP (0, the ANSI code page below), 54936 (GB18030 with code
// page 54936's table, which gives Private Use code points where later
// editions of the standard assign characters; see Gb18030Fixup.h), 65001
// (UTF-8), 936, 950, 932, 949, 1250-1258, 28591-28599, 28603, 28605 and
// 20127. Any other number fails. The conversions are thread-safe.
#pragma once

#include "platform/win32/types/Types.h"

#include <cstddef>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_GB18030 = 54936;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst, int dstLength);

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLength, LPSTR dst, int dstLength,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace win32 {

// The code page that CP_ACP stands for: 936 unless set otherwise. Setting
// CP_ACP itself or a code page the layer does not convert changes nothing.
UINT GetAnsiCodePage();
void SetAnsiCodePage(UINT codePage);

// Whether a code page number is one the layer converts on this machine
// (CP_ACP included).
bool IsCodePageSupported(UINT codePage);

// Upper bounds of a conversion's result, for sizing storage once and
// converting in one pass: srcCount is the source length the conversion
// counts (with -1, the terminator included). A destination of this size never
// makes the conversion fail for lack of room. 0 for an unknown code page.
size_t MaxWideCharCount(UINT codePage, size_t srcCount);
size_t MaxMultiByteCount(UINT codePage, size_t srcCount);

// For tests: while an object lives, conversions on the calling thread fail as
// a converter failure would (result 0, last error
// ERROR_NO_UNICODE_TRANSLATION): after the first passFirst calls succeed, the
// next failCount calls fail (every later call with kEveryCall). Each
// MultiByteToWideChar or WideCharToMultiByte call counts once, size queries
// included. Scopes nest; the destructor restores the enclosing scope's state.
class ScopedConversionFailureForTesting {
public:
    static constexpr int kEveryCall = -1;

    explicit ScopedConversionFailureForTesting(int failCount = kEveryCall, int passFirst = 0);
    ~ScopedConversionFailureForTesting();
    ScopedConversionFailureForTesting(const ScopedConversionFailureForTesting&) = delete;
    ScopedConversionFailureForTesting& operator=(const ScopedConversionFailureForTesting&) = delete;

private:
    // The enclosing scope's state, put back by the destructor.
    bool savedActive_;
    int savedFailCount_;
    int savedPassFirst_;
};

}  // namespace win32
