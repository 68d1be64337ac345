/*
 * Converts between code pages and UTF-16 under the Win32 counting rules. Each entry point checks
 * its arguments, resolves CP_ACP through one process-wide atomic, hands the work to the UTF-8,
 * GB18030 or iconv codec, and then turns the codec's ConversionResult into an int and a last error
 * through Finish. A thread-local hook, set by ScopedConversionFailureForTesting, can make a call
 * fail before any argument is checked.
 */
#include "platform/win32/text/CodePage.h"

#include "platform/win32/text/ConversionOutput.h"
#include "platform/win32/text/Gb18030Codec.h"
#include "platform/win32/text/IconvCodePages.h"
#include "platform/win32/types/LastError.h"
#include "platform/win32/text/Utf8Codec.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

using win32::ConversionResult;
using win32::ConversionStatus;

namespace {

// Read and written with relaxed ordering, so each thread sees a whole value, but no other data is
// ordered against it.
std::atomic<UINT> g_ansiCodePage{936};

// State of the test hook: a failCount of kEveryCall (-1) never counts down, so every call after
// the first passFirst fails; a failCount of 0 makes none fail.
struct InjectedFailure {
    bool active = false;
    int failCount = 0;
    int passFirst = 0;
};

// Thread-local, so a test's hook affects only the thread that created the scope.
thread_local InjectedFailure t_injected;

// True when a test has asked this call to fail.
bool InjectedFailureDue()
{
    InjectedFailure& f = t_injected;
    if (!f.active) {
        return false;
    }
    // Example: with passFirst 1 and failCount 2, call 1 passes, calls 2 and 3 fail, and every
    // later call passes.
    if (f.passFirst > 0) {
        --f.passFirst;
        return false;
    }
    if (f.failCount == 0) {
        return false;
    }
    if (f.failCount > 0) {
        --f.failCount;
    }
    return true;
}

UINT Resolve(UINT codePage) { return codePage == CP_ACP ? g_ansiCodePage.load(std::memory_order_relaxed) : codePage; }

bool Overlap(const void* a, size_t aBytes, const void* b, size_t bBytes)
{
    auto a0 = reinterpret_cast<uintptr_t>(a);
    auto b0 = reinterpret_cast<uintptr_t>(b);
    // Tests whether the half-open byte ranges [a, a+aBytes) and [b, b+bBytes) intersect.
    return a0 < b0 + bBytes && b0 < a0 + aBytes;
}

// Counts units before the terminator; callers add 1 for a length of -1.
size_t WideLength(const char16_t* s)
{
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

int Finish(const ConversionResult& result)
{
    switch (result.status) {
    case ConversionStatus::unavailable:
        return Fail(ERROR_INVALID_PARAMETER);
    case ConversionStatus::outputTooSmall:
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    case ConversionStatus::ok:
        break;
    }
    // A count above INT_MAX cannot be returned as an int, so it is reported as
    // ERROR_INVALID_PARAMETER.
    if (result.count > static_cast<size_t>(INT_MAX)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return static_cast<int>(result.count);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, LPWSTR dst, int dstLength)
{
    // The hook runs first, so while it is active even invalid arguments fail with
    // ERROR_NO_UNICODE_TRANSLATION.
    if (InjectedFailureDue()) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    if (src == nullptr || srcLength == 0 || srcLength < -1 || dstLength < 0 || (dstLength > 0 && dst == nullptr) ||
        flags != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // With -1 the terminator is converted and counted: "ab" gives a length of 3.
    size_t length = srcLength == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLength);
    size_t capacity = static_cast<size_t>(dstLength);
    // Overlap is checked only when writing; a size query never touches dst.
    if (dstLength > 0 && Overlap(src, length, dst, capacity * sizeof(char16_t))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A null output makes the codec only count through its scratch window.
    char16_t* out = dstLength > 0 ? dst : nullptr;
    UINT cp = Resolve(codePage);
    switch (cp) {
    case CP_UTF8:
        return Finish(win32::DecodeUtf8(src, length, out, capacity));
    case CP_GB18030:
        return Finish(win32::DecodeGb18030(src, length, out, capacity));
    default:
        return Finish(win32::DecodeIconvCodePage(cp, src, length, out, capacity));
    }
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLength, LPSTR dst, int dstLength,
                        LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    if (InjectedFailureDue()) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    // Resolved before the checks, so a CP_ACP that stands for UTF-8 also refuses defaultChar and
    // usedDefaultChar.
    UINT cp = Resolve(codePage);
    if (src == nullptr || srcLength == 0 || srcLength < -1 || dstLength < 0 || (dstLength > 0 && dst == nullptr) ||
        flags != 0 || (cp == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    size_t length = srcLength == -1 ? WideLength(src) + 1 : static_cast<size_t>(srcLength);
    size_t capacity = static_cast<size_t>(dstLength);
    if (dstLength > 0 && Overlap(src, length * sizeof(char16_t), dst, capacity)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    char* out = dstLength > 0 ? dst : nullptr;
    if (cp == CP_UTF8) {
        return Finish(win32::EncodeUtf8(src, length, out, capacity));
    }
    win32::NarrowReplacement replacement;
    if (defaultChar != nullptr) {
        replacement.byte = *defaultChar;
    }
    ConversionResult result = cp == CP_GB18030
                                  ? win32::EncodeGb18030(src, length, out, capacity, replacement)
                                  : win32::EncodeIconvCodePage(cp, src, length, out, capacity, replacement);
    // Set before Finish, so it is written even when the result is outputTooSmall or unavailable.
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = replacement.used ? TRUE : FALSE;
    }
    return Finish(result);
}

namespace win32 {

UINT GetAnsiCodePage() { return g_ansiCodePage.load(std::memory_order_relaxed); }

void SetAnsiCodePage(UINT codePage)
{
    // Storing CP_ACP would make CP_ACP resolve to itself, which no codec converts.
    if (codePage != CP_ACP && IsCodePageSupported(codePage)) {
        g_ansiCodePage.store(codePage, std::memory_order_relaxed);
    }
}

bool IsCodePageSupported(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_UTF8:
        return true;
    case CP_GB18030:
        return IsGb18030Available();
    default:
        return IsIconvCodePageAvailable(codePage);
    }
}

size_t MaxWideCharCount(UINT codePage, size_t srcCount)
{
    UINT cp = Resolve(codePage);
    // No supported code page makes more than one UTF-16 unit of a byte (a
    // four-byte sequence gives at most a surrogate pair; a replacement stands
    // for at least one byte).
    return cp == CP_UTF8 || cp == CP_GB18030 || IsIconvCodePage(cp) ? srcCount : 0;
}

size_t MaxMultiByteCount(UINT codePage, size_t srcCount)
{
    UINT cp = Resolve(codePage);
    size_t perUnit;
    if (cp == CP_UTF8) {
        perUnit = 3;  // a surrogate pair takes 4 bytes for 2 units
    } else if (cp == CP_GB18030) {
        perUnit = 4;
    } else if (IsIconvCodePage(cp)) {
        perUnit = IconvCodePageMaxBytesPerUnit(cp);
    } else {
        return 0;
    }
    // Saturates instead of wrapping: with perUnit 4, any srcCount above SIZE_MAX / 4 gives
    // SIZE_MAX.
    return srcCount > SIZE_MAX / perUnit ? SIZE_MAX : srcCount * perUnit;
}

// The enclosing state is saved before it is overwritten, so nested scopes restore in reverse
// order.
ScopedConversionFailureForTesting::ScopedConversionFailureForTesting(int failCount, int passFirst)
    : savedActive_(t_injected.active), savedFailCount_(t_injected.failCount), savedPassFirst_(t_injected.passFirst)
{
    t_injected = {true, failCount, passFirst};
}

ScopedConversionFailureForTesting::~ScopedConversionFailureForTesting()
{
    t_injected = {savedActive_, savedFailCount_, savedPassFirst_};
}

}  // namespace win32
