// Building blocks of the date conversions that the parser, the local-time
// functions and the type coercion share.
#pragma once

#include "platform/ole/OleTypes.h"
#include "platform/ole/TimeTypes.h"

#include <cstdint>
#include <ctime>
#include <string_view>

namespace ole {

// The day count of the given fields, with the range and roll rules of
// SystemTimeToVariantTime; false (and *date unchanged) when they fail.
bool ComposeDate(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                 DATE* date);

// A day count as whole days since 1899-12-30 and the second of the day,
// rounded as VariantTimeToSystemTime rounds; false outside its range.
bool SplitDate(DATE date, int64_t* days, int64_t* secondOfDay);

// True when month, day, hour, minute and second are within their calendar
// ranges and the year is at least 1 (milliseconds and day of week aside).
bool HasCalendarFields(const SYSTEMTIME& time);

// The C library's broken-down time of the fields, the day of the week as
// given; no daylight saving and no zone.
struct tm TmFromSystemTime(const SYSTEMTIME& time);

// The 64 bits of a file time as a signed tick count, and back.
inline int64_t FileTimeTicks(const FILETIME& fileTime)
{
    return static_cast<int64_t>(static_cast<uint64_t>(fileTime.dwHighDateTime) << 32 | fileTime.dwLowDateTime);
}

inline FILETIME MakeFileTime(int64_t ticks)
{
    const uint64_t bits = static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

}  // namespace ole

namespace ole {

// VarDateFromStr on a text of known length (embedded NULs are not blanks and
// so make the text no date).
HRESULT ParseDateText(std::u16string_view text, ULONG flags, DATE* date);

}  // namespace ole
