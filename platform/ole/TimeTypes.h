// The two time structures of the layer: a time as calendar fields and as a
// tick count. Their conversions are in OleDate.h.
#pragma once

#include "platform/win32/types/Types.h"

// Eight 16-bit fields; note that the day of the week (0 Sunday) sits between
// the month and the day.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// 100-nanosecond ticks since 1601-01-01 00:00:00, split into two halves. The
// layer reads the 64 bits as a signed count, so times before 1601 are
// negative counts.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
