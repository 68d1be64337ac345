/*
 * Converts between OLE day counts, SYSTEMTIME fields and file times, using the day-number
 * arithmetic of Calendar.h. Day counts cover 0100-01-01 to 9999-12-31 and go through ComposeDate
 * and SplitDate, which the date parser also uses. File times are 100-nanosecond ticks since 1601
 * and are split by floor division. FillFields takes a day number since 1970 and a second of the
 * day, so each caller first adds its own epoch.
 */
#include "platform/ole/OleDate.h"

#include "platform/ole/Calendar.h"
#include "platform/ole/DateParts.h"

#include <cmath>

namespace ole {

namespace {

// The day counts of 0100-01-01 and 9999-12-31.
constexpr int64_t kFirstDay = DaysFromCivil(100, 1, 1) - kOleEpochDays;
// kFirstDay is negative, because 0100 lies before the 1899-12-30 epoch.
constexpr int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kOleEpochDays;

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kTicksPerDay = kSecondsPerDay * kTicksPerSecond;
// The file-time day of 0001-01-01; earlier ticks have no year the fields can hold.
constexpr int64_t kFirstFileTimeDay = DaysFromCivil(1, 1, 1) - kFileTimeEpochDays;

void FillFields(int64_t unixDays, int64_t secondOfDay, SYSTEMTIME* time)
{
    // Milliseconds are set to 0 here; FileTimeToSystemTime overwrites them afterwards.
    const CivilDate date = CivilFromDays(unixDays);
    time->wYear = static_cast<WORD>(date.year);
    time->wMonth = static_cast<WORD>(date.month);
    time->wDayOfWeek = static_cast<WORD>(DayOfWeekFromDays(unixDays));
    time->wDay = static_cast<WORD>(date.day);
    time->wHour = static_cast<WORD>(secondOfDay / 3600);
    time->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    time->wSecond = static_cast<WORD>(secondOfDay % 60);
    time->wMilliseconds = 0;
}

}  // namespace

bool ComposeDate(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                 DATE* date)
{
    // Day 0 passes here while months and times must be exact. Because day is unsigned, no negative
    // day reaches this point.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    // Day 0 and days past the month's end count on from the month's first day.
    const int64_t days = DaysFromCivil(year, month, 1) + day - 1 - kOleEpochDays;
    // For example, 2024-03-00 counts as 2024-02-29 and 2024-04-31 as 2024-05-01. A rolled day can
    // still leave the range, as 9999-12-32 does.
    if (days < kFirstDay || days > kLastDay)
        return false;
    const double fraction = static_cast<double>(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
    const double whole = static_cast<double>(days);
    *date = days >= 0 ? whole + fraction : whole - fraction;
    return true;
}

bool HasCalendarFields(const SYSTEMTIME& t)
{
    return t.wYear >= 1 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= DaysInMonth(t.wYear, t.wMonth) &&
           t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59;
}

struct tm TmFromSystemTime(const SYSTEMTIME& time)
{
    struct tm fields {};
    // tm_year counts from 1900 and tm_mon from 0.
    fields.tm_year = time.wYear - 1900;
    fields.tm_mon = time.wMonth - 1;
    fields.tm_mday = time.wDay;
    fields.tm_hour = time.wHour;
    fields.tm_min = time.wMinute;
    fields.tm_sec = time.wSecond;
    fields.tm_wday = time.wDayOfWeek;
    // tm_yday is computed only for a usable month and day; otherwise it stays 0.
    if (time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1)
        fields.tm_yday =
            static_cast<int>(DaysFromCivil(time.wYear, time.wMonth, time.wDay) - DaysFromCivil(time.wYear, 1, 1));
    // The zone name is empty because the fields carry no zone.
    fields.tm_zone = "";
    return fields;
}

bool SplitDate(DATE date, int64_t* days, int64_t* secondOfDay)
{
    // The bounds are open, so fractions on both end days are allowed. A negative date just above
    // kFirstDay - 1 truncates toward zero onto kFirstDay.
    if (!std::isfinite(date) || date <= static_cast<double>(kFirstDay - 1) || date >= static_cast<double>(kLastDay + 1))
        return false;
    const double whole = std::trunc(date);
    int64_t day = static_cast<int64_t>(whole);
    // The fraction of a double is exact; rounding it to whole seconds puts
    // 29349.9999996 s (08:09:10 as stored) on 29350.
    int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
    // Rounding can reach a full day: 0.999999999 gives 86400 seconds, which becomes midnight of
    // day 1. For -1.9999999 the carry turns day -1 into day 0, which is also the following
    // midnight.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
    // The carry can push 9999-12-31 23:59:59.9 past the last day.
    if (day > kLastDay)
        return false;
    *days = day;
    *secondOfDay = seconds;
    return true;
}

}  // namespace ole

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date)
{
    if (time == nullptr || date == nullptr)
        return FALSE;
    // wDayOfWeek and wMilliseconds are not read, and day 0 or a day past the month's end rolls
    // over as in ComposeDate.
    return ole::ComposeDate(time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond, date)
               ? TRUE
               : FALSE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time)
{
    int64_t days = 0;
    int64_t secondOfDay = 0;
    if (time == nullptr || !ole::SplitDate(date, &days, &secondOfDay))
        return FALSE;
    // SplitDate counts from 1899-12-30, and adding kOleEpochDays gives the day number since 1970
    // that FillFields expects.
    ole::FillFields(days + ole::kOleEpochDays, secondOfDay, time);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime)
{
    if (time == nullptr || fileTime == nullptr)
        return FALSE;
    const SYSTEMTIME& t = *time;
    // Unlike ComposeDate, this rejects day 0 and days past the month's end; 30827 is the highest
    // year accepted.
    if (!ole::HasCalendarFields(t) || t.wYear > 30827 || t.wMilliseconds > 999)
        return FALSE;
    const int64_t days = ole::DaysFromCivil(t.wYear, t.wMonth, t.wDay) - ole::kFileTimeEpochDays;
    const int64_t seconds = t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    const int64_t ticks =
        days * ole::kTicksPerDay + seconds * ole::kTicksPerSecond + t.wMilliseconds * ole::kTicksPerMillisecond;
    *fileTime = ole::MakeFileTime(ticks);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time)
{
    if (fileTime == nullptr || time == nullptr)
        return FALSE;
    // A file time with its top bit set reads as negative ticks, which lie before 1601.
    const int64_t ticks = ole::FileTimeTicks(*fileTime);
    // Floor division, so that a tick before 1601 belongs to the day it lies in.
    int64_t days = ticks / ole::kTicksPerDay;
    int64_t rest = ticks % ole::kTicksPerDay;
    if (rest < 0) {
        rest += ole::kTicksPerDay;
        --days;
    }
    // This check runs after flooring and rejects ticks before 0001-01-01.
    if (days < ole::kFirstFileTimeDay)
        return FALSE;
    ole::FillFields(days + ole::kFileTimeEpochDays, rest / ole::kTicksPerSecond, time);
    // rest % kTicksPerSecond keeps the sub-second ticks, and dividing by 10000 drops those below a
    // millisecond.
    time->wMilliseconds = static_cast<WORD>(rest % ole::kTicksPerSecond / ole::kTicksPerMillisecond);
    return TRUE;
}
