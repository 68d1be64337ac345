// Proleptic Gregorian calendar arithmetic on day numbers, shared by the date
// conversions, the date parser and the local-time functions.
#pragma once

#include <cstdint>

namespace ole {

struct CivilDate {
    int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

constexpr bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr unsigned DaysInMonth(int64_t year, unsigned month)
{
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29u : kDays[(month - 1) % 12];
}

// Days since 1970-01-01 of a valid date (month 1..12, day 1..31). The year is
// split into 400-year eras, each of which has exactly 146097 days.
constexpr int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;                                                  // 0..399
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // from March 1
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil.
constexpr CivilDate CivilFromDays(int64_t days)
{
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 0 for Sunday .. 6 for Saturday.
constexpr unsigned DayOfWeekFromDays(int64_t days)
{
    const int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    return static_cast<unsigned>(w < 0 ? w + 7 : w);
}

// Day numbers of the two epochs the layer converts between.
constexpr int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);     // day count 0.0
constexpr int64_t kFileTimeEpochDays = DaysFromCivil(1601, 1, 1);  // file time 0

constexpr int64_t kSecondsPerDay = 86400;

}  // namespace ole
