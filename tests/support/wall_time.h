// A wall time as the C library's broken-down fields, for tests that make an
// instant from a date and a time of day.
#pragma once

#include <ctime>

namespace testsupport {

// The fields of year-month-day hour:minute:second (month 1 to 12); whether
// daylight saving applies is left to mktime (tm_isdst -1), and timegm ignores
// it.
inline tm WallTime(int year, int month, int day, int hour, int minute, int second)
{
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return fields;
}

}  // namespace testsupport
